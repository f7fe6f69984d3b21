// The draw state, the draw target and the 1:1 draws.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kit/blend_cache.h"
#include "kit/draw_target.h"
#include "kit/graphics.h"
#include "kit/image_store.h"
#include "kit/kit_state.h"
#include "kit/surface_pool.h"

namespace {

KitDrawState& state() {
    static KitDrawState s;
    return s;
}

struct TargetInfo {
    KitSurface* surface = nullptr;
    bool hasAlpha = false;
};

TargetInfo currentTarget() {
    const int target = state().target;
    if (target == kKitBackBuffer) {
        KitSurface& back = kitState().backBuffer;
        if (back.width <= 0 || back.height <= 0) return {};
        return {&back, false};
    }
    KitImage* screen = kitFindImage(target);
    if (!screen || !screen->isScreen) return {};
    return {screen->pixels.get(), screen->screenHasAlpha};
}

}  // namespace

const KitDrawState& kitDrawState() { return state(); }

KitSurface* kitDrawTargetSurface() { return currentTarget().surface; }

void kitForgetDrawTarget(int image) {
    if (state().target == kKitBackBuffer) return;
    if (image == 0 || image == state().target) state().target = kKitBackBuffer;
}

int kitSetDrawTarget(int target) {
    if (target != kKitBackBuffer) {
        const KitImage* screen = kitFindImage(target);
        if (!screen || !screen->isScreen) return -1;
    }
    state().target = target;
    return 0;
}

int kitGetDrawTarget() { return state().target; }

int kitSetBlendMode(int mode, int parameter) {
    if (!kitIsBlendModeKnown(mode)) return -1;
    state().blendMode = mode;
    state().blendParam = std::clamp(parameter, 0, 255);
    return 0;
}

int kitGetBlendMode(int* mode, int* parameter) {
    if (mode) *mode = state().blendMode;
    if (parameter) *parameter = state().blendParam;
    return 0;
}

int kitSetDrawBrightness(int red, int green, int blue) {
    state().brightness[0] = std::clamp(red, 0, 255);
    state().brightness[1] = std::clamp(green, 0, 255);
    state().brightness[2] = std::clamp(blue, 0, 255);
    return 0;
}

int kitGetDrawBrightness(int* red, int* green, int* blue) {
    if (red) *red = state().brightness[0];
    if (green) *green = state().brightness[1];
    if (blue) *blue = state().brightness[2];
    return 0;
}

int kitSetDrawFilterMode(int mode) {
    if (mode < kKitFilterNearest || mode > kKitFilterAnisotropic) return -1;
    state().filterMode = mode;
    return 0;
}

int kitEnableMaskLayer(int enable) {
    state().maskEnabled = enable != 0;
    return 0;
}

int kitGetDrawFilterMode() { return state().filterMode; }

std::uint32_t kitMakeColor(int red, int green, int blue) {
    return 0xFF000000u | (static_cast<std::uint32_t>(std::clamp(red, 0, 255)) << 16) |
           (static_cast<std::uint32_t>(std::clamp(green, 0, 255)) << 8) |
           static_cast<std::uint32_t>(std::clamp(blue, 0, 255));
}

KitRowWriter::KitRowWriter(bool transparent) {
    const TargetInfo t = currentTarget();
    target_ = t.surface;
    const KitDrawState& s = state();
    blend_.mode = s.blendMode;
    blend_.param = s.blendParam;
    std::copy(std::begin(s.brightness), std::end(s.brightness), blend_.bright);
    blend_.useSourceAlpha = transparent;
    blend_.targetHasAlpha = t.hasAlpha;
    masked_ = s.maskEnabled && kitMaskInUse();
    span_ = kitChooseSpanFunction(blend_, masked_);
    block_ = kitChooseBlockFunction(blend_, &cacheUse_);
    // Where no cache can pay, the draw runs as one without the cache, counting nothing.
    if (!kitBlendCacheCanPay()) cacheUse_ = KitBlockCacheUse::none;
}

bool KitRowWriter::clip(std::int64_t x, std::int64_t y, int& column, int& count, int& skipped) const {
    if (!target_ || y < 0 || y >= target_->height || count <= 0) return false;
    const std::int64_t from = std::max<std::int64_t>(x, 0), to = std::min<std::int64_t>(x + count, target_->width);
    if (from >= to) return false;
    column = static_cast<int>(from);
    count = static_cast<int>(to - from);
    skipped = static_cast<int>(from - x);
    return true;
}

