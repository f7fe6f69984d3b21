// Stretched and turned rows sampled four pixels a step with SSE2, which every x86-64
// processor has: the level below AVX2 gets vector samplers too, and the wider ones take the
// turned one for the last few pixels of a row.
//
// Each pixel and its right neighbour come in one 64-bit load. The mix works on 16-bit
// channels exactly as the rule reads: a (256 - f) + b f + 128 is a blend of two bytes scaled
// by 256, at most 255 x 256 + 128, so both products and their sum stay below 2^16 and the
// 16-bit multiplies and adds give the rule's value bit for bit.

#include "kit/bilinear_rows.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace {

// (a (256 - f) + b f + 128) >> 8 on 16-bit channels; rest is 256 - f.
inline __m128i mix16(__m128i a, __m128i b, __m128i f, __m128i rest) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, rest), _mm_mullo_epi16(b, f));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
}

inline __m128i pairAt(const std::uint32_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Two samples' pixel pairs as 16-bit channels: the left pixels of both, then the right ones.
inline void splitPairs(__m128i pair0, __m128i pair1, __m128i& left, __m128i& right) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_unpacklo_epi8(pair0, zero), second = _mm_unpacklo_epi8(pair1, zero);
    left = _mm_unpacklo_epi64(first, second);
    right = _mm_unpackhi_epi64(first, second);
}

// Two samples at pixels + at0 and pixels + at1, mixed by fx and fy (each weight in the four
// channels of its sample).
inline __m128i sampleTwo(const std::uint32_t* pixels, std::int32_t at0, std::int32_t at1, std::int32_t stride,
                         __m128i fx, __m128i fy) {
    const __m128i full = _mm_set1_epi16(256);
    __m128i topLeft, topRight, bottomLeft, bottomRight;
    splitPairs(pairAt(pixels + at0), pairAt(pixels + at1), topLeft, topRight);
    splitPairs(pairAt(pixels + at0 + stride), pairAt(pixels + at1 + stride), bottomLeft, bottomRight);
    const __m128i restX = _mm_sub_epi16(full, fx);
    return mix16(mix16(topLeft, topRight, fx, restX), mix16(bottomLeft, bottomRight, fx, restX), fy,
                 _mm_sub_epi16(full, fy));
}

// Each 32-bit weight (below 256) in both of its 16-bit halves.
inline __m128i doubled(__m128i weights) { return _mm_or_si128(weights, _mm_slli_epi32(weights, 16)); }

}  // namespace

int kitBilinearAcrossSse2(const std::uint32_t* top, const std::uint32_t* bottom, const std::int32_t* index,
                          const std::int32_t* next, const std::uint32_t* weight, std::uint32_t fy, int n,
                          std::uint32_t* out) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
    const __m128i rowWeight = _mm_set1_epi16(static_cast<short>(fy)), rowRest = _mm_sub_epi16(full, rowWeight);
    const auto gather = [](const std::uint32_t* row, const std::int32_t* at) {
        return _mm_setr_epi32(static_cast<int>(row[at[0]]), static_cast<int>(row[at[1]]), static_cast<int>(row[at[2]]),
                              static_cast<int>(row[at[3]]));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i topLeft = gather(top, index + i), topRight = gather(top, next + i);
        const __m128i bottomLeft = gather(bottom, index + i), bottomRight = gather(bottom, next + i);
        const __m128i fx = doubled(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + i)));
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            const auto half = [&](__m128i pixels) {
                return h == 0 ? _mm_unpacklo_epi8(pixels, zero) : _mm_unpackhi_epi8(pixels, zero);
            };
            const __m128i f = h == 0 ? _mm_unpacklo_epi32(fx, fx) : _mm_unpackhi_epi32(fx, fx);
            const __m128i rest = _mm_sub_epi16(full, f);
            halves[h] = mix16(mix16(half(topLeft), half(topRight), f, rest),
                              mix16(half(bottomLeft), half(bottomRight), f, rest), rowWeight, rowRest);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(halves[0], halves[1]));
    }
    return i;
}

int kitBilinearSteppedSse2(const std::uint32_t* pixels, std::int32_t stride, std::int32_t u, std::int32_t v,
                           std::int32_t du, std::int32_t dv, int n, std::uint32_t* out) {
    if (n < 4) return 0;
    // The positions of pixels 0-3, then four steps on each time. The caller guarantees that
    // every position of the row fits 32 bits, so the lanes hold the same values the per-pixel
    // rule computes (lane arithmetic wraps where the rule's would not be reached at all).
    const auto at = [](std::int32_t start, std::int32_t step, int k) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(start) +
                                         static_cast<std::uint32_t>(k) * static_cast<std::uint32_t>(step));
    };
    __m128i su = _mm_setr_epi32(u, at(u, du, 1), at(u, du, 2), at(u, du, 3));
    __m128i sv = _mm_setr_epi32(v, at(v, dv, 1), at(v, dv, 2), at(v, dv, 3));
    const __m128i stepU = _mm_set1_epi32(at(0, du, 4)), stepV = _mm_set1_epi32(at(0, dv, 4));
    const __m128i byte = _mm_set1_epi32(255);
    alignas(16) std::int32_t columns[4], rows[4];
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_store_si128(reinterpret_cast<__m128i*>(columns), _mm_srai_epi32(su, 16));
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), _mm_srai_epi32(sv, 16));
        std::int32_t index[4];
        for (int k = 0; k < 4; ++k) index[k] = rows[k] * stride + columns[k];
        const __m128i fx = doubled(_mm_and_si128(_mm_srai_epi32(su, 8), byte));
        const __m128i fy = doubled(_mm_and_si128(_mm_srai_epi32(sv, 8), byte));
        const __m128i first = sampleTwo(pixels, index[0], index[1], stride, _mm_unpacklo_epi32(fx, fx),
                                        _mm_unpacklo_epi32(fy, fy));
        const __m128i second = sampleTwo(pixels, index[2], index[3], stride, _mm_unpackhi_epi32(fx, fx),
                                         _mm_unpackhi_epi32(fy, fy));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(first, second));
        su = _mm_add_epi32(su, stepU);
        sv = _mm_add_epi32(sv, stepV);
    }
    return i;
}

#else

int kitBilinearAcrossSse2(const std::uint32_t*, const std::uint32_t*, const std::int32_t*, const std::int32_t*,
                          const std::uint32_t*, std::uint32_t, int, std::uint32_t*) {
    return 0;
}

int kitBilinearSteppedSse2(const std::uint32_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           int, std::uint32_t*) {
    return 0;
}

#endif
