#include "kit/blend_cache.h"

#include <algorithm>

void KitBlendCacheDelete::operator()(KitBlendCache* cache) const { delete cache; }

namespace {

// The surface's cache, up to date with its pixels, with this draw counted: what was made at
// another count is let go, memory and all (a screen redrawn every frame makes nothing and
// keeps nothing). Returns nullptr on the first draw at a count, when nothing is worth making
// yet.
KitBlendCache* countedCache(const KitSurface& surface) {
    KitBlendCacheSlot& slot = surface.pixels.cacheSlot();
    if (!slot) slot.reset(new KitBlendCache);
    if (slot->madeAt != surface.pixels.changes()) {
        *slot = KitBlendCache{};
        slot->madeAt = surface.pixels.changes();
    }
    return ++slot->draws >= 2 ? slot.get() : nullptr;
}

}  // namespace

KitGroupKind kitGroupKind(const std::uint32_t* p) {
    bool clear = false, opaque = false, partial = false;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t a = p[i] >> 24;
        clear |= a == 0;
        opaque |= a == 255;
        partial |= a != 0 && a != 255;
    }
    if (partial) return KitGroupKind::partial;
    if (clear && opaque) return KitGroupKind::clearAndOpaque;
    return clear ? KitGroupKind::clear : KitGroupKind::opaque;
}

const std::uint32_t* kitPremultipliedPixels(const KitSurface& surface) {
    KitBlendCache* cache = countedCache(surface);
    if (!cache) return nullptr;
    if (cache->premultiplied.empty() && !surface.pixels.empty()) {
        cache->premultiplied.resize(surface.pixels.size());
        std::transform(surface.pixels.begin(), surface.pixels.end(), cache->premultiplied.begin(),
                       kitPremultipliedPixel);
    }
    return cache->premultiplied.data();
}

const KitGroupRuns* kitGroupRuns(const KitSurface& surface) {
    KitBlendCache* cache = countedCache(surface);
    if (!cache) return nullptr;
    KitGroupRuns& made = cache->runs;
    if (made.rowStart.empty()) {
        const int groups = surface.width / 4;
        made.rowStart.reserve(static_cast<std::size_t>(surface.height) + 1);
        for (int y = 0; y < surface.height; ++y) {
            made.rowStart.push_back(static_cast<std::uint32_t>(made.runs.size()));
            const std::size_t first = made.runs.size();
            for (int g = 0; g < groups; ++g) {
                const KitGroupKind kind = kitGroupKind(surface.row(y) + 4 * g);
                if (made.runs.size() > first && made.runs.back().kind == kind && made.runs.back().groups < 0xFFFF)
                    ++made.runs.back().groups;
                else
                    made.runs.push_back({kind, 1});
            }
        }
        made.rowStart.push_back(static_cast<std::uint32_t>(made.runs.size()));
    }
    return &made;
}
