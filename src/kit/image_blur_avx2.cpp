// The blur of an area whose pixels share one alpha, eight pixels a register, for processors
// with AVX2 and FMA (checked at run time). Built like blend_avx2.cpp: only this file is built
// for these instructions, every header with inline code comes in before the switch, and
// everything after it has internal linkage.

#include "kit/image_blur.h"
#include "kit/cpu_dispatch.h"

#if defined(__x86_64__) || defined(__i386__)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <vector>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

#include "kit/image_blur_simd.h"

namespace {

struct Avx2 {
    using F = __m256;
    using I = __m256i;
    static constexpr int kLanes = 8;

    static F loadF(const float* p) { return _mm256_loadu_ps(p); }
    static void storeF(float* p, F v) { _mm256_storeu_ps(p, v); }
    static I loadI(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storeI(std::uint32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static F splatF(float v) { return _mm256_set1_ps(v); }
    static I splatI(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static F zeroF() { return _mm256_setzero_ps(); }
    static F fmadd(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
    static F fnmadd(F a, F b, F c) { return _mm256_fnmadd_ps(a, b, c); }
    static F addF(F a, F b) { return _mm256_add_ps(a, b); }
    static F subF(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static F floorF(F a) { return _mm256_floor_ps(a); }
    static F oneWhereBelow(F a, F b) { return _mm256_and_ps(_mm256_cmp_ps(a, b, _CMP_LT_OQ), _mm256_set1_ps(1.0f)); }
    static F toFloat(I a) { return _mm256_cvtepi32_ps(a); }
    static I truncate(F a) { return _mm256_cvttps_epi32(a); }
    static I and_(I a, I b) { return _mm256_and_si256(a, b); }
    static I or_(I a, I b) { return _mm256_or_si256(a, b); }
    static I shiftRight(I a, int bits) { return _mm256_srli_epi32(a, bits); }
    static I shiftLeft(I a, int bits) { return _mm256_slli_epi32(a, bits); }
};

void blurAvx2(const KitBlurArea& area, const std::int32_t* weights, int taps, std::uint32_t alpha) {
    BlurKit<Avx2>::blur(area, weights, taps, alpha);
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool kitBlurUniformAlphaAvx2(const KitBlurArea& area, const std::int32_t* weights, int taps, std::uint32_t alpha) {
    static const bool supported = kitSimdLevel() >= KitSimdLevel::avx2;
    if (!supported) return false;
    blurAvx2(area, weights, taps, alpha);
    return true;
}

#else

bool kitBlurUniformAlphaAvx2(const KitBlurArea&, const std::int32_t*, int, std::uint32_t) { return false; }

#endif
