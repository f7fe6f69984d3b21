/*
 * Loads a map's base and autotile sheets through the shared cell-image cache, turns the tile
 * attributes into draw priorities and places the visible cells. A call runs from draw through
 * drawRow and drawCellLayer to place, with autotiles split into quarters on the way. Pass 0 has to
 * come first in each round: it applies the shake to the origin and clears lastLayerDrawn, and the
 * later passes go on from both. The visible window is one object shared between tilemaps and both
 * draw modes. With tileDrawMode 1, loading and drawing go to loadChipImages and drawCached
 * instead.
 */
#include "map/tilemap.h"

#include <algorithm>

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "kit/graphics.h"
#include "map/game_map.h"
#include "picture/picture_list.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/cell_image_cache.h"

Tilemap* activeTilemap = nullptr;

namespace {

// A frameCounter of 45 gives animationFrame 2. The literal 20 in queryChip's kind 4 has to match
// this value.
constexpr int kTileFramesPerAnimationStep = 20;
constexpr int kAutotileShapes = 5;
constexpr const char* kForcedEndNote = "このままでは強制終了の可能性があります。";
constexpr const char* kChooseTilesNote = "「タイルセット設定」で適切なタイル用ファイルを選択してください";

// The % operator keeps the sign of the value, so -1 on a map 20 cells wide would index cell -1;
// this gives 19.
std::int64_t tileFloorMod(std::int64_t value, std::int64_t size) {
    const std::int64_t r = value % size;
    return r < 0 ? r + size : r;
}

const std::vector<int>* cacheEntry(std::int32_t index) { return cellImageCache().entry(index); }

// Entry 0 serves only to measure the sheet; its cells count from 1. A missing list or a number out
// of range gives -1, which place skips.
int tileHandleAt(const std::vector<int>* list, std::int64_t number) {
    if (!list || number < 0 || static_cast<std::size_t>(number) >= list->size()) return -1;
    return (*list)[static_cast<std::size_t>(number)];
}

// Cache cell numbers (from 1) of the four quarters of shape s at frame f of a g-frame sheet.
std::int64_t quarterCellNumber(int quarter, std::int64_t f, std::int64_t g, std::int64_t s) {
    // The sheet is cut into half tiles, so a row holds 2 * g cells and a shape takes two rows.
    // With g = 3, f = 1, s = 2 the top quarters are cells 27 and 28, the bottom ones 33 and 34.
    switch (quarter) {
        case 0: return 2 * (f + 2 * g * s) + 1;
        case 1: return 2 * (f + 2 * g * s) + 2;
        case 2: return 2 * (f + g * (2 * s + 1)) + 1;
        default: return 2 * (f + g * (2 * s + 1)) + 2;
    }
}

// The shape digit of a quarter: thousands top-left, hundreds top-right, tens bottom-left, units
// bottom-right.
std::int32_t shapeDigit(std::int32_t value, int quarter) {
    // For 301234 the quarters 0 to 3 give 1, 2, 3 and 4. The final % 10 also drops the
    // ten-thousands digit.
    static constexpr std::int32_t kPlaces[4] = {1000, 100, 10, 1};
    return (value % kAutotileUnit) / kPlaces[quarter] % 10;
}

}  // namespace

VisibleCellWindow& visibleCellWindow() {
    static VisibleCellWindow window;
    return window;
}

Tilemap::Tilemap() : Tilemap(liveMap()) {}

Tilemap::Tilemap(Game_Map& boundMap)
    : map(&boundMap), lastLayerDrawn(static_cast<std::size_t>(kCellGridSize) * kCellGridSize, -1) {
    // This array has no initial value in the class, and loadImages writes only the slots whose
    // sheet loads, so it is filled before setup runs.
    autotileImageIndexes.fill(-1);
    priorities.assign(map->tileAttributes.size(), 0);
    setup();
}

Tilemap::Tilemap(Tilemap&& other) noexcept { *this = std::move(other); }

