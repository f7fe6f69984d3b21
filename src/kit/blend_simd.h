#pragma once
// The vector kernels written once over a register type V; blend_sse2.cpp and blend_avx2.cpp
// include this after choosing their instruction set. Everything here has internal linkage,
// so each of them builds its own copy for its own processor.
//
// V gives: Reg; kPixels (pixels per register); load, store, splat32, splat16, zero; and_,
// or_, xor_, andnot (~a & b); shiftLeft32, shiftRight32, shiftLeft16, shiftRight16 (logical);
// signs32 (each 32-bit lane's top bit copied through the lane);
// eq32; eqLanes (eq32 as a bit for each 32-bit lane, lane 0 in bit 0); optionally storeLanes
// (stores the lanes whose bits are set, touching no memory for the others); noneSet
// (whether a & b is all 0); interleaveLo8, interleaveHi8 (bytes of a and b alternating, as the
// unpack instructions order them); mullo16, mulhi16 (unsigned), add16, add32, sub16, packus16;
// storeWhere (stores the 32-bit lanes a compare picks); addSat8; and kHasByteShuffle. With
// byte shuffles: pickBytes (a byte shuffle within each 128 bits, -128 giving 0) and
// multiplyAddBytes (unsigned bytes of a times signed bytes of b, pairs summed into 16 bits).

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kit/blend_cache.h"
#include "kit/blend_kernels.h"

