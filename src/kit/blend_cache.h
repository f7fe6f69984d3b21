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
// Either is made once two draws or more since the pixels last changed have together drawn as
// many pixels as the surface holds, so making it costs no more than the draws before it did:
// a block drawn once, or a large one redrawn every frame and drawn from in small parts, makes
// nothing. Any change to the pixels lets it go (KitPixels).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/blend.h"
#include "kit/surface.h"

enum class KitGroupKind : std::uint8_t { clear, opaque, clearAndOpaque, partial };

// A run from its first group to the next run's first.
struct KitGroupRun {
    std::int32_t first;
    KitGroupKind kind;
};

struct KitGroupRuns {
    // Row r's runs start at runs[rowStart[r]], the first at group 0, and cover the row's whole
    // groups (width / 4; the pixels after them lie in no run). Each row ends in a closing run
    // whose first is that number of groups.
    std::vector<std::uint32_t> rowStart;
    std::vector<KitGroupRun> runs;
};

struct KitBlendCache {
    // Draws from the pixels since they last changed, and the pixels they drew; each counted up
    // to what the rule above needs.
    int draws = 0;
    std::size_t drawnPixels = 0;
    KitPixels::Storage premultiplied;
    KitGroupRuns runs;
};

// The premultiplied pixels of the surface (row for row as its own), or nullptr while not
// worth making. Counts the call as one draw of drawnPixels pixels.
const std::uint32_t* kitPremultipliedPixels(const KitSurface& surface, std::size_t drawnPixels);
// The surface's group runs, or nullptr while not worth making. Counts the call as one draw of
// drawnPixels pixels.
const KitGroupRuns* kitGroupRuns(const KitSurface& surface, std::size_t drawnPixels);