// Members are carried over one by one, so a new member has to be added here too. The move
// constructor relies on this operator as well.
Tilemap& Tilemap::operator=(Tilemap&& other) noexcept {
    if (this == &other) return *this;
    map = other.map;
    baseImageName = std::move(other.baseImageName);
    autotileImageNames = std::move(other.autotileImageNames);
    baseImageIndex = other.baseImageIndex;
    autotileImageIndexes = other.autotileImageIndexes;
    autotileFrameCounts = other.autotileFrameCounts;
    priorities = std::move(other.priorities);
    autotilePresent = other.autotilePresent;
    animationFrame = other.animationFrame;
    lastLayerDrawn = std::move(other.lastLayerDrawn);
    originX = other.originX;
    originY = other.originY;
    chipHandles = std::move(other.chipHandles);
    chipFrames = std::move(other.chipFrames);
    chipLastLayerDrawn = std::move(other.chipLastLayerDrawn);
    skipTable = std::move(other.skipTable);
    skipTableFirstColumn = other.skipTableFirstColumn;
    skipTableFirstRow = other.skipTableFirstRow;
    reportedMapId_ = other.reportedMapId_;
    loadedChipNames_ = std::move(other.loadedChipNames_);
    skipMapId_ = other.skipMapId_;
    // The global pointer follows the contents. Otherwise it would stay on the emptied object,
    // whose destructor would then set it to null.
    if (activeTilemap == &other) activeTilemap = this;
    return *this;
}

Tilemap::~Tilemap() {
    if (activeTilemap == this) activeTilemap = nullptr;
}

void Tilemap::setup() {
    loadImages();
    if (priorities.size() < map->tileAttributes.size()) priorities.resize(map->tileAttributes.size(), 0);
    for (std::size_t i = 0; i < map->tileAttributes.size(); ++i) {
        const auto a = static_cast<std::uint32_t>(map->tileAttributes[i]);
        // Above wins when both bits are set. The result is the first pass in which the tile may be
        // drawn.
        priorities[i] = (a & Above) ? 2 : (a & Priority1) ? 1 : 0;
    }
}

void Tilemap::loadImages() {
    const std::int32_t mode = liveSystemState().tileDrawMode;
    if (mode == 1) {
        loadChipImages();
        return;
    }
    // Modes other than 0 and 1 load nothing and keep the sheets already held.
    if (mode != 0) return;
    const int tile = startupState().tileSize;
    // The name is stored even if the load below fails, so draw, which compares it with the map's,
    // does not run setup again on every call.
    baseImageName = map->baseTileImage;
    std::copy_n(map->autotileImages.begin(), autotileImageNames.size(), autotileImageNames.begin());
    CellImageCache& cache = cellImageCache();
    if (!baseImageName.empty()) {
        baseImageIndex = loadCellImage(baseImageName, tile, tile, 1) ? cache.find(baseImageName) : -1;
        int width = 0, height = 0;
        // With 32-pixel tiles the sheet must be 256 pixels wide. A different width is only
        // reported; the sheet stays in use.
        if (baseImageIndex >= 0 && kitGetImageSize(tileHandleAt(cacheEntry(baseImageIndex), 0), &width, &height) == 0 &&
            width != 8 * tile)
            reportError(formatText(translateText("基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"),
                                   8 * tile, width),
                        translateText(kForcedEndNote), translateText(kChooseTilesNote));
    }
    for (std::size_t i = 0; i < autotileImageNames.size(); ++i) {
        const std::string& name = autotileImageNames[i];
        // Cleared first, so a slot whose name is now empty or whose sheet fails to load is not
        // drawn.
        autotilePresent[i] = 0;
        // Autotiles are cut into half tiles because each quarter of a cell picks its own shape.
        if (name.empty() || !loadCellImage(name, tile / 2, tile / 2, 1)) continue;
        autotilePresent[i] = 1;
        autotileImageIndexes[i] = cache.find(name);
        int width = 0, height = 0;
        kitGetImageSize(tileHandleAt(cacheEntry(autotileImageIndexes[i]), 0), &width, &height);
        // A sheet 96 pixels wide with 32-pixel tiles has 3 frames; a leftover part of a tile is
        // dropped.
        autotileFrameCounts[i] = tile > 0 ? width / tile : 0;
        if (width < tile || height < kAutotileShapes * tile)
            reportError(formatText(translateText("オートタイル「%s」が既定値より小さいサイズです！ => 横%dピクセル x "
                                                 "縦%dピクセル(既定 %d x %d)"),
                                   name.c_str(), width, height, tile, kAutotileShapes * tile),
                        translateText(kForcedEndNote), translateText(kChooseTilesNote));
    }
}

std::uint8_t Tilemap::priorityOf(std::int32_t attributeIndex) const {
    // An index past the list (a sheet with more tiles than attributes) counts as priority 0.
    if (attributeIndex < 0 || static_cast<std::size_t>(attributeIndex) >= priorities.size()) return 0;
    return priorities[static_cast<std::size_t>(attributeIndex)];
}

