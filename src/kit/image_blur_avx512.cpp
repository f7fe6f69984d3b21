// The blur of an area whose pixels share one alpha, sixteen pixels a register, for processors
// with AVX-512 F and DQ (checked at run time). Built like blend_avx2.cpp: only this file is
// built for these instructions, every header with inline code comes in before the switch, and
// everything after it has internal linkage.

#include "kit/image_blur.h"
#include "kit/cpu_dispatch.h"

#if defined(__x86_64__)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <vector>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq"))), apply_to = function)
#else
// GCC's own AVX-512 headers fill unused operands with an undefined register and then warn
// about it once inlined; nothing of ours is left uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq")
#endif

#include "kit/image_blur_simd.h"

namespace {

struct Avx512 {
    using F = __m512;
    using I = __m512i;
    static constexpr int kLanes = 16;

    static F loadF(const float* p) { return _mm512_loadu_ps(p); }
    static void storeF(float* p, F v) { _mm512_storeu_ps(p, v); }
    static I loadI(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
    static void storeI(std::uint32_t* p, I v) { _mm512_storeu_si512(p, v); }
    static F splatF(float v) { return _mm512_set1_ps(v); }
    static I splatI(std::uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
    static F zeroF() { return _mm512_setzero_ps(); }
    static F fmadd(F a, F b, F c) { return _mm512_fmadd_ps(a, b, c); }
    static F fnmadd(F a, F b, F c) { return _mm512_fnmadd_ps(a, b, c); }
    static F addF(F a, F b) { return _mm512_add_ps(a, b); }
    static F subF(F a, F b) { return _mm512_sub_ps(a, b); }
    static F mulF(F a, F b) { return _mm512_mul_ps(a, b); }
    static F floorF(F a) { return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    static F oneWhereBelow(F a, F b) {
        return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(a, b, _CMP_LT_OQ), _mm512_set1_ps(1.0f));
    }
    static F toFloat(I a) { return _mm512_cvtepi32_ps(a); }
    static I truncate(F a) { return _mm512_cvttps_epi32(a); }
    static I and_(I a, I b) { return _mm512_and_si512(a, b); }
    static I or_(I a, I b) { return _mm512_or_si512(a, b); }
    static I shiftRight(I a, unsigned bits) { return _mm512_srli_epi32(a, bits); }
    static I shiftLeft(I a, unsigned bits) { return _mm512_slli_epi32(a, bits); }
};

void blurAvx512(const KitBlurArea& area, const std::int32_t* weights, int taps, std::uint32_t alpha) {
    BlurKit<Avx512>::blur(area, weights, taps, alpha);
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool kitBlurUniformAlphaAvx512(const KitBlurArea& area, const std::int32_t* weights, int taps,
                               std::uint32_t alpha) {
    static const bool supported = kitSimdLevel() >= KitSimdLevel::avx512;
    if (!supported) return false;
    blurAvx512(area, weights, taps, alpha);
    return true;
}

#else

bool kitBlurUniformAlphaAvx512(const KitBlurArea&, const std::int32_t*, int, std::uint32_t) { return false; }

#endif