const std::uint8_t* KitRowWriter::maskFor(int x, int y, int count) {
    return masked_ ? kitMaskSpan(x, y, count, maskScratch_) : nullptr;
}

// Draws go down the target row by row, each row a short run far from the last, which the
// processor's own prefetching does not follow: ask for the run a few rows below the one
// being written, where the next rows of most draws land.
static void prefetchRowsAhead(const KitSurface& target, int x, int y, int count) {
    constexpr int kRowsAhead = 3, kLinePixels = 16, kMaxLines = 32;
    if (y + kRowsAhead >= target.height) return;
    const std::uint32_t* ahead = target.row(y + kRowsAhead) + x;
    const int lines = std::min(kMaxLines, (count + kLinePixels - 1) / kLinePixels);
    for (int l = 0; l < lines; ++l) __builtin_prefetch(ahead + l * kLinePixels, 1);
}

void KitRowWriter::write(std::int64_t x, std::int64_t y, const std::uint32_t* src, int count) {
    int column, skipped;
    if (!clip(x, y, column, count, skipped)) return;
    const int row = static_cast<int>(y);
    prefetchRowsAhead(*target_, column, row, count);
    const std::uint8_t* mask = masked_ ? maskFor(column, row, count) : nullptr;
    if (masked_ && !mask) {
        kitBlendSpan(target_->row(row) + column, src + skipped, count, blend_, nullptr);
        return;
    }
    span_(target_->row(row) + column, src + skipped, count, blend_, mask);
}

void KitRowWriter::writeBlock(std::int64_t x, std::int64_t y, const std::uint32_t* src, std::ptrdiff_t stride,
                              int width, int height, const KitSurface* source) {
    if (!target_) return;
    const std::int64_t firstRow = std::max<std::int64_t>(0, -y);
    const std::int64_t lastRow = std::min<std::int64_t>(height, target_->height - y);
    int column, count = width, skipped;
    if (firstRow >= lastRow || !clip(x, y + firstRow, column, count, skipped)) return;
    // Both lie in [0, height] now, and the rows they reach in the target.
    const int first = static_cast<int>(firstRow), last = static_cast<int>(lastRow), top = static_cast<int>(y + first);
    if (!masked_) {
        KitBlock block{target_->row(top) + column, target_->width, src + first * stride + skipped, stride, count,
                       last - first};
        // A source drawn into itself is read as it is being written: it keeps no cache.
        if (source && source != target_) useCache(block, *source);
        block_(block, blend_);
        return;
    }
    for (int r = first; r < last; ++r) {
        const int targetRow = top + (r - first);
        const std::uint32_t* row = src + r * stride + skipped;
        const std::uint8_t* mask = maskFor(column, targetRow, count);
        if (!mask)
            kitBlendSpan(target_->row(targetRow) + column, row, count, blend_, nullptr);
        else
            span_(target_->row(targetRow) + column, row, count, blend_, mask);
    }
}

void KitRowWriter::useCache(KitBlock& block, const KitSurface& source) const {
    if (cacheUse_ == KitBlockCacheUse::none) return;
    // Group runs serve only wide rows read a whole source row apart: the tiles and sprites of
    // every frame stop here, before any of the work below.
    if (cacheUse_ == KitBlockCacheUse::groupRuns &&
        (block.width < kitGroupRunsFromWidth || (block.srcStride != source.width && block.srcStride != -source.width)))
        return;
    const std::ptrdiff_t offset = block.src - source.pixels.data();
    const std::ptrdiff_t lastRowOffset = offset + (block.height - 1) * block.srcStride;
    const int firstRow = static_cast<int>(std::min(offset, lastRowOffset) / source.width);
    const int rows = static_cast<int>(std::max(offset, lastRowOffset) / source.width) - firstRow + 1;
    const std::size_t drawn = static_cast<std::size_t>(block.width) * static_cast<std::size_t>(block.height);
    switch (cacheUse_) {
    case KitBlockCacheUse::none: return;
    case KitBlockCacheUse::premultiplied:
        if (const std::uint32_t* premultiplied = kitPremultipliedPixels(source, drawn, firstRow, rows))
            block.premultiplied = premultiplied + offset;
        return;
    case KitBlockCacheUse::groupRuns:
        block.runs = kitGroupRuns(source, drawn, firstRow, rows);
        block.srcX = static_cast<int>(offset % source.width);
        block.srcY = static_cast<int>(offset / source.width);
        block.srcRowStep = block.srcStride > 0 ? 1 : -1;
        return;
    }
}

