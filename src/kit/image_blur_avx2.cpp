// The Gaussian blur of an area whose pixels all share one alpha, eight pixels a step, for
// processors with AVX2 and FMA (checked at run time).
//
// With every alpha equal to a > 0 the premultiplied sums of image_filter.cpp are a x S for
// each channel (S = sum of weight x channel) and a x W for alpha (W = sum of the weights), and
// its rounded quotient (a S + floor(a W / 2)) / (a W) comes out as (S + floor(W / 2)) / W for
// every a: both sides reach t exactly when S >= t W - floor(W / 2). The alpha of every result
// is the same min(255, (a W + 32768) >> 16). So the three colour channels are summed without
// alpha, in floats: a channel times a weight is at most 255 x 65536 and every sum at most
// 255 x (65536 + 16), all below 2^24, so each product and sum is exact whatever the order.
//
// Only this file is built for AVX2 and FMA; everything after the switch has internal linkage
// (see blend_avx2.cpp).

#include "kit/image_blur.h"

#if defined(__x86_64__) || defined(__i386__)

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <vector>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace {

constexpr int kBlock = 32;  // pixels a step of the tap loop: twelve accumulators in flight

int roundUp(int n) { return (n + kBlock - 1) / kBlock * kBlock; }

// Three planes of floats (red, green, blue), each `stride` long, side by side.
struct Planes {
    std::vector<float> values;
    int stride = 0;
    void resize(int length) {
        stride = length;
        values.assign(static_cast<std::size_t>(3) * length, 0.0f);
    }
    float* plane(int channel) { return values.data() + static_cast<std::size_t>(channel) * stride; }
};

// Writes the channels of count pixels into the planes (each plane at `at`).
void splitChannels(const std::uint32_t* pixels, int count, float* red, float* green, float* blue) {
    const __m256i byte = _mm256_set1_epi32(255);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
        _mm256_storeu_ps(red + i, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte)));
        _mm256_storeu_ps(green + i, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte)));
        _mm256_storeu_ps(blue + i, _mm256_cvtepi32_ps(_mm256_and_si256(p, byte)));
    }
    for (; i < count; ++i) {
        red[i] = static_cast<float>((pixels[i] >> 16) & 255);
        green[i] = static_cast<float>((pixels[i] >> 8) & 255);
        blue[i] = static_cast<float>(pixels[i] & 255);
    }
}

// floor((sum + half) / total) for whole numbers below 2^24: the product with the reciprocal
// is within one of the quotient, and the remainder, exact in floats, corrects it.
__m256i roundedQuotient(__m256 sum, __m256 half, __m256 total, __m256 reciprocal) {
    const __m256 n = _mm256_add_ps(sum, half);
    __m256 q = _mm256_floor_ps(_mm256_mul_ps(n, reciprocal));
    const __m256 rest = _mm256_fnmadd_ps(q, total, n);
    const __m256 one = _mm256_set1_ps(1.0f);
    q = _mm256_add_ps(q, _mm256_and_ps(_mm256_cmp_ps(rest, total, _CMP_GE_OQ), one));
    q = _mm256_sub_ps(q, _mm256_and_ps(_mm256_cmp_ps(rest, _mm256_setzero_ps(), _CMP_LT_OQ), one));
    return _mm256_cvttps_epi32(q);
}

struct Kernel {
    std::vector<float> weights;
    __m256 half, total, reciprocal;
    __m256i alpha;
    std::uint32_t alphaValue;
};

// out[x] for x in [0, count rounded up to kBlock): the weighted sum over the taps, tap k
// reading the three planes at tap[k] + channel x stride, then the quotient packed as pixels.
void sumTaps(const Kernel& kernel, const float* const* tap, int stride, int count, std::uint32_t* out) {
    const int taps = static_cast<int>(kernel.weights.size());
    for (int x = 0; x < count; x += kBlock) {
        __m256 acc[3][4];
        for (auto& channel : acc)
            for (auto& a : channel) a = _mm256_setzero_ps();
        for (int k = 0; k < taps; ++k) {
            const __m256 w = _mm256_broadcast_ss(&kernel.weights[k]);
            const float* base = tap[k] + x;
            for (int c = 0; c < 3; ++c)
                for (int j = 0; j < 4; ++j)
                    acc[c][j] = _mm256_fmadd_ps(w, _mm256_loadu_ps(base + c * stride + 8 * j), acc[c][j]);
        }
        for (int j = 0; j < 4; ++j) {
            const __m256i r = roundedQuotient(acc[0][j], kernel.half, kernel.total, kernel.reciprocal);
            const __m256i g = roundedQuotient(acc[1][j], kernel.half, kernel.total, kernel.reciprocal);
            const __m256i b = roundedQuotient(acc[2][j], kernel.half, kernel.total, kernel.reciprocal);
            const __m256i pixel = _mm256_or_si256(
                _mm256_or_si256(kernel.alpha, _mm256_slli_epi32(r, 16)), _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8 * j), pixel);
        }
    }
}
// Along each row; edges repeat the border pixel.
void blurRows(const KitBlurArea& area, const Kernel& kernel) {
    const int radius = static_cast<int>(kernel.weights.size() / 2);
    const int width = area.width, padded = roundUp(width) + 2 * radius;
    Planes line;
    line.resize(padded);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(roundUp(width)));
    std::vector<const float*> tap(kernel.weights.size());
    for (int y = 0; y < area.height; ++y) {
        std::uint32_t* row = area.row(y);
        float* red = line.plane(0);
        float* green = line.plane(1);
        float* blue = line.plane(2);
        splitChannels(row, width, red + radius, green + radius, blue + radius);
        for (int c = 0; c < 3; ++c) {
            float* plane = line.plane(c);
            std::fill(plane, plane + radius, plane[radius]);
            std::fill(plane + radius + width, plane + padded, plane[radius + width - 1]);
        }
        for (std::size_t k = 0; k < tap.size(); ++k) tap[k] = red + k;
        sumTaps(kernel, tap.data(), line.stride, width, out.data());
        std::memcpy(row, out.data(), sizeof(std::uint32_t) * static_cast<std::size_t>(width));
    }
}