namespace {

// x / 255 rounded as kitDiv255: with y = x + 128, (y + (y >> 8)) >> 8 equals (y x 257) >> 16
// for every y below 65536 (every product here is at most 255 x 255), one multiply in place
// of two shifts and two adds.
template <class V>
inline typename V::Reg div255(typename V::Reg x) {
    return V::mulhi16(V::add16(x, V::splat16(128)), V::splat16(257));
}

// The channels of four-byte pixels split in two, each channel in the low byte of a 16-bit
// lane: blue and red (the pixel's bits 0-7 and 16-23), then green and alpha (8-15, 24-31).
// Splitting with a mask and a shift costs no shuffle, the busiest unit in these kernels, and
// joining back is a shift and an or.
template <class V>
inline typename V::Reg blueRed(typename V::Reg pixels) {
    return V::and_(pixels, V::splat32(0x00FF00FFu));
}
template <class V>
inline typename V::Reg greenAlpha(typename V::Reg pixels) {
    return V::shiftRight16(pixels, 8);
}
template <class V>
inline typename V::Reg joinChannels(typename V::Reg blueRed, typename V::Reg greenAlpha) {
    return V::or_(blueRed, V::shiftLeft16(greenAlpha, 8));
}

// Each pixel's alpha in both 16-bit halves of its lane, so in every channel of blueRed and
// greenAlpha. The alpha channel is weighed by its own alpha too: that leaves it unchanged
// where the alpha is 0, and the kernels set it to 255 everywhere else.
template <class V>
inline typename V::Reg alphaWeights(typename V::Reg pixels) {
    if constexpr (requires { V::spreadAlpha(pixels); }) {
        return V::spreadAlpha(pixels);
    } else if constexpr (V::kHasByteShuffle) {
        constexpr std::int8_t z = -128;
        constexpr std::int8_t pick[16] = {3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15, z};
        return V::pickBytes(pixels, pick);
    } else {
        const typename V::Reg a = V::shiftRight32(pixels, 24);
        return V::or_(a, V::shiftLeft32(a, 16));
    }
}

// s x a + d x (255 - a) / 255 for every channel, rounded as kitDiv255, with one multiply-add
// of byte pairs (s, d) by (a, 255 - a). The instruction takes one side unsigned and the
// other signed, so the colours go in less 128: the sum then lies in -32640..32385, never
// saturates, and flipping its top bit adds back the 128 x 255 taken away plus the 128 of
// the rounding.
template <class V, bool kSecondHalf>
inline typename V::Reg overHalf(typename V::Reg s, typename V::Reg sFlipped, typename V::Reg dFlipped) {
    using R = typename V::Reg;
    constexpr std::int8_t a = kSecondHalf ? 11 : 3, b = a + 4;
    constexpr std::int8_t pick[16] = {a, a, a, a, a, a, a, a, b, b, b, b, b, b, b, b};
    const R weights = V::xor_(V::pickBytes(s, pick), V::splat16(0xFF00));
    const R pairs = kSecondHalf ? V::interleaveHi8(sFlipped, dFlipped) : V::interleaveLo8(sFlipped, dFlipped);
    return V::mulhi16(V::xor_(V::multiplyAddBytes(weights, pairs), V::splat16(0x8000)), V::splat16(257));
}

template <class V>
inline typename V::Reg overBytes(typename V::Reg s, typename V::Reg d) {
    const typename V::Reg flip = V::splat32(0x80808080u);
    const typename V::Reg sf = V::xor_(s, flip), df = V::xor_(d, flip);
    return V::packus16(overHalf<V, false>(s, sf, df), overHalf<V, true>(s, sf, df));
}

// The weights of overHalf for an alpha p the same in every pixel: p in the low byte of each
// 16-bit lane, 255 - p in the high byte (256 x (255 - p) + p = 65280 - 255 x p).
template <class V>
inline typename V::Reg constantWeights(typename V::Reg param16) {
    return V::sub16(V::splat16(65280), V::mullo16(param16, V::splat16(255)));
}

// overBytes with the given weights in place of each pixel's own alpha.
template <class V>
inline typename V::Reg overBytesWeighted(typename V::Reg s, typename V::Reg d, typename V::Reg weights) {
    using R = typename V::Reg;
    const R flip = V::splat32(0x80808080u), round = V::splat16(0x8000), by255 = V::splat16(257);
    const R sf = V::xor_(s, flip), df = V::xor_(d, flip);
    const R lo = V::multiplyAddBytes(weights, V::interleaveLo8(sf, df));
    const R hi = V::multiplyAddBytes(weights, V::interleaveHi8(sf, df));
    return V::packus16(V::mulhi16(V::xor_(lo, round), by255), V::mulhi16(V::xor_(hi, round), by255));
}

// What a group's alpha bits (its pixels masked to 0xFF000000) are all through: 0, 255, or
// either. With a bit test instruction (allSet) the first two are one test each, without it
// a compare of each lane.
template <class V>
inline bool allClear(typename V::Reg alphaBits) {
    if constexpr (requires { V::allSet(alphaBits, alphaBits); })
        return V::noneSet(alphaBits, V::splat32(0xFF000000u));
    else
        return V::eqLanes(alphaBits, V::zero()) == (1u << V::kPixels) - 1;
}
template <class V>
inline bool allOpaque(typename V::Reg alphaBits) {
    if constexpr (requires { V::allSet(alphaBits, alphaBits); })
        return V::allSet(alphaBits, V::splat32(0xFF000000u));
    else
        return V::eqLanes(alphaBits, V::splat32(0xFF000000u)) == (1u << V::kPixels) - 1;
}
template <class V>
inline bool clearOrOpaque(typename V::Reg alphaBits) {
    if constexpr (requires { V::allSet(alphaBits, alphaBits); }) {
        // Alpha 0 and 255 are the two values that leave bits 25-31 clear once 1 is added to
        // the alpha byte.
        return V::noneSet(V::add32(alphaBits, V::splat32(0x01000000u)), V::splat32(0xFE000000u));
    } else {
        const unsigned clear = V::eqLanes(alphaBits, V::zero());
        return (clear | V::eqLanes(alphaBits, V::splat32(0xFF000000u))) == (1u << V::kPixels) - 1;
    }
}

// s x a + d x (255 - a) / 255 for every channel, with the weights a spread over the
// channels' 16-bit lanes; the alpha channel comes out as the kernels then overwrite it.
template <class V>
inline typename V::Reg overWeighed(typename V::Reg sv, typename V::Reg dv, typename V::Reg a) {
    using R = typename V::Reg;
    const R keep = V::sub16(V::splat16(255), a);
    const R rb = V::add16(V::mullo16(blueRed<V>(sv), a), V::mullo16(blueRed<V>(dv), keep));
    const R ga = V::add16(V::mullo16(greenAlpha<V>(sv), a), V::mullo16(greenAlpha<V>(dv), keep));
    return joinChannels<V>(div255<V>(rb), div255<V>(ga));
}

template <class V, bool kAdd, bool kScaled, bool kForceOpaque>
inline void blendGroup(std::uint32_t* d, const std::uint32_t* s, typename V::Reg param) {
    using R = typename V::Reg;
    constexpr unsigned kAll = (1u << V::kPixels) - 1;
    const R opaque = V::splat32(0xFF000000u);
    const R zero = V::zero();
    R sv = V::load(s);
    if constexpr (kForceOpaque) sv = V::or_(sv, opaque);
    const R alphaBits = V::and_(sv, opaque);
    constexpr bool kOneStoreForClearAndOpaque = requires { V::storeLanes(d, 0u, sv); } && !kAdd && !kScaled;
    if constexpr (kOneStoreForClearAndOpaque) {
        // Where a store of chosen lanes writes nothing else and touches no memory for the
        // lanes left out, clear and opaque pixels however mixed take one branch: in a tile's
        // row the mix changes from group to group and three branches would be mispredicted.
        // Alpha 0 and 255 are the two values that leave bits 25-31 clear once 1 is added to
        // the alpha byte, so one test finds such groups.
        if (V::noneSet(V::add32(alphaBits, V::splat32(0x01000000u)), V::splat32(0xFE000000u))) {
            V::storeLanes(d, V::eqLanes(alphaBits, opaque), sv);
            return;
        }
    } else if (allClear<V>(alphaBits)) {
        // A group of clear pixels changes nothing: its target is neither read nor written,
        // so the clear parts of a sprite cost no memory traffic at all.
        return;
    }
    if constexpr (!kScaled && !kOneStoreForClearAndOpaque) {
        // Clear and opaque pixels only (tiles, sprites with a colour key): an opaque pixel
        // replaces its target pixel, or adds its colour, with no arithmetic at all; a group
        // opaque all through is written without reading its target.
        if (allOpaque<V>(alphaBits)) {
            V::store(d, kAdd ? V::addSat8(V::load(d), sv) : sv);
            return;
        }
        if (clearOrOpaque<V>(alphaBits)) {
            const R solidLanes = V::eq32(alphaBits, opaque);
            if constexpr (kAdd)
                V::store(d, V::addSat8(V::load(d), V::and_(sv, solidLanes)));
            else
                V::storeWhere(d, solidLanes, sv);
            return;
        }
    } else if constexpr (kScaled && V::kHasByteShuffle && !kAdd) {
        // Opaque pixels all through (a fog, a faded screen): every pixel's alpha scales to
        // the parameter itself, 255 x p / 255 = p, so one pair of weights serves the group.
        if (kForceOpaque || V::noneSet(V::andnot(sv, opaque), opaque)) {
            V::store(d, V::or_(overBytesWeighted<V>(sv, V::load(d), constantWeights<V>(param)), opaque));
            return;
        }
    }
    const R dv = V::load(d);
    // Alpha 255 in every pixel that changes its target. The others come out of the
    // arithmetic unchanged: alpha 0 gives d x 255 / 255 = d, or adds 0.
    R live = V::andnot(V::eq32(alphaBits, zero), opaque);
    if constexpr (V::kHasByteShuffle && !kAdd && !kScaled) {
        V::store(d, V::or_(overBytes<V>(sv, dv), live));
        return;
    }
    R a;
    if constexpr (kScaled) {
        // Opaque pixels all through weigh by the parameter itself (255 x p / 255 = p).
        if (kForceOpaque || V::eqLanes(alphaBits, opaque) == kAll)
            a = param;
        else
            a = div255<V>(V::mullo16(alphaWeights<V>(sv), param));
        // An alpha that scales to 0 changes nothing either (both halves of its lane are 0).
        live = V::andnot(V::eq32(a, zero), opaque);
    } else {
        a = alphaWeights<V>(sv);
    }
    if constexpr (kAdd) {
        const R added = joinChannels<V>(div255<V>(V::mullo16(blueRed<V>(sv), a)), div255<V>(V::mullo16(greenAlpha<V>(sv), a)));
        V::store(d, V::addSat8(dv, V::or_(added, live)));
    } else {
        V::store(d, V::or_(overWeighed<V>(sv, dv, a), live));
    }
}

// count (< kPixels) pixels from one place to another: with masked loads and stores where V
// has them (maskedCopy), a short memcpy otherwise. Rows of turned draws end in such a run
// every time.
template <class V>
inline void copyFew(std::uint32_t* to, const std::uint32_t* from, int count) {
    if constexpr (requires { V::maskedCopy(to, from, count); })
        V::maskedCopy(to, from, count);
    else
        std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
}

// count (< kPixels) pixels through group(d, s) as one group padded with clear pixels, which
// change nothing they are copied back into (opaque padding is drawn into the copy only).
template <class V, class Group>
inline void padded(std::uint32_t* d, const std::uint32_t* s, int count, Group group) {
    std::uint32_t sPad[V::kPixels] = {}, dPad[V::kPixels] = {};
    copyFew<V>(sPad, s, count);
    copyFew<V>(dPad, d, count);
    group(dPad, sPad);
    copyFew<V>(d, dPad, count);
}

template <class V, bool kAdd, bool kScaled, bool kForceOpaque>
inline void blendFew(std::uint32_t* d, const std::uint32_t* s, int count, typename V::Reg param) {
    padded<V>(d, s, count, [param](std::uint32_t* dp, const std::uint32_t* sp) {
        blendGroup<V, kAdd, kScaled, kForceOpaque>(dp, sp, param);
    });
}

// Rows at least kLongRow pixels long stream through memory; rows up to kShortRow are tiles
// and sprites.
constexpr int kLongRow = 512, kShortRow = 64;

// Asks for the line kStreamAhead bytes beyond p. Only the address is computed (as an integer,
// since it may lie past the row's end): a prefetch never faults.
constexpr std::uintptr_t kStreamAhead = 1024;
inline void prefetchAhead(const std::uint32_t* p, int forWriting) {
    const auto ahead = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + kStreamAhead);
    if (forWriting)
        __builtin_prefetch(ahead, 1);
    else
        __builtin_prefetch(ahead, 0);
}

