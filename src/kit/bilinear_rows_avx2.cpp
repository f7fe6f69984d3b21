// Turned rows sampled eight pixels a step, for processors with AVX2 (checked at run time).
//
// Each pixel and its right neighbour come in one 64-bit load, so a sample costs two loads
// rather than four. (Plain loads: gather instructions are slower than them on processors
// with the microcode that guards gathers against data sampling.) The mix works on 16-bit channels:
//   (a (256 - f) + b f + 128) >> 8 = a + floor(((b - a) f + 128) / 256),
// and with x = (b - a) x 128 (at most 32640 either way) the rounding high multiply gives
// (x f + 2^14) >> 15 = floor(((b - a) f + 128) / 256) exactly, so the result is the rule's
// bit for bit.
//
// Only this file is built for AVX2; everything after the switch has internal linkage (see
// blend_avx2.cpp).

#include "kit/bilinear_rows.h"
#include "kit/cpu_dispatch.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cstring>
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// a + (b - a) f / 256 rounded, on 16-bit channels.
inline __m256i mix16(__m256i a, __m256i b, __m256i f) {
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_sub_epi16(b, a), 7), f));
}

// Four 32-bit weights (each below 256), picked by `which`, spread over their pixels' four
// 16-bit channels.
inline __m256i spread(__m256i weights, __m256i which) {
    const __m256i w = _mm256_permutevar8x32_epi32(weights, which);
    return _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
}

// Pixels a and b (the 64-bit pairs gathered for four samples) as 16-bit channels: the left
// pixels of the four pairs, then the right ones, in the order [0, 1 | 2, 3].
inline void splitPairs(__m256i pairs, __m256i& left, __m256i& right) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i even = _mm256_unpacklo_epi8(pairs, zero);  // [left 0, right 0 | left 2, right 2]
    const __m256i odd = _mm256_unpackhi_epi8(pairs, zero);   // [left 1, right 1 | left 3, right 3]
    left = _mm256_unpacklo_epi64(even, odd);
    right = _mm256_unpackhi_epi64(even, odd);
}

inline long long pairAt(const std::uint32_t* p) {
    long long pair;
    std::memcpy(&pair, p, sizeof pair);
    return pair;
}

// Four samples: the pairs at pixels + at[k] and a row below, mixed by fx, fy as spread().
inline __m256i sampleFour(const std::uint32_t* pixels, const std::int32_t* at, std::int32_t stride, __m256i fx,
                          __m256i fy) {
    const std::uint32_t* p[4] = {pixels + at[0], pixels + at[1], pixels + at[2], pixels + at[3]};
    __m256i topLeft, topRight, bottomLeft, bottomRight;
    splitPairs(_mm256_setr_epi64x(pairAt(p[0]), pairAt(p[1]), pairAt(p[2]), pairAt(p[3])), topLeft, topRight);
    splitPairs(_mm256_setr_epi64x(pairAt(p[0] + stride), pairAt(p[1] + stride), pairAt(p[2] + stride),
                                  pairAt(p[3] + stride)),
               bottomLeft, bottomRight);
    return mix16(mix16(topLeft, topRight, fx), mix16(bottomLeft, bottomRight, fx), fy);
}

}  // namespace

// The first n - n % 8 pixels of kitBilinearStepped's row.
static int steppedAvx2(const std::uint32_t* pixels, std::int32_t stride, std::int32_t u, std::int32_t v,
                       std::int32_t du, std::int32_t dv, int n, std::uint32_t* out) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i stepU = _mm256_set1_epi32(8 * du), stepV = _mm256_set1_epi32(8 * dv);
    __m256i su = _mm256_add_epi32(_mm256_set1_epi32(u), _mm256_mullo_epi32(lane, _mm256_set1_epi32(du)));
    __m256i sv = _mm256_add_epi32(_mm256_set1_epi32(v), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dv)));
    const __m256i rowStride = _mm256_set1_epi32(stride), byte = _mm256_set1_epi32(255);
    const __m256i low = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), high = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    alignas(32) std::int32_t at[8];
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(sv, 16), rowStride),
                                                                             _mm256_srai_epi32(su, 16)));
        const __m256i fx = _mm256_and_si256(_mm256_srai_epi32(su, 8), byte);
        const __m256i fy = _mm256_and_si256(_mm256_srai_epi32(sv, 8), byte);
        const __m256i first = sampleFour(pixels, at, stride, spread(fx, low), spread(fy, low));
        const __m256i second = sampleFour(pixels, at + 4, stride, spread(fx, high), spread(fy, high));
        // Packing interleaves the halves as [0, 1, 4, 5 | 2, 3, 6, 7].
        const __m256i packed = _mm256_packus_epi16(first, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
        su = _mm256_add_epi32(su, stepU);
        sv = _mm256_add_epi32(sv, stepV);
    }
    return i;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

int kitBilinearSteppedAvx2(const std::uint32_t* pixels, std::int32_t stride, std::int32_t u, std::int32_t v,
                           std::int32_t du, std::int32_t dv, int n, std::uint32_t* out) {
    static const bool supported = kitSimdLevel() >= KitSimdLevel::avx2;
    return supported ? steppedAvx2(pixels, stride, u, v, du, dv, n, out) : 0;
}

#else

int kitBilinearSteppedAvx2(const std::uint32_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           int, std::uint32_t*) {
    return 0;
}

#endif
