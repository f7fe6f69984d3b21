#pragma once
// The vector kernels written once over a register type V; blend_sse2.cpp and blend_avx2.cpp
// include this after choosing their instruction set. Everything here has internal linkage,
// so each of them builds its own copy for its own processor.
//
// V gives: Reg; kPixels (pixels per register); kAllLanes (lanes() of an all-true compare);
// load, store, splat32, splat16, zero; and_, or_, andnot (~a & b); eq32, eq16; lanes (one bit
// per 32-bit lane of a compare); unpackLo8, unpackHi8 (bytes to 16-bit channels, as the
// unpack instructions order them); alphaLo, alphaHi (each pixel's alpha in its four
// channels, laid out as unpackLo8 / unpackHi8); mullo16, mulhi16 (unsigned), add16, sub16,
// packus16, packs16; select (mask ? a : b); storeWhere (stores the lanes a mask picks); addSat8.

#include <cstdint>
#include <cstring>

#include "kit/blend_kernels.h"

namespace {

// x / 255 rounded as kitDiv255: with y = x + 128, (y + (y >> 8)) >> 8 equals (y x 257) >> 16
// for every y below 65536 (every product here is at most 255 x 255), one multiply in place
// of two shifts and two adds.
template <class V>
inline typename V::Reg div255(typename V::Reg x) {
    return V::mulhi16(V::add16(x, V::splat16(128)), V::splat16(257));
}

template <class V, bool kAdd, bool kScaled, bool kForceOpaque>
inline void blendGroup(std::uint32_t* d, const std::uint32_t* s, typename V::Reg param) {
    using R = typename V::Reg;
    const R opaque = V::splat32(0xFF000000u);
    const R zero = V::zero();
    R sv = V::load(s);
    if constexpr (kForceOpaque) sv = V::or_(sv, opaque);
    const R alphaBits = V::and_(sv, opaque);
    const R clearLanes = V::eq32(alphaBits, zero);
    const unsigned clear = V::lanes(clearLanes);
    if constexpr (!kScaled) {
        // Clear and opaque pixels only (tiles, sprites with a colour key): an opaque pixel
        // replaces its target pixel, or adds its colour, with no arithmetic at all. One
        // branch for all such groups, however their pixels mix: in a tile's row the mix
        // changes from group to group and would defeat branch prediction.
        const R solidLanes = V::eq32(alphaBits, opaque);
        if ((clear | V::lanes(solidLanes)) == V::kAllLanes) {
            if constexpr (kAdd) {
                if (clear != V::kAllLanes) V::store(d, V::addSat8(V::load(d), V::and_(sv, solidLanes)));
            } else {
                V::storeWhere(d, solidLanes, sv);
            }
            return;
        }
    } else if (clear == V::kAllLanes) {
        return;  // every rule leaves the target as it is
    }
    const R dv = V::load(d);
    const R sLo = V::unpackLo8(sv), sHi = V::unpackHi8(sv);
    R aLo = V::alphaLo(sv, sLo), aHi = V::alphaHi(sv, sHi);
    // Alpha 255 in every pixel that changes its target; the others come out of the
    // arithmetic unchanged (alpha 0 gives d x 255 / 255 = d, and adds 0).
    R live = V::andnot(clearLanes, opaque);
    if constexpr (kScaled) {
        aLo = div255<V>(V::mullo16(aLo, param));
        aHi = div255<V>(V::mullo16(aHi, param));
        live = V::andnot(V::packs16(V::eq16(aLo, zero), V::eq16(aHi, zero)), opaque);
    }
    if constexpr (kAdd) {
        const R added = V::packus16(div255<V>(V::mullo16(sLo, aLo)), div255<V>(V::mullo16(sHi, aHi)));
        V::store(d, V::addSat8(dv, V::or_(V::andnot(opaque, added), live)));
    } else {
        const R full = V::splat16(255);
        const R dLo = V::unpackLo8(dv), dHi = V::unpackHi8(dv);
        const R lo = V::add16(V::mullo16(sLo, aLo), V::mullo16(dLo, V::sub16(full, aLo)));
        const R hi = V::add16(V::mullo16(sHi, aHi), V::mullo16(dHi, V::sub16(full, aHi)));
        V::store(d, V::or_(V::packus16(div255<V>(lo), div255<V>(hi)), live));
    }
}

template <class V, bool kAdd, bool kScaled, bool kForceOpaque>
inline void blendRow(std::uint32_t* d, const std::uint32_t* s, int n, typename V::Reg param) {
    int i = 0;
    for (; i + V::kPixels <= n; i += V::kPixels) blendGroup<V, kAdd, kScaled, kForceOpaque>(d + i, s + i, param);
    if (i == n) return;
    // The last few pixels as one group padded with clear pixels, which change nothing they
    // are copied back into (opaque padding is drawn into the copy only).
    std::uint32_t sPad[V::kPixels] = {}, dPad[V::kPixels] = {};
    const std::size_t bytes = static_cast<std::size_t>(n - i) * sizeof(std::uint32_t);
    std::memcpy(sPad, s + i, bytes);
    std::memcpy(dPad, d + i, bytes);
    blendGroup<V, kAdd, kScaled, kForceOpaque>(dPad, sPad, param);
    std::memcpy(d + i, dPad, bytes);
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
    std::uint32_t* d = block.dst;
    const std::uint32_t* s = block.src;
    for (int r = 0; r < block.height; ++r, d += block.dstStride, s += block.srcStride)
        blendRow<V, kAdd, kScaled, kForceOpaque>(d, s, block.width, param);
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
              {blendBlock<V, true, true, false>, blendBlock<V, true, true, true>}}}};
}

}  // namespace
