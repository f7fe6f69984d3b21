// The vector kernels eight pixels a step, for processors with AVX2 (checked at run time).
//
// Only this file is built for AVX2. Every header with inline code comes in before the switch,
// so no shared inline function is ever built for AVX2 here and then picked by the linker for
// a processor without it; everything after the switch has internal linkage.

#include "kit/blend_cache.h"
#include "kit/blend_kernels.h"
#include "kit/cpu_dispatch.h"

#if defined(__x86_64__) || defined(__i386__)

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "kit/blend_simd.h"

namespace {

struct Avx2 {
    using Reg = __m256i;
    static constexpr int kPixels = 8;
    static constexpr bool kHasByteShuffle = true;

    static Reg load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(std::uint32_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Reg splat32(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static Reg splat16(unsigned v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static Reg zero() { return _mm256_setzero_si256(); }
    static Reg and_(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg or_(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg xor_(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
    static Reg andnot(Reg a, Reg b) { return _mm256_andnot_si256(a, b); }
    static Reg shiftLeft32(Reg a, int bits) { return _mm256_slli_epi32(a, bits); }
    static Reg shiftRight32(Reg a, int bits) { return _mm256_srli_epi32(a, bits); }
    static Reg signs32(Reg a) { return _mm256_srai_epi32(a, 31); }
    static Reg shiftLeft16(Reg a, int bits) { return _mm256_slli_epi16(a, bits); }
    static Reg shiftRight16(Reg a, int bits) { return _mm256_srli_epi16(a, bits); }
    static Reg eq32(Reg a, Reg b) { return _mm256_cmpeq_epi32(a, b); }
    static unsigned eqLanes(Reg a, Reg b) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b))));
    }
    static bool noneSet(Reg a, Reg b) { return _mm256_testz_si256(a, b) != 0; }
    static bool allSet(Reg a, Reg b) { return _mm256_testc_si256(a, b) != 0; }  // every bit of b set in a
    static Reg add32(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
    static Reg pickBytes(Reg v, const std::int8_t (&pattern)[16]) {
        const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
        return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(lane));
    }
    static Reg interleaveLo8(Reg a, Reg b) { return _mm256_unpacklo_epi8(a, b); }
    static Reg interleaveHi8(Reg a, Reg b) { return _mm256_unpackhi_epi8(a, b); }
    static Reg multiplyAddBytes(Reg a, Reg b) { return _mm256_maddubs_epi16(a, b); }
    static Reg mullo16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
    static Reg mulhi16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
    static Reg add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
    static Reg packus16(Reg a, Reg b) { return _mm256_packus_epi16(a, b); }
    static void storeWhere(std::uint32_t* p, Reg m, Reg v) { _mm256_maskstore_epi32(reinterpret_cast<int*>(p), m, v); }
    static Reg addSat8(Reg a, Reg b) { return _mm256_adds_epu8(a, b); }
};

constexpr KitBlendKernels kAvx2Kernels = kernelSet<Avx2>();

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Built for every processor: it decides whether the kernels above may run at all.
const KitBlendKernels* kitAvx2BlendKernels() {
    static const bool supported = kitSimdLevel() >= KitSimdLevel::avx2;
    return supported ? &kAvx2Kernels : nullptr;
}

#else

const KitBlendKernels* kitAvx2BlendKernels() { return nullptr; }

#endif
