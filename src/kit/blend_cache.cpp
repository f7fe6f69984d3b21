#include "kit/blend_cache.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Every cache holding parts, least recently used first, and what they hold together. Nothing to
// destroy: surfaces destroyed at the program's end still find it.
struct Budget {
    std::size_t limit = kKitBlendCacheBudget;
    std::size_t held = 0;
    // Draws counted by all caches: the clock of their last draws and the spans between them.
    std::uint64_t draws = 0;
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

// Lets the parts go. paid: whether they served enough to pay for their making, which sets the
// draws the next cache waits for.
void letPartsGo(KitBlendCache& cache, bool paid) {
    if (cache.bytes == 0) return;
    cache.drawsNeeded = paid ? 2 : std::min(2 * cache.drawsNeeded, kMaxDrawsNeeded);
    budget.held -= cache.bytes;
    cache.bytes = 0;
    unlink(cache);
    cache.served = 0;
    KitPixels::Storage().swap(cache.premultiplied);
    cache.runs = KitGroupRuns();
    std::vector<std::uint64_t>().swap(cache.rowHashes);
}

// Lets the parts and the counts go, the parts judged by the draws they served: a cache let go for
// the budget is judged as one let go for a change of its pixels.
void letGo(KitBlendCache& cache) {
    letPartsGo(cache, cache.served >= kPayingDraws);
    cache.draws = 0;
    cache.drawnPixels = 0;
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

void account(KitBlendCache& cache, std::size_t bytes) {
    if (cache.bytes == 0) linkNewest(cache);
    cache.bytes += bytes;
    budget.held += bytes;
}

#if defined(ZOKA_SANITIZED_BUILD)
// 64 bits a step, each step a bijection of the hash so far: a change to any one word always
// changes the hash. Left out of the sanitizers' own checks, so that checking every use costs the
// test runs little.
__attribute__((no_sanitize("address", "undefined"))) std::uint64_t rowHash(const std::uint32_t* row, int width) {
    std::uint64_t hash = 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(width);
    int i = 0;
    for (; i + 2 <= width; i += 2) {
        hash = (hash ^ (row[i] | std::uint64_t{row[i + 1]} << 32)) * 0xFF51AFD7ED558CCDu;
        hash ^= hash >> 29;
    }
    if (i < width) hash = (hash ^ row[i]) * 0xC4CEB9FE1A85EC53u;
    return hash;
}

void hashRows(KitBlendCache& cache, const KitSurface& surface) {
    if (!cache.rowHashes.empty()) return;
    cache.rowHashes.resize(static_cast<std::size_t>(surface.height));
    for (int y = 0; y < surface.height; ++y) cache.rowHashes[static_cast<std::size_t>(y)] = rowHash(surface.row(y), surface.width);
}

// A cache used with pixels that changed behind its back (a pointer to writable pixels kept from
// before it was made) would draw what they were: fail at once, where the stale use happens.
void checkRows(const KitBlendCache& cache, const KitSurface& surface, int firstRow, int rows) {
    const int last = std::min(surface.height, firstRow + std::min(rows, surface.height));
    for (int y = std::max(firstRow, 0); y < last; ++y) {
        if (rowHash(surface.row(y), surface.width) == cache.rowHashes[static_cast<std::size_t>(y)]) continue;
        std::fprintf(stderr,
                     "kit: the blend cache of a %dx%d surface no longer matches its pixels (row %d changed "
                     "without letting the cache go)\n",
                     surface.width, surface.height, y);
        std::abort();
    }
}
#else
void hashRows(KitBlendCache&, const KitSurface&) {}
void checkRows(const KitBlendCache&, const KitSurface&, int, int) {}
#endif

// The surface's cache with this draw counted when it holds parts or should now make them;
// nullptr while they are not worth making.
KitBlendCache* countedCache(const KitSurface& surface, std::size_t drawnPixels, int firstRow, int rows) {
    if (budget.limit == 0 || surface.pixels.empty()) return nullptr;
    KitBlendCache& cache = surface.pixels.countingCache();
    ++budget.draws;
    cache.drawSpan = budget.draws - cache.lastDraw;
    cache.lastDraw = budget.draws;
    if (cache.bytes > 0) {
        checkRows(cache, surface, firstRow, rows);
        cache.served = std::min(cache.served + 1, kPayingDraws);
        if (budget.newest != &cache) {
            unlink(cache);
            linkNewest(cache);
        }
        return &cache;
    }
    const std::size_t size = surface.pixels.size();
    cache.draws = std::min(cache.draws + 1, cache.drawsNeeded);
    cache.drawnPixels = std::min(size, cache.drawnPixels + std::min(size, drawnPixels));
    if (cache.draws < cache.drawsNeeded || cache.drawnPixels < size) return nullptr;
    // The draw that makes the parts is the first they serve.
    cache.served = 1;
    return &cache;
}

}  // namespace

void KitBlendCacheDelete::operator()(KitBlendCache* cache) const {
    if (cache->bytes > 0) {
        budget.held -= cache->bytes;
        unlink(*cache);
    }
    delete cache;
}

void kitPixelsChanged(KitBlendCache& cache) { letGo(cache); }

KitBlendCache& KitPixels::countingCache() const {
    if (!cache_) cache_.reset(new KitBlendCache);
    cacheCounts_ = true;
    return *cache_;
}

std::size_t kitBlendCacheBytes() { return budget.held; }
std::size_t kitBlendCacheBudget() { return budget.limit; }

void kitSetBlendCacheBudget(std::size_t bytes) {
    budget.limit = bytes;
    while (budget.held > budget.limit) letGo(*budget.oldest);
}

namespace {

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

}  // namespace

const std::uint32_t* kitPremultipliedPixels(const KitSurface& surface, std::size_t drawnPixels, int firstRow,
                                            int rows) {
    KitBlendCache* cache = countedCache(surface, drawnPixels, firstRow, rows);
    if (!cache) return nullptr;
    if (cache->premultiplied.empty()) {
        const std::size_t bytes = surface.pixels.size() * sizeof(std::uint32_t);
        if (!makeRoom(*cache, bytes)) return nullptr;
        hashRows(*cache, surface);
        // Adding a pixel at full strength onto black gives exactly its premultiplied form:
        // min(255, 0 + c x a / 255) in each channel, alpha 255, and a clear pixel leaves the
        // black (all 0) as it is. So the fastest add kernel makes it, row by row.
        cache->premultiplied.assign(surface.pixels.size(), 0);
        KitSpanBlend add;
        add.mode = 2;
        for (int y = 0; y < surface.height; ++y)
            kitBlendSpan(cache->premultiplied.data() + static_cast<std::size_t>(y) * surface.width, surface.row(y),
                         surface.width, add, nullptr);
        account(*cache, bytes);
    }
    return cache->premultiplied.data();
}

const KitGroupRuns* kitGroupRuns(const KitSurface& surface, std::size_t drawnPixels, int firstRow, int rows) {
    KitBlendCache* cache = countedCache(surface, drawnPixels, firstRow, rows);
    if (!cache) return nullptr;
    KitGroupRuns& made = cache->runs;
    if (!made.rowStart.empty()) return &made;
    const int groups = surface.width / 4;
    // Room for the most runs a row can have (a run per group and the closing one); the runs made
    // are counted as they are, after the lists are cut to their length.
    const std::size_t height = static_cast<std::size_t>(surface.height);
    const std::size_t most = height * sizeof(std::uint32_t) + height * (static_cast<std::size_t>(groups) + 1) * sizeof(KitGroupRun);
    if (!makeRoom(*cache, most)) return nullptr;
    hashRows(*cache, surface);
    std::vector<KitGroupKind> kinds;
    std::vector<KitGroupRun> row(static_cast<std::size_t>(groups) + 1);
    made.rowStart.reserve(static_cast<std::size_t>(surface.height));
    for (int y = 0; y < surface.height; ++y) {
        made.rowStart.push_back(static_cast<std::uint32_t>(made.runs.size()));
        rowKinds(surface.row(y), groups, kinds);
        // Without a branch on the kinds, which change every few groups in a sprite: each group
        // is written as the start of the next run, which the count keeps only where the kind
        // changed.
        std::size_t count = 0;
        if (groups > 0) row[0] = {0, kinds[0]};
        for (int g = 1; g < groups; ++g) {
            const KitGroupKind kind = kinds[static_cast<std::size_t>(g)];
            row[count + 1] = {g, kind};
            count += kind != kinds[static_cast<std::size_t>(g) - 1];
        }
        if (groups > 0) ++count;
        made.runs.insert(made.runs.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(count));
        made.runs.push_back({groups, KitGroupKind::clear});
    }
    made.runs.shrink_to_fit();
    account(*cache, made.rowStart.capacity() * sizeof(std::uint32_t) + made.runs.capacity() * sizeof(KitGroupRun));
    return &made;
}
