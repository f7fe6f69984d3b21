#pragma once
// Small reads of drawn frames the tests share: one channel of a pixel, and how many pixels of a
// rectangle differ in colour between two frames.

#include <cstdint>

#include "kit/surface.h"

namespace support {

// The channel of an ARGB pixel at that shift (16 red, 8 green, 0 blue, 24 alpha).
inline int pixelChannel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

inline int blueOf(std::uint32_t pixel) { return pixelChannel(pixel, 0); }

// Pixels of [x0, x1) x [y0, y1) whose colour (alpha aside) differs between a and b.
inline int differingPixels(const KitSurface& a, const KitSurface& b, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) count += (a.at(x, y) & 0xFFFFFF) != (b.at(x, y) & 0xFFFFFF);
    return count;
}

}  // namespace support