void Tilemap::computeWindow() const {
    VisibleCellWindow& window = visibleCellWindow();
    // The window is worked out once and kept until startColumn is set back to kWindowNotComputed.
    if (window.startColumn != kWindowNotComputed) return;
    const StartupState& s = startupState();
    const int scale = std::max(1, s.screenScale), tile = s.tileSize;
    auto end = [&](int pixels) {
        std::int32_t count = pixels / tile + (pixels % tile > 0 ? 1 : 0) + 1;
        // This can add a cell only for tiles smaller than 32 pixels: 640 pixels give 21 cells with
        // 32-pixel tiles, but 42 instead of 41 with 16-pixel tiles.
        if (pixels - count * tile + 32 >= 1) ++count;
        return count;
    };
    window.endColumn = end(s.screenWidth / scale);
    window.endRow = end(s.screenHeight / scale);
    // One cell before the origin is included because a shake can make the origin negative. At
    // originX -5, column 0 starts at x = 5 and column -1 fills the gap.
    window.startColumn = window.startRow = -1;
    // The offsets keep grid indexes from going negative: column -1 lands in grid column 0 and row
    // -1 in grid row 1.
    window.columnOffset = 1;
    window.rowOffset = 2;
}

void Tilemap::draw(int pass, std::int32_t row) {
    const Game_SystemState& system = liveSystemState();
    if (liveScreenMask().active) {
        if (system.effectValue == -1 || system.effectValue == 0) kitEnableMaskLayer(0);
        else if (system.effectValue == 1) kitEnableMaskLayer(1);
    }
    if (system.tileDrawMode == 1) {
        drawCached(pass, row);
        return;
    }
    // Cells drawn in this mode are not followed by the tile-image mode's skip table.
    skipTableFirstColumn = -1;
    // Only the base sheet's name is compared here; after a change to just the autotile names or
    // the attributes, setup has to be called by whoever made it.
    if (baseImageName != map->baseTileImage) setup();
    if (map->zoom.percent <= 0) return;
    const std::int32_t tile = startupState().tileSize;
    // A map without cells (or a tile size below 1) draws nothing and is never divided by.
    if (map->width <= 0 || map->height <= 0 || tile <= 0) return;
    const std::vector<int>* base = cacheEntry(baseImageIndex);
    // Entry 0 is not a cell, hence the minus one. With no sheet the count is 0 and no base tile
    // gets drawn.
    const auto cellCount = static_cast<std::int32_t>(base && !base->empty() ? base->size() - 1 : 0);
    activeTilemap = this;
    const std::int64_t mapPixelHeight = std::int64_t{tile} * map->height;
    if (pass == 0) {
        // A negative origin is lifted by one map height: on 20 rows of 32 pixels, -10 becomes 630.
        // The shake is subtracted afterwards, so originY can end up below zero again.
        if (originY < 0) originY = static_cast<std::int32_t>(originY + mapPixelHeight);
        originY = static_cast<std::int32_t>(originY % mapPixelHeight);
        originX -= map->shakeOffsetX;
        originY -= map->shakeOffsetY;
        std::fill(lastLayerDrawn.begin(), lastLayerDrawn.end(), -1);
    } else {
        originY = static_cast<std::int32_t>(originY % mapPixelHeight);
    }
    animationFrame = map->frameCounter / kTileFramesPerAnimationStep;
    kitSetBlendMode(kKitBlendNone, 255);
    liveSystemState().characterSortValue = 0;
    computeWindow();
    const VisibleCellWindow& window = visibleCellWindow();
    if (pass == 1) {
        std::int64_t oy = originY;
        if (originY < 0 && originY + map->shakeOffsetY < 0) oy += mapPixelHeight;
        // row is a map row, while drawRow wants one relative to the origin: with originY 64 and
        // 32-pixel tiles, row 5 becomes 3.
        const std::int64_t r = row - oy / tile;
        if (r > window.endRow) return;
        const std::int64_t mapRow = originY / tile + r;
        if (!map->loopY && (mapRow < 0 || mapRow >= map->height)) return;
        drawRow(pass, static_cast<std::int32_t>(r), cellCount);
        return;
    }
    for (std::int32_t r = window.startRow; r < window.endRow; ++r) {
        const std::int64_t mapRow = originY / tile + r;
        if (!map->loopY && (mapRow < 0 || mapRow >= map->height)) continue;
        const std::int64_t g = std::int64_t{window.rowOffset} + r;
        // The grid row grows with r, so once one lies past the grid, no later one fits: with
        // rowOffset 2, r = 197 is the last.
        if (g < 0 || g >= kCellGridSize) return;
        drawRow(pass, r, cellCount);
    }
}

