// Bilinear rows sixteen pixels a step, for processors with AVX-512 BW (checked at run time).
//
// A sample reads its pixel and the right neighbour in one 64-bit load, from the row above and
// the row below. Edges are clamped without a second path: the pair is read at a column that
// always has a right neighbour in the image (at most width - 2), and where the sample's left
// or right pixel lies beyond the edge, the pair's other half stands in for it. So every load
// stays inside the image whatever the position, and lanes past the end of a row are simply
// not stored.
//
// Across a row the mix is one byte multiply-add per channel pair (mixPairs below); down the
// rows it is the AVX2 sampler's (bilinear_rows_avx2.cpp), on 16-bit channels:
//   (a (256 - f) + b f + 128) >> 8 = a + (((b - a) x 128) f + 2^14) >> 15,
// the rounding high multiply. Both are exact for channels 0..255 and weights 0..255.
//
// Only this file is built for AVX-512; everything after the switch has internal linkage (see
// blend_avx2.cpp).

#include "kit/bilinear_rows.h"
#include "kit/cpu_dispatch.h"

#if defined(__x86_64__)

#include <array>
#include <cstring>
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif

namespace {

// Bit k of an 8-bit mask copied to bits 2k and 2k + 1: a sample's mask over its pair's two
// 32-bit halves.
constexpr std::array<std::uint16_t, 256> kPairBits = [] {
    std::array<std::uint16_t, 256> bits{};
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned k = 0; k < 8; ++k)
            if (m & (1u << k)) bits[m] |= static_cast<std::uint16_t>(3u << (2 * k));
    return bits;
}();

inline long long pairAt(const std::uint32_t* p) {
    long long pair;
    std::memcpy(&pair, p, sizeof pair);
    return pair;
}

// Eight pairs: base + at[0..7], each a broadcast load merged into its lane, which keeps the
// pairs off the shuffle unit.
inline __m512i eightPairs(const std::uint32_t* base, const std::int32_t* at) {
    __m512i a = _mm512_set1_epi64(pairAt(base + at[0]));
    __m512i b = _mm512_set1_epi64(pairAt(base + at[4]));
    a = _mm512_mask_set1_epi64(a, 0x02, pairAt(base + at[1]));
    b = _mm512_mask_set1_epi64(b, 0x20, pairAt(base + at[5]));
    a = _mm512_mask_set1_epi64(a, 0x04, pairAt(base + at[2]));
    b = _mm512_mask_set1_epi64(b, 0x40, pairAt(base + at[6]));
    a = _mm512_mask_set1_epi64(a, 0x08, pairAt(base + at[3]));
    b = _mm512_mask_set1_epi64(b, 0x80, pairAt(base + at[7]));
    return _mm512_mask_blend_epi64(0xF0, a, b);
}

// Where a sample's left pixel is its pair's right one (beyond the right edge), and where its
// right pixel is the pair's left one (beyond the left edge): masks over the eight samples.
struct EdgeMasks {
    unsigned leftTakesRight = 0, rightTakesLeft = 0;
};

inline __m512i clampPairs(__m512i pairs, EdgeMasks edges) {
    if ((edges.leftTakesRight | edges.rightTakesLeft) == 0) return pairs;
    const __mmask16 even = static_cast<__mmask16>(kPairBits[edges.leftTakesRight] & 0x5555u);
    const __mmask16 odd = static_cast<__mmask16>(kPairBits[edges.rightTakesLeft] & 0xAAAAu);
    pairs = _mm512_mask_shuffle_epi32(pairs, even, pairs, _MM_PERM_DDBB);
    return _mm512_mask_shuffle_epi32(pairs, odd, pairs, _MM_PERM_CCAA);
}

// Each pair's two pixels mixed channel by channel with byte weights (g, f), g + f = 256,
// g and f at most 255 (a weight of 0 comes as (128, 128) over two equal pixels). One byte
// multiply-add does it: it takes one side unsigned and the other signed, so the pixels go in
// less 128, which takes 128 x 256 off every sum and keeps it in -32768..32512 (no
// saturation); adding 32768 + 128 back gives the rounded mix in the high byte, exactly the
// rule's (L g + R f + 128) >> 8. Results: 16-bit channels, sample k in 64-bit lane k.
inline __m512i mixPairs(__m512i pairs, __m512i weights) {
    const __m512i flip = _mm512_set1_epi32(static_cast<int>(0x80808080u));
    const __m512i byChannel = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    const __m512i sums = _mm512_maddubs_epi16(weights, _mm512_shuffle_epi8(_mm512_xor_si512(pairs, flip), byChannel));
    return _mm512_srli_epi16(_mm512_add_epi16(sums, _mm512_set1_epi16(static_cast<short>(32896))), 8);
}