void KitRowWriter::writeColor(std::int64_t x, std::int64_t y, std::uint32_t color, const std::uint8_t* coverage,
                              int count) {
    int column, skipped;
    if (!clip(x, y, column, count, skipped)) return;
    const int row = static_cast<int>(y);
    kitBlendColorSpan(target_->row(row) + column, color, coverage ? coverage + skipped : nullptr, count, blend_,
                      maskFor(column, row, count));
}

int kitBlendSurface(const KitSurface& surface, int x, int y, int transparent) {
    KitRowWriter out(transparent != 0);
    if (!out.ready()) return -1;
    for (int r = 0; r < surface.height; ++r) out.write(x, std::int64_t{y} + r, surface.row(r), surface.width);
    return 0;
}

int kitBlendCoverageSpan(int x, int y, const std::uint8_t* coverage, int count, std::uint32_t color) {
    KitRowWriter out(true);
    if (!out.ready()) return -1;
    out.writeColor(x, y, color, coverage, count);
    return 0;
}

namespace {

int drawPart(const KitImageView& view, int x, int y, int srcX, int srcY, int width, int height, int transparent,
             int reverseX, int reverseY) {
    // Only the part of the source rectangle inside the image is drawn, where it would have been.
    // The source rectangle's far edges and the destination positions are 64-bit: any int
    // position and size can be given.
    const std::int64_t srcRight = std::int64_t{srcX} + std::max(width, 0);
    const std::int64_t srcBottom = std::int64_t{srcY} + std::max(height, 0);
    const int left = std::max(srcX, 0), top = std::max(srcY, 0);
    const int right = static_cast<int>(std::min<std::int64_t>(srcRight, view.width));
    const int bottom = static_cast<int>(std::min<std::int64_t>(srcBottom, view.height));
    if (left >= right || top >= bottom) return 0;
    KitRowWriter out(transparent != 0);
    if (!out.ready()) return -1;
    const int w = right - left;
    const std::int64_t destX = reverseX ? x + (srcRight - right) : x + (std::int64_t{left} - srcX);
    const std::ptrdiff_t stride = view.surface->width;
    if (!reverseX) {
        if (reverseY)
            out.writeBlock(destX, y + (srcBottom - bottom), view.row(bottom - 1) + left, -stride, w, bottom - top,
                           view.surface);
        else
            out.writeBlock(destX, y + (std::int64_t{top} - srcY), view.row(top) + left, stride, w, bottom - top,
                           view.surface);
        return 0;
    }
    std::vector<std::uint32_t> mirrored(static_cast<std::size_t>(w));
    for (int r = top; r < bottom; ++r) {
        const std::int64_t destY = reverseY ? y + (srcBottom - 1 - r) : y + (std::int64_t{r} - srcY);
        std::reverse_copy(view.row(r) + left, view.row(r) + right, mirrored.begin());
        out.write(destX, destY, mirrored.data(), w);
    }
    return 0;
}

}  // namespace

int kitDrawImagePart(int x, int y, int srcX, int srcY, int width, int height, int image, int transparent,
                     int reverseX, int reverseY) {
    const auto view = kitImageView(image);
    if (!view) return -1;
    return drawPart(*view, x, y, srcX, srcY, width, height, transparent, reverseX, reverseY);
}

int kitDrawImage(int x, int y, int image, int transparent) {
    const auto view = kitImageView(image);
    if (!view) return -1;
    return drawPart(*view, x, y, 0, 0, view->width, view->height, transparent, 0, 0);
}

