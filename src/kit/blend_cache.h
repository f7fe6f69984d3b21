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
// Making either costs a pass over the source and fresh memory of its size, about what several
// draws cost, so a cache is made only where past draws say it will serve enough to pay:
//   - once the draws since the pixels last changed number at least drawsNeeded and have together
//     drawn as many pixels as the surface holds: a block drawn once, or a large one redrawn every
//     frame and drawn from in small parts, makes nothing;
//   - drawsNeeded starts at 2, so a picture drawn every frame unchanged has its cache from its
//     second draw; it doubles (up to kMaxDrawsNeeded) each time a cache is let go before it served
//     kPayingDraws draws, as a source changed between every two draws (a movie, a layer redrawn
//     for each add) has it, and goes back to 2 when one served that many.
// All the caches together hold at most a budget (kKitBlendCacheBudget): making one lets go
// first the parts of those used least recently, but only of those not drawn from since longer
// than the new one's source was last drawn before: a scene of more pictures than the budget holds,
// each drawn every frame, keeps the caches it first made instead of making one at every draw for
// the next to let go. A source too large for the budget makes nothing. A cache let go for the
// budget counts as let go for drawsNeeded. Any change to the pixels lets the parts go at once
// (KitPixels).
// The kit draws on the game's thread only; the caches and their budget belong to that thread.
// In the sanitizer builds each use checks the rows a draw reads against hashes of the rows the
// cache was made from, and ends the program with a message when one differs.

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

// 56 MiB: what the caches hold shows in the resident size together with the allocator's own
// rounding, and the whole must stay within 64 MiB above a program without them.
inline constexpr std::size_t kKitBlendCacheBudget = std::size_t{56} << 20;
inline constexpr int kPayingDraws = 4;
inline constexpr int kMaxDrawsNeeded = 256;

struct KitBlendCache {
    // Draws from the pixels since they last changed (or since the cache was let go for the
    // budget), and the pixels they drew; each counted up to what the rule above needs.
    int draws = 0;
    std::size_t drawnPixels = 0;
    int drawsNeeded = 2;
    // When it was last drawn from, and how long before that, on the clock of all caches' draws.
    std::uint64_t lastDraw = 0;
    std::uint64_t drawSpan = 0;
    // Draws the parts served since they were made.
    int served = 0;
    KitPixels::Storage premultiplied;
    KitGroupRuns runs;
    // What the parts hold, counted in the budget, and the neighbours in its list (least recently
    // used first) while it holds anything.
    std::size_t bytes = 0;
    KitBlendCache* older = nullptr;
    KitBlendCache* newer = nullptr;
    // The hash of each row of the pixels the parts were made from (sanitizer builds only).
    std::vector<std::uint64_t> rowHashes;
};

// The premultiplied pixels of the surface (row for row as its own), or nullptr while not
// worth making. Counts the call as one draw of drawnPixels pixels from the rows firstRow to
// firstRow + rows - 1 (what the sanitizer builds check).
const std::uint32_t* kitPremultipliedPixels(const KitSurface& surface, std::size_t drawnPixels, int firstRow = 0,
                                            int rows = 1 << 30);
// The surface's group runs, or nullptr while not worth making. Counts the call as one draw, as
// above.
const KitGroupRuns* kitGroupRuns(const KitSurface& surface, std::size_t drawnPixels, int firstRow = 0,
                                 int rows = 1 << 30);

// What all the caches hold now, and the most they may hold (0: no cache is made; the benchmarks
// compare draws without it). Changing the budget lets go what no longer fits.
std::size_t kitBlendCacheBytes();
void kitSetBlendCacheBudget(std::size_t bytes);
std::size_t kitBlendCacheBudget();
