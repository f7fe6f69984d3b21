#include "kit/blend_cache.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kit/blend_kernels.h"
#include "kit/cpu_dispatch.h"
#include "kit/pixel_memory.h"

namespace {

// Every cache holding memory, least recently used first, and what they hold together. Nothing to
// destroy: surfaces destroyed at the program's end still find it.
struct Budget {
    std::size_t limit = kKitBlendCacheBudget;
    std::size_t held = 0;
    // Draws counted by all caches: the clock of their last draws and the spans between them.
    std::uint64_t draws = 0;
    // What this frame's makings cost, in pixels drawn without the cache, and the fresh memory
    // they wrote.
    double madeThisFrame = 0;
    std::size_t freshThisFrame = 0, bandsThisFrame = 0;
    KitBlendCache* oldest = nullptr;
    KitBlendCache* newest = nullptr;
};
constinit Budget budget;

void unlink(KitBlendCache& cache) {
    (cache.older ? cache.older->newer : budget.oldest) = cache.newer;
    (cache.newer ? cache.newer->older : budget.newest) = cache.older;
    cache.older = cache.newer = nullptr;
}

void linkNewest(KitBlendCache& cache) {
    cache.older = budget.newest;
    cache.newer = nullptr;
    (budget.newest ? budget.newest->newer : budget.oldest) = &cache;
    budget.newest = &cache;
}

std::size_t runsBytes(const KitGroupRuns& runs) {
    return runs.rowStart.capacity() * sizeof(std::uint32_t) + runs.runs.capacity() * sizeof(KitGroupRun);
}

// Counts in the budget what the parts' memory holds now.
void recount(KitBlendCache& cache) {
    const std::size_t bytes = cache.premultiplied.size() * sizeof(std::uint32_t) + runsBytes(cache.runs);
    if (bytes > 0 && cache.bytes == 0) linkNewest(cache);
    if (bytes == 0 && cache.bytes > 0) unlink(cache);
    budget.held = budget.held - cache.bytes + bytes;
    cache.bytes = bytes;
}

// Lets the parts and their memory go (for the budget); the counts of the draws stay, since the
// pixels did not change.
void letGo(KitBlendCache& cache) {
    cache.premultipliedMade = cache.runsMade = false;
    cache.premultipliedRows = 0;
    cache.premultiplied.release();
    cache.runs = KitGroupRuns();
    recount(cache);
}

// Lets the least recently used caches go until bytes more fit in the budget beside keep's, but
// only those not drawn for longer than keep's last two draws lay apart: one drawn since would be
// drawn again before keep is, as in a scene of more pictures than the budget holds, each drawn
// every frame, where letting the oldest go would make every draw make a cache for the next to
// let go. False, letting nothing go, when they cannot make room.
bool makeRoom(const KitBlendCache& keep, std::size_t bytes) {
    if (keep.bytes + bytes > budget.limit) return false;
    std::size_t freed = 0;
    KitBlendCache* last = budget.oldest;
    for (; budget.held - freed + bytes > budget.limit; last = last->newer) {
        if (last == &keep) continue;
        if (budget.draws - last->lastDraw <= keep.drawSpan) return false;
        freed += last->bytes;
    }
    for (KitBlendCache* cache = budget.oldest; cache != last;) {
        KitBlendCache* const next = cache->newer;
        if (cache != &keep) letGo(*cache);
        cache = next;
    }
    return true;
}

std::size_t saturatingAdd(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// The surface's cache with this draw counted; nullptr where no cache can pay.
KitBlendCache* countedCache(const KitSurface& surface) {
    if (!kitBlendCacheCanPay() || surface.pixels.empty()) return nullptr;
    KitBlendCache& cache = surface.pixels.countingCache();
    ++budget.draws;
    cache.drawSpan = budget.draws - cache.lastDraw;
    cache.lastDraw = budget.draws;
    if (cache.bytes > 0 && budget.newest != &cache) {
        unlink(cache);
        linkNewest(cache);
    }
    return &cache;
}

// The figure of a making of the part now: in fresh memory, or in the memory it holds from an
// earlier making.
double makingFigure(const KitBlendCache& cache, KitBlendCachePart part, std::size_t surfacePixels) {
    const bool fresh = part == KitBlendCachePart::premultiplied ? cache.premultiplied.size() != surfacePixels
                                                                : cache.runs.rowStart.capacity() == 0;
    return kitBlendCacheMaking(part, surfacePixels, fresh);
}

// Whether a part made now, at that figure, is expected to save more than its making, before the
// pixels next change (the rule of blend_cache.h). Counts the draw's pixels as drawn since the
// change.
bool worthMaking(KitBlendCache& cache, KitBlendCachePart part, std::size_t surfacePixels, std::size_t drawnPixels,
                 double making) {
    const std::size_t before = cache.drawnSinceChange;
    cache.drawnSinceChange = saturatingAdd(before, std::min(drawnPixels, surfacePixels));
    const double saving = kitBlendCacheSaving(part, surfacePixels);
    if (saving <= 0) return false;
    std::size_t span = std::max(cache.spans[0], cache.spans[1]);
    if (cache.spans[0] > 0 && cache.spans[1] > 0) span = std::min(cache.spans[0], cache.spans[1]);
    const std::size_t ahead = std::max(span > before ? span - before : 0, before);
    return static_cast<double>(ahead) * saving >= kBlendCacheMargin * making * static_cast<double>(surfacePixels);
}

// Whether a making of that cost, in pixels drawn, fits in what is left of the frame's: the
// frame's first always does.
bool fitsTheFrame(double cost) {
    return budget.madeThisFrame <= 0 || budget.madeThisFrame + cost <= kBlendCacheMakingsPerFrame;
}

// A making's pass over a source's pixels, a pixel, in memory the part holds.
double passFigure(KitBlendCachePart part, std::size_t surfacePixels) {
    return kitBlendCacheMaking(part, surfacePixels, false);
}

// How many rows of the premultiplied pixels, from row `first`, the passes the frame has left
// room for: all of them for the frame's first making. 0: held back to a later frame.
int rowsThePassesAllow(const KitSurface& surface, int first) {
    const int left = surface.height - first;
    if (budget.madeThisFrame <= 0) return left;
    const double rowPass =
        passFigure(KitBlendCachePart::premultiplied, surface.pixels.size()) * static_cast<double>(surface.width);
    const double rows = (kBlendCacheMakingsPerFrame - budget.madeThisFrame) / rowPass;
    return rows <= 0 ? 0 : static_cast<int>(std::min<double>(rows, left));
}

// Of those rows (at most `most` from row `first`), how many the fresh memory the frame has left
// room for, and the bands of the frame together (kBlendCacheBandBytes), the frame's first making
// in fresh memory at least one. A block not made in bands is wholly fresh or not at all, and fits the frame's room.
int rowsTheFreshMemoryAllows(const KitBlendCache& cache, const KitSurface& surface, int first, int most) {
    const std::size_t size = surface.pixels.size(), width = static_cast<std::size_t>(surface.width);
    const std::size_t left = std::min(
        kBlendCacheBandBytes > budget.bandsThisFrame ? kBlendCacheBandBytes - budget.bandsThisFrame : 0,
        kBlendCacheFreshBytesPerFrame > budget.freshThisFrame ? kBlendCacheFreshBytesPerFrame - budget.freshThisFrame : 0);
    int rows = 0;
    for (; rows < most; ++rows) {
        const std::size_t fresh = cache.premultiplied.freshBytesFor(size, (static_cast<std::size_t>(first + rows) + 1) * width);
        if (fresh > left && !(rows == 0 && budget.freshThisFrame == 0)) break;
    }
    return rows;
}

// Whether the part holds what the surface's pixels as they are give.
bool holds(const KitBlendCache& cache, bool made, const KitSurface& surface) {
    return made && cache.madeWidth == surface.width && cache.madeHeight == surface.height;
}

// A making for a surface of another shape than the parts were made for puts the other part out
// of date.
void madeFor(KitBlendCache& cache, const KitSurface& surface) {
    if (cache.madeWidth != surface.width || cache.madeHeight != surface.height) {
        cache.premultipliedMade = cache.runsMade = false;
        cache.premultipliedRows = 0;
    }
    cache.madeWidth = surface.width;
    cache.madeHeight = surface.height;
}

// A group's kind from the bits of its clear and its opaque pixels (a table, so that making
// the kinds of a row takes no branch).
constexpr auto kKinds = [] {
    std::array<KitGroupKind, 256> kinds{};
    for (unsigned clear = 0; clear < 16; ++clear)
        for (unsigned opaque = 0; opaque < 16; ++opaque)
            kinds[clear * 16 + opaque] = (clear | opaque) != 15 ? KitGroupKind::partial
                                         : clear == 15          ? KitGroupKind::clear
                                         : opaque == 15         ? KitGroupKind::opaque
                                                                : KitGroupKind::clearAndOpaque;
    return kinds;
}();

// The kinds of a row's whole groups, four pixels a step where SSE2 compares them at once.
void rowKinds(const std::uint32_t* row, int groups, std::vector<KitGroupKind>& out) {
    out.resize(static_cast<std::size_t>(groups));
    for (int g = 0; g < groups; ++g) {
        const std::uint32_t* p = row + 4 * g;
        unsigned clear = 0, opaque = 0;
#if defined(__SSE2__)
        const __m128i opaqueBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const __m128i alpha = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), opaqueBits);
        const auto lanes = [](__m128i equal) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(equal))); };
        clear = lanes(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()));
        opaque = lanes(_mm_cmpeq_epi32(alpha, opaqueBits));
