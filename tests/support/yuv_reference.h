#pragma once
// FFmpeg's scaler converting 8-bit 4:2:0 planes to opaque ARGB at their own size, set up as the
// movie module's is (bilinear, accurate rounding, bit-exact, full chroma interpolation): the
// reference the kit's own conversion of such frames is held to.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace support {

// planes: Y (width x height), U and V (width / 2 x height / 2), each row after row with its
// stride. Empty when the scaler cannot be made.
std::vector<std::uint32_t> scaleYuv420(const std::uint8_t* const planes[3], const std::ptrdiff_t strides[3], int width,
                                       int height, bool fullRange);

}  // namespace support
