/*
 * Picks a decoder from the file's first bytes alone, and holds the size checks decoders make
 * before allocating pixels.
 */
#include "kit/image_decode.h"

#include <cstring>

bool kitImageSizeAllowed(std::uint64_t width, std::uint64_t height) {
    // The sides are tested first, so the product stays within 2^28 and cannot wrap; 16384 by 2048
    // just passes.
    return width >= 1 && height >= 1 && width <= kKitMaxImageSide && height <= kKitMaxImageSide &&
           width * height <= kKitMaxImagePixels;
}

bool kitPixelsBackedBy(std::uint64_t width, std::uint64_t height, std::size_t fileSize) {
    return width * height <= std::uint64_t{fileSize} * 8192;
}

std::optional<KitDecodedImage> kitDecodeImage(std::span<const std::uint8_t> bytes) {
    auto startsWith = [&](const char* magic, std::size_t n) {
        return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
    };
    if (startsWith("\x89PNG\r\n\x1a\n", 8)) return kitDecodePng(bytes);
    if (startsWith("\xFF\xD8", 2)) return kitDecodeJpeg(bytes);
    // The lengths are explicit because these signatures contain a zero byte.
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4)) return kitDecodeTiff(bytes);
    if (startsWith("BM", 2)) return kitDecodeBmp(bytes);
    return std::nullopt;
}
