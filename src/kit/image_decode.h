#pragma once
// Image file decoders. Each takes the whole file in memory and gives straight-alpha ARGB
// pixels, or nothing when the bytes are not a valid image of its format. None of them reads
// outside the bytes or allocates for a size the file cannot back.

#include <cstdint>
#include <optional>
#include <span>

#include "kit/surface.h"

struct KitDecodedImage {
    KitSurface pixels;
    bool hasAlpha = false;   // the file had an alpha channel or a transparent palette entry
};

// Largest image the decoders accept: the sides and the pixel count.
constexpr int kKitMaxImageSide = 16384;
constexpr std::uint64_t kKitMaxImagePixels = 32ull * 1024 * 1024;

// Whether a width and height are within the limits (both at least 1).
bool kitImageSizeAllowed(std::uint64_t width, std::uint64_t height);

// Whether a compressed file of fileSize bytes can plausibly hold that many pixels. The
// densest real encodings (a blank fax page, a flat JPEG) stay well under 8192 pixels a byte;
// refusing more keeps a few damaged header bytes from costing a huge allocation.
bool kitPixelsBackedBy(std::uint64_t width, std::uint64_t height, std::size_t fileSize);

// Picks the decoder by the file's signature.
std::optional<KitDecodedImage> kitDecodeImage(std::span<const std::uint8_t> bytes);

std::optional<KitDecodedImage> kitDecodePng(std::span<const std::uint8_t> bytes);
std::optional<KitDecodedImage> kitDecodeJpeg(std::span<const std::uint8_t> bytes);
std::optional<KitDecodedImage> kitDecodeTiff(std::span<const std::uint8_t> bytes);
std::optional<KitDecodedImage> kitDecodeBmp(std::span<const std::uint8_t> bytes);