// A short row (a tile's, a sprite's) of whole groups whose pixels are all clear or opaque:
// one pass over the row finds that, and the row is then drawn with no test of its groups. A
// row clear all through is passed over, one opaque all through copied, and one that mixes the
// two (the round border of an object tile) has every group's opaque pixels picked by a mask:
// branches on each group's kind would be mispredicted there, as the mix changes from group to
// group and row to row. Returns whether it drew the row (false: a pixel is partly
// transparent, and the row needs the groups' own arithmetic).
template <class V, bool kAdd>
inline bool clearOrOpaqueRow(std::uint32_t* d, const std::uint32_t* s, int n) {
    using R = typename V::Reg;
    constexpr unsigned kAll = (1u << V::kPixels) - 1;
    // With 1 added to the alpha byte (which carries nothing into the colour below it), a
    // clear pixel's top byte is 1, an opaque one's 0 and a partly transparent one's 2 to 255.
    // Or-ed over the row, that byte has a bit above bit 0 wherever a pixel is partly
    // transparent, and is 0 only where every pixel is opaque. Of clear and opaque pixels
    // only, the byte and-ed over the row keeps bit 0 only where every pixel is clear (a
    // partly transparent pixel can keep it too, hence the order of the tests).
    const R alphaOne = V::splat32(0x01000000u);
    R some = V::zero(), every = V::splat32(0xFFFFFFFFu);
    for (int i = 0; i < n; i += V::kPixels) {
        const R plusOne = V::add32(V::load(s + i), alphaOne);
        some = V::or_(some, plusOne);
        every = V::and_(every, plusOne);
    }
    if (V::eqLanes(V::and_(some, V::splat32(0xFE000000u)), V::zero()) != kAll) return false;
    if (V::eqLanes(V::and_(every, alphaOne), alphaOne) == kAll) return true;
    if (V::eqLanes(V::and_(some, V::splat32(0xFF000000u)), V::zero()) == kAll) {
        for (int i = 0; i < n; i += V::kPixels) {
            const R sv = V::load(s + i);
            V::store(d + i, kAdd ? V::addSat8(V::load(d + i), sv) : sv);
        }
        return true;
    }
    for (int i = 0; i < n; i += V::kPixels) {
        const R sv = V::load(s + i);
        // Alpha 0 or 255 only: the top bit tells the two apart.
        const R solid = V::signs32(sv);
        if constexpr (kAdd)
            V::store(d + i, V::addSat8(V::load(d + i), V::and_(sv, solid)));
        else
            V::storeWhere(d + i, solid, sv);
    }
    return true;
}