inline __m512i mix16(__m512i a, __m512i b, __m512i f) {
    return _mm512_add_epi16(a, _mm512_mulhrs_epi16(_mm512_slli_epi16(_mm512_sub_epi16(b, a), 7), f));
}

// The index vectors that copy the low 16 bits of 32-bit lanes 0..7, and 8..15, into the four
// 16-bit channels of 64-bit lanes 0..7 (for a 16-bit permute).
struct alignas(64) WeightPick {
    std::int16_t words[32];
};
constexpr WeightPick weightPick(int first) {
    WeightPick pick{};
    for (int w = 0; w < 32; ++w) pick.words[w] = static_cast<std::int16_t>(2 * (first + w / 4));
    return pick;
}
constexpr WeightPick kPickLow = weightPick(0), kPickHigh = weightPick(8);

// Eight samples: pairs at topBase + topAt[k] and bottomBase + bottomAt[k], edges fixed, mixed
// across by the byte weights and down by fy (both already spread).
inline __m512i sampleEight(const std::uint32_t* topBase, const std::int32_t* topAt, const std::uint32_t* bottomBase,
                           const std::int32_t* bottomAt, EdgeMasks edges, __m512i across, __m512i fy) {
    const __m512i top = mixPairs(clampPairs(eightPairs(topBase, topAt), edges), across);
    const __m512i bottom = mixPairs(clampPairs(eightPairs(bottomBase, bottomAt), edges), across);
    return mix16(top, bottom, fy);
}

// Sixteen samples from their offsets, edge masks and 32-bit weights, in pixel order.
inline __m512i sampleSixteen(const std::uint32_t* topBase, const std::int32_t* topAt, const std::uint32_t* bottomBase,
                             const std::int32_t* bottomAt, __mmask16 leftTakesRight, __mmask16 rightTakesLeft,
                             __m512i fx, __m512i fy, const __m512i (&pick)[2]) {
    // A weight of 0 becomes (128, 128) over the left pixel twice: 256 does not fit a byte.
    const __mmask16 noWeight = _mm512_cmpeq_epi32_mask(fx, _mm512_setzero_si512());
    rightTakesLeft = static_cast<__mmask16>(rightTakesLeft | noWeight);
    const __m512i f = _mm512_mask_mov_epi32(fx, noWeight, _mm512_set1_epi32(128));
    const __m512i across = _mm512_or_si512(_mm512_sub_epi32(_mm512_set1_epi32(256), f), _mm512_slli_epi32(f, 8));
    const EdgeMasks low{leftTakesRight & 0xFFu, rightTakesLeft & 0xFFu};
    const EdgeMasks high{static_cast<unsigned>(leftTakesRight) >> 8, static_cast<unsigned>(rightTakesLeft) >> 8};
    const __m512i first = sampleEight(topBase, topAt, bottomBase, bottomAt, low, _mm512_permutexvar_epi16(pick[0], across),
                                      _mm512_permutexvar_epi16(pick[0], fy));
    const __m512i second = sampleEight(topBase, topAt + 8, bottomBase, bottomAt + 8, high,
                                       _mm512_permutexvar_epi16(pick[1], across), _mm512_permutexvar_epi16(pick[1], fy));
    // Packing leaves lane k holding samples 2k, 2k+1, 8+2k, 9+2k.
    const __m512i order = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    return _mm512_permutexvar_epi32(order, _mm512_packus_epi16(first, second));
}

inline void storePixels(std::uint32_t* out, __m512i pixels, int left) {
    if (left >= 16)
        _mm512_storeu_si512(out, pixels);
    else
        _mm512_mask_storeu_epi32(out, static_cast<__mmask16>((1u << left) - 1), pixels);
}