void Tilemap::drawRow(int pass, std::int32_t r, std::int32_t cellCount) {
    const VisibleCellWindow& window = visibleCellWindow();
    const std::int64_t g = std::int64_t{window.rowOffset} + r;
    if (g < 0 || g >= kCellGridSize) return;
    for (std::int32_t c = window.startColumn; c < window.endColumn; ++c) {
        const std::int64_t gridColumn = std::int64_t{c} + window.columnOffset;
        if (gridColumn < 0) continue;
        // A wide screen with small tiles has more columns than the grid: the row stops there.
        if (gridColumn >= kCellGridSize) break;
        std::int32_t& grid = lastLayerDrawn[static_cast<std::size_t>(g * kCellGridSize + gridColumn)];
        // Each pass resumes above the highest layer drawn. If layer 1 has priority 2 and the
        // others 0, pass 0 draws layer 0 and stops; pass 2 then draws layers 1 and 2, which keeps
        // their stacking order.
        for (int layer = grid + 1; layer <= 2; ++layer)
            if (!drawCellLayer(pass, layer, c, r, cellCount, grid)) break;
    }
}

bool Tilemap::drawCellLayer(int pass, int layer, std::int32_t c, std::int32_t r, std::int32_t cellCount,
                            std::int32_t& grid) {
    const std::int32_t tile = startupState().tileSize;
    const std::int64_t mapColumn = std::int64_t{originX} / tile + c;
    if (!map->loopX && (mapColumn < 0 || mapColumn >= map->width)) return true;
    const std::int64_t mapRow = std::int64_t{originY} / tile + r;
    // Floored remainders: the same cells as the map's own wrap, for any origin.
    const std::int32_t value = map->cell(layer, static_cast<std::int32_t>(tileFloorMod(mapColumn, map->width)),
                                         static_cast<std::int32_t>(tileFloorMod(mapRow, map->height)));
    if (value < 0) {
        reportNegativeCell(value, layer, mapColumn, mapRow);
        return true;
    }
    // At originX 70 with 32-pixel tiles, column 0 shows map column 2 at x = -6, because 70 is 6
    // pixels into that cell.
    const std::int32_t x = c * tile - originX % tile, y = r * tile - originY % tile;
    if (value < kAutotileUnit) {
        if (value >= cellCount) return true;
        // Tested before grid is written, so a tile that has to wait stays unrecorded and a later
        // pass finds it again.
        if (priorityOf(value + kBaseTileAttributeOffset) > pass) return false;
        grid = layer;
        place(tileHandleAt(cacheEntry(baseImageIndex), std::int64_t{value} + 1), x, y, tile);
        return true;
    }
    if (value > kMaxDrawnCellValue) return true;
    const std::int32_t k = value / kAutotileUnit;
    // Value 301234 gives k = 3, which is attribute 2 and autotile slot 1. Priority is tested
    // before the slot, so even a slot without a sheet can hold back the layers above it.
    if (priorityOf(k - 1) > pass) return false;
    // k = 33 (the value kMaxDrawnCellValue itself) names no slot.
    if (k == 1 || k - 2 >= static_cast<std::int32_t>(autotilePresent.size()) ||
        !autotilePresent[static_cast<std::size_t>(k - 2)])
        return true;
    grid = layer;
    drawAutotile(value, x, y);
    return true;
}

void Tilemap::drawAutotile(std::int32_t value, std::int32_t x, std::int32_t y) {
    // drawCellLayer has already checked that the slot lies in the arrays and has a sheet.
    const std::size_t slot = static_cast<std::size_t>(value / kAutotileUnit - 2);
    const std::int64_t g = autotileFrameCounts[slot];
    if (g <= 0) return;   // a sheet narrower than a tile has no frame to draw
    const std::int64_t f = animationFrame % g;
    const std::vector<int>* list = cacheEntry(autotileImageIndexes[slot]);
    const std::int32_t h = startupState().tileSize / 2;
    // In the quarter order that shapeDigit and quarterCellNumber use; the three have to agree.
    const std::int32_t offsets[4][2] = {{0, 0}, {h, 0}, {0, h}, {h, h}};
    for (int quarter = 0; quarter < 4; ++quarter) {
        const std::int32_t shape = shapeDigit(value, quarter);
        if (shape >= kAutotileShapes) continue;   // past the sheet's five shape rows
        const int handle = tileHandleAt(list, quarterCellNumber(quarter, f, g, shape));
        place(handle, x + offsets[quarter][0], y + offsets[quarter][1], h);
    }
}

