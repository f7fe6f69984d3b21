#pragma once
// What the blend kernels work out once from a source's pixels and keep while the pixels stay
// unchanged: a game draws its pictures, sprites and fogs frame after frame from the same
// pixels.
//   - The premultiplied pixels: each colour channel times the pixel's alpha, rounded as
//     kitDiv255, with alpha 255 (all 0 for a clear pixel). Adding a pixel at full strength,
//     min(255, d + c x a / 255), is then one saturating add of bytes.
//   - The group runs: each row's 4-pixel groups, counted from the row's first pixel, as runs
//     of one kind (clear, opaque, clear and opaque mixed, partly transparent). A kernel then
//     tests a run once in place of every group in it; four-pixel registers spend a third of
//     their work on those tests.
// Either is made on the second draw from pixels that have not changed since the first, so a
// block drawn once (a screen, a window being written) costs nothing more. Changing the pixels
// (KitPixels counts every access that can) puts both out of date; the next draw lets them go.

#include <cstdint>
#include <vector>

#include "kit/blend.h"
#include "kit/surface.h"

enum class KitGroupKind : std::uint8_t { clear, opaque, clearAndOpaque, partial };

struct KitGroupRun {
    KitGroupKind kind;
    std::uint16_t groups;
};

struct KitGroupRuns {
    // Row r's runs are runs[rowStart[r]] up to runs[rowStart[r + 1]]; they cover the row's
    // whole groups (width / 4), the pixels after them in no run.
    std::vector<std::uint32_t> rowStart;
    std::vector<KitGroupRun> runs;
};

struct KitBlendCache {
    std::uint64_t madeAt = 0;   // the pixels' change count this describes
    int draws = 0;              // draws from the pixels at that count so far
    KitPixels::Storage premultiplied;
    KitGroupRuns runs;
};

// The premultiplied pixels of the surface (row for row as its own), or nullptr while not
// worth making. Counts the call as one draw.
const std::uint32_t* kitPremultipliedPixels(const KitSurface& surface);
// The surface's group runs, or nullptr while not worth making. Counts the call as one draw.
const KitGroupRuns* kitGroupRuns(const KitSurface& surface);

// The kind of the 4 pixels from p.
KitGroupKind kitGroupKind(const std::uint32_t* p);
// One pixel premultiplied as above.
inline std::uint32_t kitPremultipliedPixel(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    if (a == 0) return 0;
    return 0xFF000000u | (kitDiv255(((p >> 16) & 255) * a) << 16) | (kitDiv255(((p >> 8) & 255) * a) << 8) |
           kitDiv255((p & 255) * a);
}