void clampedRow(const std::uint32_t* pixels, std::int32_t stride, int width, int height, std::int32_t u,
                std::int32_t v, std::int32_t du, std::int32_t dv, int n, std::uint32_t* out) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Lanes past the row may wrap around; they are clamped like any other and never stored.
    __m512i su = _mm512_add_epi32(_mm512_set1_epi32(u), _mm512_mullo_epi32(lane, _mm512_set1_epi32(du)));
    __m512i sv = _mm512_add_epi32(_mm512_set1_epi32(v), _mm512_mullo_epi32(lane, _mm512_set1_epi32(dv)));
    const __m512i stepU = _mm512_set1_epi32(static_cast<std::int32_t>(16u * static_cast<std::uint32_t>(du)));
    const __m512i stepV = _mm512_set1_epi32(static_cast<std::int32_t>(16u * static_cast<std::uint32_t>(dv)));
    const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi32(1), byte = _mm512_set1_epi32(255);
    const __m512i lastPair = _mm512_set1_epi32(width - 2), lastRow = _mm512_set1_epi32(height - 1);
    const __m512i rowStride = _mm512_set1_epi32(stride);
    const __m512i pick[2] = {_mm512_load_si512(kPickLow.words), _mm512_load_si512(kPickHigh.words)};
    alignas(64) std::int32_t top[16], bottom[16];
    for (int i = 0; i < n; i += 16) {
        const __m512i iu = _mm512_srai_epi32(su, 16), iv = _mm512_srai_epi32(sv, 16);
        const __m512i column = _mm512_min_epi32(_mm512_max_epi32(iu, zero), lastPair);
        const __m512i row0 = _mm512_min_epi32(_mm512_max_epi32(iv, zero), lastRow);
        const __m512i row1 = _mm512_min_epi32(_mm512_max_epi32(_mm512_add_epi32(iv, one), zero), lastRow);
        _mm512_store_si512(top, _mm512_add_epi32(_mm512_mullo_epi32(row0, rowStride), column));
        _mm512_store_si512(bottom, _mm512_add_epi32(_mm512_mullo_epi32(row1, rowStride), column));
        // Read the offsets back from memory: plain loads, where the compiler would otherwise
        // pull each one out of the register with a shuffle, the busier unit here.
        asm volatile("" ::: "memory");
        const __m512i fx = _mm512_and_si512(_mm512_srai_epi32(su, 8), byte);
        const __m512i fy = _mm512_and_si512(_mm512_srai_epi32(sv, 8), byte);
        const __m512i sampled = sampleSixteen(pixels, top, pixels, bottom, _mm512_cmpgt_epi32_mask(iu, lastPair),
                                              _mm512_cmplt_epi32_mask(iu, zero), fx, fy, pick);
        storePixels(out + i, sampled, n - i);
        su = _mm512_add_epi32(su, stepU);
        sv = _mm512_add_epi32(sv, stepV);
    }
}

// Four samples of a row-paired image (kitPairRowsAvx512): one 128-bit load each brings the
// pixel, the one below it, and the two to their right, 128-bit lane k holding sample k.
inline __m512i fourQuads(const std::uint64_t* paired, const std::int32_t* at) {
    const auto quad = [paired](std::int32_t offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(paired + offset));
    };
    __m512i quads = _mm512_castsi128_si512(quad(at[0]));
    quads = _mm512_inserti32x4(quads, quad(at[1]), 1);
    quads = _mm512_inserti32x4(quads, quad(at[2]), 2);
    return _mm512_inserti32x4(quads, quad(at[3]), 3);
}

// Four samples mixed across by fx, then down by fy (both spread over each lane's 16-bit
// channels), with the rounding high multiply; the pixel comes out in each lane's low 64 bits
// as 16-bit channels.
inline __m512i mixQuads(__m512i quads, __m512i fx, __m512i fy) {
    const __m512i zero = _mm512_setzero_si512();
    // Lane k: (pixel, below) then (right, below right) as 16-bit channels.
    const __m512i across = mix16(_mm512_unpacklo_epi8(quads, zero), _mm512_unpackhi_epi8(quads, zero), fx);
    return mix16(across, _mm512_bsrli_epi128(across, 8), fy);
}

// The index vector that copies the low 16 bits of 32-bit lane first + k into every 16-bit
// channel of 128-bit lane k.
struct alignas(64) QuadPick {
    std::int16_t words[32];
};
constexpr QuadPick quadPick(int first) {
    QuadPick pick{};
    for (int w = 0; w < 32; ++w) pick.words[w] = static_cast<std::int16_t>(2 * (first + w / 8));
    return pick;
}
constexpr QuadPick kQuadPicks[4] = {quadPick(0), quadPick(4), quadPick(8), quadPick(12)};