#else
        for (int i = 0; i < 4; ++i) {
            clear |= static_cast<unsigned>((p[i] >> 24) == 0) << i;
            opaque |= static_cast<unsigned>((p[i] >> 24) == 255) << i;
        }
#endif
        out[static_cast<std::size_t>(g)] = kKinds[clear * 16 + opaque];
    }
}


// A row's runs appended to out (kinds and row: room the making reuses from row to row).
void appendRowRuns(const std::uint32_t* pixels, int groups, std::vector<KitGroupKind>& kinds,
                   std::vector<KitGroupRun>& row, std::vector<KitGroupRun>& out) {
    rowKinds(pixels, groups, kinds);
    row.resize(static_cast<std::size_t>(groups) + 1);
    // Without a branch on the kinds, which change every few groups in a sprite: each group is
    // written as the start of the next run, which the count keeps only where the kind changed.
    std::size_t count = 0;
    if (groups > 0) row[0] = {0, kinds[0]};
    for (int g = 1; g < groups; ++g) {
        const KitGroupKind kind = kinds[static_cast<std::size_t>(g)];
        row[count + 1] = {g, kind};
        count += kind != kinds[static_cast<std::size_t>(g) - 1];
    }
    if (groups > 0) ++count;
    out.insert(out.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(count));
    out.push_back({groups, KitGroupKind::clear});
}