// The rule ramp: with border t and range R, the threshold runs t' = t x (255 + R) / 255 from
// 0 (every level above it) to 255 + R (every level below it), and a rule level v keeps
// (v + R - t') x 255 / R of the image, clamped to 0..255. Low levels vanish first.
// A rule image of another size than the image is stretched over it (nearest pixel), so a
// rule made for one screen size still wipes the whole screen at another.
int kitDrawImageBlended(int x, int y, int image, int transparent, int ruleImage, int border, int borderRange) {
    const auto view = kitImageView(image);
    const auto rule = kitImageView(ruleImage);
    if (!view || !rule) return -1;
    KitRowWriter out(true);
    if (!out.ready()) return -1;
    const int range = std::clamp(borderRange, 1, 255);
    const int threshold = std::clamp(border, 0, 255) * (255 + range) / 255;
    std::uint8_t ramp[256];
    for (int v = 0; v < 256; ++v) ramp[v] = static_cast<std::uint8_t>(std::clamp((v + range - threshold) * 255 / range, 0, 255));
    const int w = view->width, h = view->height;
    std::vector<int> ruleColumn(static_cast<std::size_t>(w));
    for (int c = 0; c < w; ++c) ruleColumn[c] = static_cast<int>(std::int64_t{c} * rule->width / w);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
    for (int r = 0; r < h; ++r) {
        const std::uint32_t* src = view->row(r);
        const std::uint32_t* levels = rule->row(static_cast<int>(std::int64_t{r} * rule->height / h));
        for (int c = 0; c < w; ++c) {
            const std::uint32_t level = kitGreyLevel(levels[ruleColumn[c]]);
            const std::uint32_t alpha = transparent ? src[c] >> 24 : 255;
            row[c] = (src[c] & 0x00FFFFFFu) | (kitDiv255(alpha * ramp[level]) << 24);
        }
        out.write(x, std::int64_t{y} + r, row.data(), w);
    }
    return 0;
}

int kitClearScreenRect(int x1, int y1, int x2, int y2) {
    const TargetInfo t = currentTarget();
    if (!t.surface) return -1;
    const std::uint32_t clear = t.hasAlpha ? 0u : 0xFF000000u;
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, t.surface->width), y2 = std::min(y2, t.surface->height);
    if (x1 >= x2) return 0;
    for (int y = y1; y < y2; ++y) std::fill(t.surface->row(y) + x1, t.surface->row(y) + x2, clear);
    return 0;
}

int kitClearScreen() { return kitClearScreenRect(0, 0, 1 << 30, 1 << 30); }

namespace {

// Copies the part of the target rectangle that exists to (destX, destY) of the window
// (wx, wy, ww, wh) of dest, clipped to that window.
struct CopyWindow {
    KitSurface* dest;
    int x, y, width, height;
};

int copyFromTarget(int x1, int y1, int x2, int y2, const CopyWindow& w, int destX, int destY, bool destOpaque) {
    const TargetInfo t = currentTarget();
    if (!t.surface) return -1;
    // 64-bit: the corners and the destination may be any ints, and their differences are not.
    const std::int64_t shiftX = std::int64_t{x1} - destX;
    const std::int64_t left = std::max<std::int64_t>({x1, 0, shiftX});
    const std::int64_t right = std::min<std::int64_t>({x2, t.surface->width, shiftX + w.width});
    if (left >= right) return 0;
    const int count = static_cast<int>(right - left);
    for (int y = std::max(y1, 0); y < std::min(y2, t.surface->height); ++y) {
        const std::int64_t dy = destY + (std::int64_t{y} - y1);
        if (dy < 0 || dy >= w.height) continue;
        const std::uint32_t* from = t.surface->row(y) + left;
        std::uint32_t* to = w.dest->row(w.y + static_cast<int>(dy)) + w.x + (left - shiftX);
        for (int i = 0; i < count; ++i) to[i] = destOpaque ? from[i] | 0xFF000000u : from[i];
    }
    return 0;
}

}  // namespace

int kitCaptureScreenToImage(int x1, int y1, int x2, int y2, int image, int /*useClientArea*/) {
    KitImage* dest = kitFindImage(image);
    if (!dest) return -1;
    // Into the image's own rectangle of its block (a cell captures into its place).
    const bool opaque = dest->isScreen && !dest->screenHasAlpha;
    return copyFromTarget(x1, y1, x2, y2, {dest->pixels.get(), dest->x, dest->y, dest->width, dest->height}, 0, 0,
                          opaque);
}

int kitCaptureScreenToSoftImage(int x1, int y1, int x2, int y2, int soft, int destX, int destY) {
    KitSurface* dest = kitSoftImageTable().get(soft);
    if (!dest) return -1;
    return copyFromTarget(x1, y1, x2, y2, {dest, 0, 0, dest->width, dest->height}, destX, destY, false);
}

void kitReleaseGraphics() {
    kitDeleteAllImages();
    kitDropRecycledSurfaces();
    kitDeleteAllSoftImages();
    kitReleaseMasks();
    state() = KitDrawState{};
}