void pairedRow(const std::uint64_t* paired, int width, int height, std::int32_t u, std::int32_t v, std::int32_t du,
               std::int32_t dv, int n, std::uint32_t* out) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Lanes past the row may wrap around; they are clamped like any other and never stored.
    __m512i su = _mm512_add_epi32(_mm512_set1_epi32(u), _mm512_mullo_epi32(lane, _mm512_set1_epi32(du)));
    __m512i sv = _mm512_add_epi32(_mm512_set1_epi32(v), _mm512_mullo_epi32(lane, _mm512_set1_epi32(dv)));
    const __m512i stepU = _mm512_set1_epi32(static_cast<std::int32_t>(16u * static_cast<std::uint32_t>(du)));
    const __m512i stepV = _mm512_set1_epi32(static_cast<std::int32_t>(16u * static_cast<std::uint32_t>(dv)));
    const __m512i byte = _mm512_set1_epi32(255), one = _mm512_set1_epi32(1), beforeFirst = _mm512_set1_epi32(-1);
    const __m512i lastColumn = _mm512_set1_epi32(width - 1), lastRow = _mm512_set1_epi32(height - 1);
    const __m512i rowLength = _mm512_set1_epi32(width + 2);
    __m512i pick[4];
    for (int q = 0; q < 4; ++q) pick[q] = _mm512_load_si512(kQuadPicks[q].words);
    // Packing pairs of results leaves lane k holding samples k, 4 + k, 8 + k, 12 + k.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    alignas(64) std::int32_t at[16];
    for (int i = 0; i < n; i += 16) {
        // Entry (row + 1, column + 1) pairs row and column with their neighbours below and to
        // the right, each clamped to the image: so a position clamped to -1 .. size - 1 reads
        // exactly the pixels the edge rule asks for.
        const __m512i column = _mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(su, 16), beforeFirst), lastColumn);
        const __m512i row = _mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(sv, 16), beforeFirst), lastRow);
        _mm512_store_si512(at, _mm512_add_epi32(_mm512_mullo_epi32(_mm512_add_epi32(row, one), rowLength),
                                                _mm512_add_epi32(column, one)));
        // Read the offsets back from memory: plain loads, where the compiler would otherwise
        // pull each one out of the register with a shuffle.
        asm volatile("" ::: "memory");
        const __m512i fx = _mm512_and_si512(_mm512_srai_epi32(su, 8), byte);
        const __m512i fy = _mm512_and_si512(_mm512_srai_epi32(sv, 8), byte);
        __m512i mixed[4];
        for (int q = 0; q < 4; ++q)
            mixed[q] = mixQuads(fourQuads(paired, at + 4 * q), _mm512_permutexvar_epi16(pick[q], fx),
                                _mm512_permutexvar_epi16(pick[q], fy));
        const __m512i packed = _mm512_packus_epi16(_mm512_unpacklo_epi64(mixed[0], mixed[1]),
                                                   _mm512_unpacklo_epi64(mixed[2], mixed[3]));
        storePixels(out + i, _mm512_permutexvar_epi32(order, packed), n - i);
        su = _mm512_add_epi32(su, stepU);
        sv = _mm512_add_epi32(sv, stepV);
    }
}

void pairRows(const std::uint32_t* pixels, std::int32_t stride, int width, int height, std::uint64_t* out) {
    const auto entry = [](std::uint32_t pixel, std::uint32_t below) { return pixel | std::uint64_t{below} << 32; };
    for (int r = -1; r < height; ++r) {
        const std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(r < 0 ? 0 : r) * stride;
        const std::uint32_t* below = pixels + static_cast<std::ptrdiff_t>(r + 1 < height ? r + 1 : height - 1) * stride;
        std::uint64_t* paired = out + static_cast<std::ptrdiff_t>(r + 1) * (width + 2);
        paired[0] = entry(row[0], below[0]);
        paired[width + 1] = entry(row[width - 1], below[width - 1]);
        ++paired;
        for (int x = 0; x < width; x += 16) {
            const __mmask16 live = width - x >= 16 ? static_cast<__mmask16>(0xFFFF)
                                                   : static_cast<__mmask16>((1u << (width - x)) - 1);
            const __m512i top = _mm512_maskz_loadu_epi32(live, row + x);
            const __m512i bottom = _mm512_maskz_loadu_epi32(live, below + x);
            // Interleaving works within 128-bit lanes: put them back in pixel order.
            const __m512i low = _mm512_unpacklo_epi32(top, bottom), high = _mm512_unpackhi_epi32(top, bottom);
            const __m512i first = _mm512_permutex2var_epi64(low, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), high);
            const __m512i second = _mm512_permutex2var_epi64(low, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), high);
            _mm512_mask_storeu_epi64(paired + x, static_cast<__mmask8>(live), first);
            _mm512_mask_storeu_epi64(paired + x + 8, static_cast<__mmask8>(live >> 8), second);
        }
    }
}