#if defined(ZOKA_SANITIZED_BUILD)
[[noreturn]] void stale(const char* part, const KitSurface& surface, int y) {
    std::fprintf(stderr,
                 "kit: the blend cache of a %dx%d surface no longer matches its pixels (row %d changed without "
                 "letting the cache go; its %s differ)\n",
                 surface.width, surface.height, y, part);
    std::abort();
}

// The rows a draw reads, clipped to the surface.
std::pair<int, int> checkedRows(const KitSurface& surface, int firstRow, int rows) {
    return {std::max(firstRow, 0), std::min(surface.height, firstRow + std::min(rows, surface.height))};
}

// A part used with pixels that changed behind its back (a pointer to writable pixels kept from
// before it was made) would draw what they were: made again from the rows the draw reads and
// compared, each use fails at once where the stale use happens.
void checkPremultiplied(const KitBlendCache& cache, const KitSurface& surface, int firstRow, int rows) {
    std::vector<std::uint32_t> row(static_cast<std::size_t>(surface.width));
    const auto [first, last] = checkedRows(surface, firstRow, rows);
    for (int y = first; y < last; ++y) {
        kitPremultiplyRow(row.data(), surface.row(y), surface.width);
        if (std::memcmp(row.data(), cache.premultiplied.data() + static_cast<std::size_t>(y) * surface.width,
                        row.size() * sizeof(std::uint32_t)) != 0)
            stale("premultiplied pixels", surface, y);
    }
}

void checkRuns(const KitBlendCache& cache, const KitSurface& surface, int firstRow, int rows) {
    std::vector<KitGroupKind> kinds;
    std::vector<KitGroupRun> row, made;
    const auto [first, last] = checkedRows(surface, firstRow, rows);
    const KitGroupRuns& runs = cache.runs;
    for (int y = first; y < last; ++y) {
        made.clear();
        appendRowRuns(surface.row(y), surface.width / 4, kinds, row, made);
        const std::size_t from = runs.rowStart[static_cast<std::size_t>(y)];
        const std::size_t to = y + 1 < surface.height ? runs.rowStart[static_cast<std::size_t>(y) + 1] : runs.runs.size();
        const bool same = to - from == made.size() &&
                          std::equal(made.begin(), made.end(), runs.runs.begin() + static_cast<std::ptrdiff_t>(from),
                                     [](const KitGroupRun& a, const KitGroupRun& b) {
                                         return a.first == b.first && a.kind == b.kind;
                                     });
        if (!same) stale("group runs", surface, y);
    }
}
#else
void checkPremultiplied(const KitBlendCache&, const KitSurface&, int, int) {}
void checkRuns(const KitBlendCache&, const KitSurface&, int, int) {}
#endif

}  // namespace