// Whether rows n pixels long are tested as a whole first (clearOrOpaqueRow): worth it from
// eight groups a row, as with fewer the groups' own tests cost less than the row's (measured
// on 32-pixel tiles), and up to a sprite's width.
template <class V, bool kScaled, bool kForceOpaque>
constexpr bool testsWholeRow(int n) {
    return !kScaled && !kForceOpaque && n <= kShortRow && n >= 8 * V::kPixels && n % V::kPixels == 0;
}

// A row group by group, each group tested on its own.
template <class V, bool kAdd, bool kScaled, bool kForceOpaque>
inline void blendGroups(std::uint32_t* d, const std::uint32_t* s, int n, typename V::Reg param) {
    int i = 0;
    // Long rows (whole screens, wide pictures): the source and target a kilobyte ahead are
    // asked for as the row goes. The processor's own prefetching lags behind a loop this busy
    // and loses the target's stream where clear groups leave it untouched; asking measured a
    // tenth faster for full-screen draws. Shorter rows would mostly ask for lines beyond
    // their end, which slowed screens of small pictures.
    if (n >= kLongRow) {
        for (; i + V::kPixels <= n; i += V::kPixels) {
            prefetchAhead(s + i, 0);
            prefetchAhead(d + i, 1);
            blendGroup<V, kAdd, kScaled, kForceOpaque>(d + i, s + i, param);
        }
    }
    for (; i + V::kPixels <= n; i += V::kPixels) blendGroup<V, kAdd, kScaled, kForceOpaque>(d + i, s + i, param);
    if (i < n) blendFew<V, kAdd, kScaled, kForceOpaque>(d + i, s + i, n - i, param);
}

