// The vector kernels sixteen pixels a step, for processors with AVX-512 BW and DQ (checked
// at run time). Built like blend_avx2.cpp: only this file is built for these instructions,
// every header with inline code comes in before the switch, and everything after it has
// internal linkage.

#include "kit/blend_cache.h"
#include "kit/blend_kernels.h"
#include "kit/cpu_dispatch.h"

#if defined(__x86_64__)

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq"))), apply_to = function)
#else
// GCC's own AVX-512 headers fill unused operands with an undefined register and then warn
// about it once inlined; nothing of ours is left uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq")
#endif

#include "kit/blend_simd.h"

namespace {

// The operations that kernelSet takes as its template argument, each a thin wrapper over one or
// two instructions. Comparisons here give mask registers, one bit a pixel, so unlike Avx2 it can
// also load and store a chosen set of pixels (storeLanes, maskedCopy).
struct Avx512 {
    using Reg = __m512i;
    static constexpr int kPixels = 16;
    static constexpr bool kHasByteShuffle = true;

    static Reg load(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
    static void store(std::uint32_t* p, Reg v) { _mm512_storeu_si512(p, v); }
    static Reg splat32(std::uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
    static Reg splat16(unsigned v) { return _mm512_set1_epi16(static_cast<short>(v)); }
    static Reg zero() { return _mm512_setzero_si512(); }
    static Reg and_(Reg a, Reg b) { return _mm512_and_si512(a, b); }
    static Reg or_(Reg a, Reg b) { return _mm512_or_si512(a, b); }
    static Reg xor_(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
    // The first operand is the inverted one: ~a & b.
    static Reg andnot(Reg a, Reg b) { return _mm512_andnot_si512(a, b); }
    static Reg add32(Reg a, Reg b) { return _mm512_add_epi32(a, b); }
    static Reg shiftLeft32(Reg a, unsigned bits) { return _mm512_slli_epi32(a, bits); }
    static Reg shiftRight32(Reg a, unsigned bits) { return _mm512_srli_epi32(a, bits); }
    // All ones in a pixel whose top bit is set, which is an alpha of 128 or more, and zero in the
    // others.
    static Reg signs32(Reg a) { return _mm512_srai_epi32(a, 31); }
    static Reg shiftLeft16(Reg a, unsigned bits) { return _mm512_slli_epi16(a, bits); }
    static Reg shiftRight16(Reg a, unsigned bits) { return _mm512_srli_epi16(a, bits); }
    // The comparison gives one bit a pixel; widening each to 32 ones or zeros lets the result go
    // through and_, or_ and andnot as in Avx2.
    static Reg eq32(Reg a, Reg b) { return _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b)); }
    // Bit i stands for pixel i, so sixteen equal pixels give 0xFFFF.
    static unsigned eqLanes(Reg a, Reg b) { return _mm512_cmpeq_epi32_mask(a, b); }
    static bool noneSet(Reg a, Reg b) { return _mm512_test_epi32_mask(a, b) == 0; }
    static Reg pickBytes(Reg v, const std::int8_t (&pattern)[16]) {
        const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
        // The shuffle stays within each 16 bytes, so the pattern is repeated four times and its
        // indices count from the start of each four pixels.
        return _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(lane));
    }
    // Works within each four pixels: the low half takes pixels 0, 1, 4, 5, 8, 9, 12 and 13.
    // packus16 packs by the same fours, so low and high halves come back in order.
    static Reg interleaveLo8(Reg a, Reg b) { return _mm512_unpacklo_epi8(a, b); }
    static Reg interleaveHi8(Reg a, Reg b) { return _mm512_unpackhi_epi8(a, b); }
    // The bytes of a count as unsigned, those of b as signed, and the sum of each pair saturates
    // at 32767.
    static Reg multiplyAddBytes(Reg a, Reg b) { return _mm512_maddubs_epi16(a, b); }
    static Reg mullo16(Reg a, Reg b) { return _mm512_mullo_epi16(a, b); }
    static Reg mulhi16(Reg a, Reg b) { return _mm512_mulhi_epu16(a, b); }
    static Reg add16(Reg a, Reg b) { return _mm512_add_epi16(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm512_sub_epi16(a, b); }
    static Reg packus16(Reg a, Reg b) { return _mm512_packus_epi16(a, b); }
    // Only the top bit of each pixel of m counts; pixels without it are not written.
    static void storeWhere(std::uint32_t* p, Reg m, Reg v) { _mm512_mask_storeu_epi32(p, _mm512_movepi32_mask(m), v); }
    static Reg addSat8(Reg a, Reg b) { return _mm512_adds_epu8(a, b); }
    static void storeLanes(std::uint32_t* p, unsigned lanes, Reg v) {
        _mm512_mask_storeu_epi32(p, static_cast<__mmask16>(lanes), v);
    }
    static void maskedCopy(std::uint32_t* to, const std::uint32_t* from, int count) {
        // A count of 3 gives 0b111 and 16 gives 0xFFFF; pixels past count are neither read nor
        // written, so a row's end needs no room behind it.
        const __mmask16 lanes = static_cast<__mmask16>((1u << count) - 1);
        _mm512_mask_storeu_epi32(to, lanes, _mm512_maskz_loadu_epi32(lanes, from));
    }
};

// Built at compile time, so no AVX-512 instruction runs at startup before the processor is
// checked.
constexpr KitBlendKernels kAvx512Kernels = kernelSet<Avx512>();

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Stands after the target switch is undone, so it can run on a processor without AVX-512; nullptr
// there.
const KitBlendKernels* kitAvx512BlendKernels() {
    static const bool supported = kitSimdLevel() >= KitSimdLevel::avx512;
    return supported ? &kAvx512Kernels : nullptr;
}

#else

const KitBlendKernels* kitAvx512BlendKernels() { return nullptr; }

#endif
