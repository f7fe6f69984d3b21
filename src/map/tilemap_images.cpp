// The tilemap's tile-image mode: every chip index (tile attribute index + 1) may have an image
// of its own, drawn at a pixel offset, at its own size and animated by frames stacked from top
// to bottom with their own wait. The visible window follows the zoom, up to 150 x 150 cells
// with ten extra rows above for tall images, and a skip table lets each row of the window jump
// from one non-empty cell to the next.

#include <algorithm>
#include <climits>

#include "kit/graphics.h"
#include "map/game_map.h"
#include "map/tilemap.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/cell_image_cache.h"

namespace {

constexpr int kImageFramesPerAnimationStep = 20;
constexpr std::int32_t kLongestWindow = 150;
constexpr std::int32_t kExtraRowsAbove = 10;
// Chip index k is attribute index k - 1, but the priority this mode tests is the entry k + 1
// (attribute index + 2). Games made for this mode were set up against that rule, so it stays.
constexpr std::int32_t kPriorityEntryAfterChip = 1;
constexpr std::int32_t kEmptyAutotileCell = kAutotileUnit;
constexpr std::int32_t kFullEmptyAutotileCell = kAutotileUnit + 4444;
constexpr std::int32_t kSizeFactor = 10000;   // chipSizes: width x 10000 + height

std::int64_t imageFloorMod(std::int64_t value, std::int64_t size) {
    const std::int64_t r = value % size;
    return r < 0 ? r + size : r;
}

template <typename T>
T entryOr(const std::vector<T>& list, std::size_t k, T fallback) {
    return k < list.size() ? list[k] : fallback;
}

// The chip index a cell value draws with: base tiles v + 33, autotiles v / 100000.
std::int64_t chipIndexOf(std::int32_t value) {
    return value < kAutotileUnit ? std::int64_t{value} + kBaseTileAttributeOffset + 1 : value / kAutotileUnit;
}

// One axis of the window: its first and end cell (exclusive) and the grid offset.
struct WindowAxis {
    std::int32_t start = 0, end = 0, offset = 0;
};

// centre: the zoom centre on this axis, pixels: the screen's extent, extraBefore: cells kept
// before the start, minimumOffset: the grid offset at least kept.
WindowAxis zoomedAxis(std::int64_t zoom, std::int64_t centre, std::int64_t screenPixels, std::int64_t scaledPixels,
                      std::int64_t tile, std::int64_t extraBefore, std::int64_t minimumOffset) {
    const std::int64_t a = 100 / std::min<std::int64_t>(zoom, 100), b = 300 / std::min<std::int64_t>(zoom, 100);
    std::int64_t start = (zoom - 100) * centre / tile / zoom - a - extraBefore;
    std::int64_t end = ((scaledPixels - centre) * 100 / zoom + centre) / tile + b;
    if (screenPixels - tile * zoom * end / 100 + 32 >= 1) end += 1 + a;
    if (end - start >= kLongestWindow) {
        const std::int64_t middle = (end + start) / 2;
        start = middle - kLongestWindow / 2;
        end = middle + kLongestWindow / 2;
    }
    WindowAxis axis;
    axis.start = static_cast<std::int32_t>(std::clamp<std::int64_t>(start, INT32_MIN / 2, INT32_MAX / 2));
    axis.offset = static_cast<std::int32_t>(std::max(minimumOffset, -std::int64_t{axis.start}));
    axis.end = static_cast<std::int32_t>(std::min(end, std::int64_t{axis.start} + kLongestWindow - 1));
    return axis;
}

}  // namespace

void Tilemap::loadChipImages() {
    Game_SystemState& system = liveSystemState();
    const std::size_t n = system.chipImageNames.size();
    loadedChipNames_ = system.chipImageNames;
    chipHandles.assign(n, 0);
    chipFrames.assign(n, {});
    system.chipSizes.assign(n, 0);
    CellImageCache& cache = cellImageCache();
    for (std::size_t k = 0; k < n; ++k) {
        const std::string& name = system.chipImageNames[k];
        const std::int32_t frames = std::max(entryOr(system.chipFrameCounts, k, 1), 1);
        if (name.empty() || !loadCellImage(name, 1, frames, 0)) continue;
        const std::vector<int>* entry = cache.entry(cache.find(name));
        if (!entry || entry->size() < 2) continue;
        chipHandles[k] = (*entry)[0];
        chipFrames[k].assign(entry->begin() + 1, entry->end());
        int width = 0, height = 0;
        kitGetImageSize(chipFrames[k][0], &width, &height);
        system.chipSizes[k] = width * kSizeFactor + height;
    }
    // Cells may differ from what the table was built on (a new map, a load).
    skipTableFirstColumn = skipTableFirstRow = -1;
}