namespace {
// A block of more than a frame's fresh memory is made in bands, so it is mapped on its own and its
// pages as each band reaches them; a smaller one is made whole in a frame, in memory from the
// allocator, which may hold pages for it already, with its pages mapped at once as other pixel
// blocks are.
bool madeInBands(std::size_t count) { return count * sizeof(std::uint32_t) > kBlendCacheFreshBytesPerFrame; }
}  // namespace

void KitCacheBlock::resize(std::size_t count) {
    if (count == size_) return;
    release();
    if (count == 0) return;
    const std::size_t bytes = count * sizeof(std::uint32_t);
    data_ = static_cast<std::uint32_t*>(madeInBands(count) ? kitAllocatePagedPixelMemory(bytes)
                                                           : kitAllocatePixelMemory(bytes));
    size_ = count;
}

void KitCacheBlock::release() {
    if (data_) {
        const std::size_t bytes = size_ * sizeof(std::uint32_t);
        if (madeInBands(size_))
            kitReleasePagedPixelMemory(data_, bytes);
        else
            kitReleasePixelMemory(data_, bytes);
    }
    data_ = nullptr;
    size_ = prepared_ = 0;
}

std::size_t KitCacheBlock::freshBytesFor(std::size_t count, std::size_t pixels) const {
    const std::size_t prepared = count == size_ ? prepared_ : 0;
    const std::size_t bytes = count * sizeof(std::uint32_t);
    if (!madeInBands(count)) return prepared > 0 || pixels == 0 ? 0 : bytes;
    const std::size_t page = kitPixelPageSize();
    const std::size_t reach = std::min(bytes, (pixels * sizeof(std::uint32_t) + page - 1) / page * page);
    return reach > prepared ? reach - prepared : 0;
}

void KitCacheBlock::prepare(std::size_t pixels) {
    const std::size_t fresh = freshBytesFor(size_, pixels);
    if (fresh == 0) return;
    if (madeInBands(size_)) kitPreparePixelPages(reinterpret_cast<unsigned char*>(data_) + prepared_, fresh);
    prepared_ += fresh;
}

void KitBlendCacheDelete::operator()(KitBlendCache* cache) const {
    if (cache->bytes > 0) {
        budget.held -= cache->bytes;
        unlink(*cache);
    }
    delete cache;
}

// The pixels changed: the parts are out of date (their memory stays for the next making), and
// the pixels drawn since the last change are a span of the rule.
void kitPixelsChanged(KitBlendCache& cache) {
    cache.premultipliedMade = cache.runsMade = false;
    cache.premultipliedRows = 0;
    if (cache.drawnSinceChange == 0) return;
    cache.spans[1] = cache.spans[0];
    cache.spans[0] = cache.drawnSinceChange;
    cache.drawnSinceChange = 0;
}

KitBlendCache& KitPixels::countingCache() const {
    if (!cache_) cache_.reset(new KitBlendCache);
    cacheCounts_ = true;
    return *cache_;
}

signed char kit_blend_cache_detail::canPay = -1;

void kitStartBlendCacheFrame() {
    budget.madeThisFrame = 0;
    budget.freshThisFrame = budget.bandsThisFrame = 0;
}

std::size_t kitBlendCacheBytes() { return budget.held; }
std::size_t kitBlendCacheBudget() { return budget.limit; }

void kitSetBlendCacheBudget(std::size_t bytes) {
    budget.limit = bytes;
    kit_blend_cache_detail::canPay = -1;
    while (budget.held > budget.limit) letGo(*budget.oldest);
}

