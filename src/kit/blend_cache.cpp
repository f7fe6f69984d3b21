#include "kit/blend_cache.h"

#include <algorithm>
#include <array>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void KitBlendCacheDelete::operator()(KitBlendCache* cache) const { delete cache; }

namespace {

// The surface's cache with this draw counted, or nullptr while it is not worth making.
KitBlendCache* countedCache(const KitSurface& surface, std::size_t drawnPixels) {
    KitBlendCacheSlot& slot = surface.pixels.cacheSlot();
    if (!slot) slot.reset(new KitBlendCache);
    KitBlendCache& cache = *slot;
    const std::size_t size = surface.pixels.size();
    cache.draws = std::min(cache.draws + 1, 2);
    cache.drawnPixels = std::min(size, cache.drawnPixels + std::min(size, drawnPixels));
    return cache.draws == 2 && cache.drawnPixels == size ? &cache : nullptr;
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

}  // namespace

const std::uint32_t* kitPremultipliedPixels(const KitSurface& surface, std::size_t drawnPixels) {
    KitBlendCache* cache = countedCache(surface, drawnPixels);
    if (!cache) return nullptr;
    if (cache->premultiplied.empty() && !surface.pixels.empty()) {
        // Adding a pixel at full strength onto black gives exactly its premultiplied form:
        // min(255, 0 + c x a / 255) in each channel, alpha 255, and a clear pixel leaves the
        // black (all 0) as it is. So the fastest add kernel makes it, row by row.
        cache->premultiplied.assign(surface.pixels.size(), 0);
        KitSpanBlend add;
        add.mode = 2;
        for (int y = 0; y < surface.height; ++y)
            kitBlendSpan(cache->premultiplied.data() + static_cast<std::size_t>(y) * surface.width, surface.row(y),
                         surface.width, add, nullptr);
    }
    return cache->premultiplied.data();
}

const KitGroupRuns* kitGroupRuns(const KitSurface& surface, std::size_t drawnPixels) {
    KitBlendCache* cache = countedCache(surface, drawnPixels);
    if (!cache) return nullptr;
    KitGroupRuns& made = cache->runs;
    if (!made.rowStart.empty()) return &made;
    const int groups = surface.width / 4;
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
    return &made;
}
