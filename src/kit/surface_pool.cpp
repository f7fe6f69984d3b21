#include "kit/surface_pool.h"

#include <algorithm>
#include <deque>

namespace {

// A few screens' worth: a restart or a load deletes every image and makes two screen-size ones.
constexpr std::size_t kMaxKeptBlocks = 4;
constexpr std::size_t kMaxKeptBytes = 64u << 20;

std::deque<KitSurface>& keptBlocks() {
    static std::deque<KitSurface> blocks;
    return blocks;
}

std::size_t bytesOf(const KitSurface& surface) { return surface.pixels.size() * sizeof(std::uint32_t); }

}  // namespace

void kitRecycleSurface(std::shared_ptr<KitSurface>& pixels) {
    if (!pixels || pixels.use_count() != 1 || pixels->pixels.empty() || bytesOf(*pixels) > kMaxKeptBytes) return;
    std::deque<KitSurface>& blocks = keptBlocks();
    blocks.push_back(std::move(*pixels));
    pixels.reset();
    blocks.back().pixels.dropCache();   // a kept block holds its pixels' memory only
    std::size_t total = 0;
    for (const KitSurface& block : blocks) total += bytesOf(block);
    // The smallest go first: large blocks are the ones whose fresh pages cost most.
    while (blocks.size() > kMaxKeptBlocks || total > kMaxKeptBytes) {
        auto smallest = std::min_element(blocks.begin(), blocks.end(), [](const KitSurface& a, const KitSurface& b) {
            return bytesOf(a) < bytesOf(b);
        });
        total -= bytesOf(*smallest);
        blocks.erase(smallest);
    }
}

std::optional<KitSurface> kitTakeRecycledSurface(int width, int height, std::uint32_t fill) {
    std::deque<KitSurface>& blocks = keptBlocks();
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (it->width != width || it->height != height) continue;
        KitSurface taken = std::move(*it);
        blocks.erase(std::next(it).base());
        std::fill(taken.pixels.begin(), taken.pixels.end(), fill);
        return taken;
    }
    return std::nullopt;
}

void kitDropRecycledSurfaces() { keptBlocks().clear(); }
