// Image files come from game folders and archives unchecked: every decoder must refuse
// damaged bytes without reading outside them or allocating for sizes the file cannot back.

#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto image = kitDecodeImage(bytes)) {
        // Whatever a decoder accepts must be a whole image.
        if (image->pixels.pixels.size() != static_cast<std::size_t>(image->pixels.width) * image->pixels.height)
            __builtin_trap();
    }
    // Each decoder also sees bytes whose signature belongs to another format.
    if (size > 0) {
        switch (data[size - 1] & 3) {
            case 0: kitDecodePng(bytes); break;
            case 1: kitDecodeJpeg(bytes); break;
            case 2: kitDecodeTiff(bytes); break;
            default: kitDecodeBmp(bytes); break;
        }
    }
    return 0;
}