void acrossRow(const std::uint32_t* top, const std::uint32_t* bottom, const KitBilinearColumns& columns,
               std::uint32_t fy, std::uint32_t* out) {
    const __m512i pick[2] = {_mm512_load_si512(kPickLow.words), _mm512_load_si512(kPickHigh.words)};
    const __m512i rowWeight = _mm512_set1_epi32(static_cast<int>(fy));
    const int n = columns.count;
    alignas(64) std::int32_t tail[16] = {};
    for (int i = 0; i < n; i += 16) {
        const std::int32_t* at = columns.pair + i;
        const __mmask16 live = n - i >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << (n - i)) - 1);
        if (n - i < 16) {
            // The last columns' offsets padded with column 0, which is always in the image.
            std::memcpy(tail, at, static_cast<std::size_t>(n - i) * sizeof *at);
            at = tail;
        }
        const __m512i fx = _mm512_maskz_loadu_epi32(live, columns.weight + i);
        const __m512i edge = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_loadu_epi8(live, columns.edge + i)));
        const __mmask16 leftTakesRight = _mm512_test_epi32_mask(edge, _mm512_set1_epi32(kitLeftTakesRight));
        const __mmask16 rightTakesLeft = _mm512_test_epi32_mask(edge, _mm512_set1_epi32(kitRightTakesLeft));
        storePixels(out + i, sampleSixteen(top, at, bottom, at, leftTakesRight, rightTakesLeft, fx, rowWeight, pick),
                    n - i);
    }
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

bool avx512Supported() {
    static const bool supported = kitSimdLevel() >= KitSimdLevel::avx512;
    return supported;
}

}  // namespace

bool kitBilinearClampedAvx512(const std::uint32_t* pixels, std::int32_t stride, int width, int height, std::int32_t u,
                              std::int32_t v, std::int32_t du, std::int32_t dv, int n, std::uint32_t* out) {
    if (!avx512Supported() || width < 2 || height < 1) return false;
    clampedRow(pixels, stride, width, height, u, v, du, dv, n, out);
    return true;
}

bool kitPairRowsAvx512(const std::uint32_t* pixels, std::int32_t stride, int width, int height,
                       std::vector<std::uint64_t>& out) {
    if (!avx512Supported() || width < 1 || height < 1) return false;
    const std::size_t entries = static_cast<std::size_t>(height + 1) * static_cast<std::size_t>(width + 2);
    // Grown only, never shrunk or cleared: every entry used is written below.
    if (out.size() < entries) out.resize(entries);
    pairRows(pixels, stride, width, height, out.data());
    return true;
}

bool kitBilinearPairedAvx512(const std::uint64_t* paired, int width, int height, std::int32_t u, std::int32_t v,
                             std::int32_t du, std::int32_t dv, int n, std::uint32_t* out) {
    if (!avx512Supported() || width < 1 || height < 1) return false;
    pairedRow(paired, width, height, u, v, du, dv, n, out);
    return true;
}

bool kitBilinearAcrossAvx512(const std::uint32_t* top, const std::uint32_t* bottom, const KitBilinearColumns& columns,
                             std::uint32_t fy, std::uint32_t* out) {
    if (!avx512Supported()) return false;
    acrossRow(top, bottom, columns, fy, out);
    return true;
}

#else

bool kitBilinearClampedAvx512(const std::uint32_t*, std::int32_t, int, int, std::int32_t, std::int32_t, std::int32_t,
                              std::int32_t, int, std::uint32_t*) {
    return false;
}

bool kitBilinearAcrossAvx512(const std::uint32_t*, const std::uint32_t*, const KitBilinearColumns&, std::uint32_t,
                             std::uint32_t*) {
    return false;
}

bool kitPairRowsAvx512(const std::uint32_t*, std::int32_t, int, int, std::vector<std::uint64_t>&) { return false; }

bool kitBilinearPairedAvx512(const std::uint64_t*, int, int, std::int32_t, std::int32_t, std::int32_t, std::int32_t, int,
                             std::uint32_t*) {
    return false;
}

#endif