template <class V, bool kAdd, bool kScaled, bool kForceOpaque>
inline void blendRow(std::uint32_t* d, const std::uint32_t* s, int n, typename V::Reg param) {
    if (testsWholeRow<V, kScaled, kForceOpaque>(n) && clearOrOpaqueRow<V, kAdd>(d, s, n)) return;
    blendGroups<V, kAdd, kScaled, kForceOpaque>(d, s, n, param);
}

// An add at full strength from premultiplied pixels (kit/blend_cache.h): one saturating add
// of bytes a group. (Passing over clear groups, all 0, measured slower: the test costs more
// than the read and write it saves.)
template <class V>
inline void addPremultipliedGroup(std::uint32_t* d, const std::uint32_t* p) {
    const typename V::Reg pv = V::load(p);
    V::store(d, V::addSat8(V::load(d), pv));
}

template <class V>
inline void addPremultipliedRow(std::uint32_t* d, const std::uint32_t* p, int n) {
    int i = 0;
    if (n >= kLongRow) {
        for (; i + V::kPixels <= n; i += V::kPixels) {
            prefetchAhead(p + i, 0);
            prefetchAhead(d + i, 1);
            addPremultipliedGroup<V>(d + i, p + i);
        }
    }
    for (; i + V::kPixels <= n; i += V::kPixels) addPremultipliedGroup<V>(d + i, p + i);
    if (i < n) padded<V>(d + i, p + i, n - i, addPremultipliedGroup<V>);
}

// A row of premultiplied pixels (kit/blend_cache.h) written over whatever p held, never read:
// an add at full strength onto black gives exactly a pixel's premultiplied form, so each group
// is added onto a black group of its own, in registers and the stack's first line, and only
// the result is stored. No fill of p before the pass.
template <class V>
inline void premultiplyGroup(std::uint32_t* p, const std::uint32_t* s, typename V::Reg full) {
    alignas(64) std::uint32_t black[V::kPixels] = {};
    blendGroup<V, true, false, false>(black, s, full);
    V::store(p, V::load(black));
}

