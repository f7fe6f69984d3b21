#pragma once
// A block of straight-alpha ARGB8888 pixels (0xAARRGGBB in a uint32, rows top to bottom,
// no padding). The back buffer, screens and decoded images are all surfaces.

#include <cstdint>
#include <vector>

#include "kit/pixel_memory.h"

using KitPixels = std::vector<std::uint32_t, KitPixelAllocator<std::uint32_t>>;

struct KitSurface {
    int width = 0;
    int height = 0;
    KitPixels pixels;

    KitSurface() = default;
    KitSurface(int w, int h, std::uint32_t fill = 0)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}

    std::uint32_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
    const std::uint32_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width; }
    std::uint32_t& at(int x, int y) { return row(y)[x]; }
    std::uint32_t at(int x, int y) const { return row(y)[x]; }
};