void Tilemap::computeChipWindow() const {
    VisibleCellWindow& window = visibleCellWindow();
    if (window.startColumn != kWindowNotComputed) return;
    const StartupState& s = startupState();
    const std::int64_t scale = std::max(1, s.screenScale), tile = s.tileSize, zoom = map->zoom.percent;
    const WindowAxis columns =
        zoomedAxis(zoom, map->zoom.centreX, s.screenWidth, s.screenWidth / scale, tile, 0, 1);
    const WindowAxis rows =
        zoomedAxis(zoom, map->zoom.centreY, s.screenHeight, s.screenHeight / scale, tile, kExtraRowsAbove, 2);
    window.startColumn = columns.start;
    window.endColumn = columns.end;
    window.columnOffset = columns.offset;
    window.startRow = rows.start;
    window.endRow = rows.end;
    window.rowOffset = rows.offset;
}

// Per window row, entry 0 and each entry after a non-empty cell hold the window column of the
// next non-empty cell, the last one the window's width (past its end). The window's columns
// and rows wrap around the map as the drawing does, so a view across the map's edge skips
// nothing it draws.
void Tilemap::rebuildSkipTable(std::int32_t firstColumn, std::int32_t firstRow) {
    Game_RunState& run = liveRunState();
    if (!run.mapCellsChanged && firstColumn == skipTableFirstColumn && firstRow == skipTableFirstRow &&
        skipMapId_ == map->mapId)
        return;
    run.mapCellsChanged = 0;
    skipTableFirstColumn = firstColumn;
    skipTableFirstRow = firstRow;
    skipMapId_ = map->mapId;
    std::fill(skipTable.begin(), skipTable.end(), 0);
    const VisibleCellWindow& window = visibleCellWindow();
    const std::int64_t width = std::int64_t{window.endColumn} - window.startColumn + 1;
    const std::int64_t height = std::min<std::int64_t>(std::int64_t{window.endRow} - window.startRow + 1, kCellGridSize);
    const std::int64_t columns = std::min<std::int64_t>(width, kCellGridSize);
    for (std::int64_t q = 0; q < height; ++q) {
        const auto y = static_cast<std::int32_t>((firstRow + q) % map->height);
        std::int32_t* row = &skipTable[static_cast<std::size_t>(q * kCellGridSize)];
        std::int64_t last = 0;
        for (std::int64_t p = 0; p < columns; ++p) {
            const auto x = static_cast<std::int32_t>((firstColumn + p) % map->width);
            bool filled = false;
            for (int layer = 0; layer < 3 && !filled; ++layer) {
                const std::int32_t v = map->cell(layer, x, y);
                filled = v < kAutotileUnit || v >= 2 * kAutotileUnit;
            }
            if (!filled) continue;
            row[last] = static_cast<std::int32_t>(p);
            last = p;
        }
        row[last] = static_cast<std::int32_t>(width);
    }
}

void Tilemap::drawCached(int pass, std::int32_t row) {
    // A save's zoom block may hold 0: nothing is drawn rather than divided by it.
    if (map->zoom.percent <= 0) return;
    const std::int32_t tile = startupState().tileSize;
    if (map->width <= 0 || map->height <= 0 || tile <= 0) return;
    if (skipTable.size() != static_cast<std::size_t>(kCellGridSize) * kCellGridSize) {
        skipTable.assign(static_cast<std::size_t>(kCellGridSize) * kCellGridSize, 0);
        chipLastLayerDrawn.assign(static_cast<std::size_t>(kCellGridSize) * kCellGridSize, -1);
    }
    if (loadedChipNames_ != liveSystemState().chipImageNames) loadChipImages();
    if (pass == 0) {
        originX -= map->shakeOffsetX;
        originY -= map->shakeOffsetY;
        std::fill(chipLastLayerDrawn.begin(), chipLastLayerDrawn.end(), -1);
    }
    animationFrame = map->frameCounter / kImageFramesPerAnimationStep;
    kitSetBlendMode(kKitBlendNone, 255);
    computeChipWindow();
    const VisibleCellWindow& window = visibleCellWindow();
    if (pass == 0) {
        const auto firstColumn = static_cast<std::int32_t>(imageFloorMod(std::int64_t{originX} / tile + window.startColumn, map->width));
        const auto firstRow = static_cast<std::int32_t>(imageFloorMod(std::int64_t{originY} / tile + window.startRow, map->height));
        rebuildSkipTable(firstColumn, firstRow);
    }
    if (pass == 1) {
        const std::int64_t r = std::int64_t{row} - originY / tile;
        if (r > window.endRow) return;
        drawChipRow(pass, static_cast<std::int32_t>(r));
        return;
    }
    for (std::int32_t r = window.startRow; r < window.endRow; ++r) drawChipRow(pass, r);
}

