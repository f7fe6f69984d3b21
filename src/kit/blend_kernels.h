#pragma once
// The compositor's vector kernels, one set per instruction set (not for game code).
//
// They cover the draws that dominate a frame: modes 0 and 1 ("over") and mode 2 (add) on an
// opaque target at full brightness without a mask. Each matches kitBlendSpanReference bit
// for bit, whatever the target pixels hold.

#include "kit/blend.h"

struct KitBlendKernels {
    // Indexed [additive][parameter below 255][transparency flag off].
    KitSpanFunction span[2][2][2];
    KitBlockFunction block[2][2][2];
    // Mode 0 or 1 at full strength with the transparency flag off: a copy.
    KitBlockFunction copyOpaque;
    // A row's premultiplied pixels (kit/blend_cache.h), written without reading p.
    void (*premultiply)(std::uint32_t* p, const std::uint32_t* s, int n);
};

// Four pixels a step; nullptr where the processor has no SSE2.
const KitBlendKernels* kitSse2BlendKernels();
// Eight pixels a step; nullptr below the SIMD level avx2 (kit/cpu_dispatch.h).
const KitBlendKernels* kitAvx2BlendKernels();
// Sixteen pixels a step; nullptr below the SIMD level avx512.
const KitBlendKernels* kitAvx512BlendKernels();

// The set the compositor draws with: the widest of the above the level allows.
const KitBlendKernels* kitChosenBlendKernels();