template <class V>
void premultiplyRow(std::uint32_t* p, const std::uint32_t* s, int n) {
    const typename V::Reg full = V::splat16(255);
    int i = 0;
    if (n >= kLongRow) {
        for (; i + V::kPixels <= n; i += V::kPixels) {
            prefetchAhead(s + i, 0);
            premultiplyGroup<V>(p + i, s + i, full);
        }
    }
    for (; i + V::kPixels <= n; i += V::kPixels) premultiplyGroup<V>(p + i, s + i, full);
    if (i < n) {
        std::uint32_t sPad[V::kPixels] = {}, pPad[V::kPixels];
        copyFew<V>(sPad, s + i, n - i);
        premultiplyGroup<V>(pPad, sPad, full);
        copyFew<V>(p + i, pPad, n - i);
    }
}

// A row of an over draw at full strength through the source's alpha, run by run of the
// source row's groups (kit/blend_cache.h): a clear run is passed over, an opaque run copied,
// and a partly transparent run goes through the arithmetic with no test at all, which leaves
// a clear pixel's target as it is and gives an opaque pixel's colour exactly. Four-pixel
// registers only, the size of the runs' groups. srcX: where s lies in the source's row.
template <class V>
inline void overRunsRow(std::uint32_t* d, const std::uint32_t* s, int n, const KitGroupRuns& runs, int srcX,
                        int srcY) {
    static_assert(V::kPixels == 4);
    using R = typename V::Reg;
    const R opaque = V::splat32(0xFF000000u), full = V::splat16(255);
    // Pixels before the row's first whole group of the source, and after its last, go as
    // padded groups.
    const int lead = std::min(n, (4 - srcX % 4) % 4);
    if (lead > 0) blendFew<V, false, false, false>(d, s, lead, full);
    int g = (srcX + lead) / 4;
    const int groupsEnd = (srcX + n) / 4;
    const KitGroupRun* run = runs.runs.data() + runs.rowStart[static_cast<std::size_t>(srcY)];
    while (g < groupsEnd && run[1].first <= g) ++run;
    std::uint32_t* dg = d + lead;
    const std::uint32_t* sg = s + lead;
    for (; g < groupsEnd; ++run) {
        const int stop = std::min(groupsEnd, run[1].first);
        const std::uint32_t* const sStop = sg + 4 * (stop - g);
        switch (run->kind) {
        case KitGroupKind::clear: break;
        case KitGroupKind::opaque:
            for (std::uint32_t* dp = dg; sg != sStop; sg += 4, dp += 4) {
                prefetchAhead(sg, 0);
                prefetchAhead(dp, 1);
                V::store(dp, V::load(sg));
            }
            break;
        case KitGroupKind::clearAndOpaque:
            for (std::uint32_t* dp = dg; sg != sStop; sg += 4, dp += 4) {
                const R sv = V::load(sg);
                V::storeWhere(dp, V::eq32(V::and_(sv, opaque), opaque), sv);
            }
            break;
        case KitGroupKind::partial:
            for (std::uint32_t* dp = dg; sg != sStop; sg += 4, dp += 4) {
                prefetchAhead(sg, 0);
                prefetchAhead(dp, 1);
                const R sv = V::load(sg);
                const R live = V::andnot(V::eq32(V::and_(sv, opaque), V::zero()), opaque);
                V::store(dp, V::or_(overWeighed<V>(sv, V::load(dp), alphaWeights<V>(sv)), live));
            }
            break;
        }
        dg += 4 * (stop - g);
        sg = sStop;
        g = stop;
    }
    const int done = static_cast<int>(dg - d);
    if (done < n) blendFew<V, false, false, false>(dg, sg, n - done, full);
}

inline unsigned kernelParam(const KitSpanBlend& blend) {
    if (blend.mode == 0 || blend.mode == 4) return 255;
    return blend.param < 0 ? 0 : blend.param > 255 ? 255 : static_cast<unsigned>(blend.param);
}

template <class V, bool kAdd, bool kScaled, bool kForceOpaque>
void blendSpan(std::uint32_t* dst, const std::uint32_t* src, int count, const KitSpanBlend& blend,
               const std::uint8_t*) {
    blendRow<V, kAdd, kScaled, kForceOpaque>(dst, src, count, V::splat16(kernelParam(blend)));
}