void Tilemap::drawChipRow(int pass, std::int32_t r) {
    const VisibleCellWindow& window = visibleCellWindow();
    const std::int32_t tile = startupState().tileSize;
    const std::int64_t mapRow = std::int64_t{originY} / tile + r;
    if (!map->loopY && (mapRow < 0 || mapRow >= map->height)) return;
    // Rows outside the window's tables (a pass-1 row above the window, a zoom centre far
    // off) have no entries to read: they are left out.
    const std::int64_t skipRow = std::int64_t{r} - window.startRow;
    const std::int64_t gridRow = std::int64_t{window.rowOffset} + r;
    if (skipRow < 0 || skipRow >= kCellGridSize || gridRow < 0 || gridRow >= kCellGridSize) return;
    const auto y = static_cast<std::int32_t>(imageFloorMod(mapRow, map->height));
    const std::int32_t* skips = &skipTable[static_cast<std::size_t>(skipRow * kCellGridSize)];
    for (std::int64_t c = window.startColumn; c < window.endColumn;) {
        const std::int64_t gridColumn = c + window.columnOffset;
        const std::int64_t skipColumn = c - window.startColumn;
        if (gridColumn >= kCellGridSize || skipColumn >= kCellGridSize) break;
        if (gridColumn >= 0) {
            const auto x = static_cast<std::int32_t>(imageFloorMod(std::int64_t{originX} / tile + c, map->width));
            std::int32_t& drawn = chipLastLayerDrawn[static_cast<std::size_t>(gridRow * kCellGridSize + gridColumn)];
            for (int layer = drawn + 1; layer <= 2; ++layer)
                if (!drawChip(pass, layer, x, y, static_cast<std::int32_t>(c), r, drawn)) break;
        }
        const std::int32_t t = skips[skipColumn];
        c = t > skipColumn ? window.startColumn + std::int64_t{t} : c + 1;
    }
}

bool Tilemap::drawChip(int pass, int layer, std::int32_t x, std::int32_t y, std::int32_t c, std::int32_t r,
                       std::int32_t& drawn) {
    const std::int32_t value = map->cell(layer, x, y);
    if (value == kEmptyAutotileCell || value == kFullEmptyAutotileCell) return true;
    const std::int64_t k = chipIndexOf(value);
    // Values below -33 give no chip index, and an index past the priorities has no rule: both
    // draw nothing on this layer.
    if (k < 0 || k >= static_cast<std::int64_t>(chipHandles.size()) || chipHandles[static_cast<std::size_t>(k)] == 0)
        return true;
    const std::int64_t priorityEntry = k + kPriorityEntryAfterChip;
    if (priorityEntry >= static_cast<std::int64_t>(priorities.size())) return true;
    if (priorities[static_cast<std::size_t>(priorityEntry)] > pass) return false;
    drawn = layer;
    const auto chip = static_cast<std::size_t>(k);
    const Game_SystemState& system = liveSystemState();
    const std::vector<int>& frames = chipFrames[chip];
    const std::int64_t wait = std::max(entryOr(system.chipFrameWaits, chip, 1), 1);
    const std::int64_t count = std::max(entryOr(system.chipFrameCounts, chip, 1), 1);
    // The cache keeps the first cutting of a file: the frame is taken modulo what it holds.
    const std::int64_t frame = (map->frameCounter / wait % count) % static_cast<std::int64_t>(frames.size());
    const int handle = frames[static_cast<std::size_t>(frame < 0 ? frame + static_cast<std::int64_t>(frames.size()) : frame)];
    const std::int64_t tile = startupState().tileSize;
    const std::int64_t px = c * tile - originX % tile, py = r * tile - originY % tile;
    const std::int64_t offsetX = entryOr(system.chipOffsetX, chip, 0), offsetY = entryOr(system.chipOffsetY, chip, 0);
    const int scale = std::max(1, startupState().screenScale);
    const std::int32_t zoom = map->zoom.percent;
    if (scale == 1 && zoom == 100) {
        const std::int64_t dx = px + offsetX, dy = py + offsetY;
        if (dx >= INT32_MIN && dx <= INT32_MAX && dy >= INT32_MIN && dy <= INT32_MAX)
            kitDrawImage(static_cast<int>(dx), static_cast<int>(dy), handle, 1);
        return true;
    }
    const std::int32_t size = entryOr(system.chipSizes, chip, 0);
    const double s = scale, w = size / kSizeFactor, h = size % kSizeFactor, factor = (zoom - 100) / 100.0;
    const double centreX = map->zoom.centreX * s, centreY = map->zoom.centreY * s;
    auto moveX = [&](double v) { return v + (v - centreX) * factor; };
    auto moveY = [&](double v) { return v + (v - centreY) * factor; };
    const double left = static_cast<double>(px), top = static_cast<double>(py);
    const double ox = static_cast<double>(offsetX), oy = static_cast<double>(offsetY);
    kitDrawImageStretchedF(static_cast<float>(moveX(left * s + ox)), static_cast<float>(moveY(top * s + oy)),
                           static_cast<float>(moveX((left + w) * s + ox)),
                           static_cast<float>(moveY((top + h) * s + oy)), handle, 1);
    return true;
}