// Down each column, through a ring of the last 2 radius + 1 source rows split into planes:
// row y + radius is split before row y is overwritten, and the ring never drops a row that a
// later output still reads. Edges repeat the border row.
void blurColumns(const KitBlurArea& area, const Kernel& kernel) {
    const int radius = static_cast<int>(kernel.weights.size() / 2);
    const int ringSize = 2 * radius + 1, width = area.width, stride = roundUp(width);
    std::vector<Planes> ring(static_cast<std::size_t>(ringSize));
    for (Planes& p : ring) p.resize(stride);
    const auto split = [&](int y) {
        Planes& p = ring[static_cast<std::size_t>(y % ringSize)];
        splitChannels(area.row(y), width, p.plane(0), p.plane(1), p.plane(2));
    };
    for (int y = 0; y < std::min(radius, area.height); ++y) split(y);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(stride));
    std::vector<const float*> tap(kernel.weights.size());
    for (int y = 0; y < area.height; ++y) {
        if (y + radius < area.height) split(y + radius);
        for (int k = 0; k < ringSize; ++k) {
            const int from = std::clamp(y + k - radius, 0, area.height - 1);
            tap[static_cast<std::size_t>(k)] = ring[static_cast<std::size_t>(from % ringSize)].plane(0);
        }
        sumTaps(kernel, tap.data(), stride, width, out.data());
        std::memcpy(area.row(y), out.data(), sizeof(std::uint32_t) * static_cast<std::size_t>(width));
    }
}

Kernel kernelOf(const std::int32_t* weights, int taps, std::uint32_t alpha) {
    Kernel kernel;
    std::int64_t total = 0;
    for (int k = 0; k < taps; ++k) {
        kernel.weights.push_back(static_cast<float>(weights[k]));
        total += weights[k];
    }
    kernel.half = _mm256_set1_ps(static_cast<float>(total / 2));
    kernel.total = _mm256_set1_ps(static_cast<float>(total));
    kernel.reciprocal = _mm256_set1_ps(1.0f / static_cast<float>(total));
    const std::int64_t outAlpha = std::min<std::int64_t>(255, (alpha * total + 32768) >> 16);
    kernel.alphaValue = static_cast<std::uint32_t>(outAlpha);
    kernel.alpha = _mm256_set1_epi32(static_cast<int>(outAlpha << 24));
    return kernel;
}

std::uint32_t blurRowsWith(const KitBlurArea& area, const std::int32_t* weights, int taps, std::uint32_t alpha) {
    const Kernel kernel = kernelOf(weights, taps, alpha);
    blurRows(area, kernel);
    return kernel.alphaValue;
}

void blurColumnsWith(const KitBlurArea& area, const std::int32_t* weights, int taps, std::uint32_t alpha) {
    blurColumns(area, kernelOf(weights, taps, alpha));
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {
bool hasAvx2AndFma() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}
}  // namespace

bool kitBlurUniformAlpha(const KitBlurArea& area, const std::int32_t* weights, int taps, std::uint32_t alpha) {
    if (!hasAvx2AndFma() || alpha == 0 || taps < 3 || taps % 2 == 0 || area.width <= 0 || area.height <= 0)
        return false;
    const std::uint32_t rowAlpha = blurRowsWith(area, weights, taps, alpha);
    // The rows leave one alpha again, which the columns start from; with alpha 0 everything
    // sums to 0.
    if (rowAlpha == 0) {
        for (int y = 0; y < area.height; ++y) std::fill(area.row(y), area.row(y) + area.width, 0u);
        return true;
    }
    blurColumnsWith(area, weights, taps, rowAlpha);
    return true;
}

#else

bool kitBlurUniformAlpha(const KitBlurArea&, const std::int32_t*, int, std::uint32_t) { return false; }

#endif