namespace {
double figuresSaving = -1, figuresMaking = 0;

// Measured on an AMD EPYC (AVX-512) through the kernels, source and target in the processor's
// caches as in a frame (bench_blend_cache prints them beside these), each against a draw of the
// whole source without the cache:
//   - at x86-64 the premultiplied pixels save 0.46-0.58 of an add of 640x480 and 0.28-0.41 of
//     one of 1280x960, and the group runs 0.14-0.27 of an over draw;
//   - at avx2 the premultiplied pixels save 0.38-0.43 at 640x480 and 0.04-0.14 at 1280x960 in
//     that loop, but a scene of 200 such pictures, whose sources stream from memory, lost 12 %
//     over its first 120 frames with them, and the add there is 0.7 of pixman's time without
//     them; at avx512 they save nothing at 640x480 (-0.12 to -0.05) and 0.04-0.24 at 1280x960,
//     too little and too unsure to hold 4.9 MB for; the other levels' over kernels take no runs;
//   - a making costs a pass, 0.8-1.15 draws, and fresh memory for it more: 3.4-3.8 draws at
//     x86-64 with its pages mapped in one call alone, but a scene of 200 pictures of 640x480
//     lost 0.2-0.5 s over its first 120 frames to the 46 caches it made, about 10 ms, 40 draws,
//     a cache (a first touch of a 4 KB page costs tens of microseconds on a virtual machine); a
//     block from 2 MB on is reckoned at 4 draws, the figure of a block taken in huge pages. The
//     cache pays it once, keeping the memory across changes; the runs' memory is a small part
//     of that. What a frame pays for the pages is bounded apart from these figures
//     (kBlendCacheFreshBytesPerFrame): the blocks take small pages, mapped as the making reaches
//     them, since a 1280x960 cache's huge pages cost 30-67 ms to fill on a loaded virtual machine.
// The figures here are rounded towards the cache paying less: the premultiplied pixels' of a source
// up to 640x480 and of a larger one, and the group runs'.
struct LevelSavings {
    double premultipliedSmall, premultipliedLarge, groupRuns;
};

const LevelSavings& levelSavings() {
    static constexpr LevelSavings kX86_64{0.4, 0.25, 0.15}, kNone{0, 0, 0};
    return kitSimdLevel() == KitSimdLevel::x86_64 ? kX86_64 : kNone;
}
}  // namespace

double kitBlendCacheSaving(KitBlendCachePart part, std::size_t sourcePixels) {
    if (figuresSaving >= 0) return figuresSaving;
    const LevelSavings& level = levelSavings();
    if (part == KitBlendCachePart::groupRuns) return level.groupRuns;
    return sourcePixels > std::size_t{640} * 480 ? level.premultipliedLarge : level.premultipliedSmall;
}

double kitBlendCacheMaking(KitBlendCachePart part, std::size_t sourcePixels, bool freshMemory) {
    if (figuresSaving >= 0) return figuresMaking;
    const double pass = 1.1;
    if (!freshMemory) return pass;
    if (part == KitBlendCachePart::groupRuns) return pass + 0.5;
    return pass + (sourcePixels * sizeof(std::uint32_t) < kHugePage ? 40.0 : 4.0);
}

void kitSetBlendCacheFigures(double saving, double making) {
    figuresSaving = saving;
    figuresMaking = making;
    kit_blend_cache_detail::canPay = -1;
    // Parts no draw will ask for again hold no memory.
    if (!kitBlendCacheCanPay())
        while (budget.oldest) letGo(*budget.oldest);
}

bool kit_blend_cache_detail::workOutCanPay() {
    const LevelSavings& level = levelSavings();
    const double saving = figuresSaving >= 0 ? figuresSaving
                                             : std::max({level.premultipliedSmall, level.premultipliedLarge, level.groupRuns});
    canPay = budget.limit > 0 && saving > 0 ? 1 : 0;
    return canPay != 0;
}

void kitPremultiplyRow(std::uint32_t* p, const std::uint32_t* s, int n) {
    static const KitBlendKernels* const kernels = kitChosenBlendKernels();
    if (n <= 0) return;
    if (kernels) {
        kernels->premultiply(p, s, n);
        return;
    }
    std::fill(p, p + n, 0u);
    KitSpanBlend add;
    add.mode = 2;
    kitBlendSpanReference(p, s, n, add, nullptr);
}

void kitMakeGroupRuns(const KitSurface& surface, KitGroupRuns& runs) {
    const int groups = surface.width / 4;
    runs.rowStart.clear();
    runs.runs.clear();
    runs.rowStart.reserve(static_cast<std::size_t>(surface.height));
    std::vector<KitGroupKind> kinds;
    std::vector<KitGroupRun> row;
    for (int y = 0; y < surface.height; ++y) {
        runs.rowStart.push_back(static_cast<std::uint32_t>(runs.runs.size()));
        appendRowRuns(surface.row(y), groups, kinds, row, runs.runs);
    }
}

