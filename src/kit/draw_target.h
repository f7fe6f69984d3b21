#pragma once
// What the kit's drawing modules share about the draw target (not for game code).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/blend.h"
#include "kit/surface.h"

// Called when an image is deleted (0: every image): a deleted screen that was the draw
// target leaves the back buffer as the target.
void kitForgetDrawTarget(int image);

// Writes rows of one draw into the current target with the current draw state. Every
// write is clipped to the target; nothing is written when there is no target. Positions are
// 64-bit so that a draw at any int position, plus the rows and columns of its image, can be
// passed without overflowing on the way.
class KitRowWriter {
public:
    // transparent: the draw call's transparency flag.
    explicit KitRowWriter(bool transparent);

    bool ready() const { return target_ != nullptr; }
    int width() const { return target_ ? target_->width : 0; }
    int height() const { return target_ ? target_->height : 0; }
    const KitSpanBlend& blend() const { return blend_; }

    void write(std::int64_t x, std::int64_t y, const std::uint32_t* src, int count);
    // height rows of width pixels from src, each stride pixels after the last (negative:
    // upward), to (x, y) and down; clipped once for the whole block.
    // source (nullable): the surface src lies in, whose blend cache (kit/blend_cache.h) the
    // block may then use.
    void writeBlock(std::int64_t x, std::int64_t y, const std::uint32_t* src, std::ptrdiff_t stride, int width,
                    int height, const KitSurface* source = nullptr);
    // One colour through coverage values (nullptr: fully covered).
    void writeColor(std::int64_t x, std::int64_t y, std::uint32_t color, const std::uint8_t* coverage, int count);

private:
    // Clips [x, x + count) on row y: the first target column drawn, how many pixels are
    // drawn and how many were skipped before it; false when nothing is left.
    bool clip(std::int64_t x, std::int64_t y, int& column, int& count, int& skipped) const;
    const std::uint8_t* maskFor(int x, int y, int count);
    // Points the block at what the source's cache offers its kernel.
    void useCache(KitBlock& block, const KitSurface& source) const;

    KitSurface* target_ = nullptr;
    KitSpanBlend blend_;
    KitSpanFunction span_ = nullptr;
    KitBlockFunction block_ = nullptr;
    KitBlockCacheUse cacheUse_ = KitBlockCacheUse::none;
    bool masked_ = false;
    std::vector<std::uint8_t> maskScratch_;
};

// The mask values for count target pixels from (x, y): nullptr when every value is 0 (or
// the mask is off); pixels outside the layer count as 0.
const std::uint8_t* kitMaskSpan(int x, int y, int count, std::vector<std::uint8_t>& scratch);
bool kitMaskInUse();
void kitReleaseMasks();