void Tilemap::place(int handle, std::int32_t x, std::int32_t y, std::int32_t size) const {
    if (handle < 0) return;
    const int scale = std::max(1, startupState().screenScale);
    const std::int32_t zoomPercent = map->zoom.percent;
    // Here the image is drawn at its own size; the size argument counts only when stretching.
    if (scale == 1 && zoomPercent == 100) {
        kitDrawImage(x, y, handle, 1);
        return;
    }
    const double s = scale, zoomFactor = (zoomPercent - 100) / 100.0;
    const double centreX = map->zoom.centreX * s, centreY = map->zoom.centreY * s;
    // Points move away from the zoom centre after scaling: with scale 2, zoom 150 and centre 160,
    // x = 100 becomes 200 and then 200 + (200 - 320) * 0.5 = 140.
    auto moveX = [&](double c) { return c + (c - centreX) * zoomFactor; };
    auto moveY = [&](double c) { return c + (c - centreY) * zoomFactor; };
    // Both corners go through the same mapping, so a tile's right edge equals its neighbour's left
    // edge and rounding opens no gap.
    const double x1 = moveX(x * s), y1 = moveY(y * s), x2 = moveX((x + size) * s), y2 = moveY((y + size) * s);
    if (liveSystemState().sysVar122 == 1) {
        // The bottom edge reaches half a map pixel further, scaled and zoomed: 1.5 pixels at scale
        // 2 and zoom 150.
        kitDrawImageStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                               static_cast<float>(y2 + 0.5 * s * zoomPercent / 100.0), handle, 1);
        return;
    }
    kitDrawImageStretched(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2), handle,
                          1);
}

// A negative cell value is damage in the map file: the cell draws nothing and the game goes on
// (ending the program would lose the player's unsaved progress over one cell).
void Tilemap::reportNegativeCell(std::int32_t value, int layer, std::int64_t column, std::int64_t row) {
    // Drawing repeats constantly, so without this check one bad cell would raise the message again
    // and again. Only the last map id is remembered.
    if (reportedMapId_ == map->mapId) return;
    reportedMapId_ = map->mapId;
    reportError(translateText("【エラー】"),
                translateText("存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                formatText(translateText("　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)"), value, layer + 1,
                           static_cast<int>(column), static_cast<int>(row)));
}

std::int32_t Tilemap::queryChip(std::int32_t kind, std::int32_t autotileNumber, std::int32_t halfX,
                                std::int32_t halfY, std::int32_t layer, bool halfTileFlag) const {
    if (kind == 5) return autotileNumber;
    if (kind < 0 || kind > 4) return kind;
    const std::int32_t value = map->cell(layer, halfX / 2, halfY / 2);
    const std::int32_t k = value / kAutotileUnit;
    // Base tiles and k = 1 are turned away too, which keeps k - 2 within 0 to 30 for the array
    // reads.
    if (value < 0 || k < 2 || k > 32) return -1;
    const std::int32_t frames = autotileFrameCounts[static_cast<std::size_t>(k - 2)];
    // A sheet narrower than a tile has 0 frames; at least 1 is used so that the remainder below
    // never divides by zero.
    const std::int32_t g = std::max(frames, 1);
    const std::int32_t f = animationFrame % g;
    // Odd halfX means the right half and odd halfY the bottom half: 5 and 2 give quarter 1,
    // top-right. Negative coordinates can make q negative, and it is then returned as it is.
    const std::int32_t q = halfX % 2 + 2 * (halfY % 2);
    switch (kind) {
        case 0:
            // Adding 1111 makes each shape digit count from 1, as the single-quarter answer does:
            // 301234 gives 2345.
            if (!halfTileFlag) return value % 10000 + 1111;
            return q < 0 ? q : shapeDigit(value, q) + 1;
        case 1: return f + 1;
        case 2: return frames;
        case 3:
            if (!halfTileFlag) return -1;
            return q < 0 ? q : static_cast<std::int32_t>(quarterCellNumber(q, f, g, shapeDigit(value, q)));
        default: return frames * 20;
    }
}