const std::uint32_t* kitPremultipliedPixels(const KitSurface& surface, std::size_t drawnPixels, int firstRow,
                                            int rows) {
    KitBlendCache* cache = countedCache(surface);
    if (!cache) return nullptr;
    const std::size_t size = surface.pixels.size();
    if (holds(*cache, cache->premultipliedMade, surface)) {
        cache->drawnSinceChange = saturatingAdd(cache->drawnSinceChange, std::min(drawnPixels, size));
        checkPremultiplied(*cache, surface, firstRow, rows);
        return cache->premultiplied.data();
    }
    const double making = makingFigure(*cache, KitBlendCachePart::premultiplied, size);
    if (!worthMaking(*cache, KitBlendCachePart::premultiplied, size, drawnPixels, making)) return nullptr;
    // A making under way goes on from the rows it made; another starts in the memory the part
    // holds, if it has the size.
    const bool started = cache->premultipliedRows > 0 && cache->madeWidth == surface.width &&
                         cache->madeHeight == surface.height;
    const int first = started ? cache->premultipliedRows : 0;
    const int passRows = rowsThePassesAllow(surface, first);
    if (passRows == 0) return nullptr;
    const int band = rowsTheFreshMemoryAllows(*cache, surface, first, passRows);
    if (band == 0) return nullptr;
    if (!started) {
        const std::size_t held = cache->premultiplied.size() * sizeof(std::uint32_t);
        const std::size_t bytes = size * sizeof(std::uint32_t);
        if (!makeRoom(*cache, bytes > held ? bytes - held : 0)) return nullptr;
        madeFor(*cache, surface);
        cache->premultiplied.resize(size);
        recount(*cache);
    }
    const std::size_t width = static_cast<std::size_t>(surface.width);
    const std::size_t end = static_cast<std::size_t>(first + band) * width;
    budget.madeThisFrame += passFigure(KitBlendCachePart::premultiplied, size) * static_cast<double>(band) * static_cast<double>(width);
    const std::size_t fresh = cache->premultiplied.freshBytesFor(size, end);
    budget.freshThisFrame += fresh;
    budget.bandsThisFrame += fresh;
    cache->premultiplied.prepare(end);
    for (int y = first; y < first + band; ++y)
        kitPremultiplyRow(cache->premultiplied.data() + static_cast<std::size_t>(y) * width, surface.row(y), surface.width);
    if (first + band < surface.height) {
        cache->premultipliedRows = first + band;
        return nullptr;
    }
    cache->premultipliedRows = 0;
    cache->premultipliedMade = true;
    return cache->premultiplied.data();
}

const KitGroupRuns* kitGroupRuns(const KitSurface& surface, std::size_t drawnPixels, int firstRow, int rows) {
    KitBlendCache* cache = countedCache(surface);
    if (!cache) return nullptr;
    const std::size_t size = surface.pixels.size();
    if (holds(*cache, cache->runsMade, surface)) {
        cache->drawnSinceChange = saturatingAdd(cache->drawnSinceChange, std::min(drawnPixels, size));
        checkRuns(*cache, surface, firstRow, rows);
        return &cache->runs;
    }
    const double making = makingFigure(*cache, KitBlendCachePart::groupRuns, size);
    if (!worthMaking(*cache, KitBlendCachePart::groupRuns, size, drawnPixels, making)) return nullptr;
    const double cost = making * static_cast<double>(size);
    if (!fitsTheFrame(cost)) return nullptr;
    // Room for the most runs a row can have (a run per group and the closing one), beyond what
    // the runs' memory holds already; what they hold once made is counted as it is.
    const std::size_t height = static_cast<std::size_t>(surface.height);
    const std::size_t most =
        height * sizeof(std::uint32_t) + height * (static_cast<std::size_t>(surface.width / 4) + 1) * sizeof(KitGroupRun);
    const std::size_t held = runsBytes(cache->runs);
    if (!makeRoom(*cache, most > held ? most - held : 0)) return nullptr;
    budget.madeThisFrame += cost;
    madeFor(*cache, surface);
    kitMakeGroupRuns(surface, cache->runs);
    cache->runsMade = true;
    recount(*cache);
    return &cache->runs;
}
