// The blur of an area whose pixels share one alpha, four pixels a register, for every x86-64
// processor. SSE2 is part of x86-64 itself, so this file needs no switch of instruction set;
// what it lacks next to the wider files is a fused multiply-add and a floor instruction, both
// made here from plain instructions that give the same results for the values the blur uses.

#include "kit/image_blur.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "kit/image_blur_simd.h"

namespace {

struct Sse2 {
    using F = __m128;
    using I = __m128i;
    static constexpr int kLanes = 4;

    static F loadF(const float* p) { return _mm_loadu_ps(p); }
    static void storeF(float* p, F v) { _mm_storeu_ps(p, v); }
    static I loadI(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void storeI(std::uint32_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static F splatF(float v) { return _mm_set1_ps(v); }
    static I splatI(std::uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
    static F zeroF() { return _mm_setzero_ps(); }
    // The taps multiply a whole weight by a whole channel value and add to a whole sum, every
    // product and sum below 2^24: each step is exact on its own, so rounding after the product
    // gives the same as rounding once after the sum.
    static F fmadd(F a, F b, F c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    // Used only for the remainder n - q total of the rounded quotient, where q is a whole
    // number up to 256 and total (the weights' sum) at most 65536 + 16. For q up to 255 the
    // product stays below 2^24, and 256 total is total scaled by a power of two: either way
    // exact. n and q total are whole numbers less than total apart, so their difference is a
    // float too and the subtraction returns it exactly, as the fused instruction would.
    static F fnmadd(F a, F b, F c) { return _mm_sub_ps(c, _mm_mul_ps(a, b)); }
    static F addF(F a, F b) { return _mm_add_ps(a, b); }
    static F subF(F a, F b) { return _mm_sub_ps(a, b); }
    static F mulF(F a, F b) { return _mm_mul_ps(a, b); }
    // SSE2 has no floor. Truncating to a 32-bit integer and back is exact for any value of
    // magnitude below 2^31 and rounds toward zero, which is the floor from 0 up; one less where
    // that lies above the value makes it the floor of negative values too. The blur floors
    // quotients between 0 and 257 only.
    static F floorF(F a) {
        const F toward0 = _mm_cvtepi32_ps(_mm_cvttps_epi32(a));
        return _mm_sub_ps(toward0, _mm_and_ps(_mm_cmpgt_ps(toward0, a), _mm_set1_ps(1.0f)));
    }
    static F oneWhereBelow(F a, F b) { return _mm_and_ps(_mm_cmplt_ps(a, b), _mm_set1_ps(1.0f)); }
    static F toFloat(I a) { return _mm_cvtepi32_ps(a); }
    static I truncate(F a) { return _mm_cvttps_epi32(a); }
    static I and_(I a, I b) { return _mm_and_si128(a, b); }
    static I or_(I a, I b) { return _mm_or_si128(a, b); }
    static I shiftRight(I a, int bits) { return _mm_srli_epi32(a, bits); }
    static I shiftLeft(I a, int bits) { return _mm_slli_epi32(a, bits); }
};

}  // namespace

bool kitBlurUniformAlphaSse2(const KitBlurArea& area, const std::int32_t* weights, int taps, std::uint32_t alpha) {
    BlurKit<Sse2>::blur(area, weights, taps, alpha);
    return true;
}

#else

bool kitBlurUniformAlphaSse2(const KitBlurArea&, const std::int32_t*, int, std::uint32_t) { return false; }

#endif
