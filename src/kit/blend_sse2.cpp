// The vector kernels four pixels a step, for every x86-64 processor.

#include "kit/blend_cache.h"
#include "kit/blend_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "kit/blend_simd.h"

namespace {

// Supplies the four-pixel SSE2 operations from which kernelSet builds a constant kernel table,
// handed out by address through kitSse2BlendKernels. The operations keep no state, and only load,
// store and storeWhere touch memory. Without SSE2 just the accessor is compiled and returns null,
// so callers must check it.
struct Sse2 {
    using Reg = __m128i;
    static constexpr int kPixels = 4;
    static constexpr bool kHasByteShuffle = false;

    static Reg load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(std::uint32_t* p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static Reg splat32(std::uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
    static Reg splat16(unsigned v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static Reg zero() { return _mm_setzero_si128(); }
    static Reg and_(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg or_(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg xor_(Reg a, Reg b) { return _mm_xor_si128(a, b); }
    // Inverts the first operand: the result is ~a & b, so order matters.
    static Reg andnot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }
    static Reg shiftLeft32(Reg a, int bits) { return _mm_slli_epi32(a, bits); }
    static Reg shiftRight32(Reg a, int bits) { return _mm_srli_epi32(a, bits); }
    // Fills each lane with its top bit: 0x80000000 gives 0xFFFFFFFF, 0x7FFFFFFF gives 0.
    static Reg signs32(Reg a) { return _mm_srai_epi32(a, 31); }
    static Reg shiftLeft16(Reg a, int bits) { return _mm_slli_epi16(a, bits); }
    static Reg shiftRight16(Reg a, int bits) { return _mm_srli_epi16(a, bits); }
    static Reg eq32(Reg a, Reg b) { return _mm_cmpeq_epi32(a, b); }
    // Bit i is set when pixel i matches, so four equal pixels give 0xF.
    static unsigned eqLanes(Reg a, Reg b) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))));
    }
    static bool noneSet(Reg a, Reg b) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(a, b), _mm_setzero_si128())) == 0xFFFF;
    }
    static Reg mullo16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
    static Reg mulhi16(Reg a, Reg b) { return _mm_mulhi_epu16(a, b); }
    static Reg add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
    static Reg add32(Reg a, Reg b) { return _mm_add_epi32(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
    // Rewrites all four pixels, so the full 16 bytes must be readable and writable even where m is
    // zero. Selection is per bit; a whole pixel needs a lane of all ones.
    static void storeWhere(std::uint32_t* p, Reg m, Reg v) {
        store(p, _mm_or_si128(_mm_and_si128(m, v), _mm_andnot_si128(m, load(p))));
    }
    static Reg addSat8(Reg a, Reg b) { return _mm_adds_epu8(a, b); }
    // Puts each pixel's top byte in both its 16-bit words: 0x80112233 shifts to 0x00800022, and
    // repeating the high word gives 0x00800080.
    static Reg spreadAlpha(Reg pixels) {
        const Reg alphaWords = _mm_srli_epi16(pixels, 8);  // words 1 and 3 of each half
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(alphaWords, 0xF5), 0xF5);
    }
};

constexpr KitBlendKernels kSse2Kernels = kernelSet<Sse2>();

}  // namespace

const KitBlendKernels* kitSse2BlendKernels() { return &kSse2Kernels; }

#else

const KitBlendKernels* kitSse2BlendKernels() { return nullptr; }

#endif
