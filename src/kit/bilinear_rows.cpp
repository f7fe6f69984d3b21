#include "kit/bilinear_rows.h"

#include "kit/cpu_dispatch.h"

namespace {

constexpr std::uint32_t kPairMask = 0x00FF00FFu;
constexpr std::uint32_t kPairHalf = 0x00800080u;

// (a x (256 - f) + b x f + 128) >> 8 on both halves of a channel pair.
inline std::uint32_t mixPairs(std::uint32_t a, std::uint32_t b, std::uint32_t f) {
    return ((a * (256 - f) + b * f + kPairHalf) >> 8) & kPairMask;
}

inline std::uint32_t mixPixels(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11,
                               std::uint32_t fx, std::uint32_t fy) {
    const std::uint32_t rbTop = mixPairs(p00 & kPairMask, p10 & kPairMask, fx);
    const std::uint32_t rbBottom = mixPairs(p01 & kPairMask, p11 & kPairMask, fx);
    const std::uint32_t agTop = mixPairs((p00 >> 8) & kPairMask, (p10 >> 8) & kPairMask, fx);
    const std::uint32_t agBottom = mixPairs((p01 >> 8) & kPairMask, (p11 >> 8) & kPairMask, fx);
    return mixPairs(rbTop, rbBottom, fy) | (mixPairs(agTop, agBottom, fy) << 8);
}

// The loops below are compiled twice, for AVX2 and for any x86-64 (kit/cpu_dispatch.h).
ZOKA_SIMD_BODY void across(const std::uint32_t* __restrict top, const std::uint32_t* __restrict bottom,
                           const std::int32_t* __restrict index, const std::int32_t* __restrict next,
                           const std::uint32_t* __restrict weight, std::uint32_t fy, int n,
                           std::uint32_t* __restrict out) {
    for (int i = 0; i < n; ++i)
        out[i] = mixPixels(top[index[i]], top[next[i]], bottom[index[i]], bottom[next[i]], weight[i], fy);
}

// Pixels first..n-1 of a turned row, one at a time.
ZOKA_SIMD_BODY void stepped(const std::uint32_t* __restrict pixels, std::int32_t stride, std::int32_t u,
                            std::int32_t v, std::int32_t du, std::int32_t dv, int first, int n,
                            std::uint32_t* __restrict out) {
    for (int i = first; i < n; ++i) {
        const std::int32_t su = u + i * du, sv = v + i * dv;
        const std::int32_t at = (sv >> 16) * stride + (su >> 16);
        const std::uint32_t fx = static_cast<std::uint32_t>(su >> 8) & 255u;
        const std::uint32_t fy = static_cast<std::uint32_t>(sv >> 8) & 255u;
        out[i] = mixPixels(pixels[at], pixels[at + 1], pixels[at + stride], pixels[at + stride + 1], fx, fy);
    }
}

}  // namespace

void kitBilinearAcross(const std::uint32_t* top, const std::uint32_t* bottom, const std::int32_t* index,
                       const std::int32_t* next, const std::uint32_t* weight, std::uint32_t fy, int n,
                       std::uint32_t* out) {
    // Below AVX2, where the compiler's own loop has no gathers, four pixels a step with SSE2.
    static const bool belowAvx2 = kitSimdLevel() < KitSimdLevel::avx2;
    const int first = belowAvx2 ? kitBilinearAcrossSse2(top, bottom, index, next, weight, fy, n, out) : 0;
    kitRunAtSimdLevel<across>(top, bottom, index + first, next + first, weight + first, fy, n - first, out + first);
}

void kitBilinearStepped(const std::uint32_t* pixels, std::int32_t stride, std::int32_t u, std::int32_t v,
                        std::int32_t du, std::int32_t dv, int n, std::uint32_t* out) {
    // Eight pixels a step where the level has AVX2, then four a step, then one at a time.
    int first = kitBilinearSteppedAvx2(pixels, stride, u, v, du, dv, n, out);
    if (n - first >= 4)
        first += kitBilinearSteppedSse2(pixels, stride, u + first * du, v + first * dv, du, dv, n - first, out + first);
    kitRunAtSimdLevel<stepped>(pixels, stride, u, v, du, dv, first, n, out);
}
