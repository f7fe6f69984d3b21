#pragma once
// The vector path of the Gaussian blur (kit-internal; image_filter.cpp holds the rule).

#include <cstdint>

#include "kit/surface.h"

struct KitBlurArea {
    KitSurface* surface;
    int x, y, width, height;
    std::uint32_t* row(int r) const { return surface->row(y + r) + x; }
};

// Blurs the area with the given taps (2 radius + 1 weights in 16-bit fixed point, summing to
// about 65536) when every pixel in it has this alpha, above 0, giving the same pixels as the
// general blur. Returns false, changing nothing, below its SIMD level
// (kit/cpu_dispatch.h: avx512, avx2, x86-64) or where it is not built (SSE2 off x86-64).
bool kitBlurUniformAlphaAvx512(const KitBlurArea& area, const std::int32_t* weights, int taps, std::uint32_t alpha);
bool kitBlurUniformAlphaAvx2(const KitBlurArea& area, const std::int32_t* weights, int taps, std::uint32_t alpha);
bool kitBlurUniformAlphaSse2(const KitBlurArea& area, const std::int32_t* weights, int taps, std::uint32_t alpha);

using KitBlurUniformAlpha = bool (*)(const KitBlurArea& area, const std::int32_t* weights, int taps,
                                     std::uint32_t alpha);

// The one of them the Gaussian filter uses at the SIMD level: AVX-512, else AVX2, else SSE2.
KitBlurUniformAlpha kitChosenUniformAlphaBlur();