template <class V, bool kAdd, bool kScaled, bool kForceOpaque>
void blendBlock(const KitBlock& block, const KitSpanBlend& blend) {
    const typename V::Reg param = V::splat16(kernelParam(blend));
    // The block's fields are read once: as far as the compiler knows, every store of pixels
    // (unsigned ints) could change them (ints), and it would read them again row after row.
    const int width = block.width, height = block.height;
    const std::ptrdiff_t dstStride = block.dstStride, srcStride = block.srcStride;
    const std::uint32_t* const premultiplied = block.premultiplied;
    const KitGroupRuns* const runs = block.runs;
    const bool wholeRows = testsWholeRow<V, kScaled, kForceOpaque>(width);
    std::uint32_t* d = block.dst;
    const std::uint32_t* s = block.src;
    // Narrow blocks (tiles, sprites) jump a whole target row from one short run to the next,
    // which the processor's own prefetching does not follow: ask for the target's lines a
    // few rows ahead. Wider rows stream and need no help. (Asking for up to 512 pixels' worth
    // of lines measured no faster for pictures and slowed the tiles by a tenth.)
    constexpr int kRowsAhead = 3, kLineBytes = 64;
    const int lines = width > 64 ? 0 : (width * 4 + kLineBytes - 1) / kLineBytes;
    for (int r = 0; r < height; ++r, d += dstStride, s += srcStride) {
        if (r + kRowsAhead < height) {
            const char* ahead = reinterpret_cast<const char*>(d + kRowsAhead * dstStride);
            for (int l = 0; l < lines; ++l) __builtin_prefetch(ahead + kLineBytes * l, 1);
        }
        if constexpr (kAdd && !kScaled && !kForceOpaque) {
            if (premultiplied) {
                addPremultipliedRow<V>(d, premultiplied + (s - block.src), width);
                continue;
            }
        }
        if constexpr (!kAdd && !kScaled && !kForceOpaque && V::kPixels == 4 && !V::kHasByteShuffle) {
            if (runs) {
                overRunsRow<V>(d, s, width, *runs, block.srcX, block.srcY + r * block.srcRowStep);
                continue;
            }
        }
        if (wholeRows) {
            // The usual tile's width as a constant, for loops the compiler lays out flat.
            constexpr int kTileWidth = 8 * V::kPixels;
            const bool drawn = width == kTileWidth ? clearOrOpaqueRow<V, kAdd>(d, s, kTileWidth)
                                                   : clearOrOpaqueRow<V, kAdd>(d, s, width);
            if (drawn) continue;
        }
        blendGroups<V, kAdd, kScaled, kForceOpaque>(d, s, width, param);
    }
}

// Source pixels copied with their alpha set, as an opaque draw at full strength does.
template <class V>
void copyOpaqueBlock(const KitBlock& block, const KitSpanBlend&) {
    const typename V::Reg opaque = V::splat32(0xFF000000u);
    std::uint32_t* d = block.dst;
    const std::uint32_t* s = block.src;
    for (int r = 0; r < block.height; ++r, d += block.dstStride, s += block.srcStride) {
        int i = 0;
        for (; i + V::kPixels <= block.width; i += V::kPixels) V::store(d + i, V::or_(V::load(s + i), opaque));
        for (; i < block.width; ++i) d[i] = s[i] | 0xFF000000u;
    }
}

template <class V>
constexpr KitBlendKernels kernelSet() {
    return {{{{blendSpan<V, false, false, false>, blendSpan<V, false, false, true>},
              {blendSpan<V, false, true, false>, blendSpan<V, false, true, true>}},
             {{blendSpan<V, true, false, false>, blendSpan<V, true, false, true>},
              {blendSpan<V, true, true, false>, blendSpan<V, true, true, true>}}},
            {{{blendBlock<V, false, false, false>, blendBlock<V, false, false, true>},
              {blendBlock<V, false, true, false>, blendBlock<V, false, true, true>}},
             {{blendBlock<V, true, false, false>, blendBlock<V, true, false, true>},
              {blendBlock<V, true, true, false>, blendBlock<V, true, true, true>}}},
            copyOpaqueBlock<V>, premultiplyRow<V>};
}

}  // namespace
