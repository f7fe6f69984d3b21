// Image filters on a picture's own offscreen copy of its image: making the copy (hardware and
// software drawing), applying filter entries to it, and going back to the shared image.

#include <algorithm>

#include "kit/graphics.h"
#include "picture/picture_cache.h"
#include "picture/picture_effects.h"
#include "picture/picture_list.h"
#include "system/game_ini.h"

namespace {

constexpr int kKitBlurFilter = 1, kKitHsbFilter = 5, kKitInvertFilter = 6, kKitLevelsFilter = 7;

std::vector<std::int32_t> deriveCells(std::int32_t graph, std::int32_t columns, std::int32_t rows, std::int32_t w,
                                      std::int32_t h) {
    std::vector<std::int32_t> cells;
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c)
            cells.push_back(kitDeriveImage(static_cast<int>(std::int64_t{c} * w), static_cast<int>(std::int64_t{r} * h), w,
                                           h, graph));
    return cells;
}

// The cell size the picture's image is cut into: the image's size over the divisions (a
// cut-out picture's cellWidth is only the cut-out's size).
void cellSizeOf(const Game_Picture& p, std::int32_t columns, std::int32_t rows, std::int32_t& w, std::int32_t& h) {
    int width = 0, height = 0;
    if (kitGetImageSize(p.graph, &width, &height) == -1) {
        w = p.cellWidth, h = p.cellHeight;
        return;
    }
    w = width / std::max(columns, 1), h = height / std::max(rows, 1);
}

// A screen of the picture's image size with the image drawn in unchanged; -1 when the kit
// cannot make one.
int copyIntoScreen(int graph, std::int32_t width, std::int32_t height, int useAlpha) {
    const int screen = kitMakeScreenImage(width, height, useAlpha);
    if (screen == -1) return -1;
    const int target = kitGetDrawTarget();
    int mode = 0, param = 255, r = 255, g = 255, b = 255;
    kitGetBlendMode(&mode, &param);
    kitGetDrawBrightness(&r, &g, &b);
    kitSetDrawTarget(screen);
    kitSetBlendMode(kKitBlendNone, 255);
    kitSetDrawBrightness(255, 255, 255);
    kitDrawImage(0, 0, graph, 1);
    kitSetDrawTarget(target);
    kitSetBlendMode(mode, param);
    kitSetDrawBrightness(r, g, b);
    return screen;
}

}  // namespace

void Game_Picture::renderOffscreen() {
    if (filterGraph != -1) return;
    const std::int32_t columns = isWindowPicture ? 3 : std::max(xDivisions, 1);
    const std::int32_t rows = isWindowPicture ? 3 : std::max(yDivisions, 1);
    std::int32_t w = 0, h = 0;
    cellSizeOf(*this, columns, rows, w, h);
    const bool software = playerSettings().softModeFlag != 0;

    // Only a file can be loaded once more: a source named "<...>" (the map capture) is copied
    // from the image it shows, as the whole-screen capture is.
    const bool fromFile = fileName.empty() || fileName[0] != '<';
    if (software && captureSlot < 1 && fromFile) {
        // The file is loaded once more as this picture's own graphic. When that fails the
        // picture keeps the cache's graphic, which is not ours to filter or delete.
        const std::int32_t savedGraph = graph;
        const std::vector<std::int32_t> savedCells = cellGraphs;
        const std::int32_t cw = cellWidth, ch = cellHeight, cwStart = cellWidthAtMoveStart, chStart = cellHeightAtMoveStart;
        if (!loadPictureImageForOffscreen(*this, fileName, columns, rows)) return;
        cellWidth = cw, cellHeight = ch, cellWidthAtMoveStart = cwStart, cellHeightAtMoveStart = chStart;
        unfilteredGraph = savedGraph;
        unfilteredCellGraphs = savedCells;
        filterGraph = graph;
        return;
    }
    // Hardware drawing, or a capture in software drawing: a screen holds the copy. When it
    // cannot be made the picture stays as it was and the filter is skipped.
    const int screen = copyIntoScreen(graph, static_cast<std::int32_t>(std::int64_t{w} * columns),
                                      static_cast<std::int32_t>(std::int64_t{h} * rows), software ? 0 : 1);
    if (screen == -1) return;
    filterGraph = screen;
    unfilteredGraph = graph;
    // A capture's cells belong to its cache entry: the references are dropped, not deleted,
    // so other pictures of the capture keep them.
    unfilteredCellGraphs = software ? std::vector<std::int32_t>{} : cellGraphs;
    graph = filterGraph;
    cellGraphs = deriveCells(graph, columns, rows, w, h);
}

void Game_Picture::releaseGraphs() {
    if (filterGraph == -1) return;
    for (std::int32_t cell : cellGraphs) kitDeleteImage(cell);
    kitDeleteImage(filterGraph);
    graph = unfilteredGraph;
    cellGraphs = unfilteredCellGraphs;
    filterGraph = unfilteredGraph = -1;
    filters.clear();
}

void Game_Picture::removeFilters() {
    if (filterGraph == -1) return;
    releaseGraphs();
    if (!cellGraphs.empty()) return;
    // A software-drawn capture gave its cells up: they are cut anew from the image.
    const std::int32_t columns = isWindowPicture ? 3 : std::max(xDivisions, 1);
    const std::int32_t rows = isWindowPicture ? 3 : std::max(yDivisions, 1);
    std::int32_t w = 0, h = 0;
    cellSizeOf(*this, columns, rows, w, h);
    cellGraphs = deriveCells(graph, columns, rows, w, h);
}

FilterCall filterCallOf(const std::vector<std::int32_t>& entry) {
    if (entry.size() < 5) return {};
    const std::int32_t p1 = entry[1], p2 = entry[2], p3 = entry[3], p4 = entry[4];
    auto level = [](std::int32_t v) { return std::clamp(v, 0, 255); };
    switch (entry[0]) {
        case 0:
            // Truncating remainders: a relative hue of 200 turns by -160, -200 by -200.
            return {kKitHsbFilter, {0, ((p1 % 360) + 180) % 360 - 180, p2, p3, 0}};
        case 1:
            return {kKitHsbFilter, {1, p1, p2, p3, 0}};
        case 2: {
            const int width = p1 < 8 ? 8 : p1 < 12 ? 16 : 32;
            // In 64 bits: (p1 + 1) x 10 overflows for huge strengths, which the clamp of the
            // first factor does not stop. (The kit's kernel is bounded by its width.)
            const std::int64_t strength = std::int64_t{std::clamp(p1, 0, 16)} * (std::int64_t{p1} + 1) * 10;
            return {kKitBlurFilter, {width, static_cast<int>(std::clamp<std::int64_t>(strength, 0, INT32_MAX)), 0, 0, 0}};
        }
        case 3:
            return {kKitInvertFilter, {}};
        case 5:
            return {kKitLevelsFilter, {level(p1), level(p2), 100, level(p3), level(p4)}};
        default:
            return {};
    }
}

void Game_Picture::applyFilter(const std::vector<std::int32_t>& entry) {
    if (isStringPicture || figureKind >= 0) return;
    const FilterCall call = filterCallOf(entry);
    if (call.kind == 0) return;
    renderOffscreen();
    if (filterGraph == -1) return;
    const auto& a = call.args;
    kitApplyImageFilter(graph, call.kind, a[0], a[1], a[2], a[3], a[4]);
}
