// The tilemap's tile-image mode: per-chip images with offsets and frames, the zoom-aware
// window, the skip table and the priorities.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "map/game_map.h"
#include "map/map_fixture.h"
#include "map/tile_sheets.h"
#include "map/tilemap.h"
#include "support/golden_frames.h"
#include "system/run_state.h"
#include "system/system_state.h"

using maptest::writeSheet;

namespace {

// pixel() forces the alpha to 255, so a cleared screen reads as opaque black.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
constexpr std::uint32_t kFrameColours[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};

// The chip index of base tile v.
constexpr std::size_t chipOf(std::int32_t baseTile) { return static_cast<std::size_t>(baseTile + 33); }

// Gives each test an empty 30 x 20 map and a fresh system state in tile-image mode. A test sets
// its chips and cells first and then builds a Tilemap, which loads the chip images. The Tilemap
// points at the fixture's map, so later changes to cells, zoom or frame counter reach it without
// rebuilding.
class TileImageMode : public maptest::TileSheets {
protected:
    Game_Map map;

    void SetUp() override {
        TileSheets::SetUp();
        writeSheet(dataFolder() / "red.png", 32, 32, [](int, int) { return kRed; });
        writeSheet(dataFolder() / "green.png", 32, 32, [](int, int) { return kGreen; });
        writeSheet(dataFolder() / "tall.png", 32, 64, [](int, int) { return kBlue; });
        // Four 32 x 32 frames stacked downwards, each in one colour, so a single pixel tells which
        // frame was drawn.
        writeSheet(dataFolder() / "frames.png", 32, 128, [](int, int y) { return kFrameColours[y / 32]; });
        map = maptest::blankMap(30, 20);
        map.tileAttributes.assign(128, 0);
        liveSystemState() = Game_SystemState();
        liveSystemState().tileDrawMode = 1;
    }
    void TearDown() override {
        // The system state is global, so the image mode and chip lists must not stay for later
        // tests.
        liveSystemState() = Game_SystemState();
        TileSheets::TearDown();
    }

    // Chip of base tile v: image, offset, frames and wait.
    static void setChip(std::int32_t baseTile, const std::string& name, std::int32_t dx = 0, std::int32_t dy = 0,
                        std::int32_t frames = 1, std::int32_t wait = 1) {
        Game_SystemState& s = liveSystemState();
        const std::size_t k = chipOf(baseTile);
        // The lists grow together and keep what earlier calls set. Tile 1 has index 34 and needs
        // 35 entries; gaps keep an empty name and 1 in the number lists.
        if (s.chipImageNames.size() <= k) {
            s.chipImageNames.resize(k + 1);
            for (auto* list : {&s.chipOffsetX, &s.chipOffsetY, &s.chipFrameCounts, &s.chipFrameWaits}) list->resize(k + 1, 1);
        }
        s.chipImageNames[k] = name;
        s.chipOffsetX[k] = dx;
        s.chipOffsetY[k] = dy;
        s.chipFrameCounts[k] = frames;
        s.chipFrameWaits[k] = wait;
    }
    void drawAllPasses(Tilemap& tilemap) {
        kitClearScreen();
        // The visible window is shared and kept between draws; this mark makes the next pass 0
        // work it out again for the current zoom and origin.
        visibleCellWindow().startColumn = kWindowNotComputed;
        tilemap.draw(0, -1);
        // The middle pass is drawn one map row at a time, between the two passes that take the
        // whole view at once with row -1.
        for (std::int32_t row = 0; row < map.height; ++row) tilemap.draw(1, row);
        tilemap.draw(2, -1);
    }
    static VisibleCellWindow windowAt(Tilemap& tilemap, std::int32_t zoom) {
        tilemap.map->zoom.percent = zoom;
        // The middle of the 640 x 480 screen, so the window grows evenly around it as the zoom
        // falls. Callers must open that screen first.
        tilemap.map->zoom.centreX = 320;
        tilemap.map->zoom.centreY = 240;
        visibleCellWindow().startColumn = kWindowNotComputed;
        tilemap.draw(0, -1);
        return visibleCellWindow();
    }
};

}  // namespace

TEST_F(TileImageMode, ChipsDrawAtTheirOffsetsAndSizesAreWrittenBack) {
    setChip(0, "red.png", 4, 2);
    setChip(1, "tall.png", 0, -32);
    setChip(2, "missing.png");
    map.setCell(0, 1, 1, 0);
    map.setCell(0, 3, 2, 1);
    map.setCell(0, 0, 0, 2);
    Tilemap tilemap(map);
    // Building the Tilemap writes each image's size back as width * 10000 + height, here 320032
    // and below 320064.
    EXPECT_EQ(liveSystemState().chipSizes[chipOf(0)], 32 * 10000 + 32);
    EXPECT_EQ(liveSystemState().chipSizes[chipOf(1)], 32 * 10000 + 64);
    // A missing image leaves handle 0, and the chip is then passed over when drawing.
    EXPECT_EQ(tilemap.chipHandles[chipOf(2)], 0);
    drawAllPasses(tilemap);
    // Cell (1, 1) starts at (32, 32), and the chip's offset (4, 2) moves the image to (36, 34),
    // which leaves column 35 black.
    EXPECT_EQ(pixel(32 + 4, 32 + 2), kRed);
    EXPECT_EQ(pixel(32 + 3, 32 + 2), kOpaqueBlack);
    // Cell (3, 2) starts at y 64; the offset of -32 lets the 64-pixel image cover y 32 to 95.
    EXPECT_EQ(pixel(96, 32), kBlue) << "a tall image reaches a tile above its cell";
    EXPECT_EQ(pixel(96, 95), kBlue);
    EXPECT_EQ(pixel(5, 5), kOpaqueBlack) << "a chip whose image is missing draws nothing";
}

TEST_F(TileImageMode, WindowFollowsTheZoom) {
    // useScreen shuts the kit down and starts it again, so it comes before the Tilemap loads its
    // images.
    useScreen(640, 480, 1);
    Tilemap tilemap(map);
    struct Case {
        std::int32_t zoom;
        VisibleCellWindow expected;
    };
    const Case cases[] = {
        // start column, start row, end column, end row, column offset, row offset
        {100, {-1, -11, 23, 18, 1, 11}},
        {50, {-12, -19, 39, 31, 12, 19}},   // wider on every side, ten rows more above
        {10, {-50, -57, 99, 92, 50, 57}},   // held to 150 cells around the middle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        // Both ends are inclusive: at zoom 10 the columns run from -50 to 99, which makes 150.
        // Each offset is the start with its sign turned, so start + offset is 0.
        const VisibleCellWindow w = windowAt(tilemap, c.zoom);
        EXPECT_EQ(w.startColumn, c.expected.startColumn);
        EXPECT_EQ(w.endColumn, c.expected.endColumn);
        EXPECT_EQ(w.columnOffset, c.expected.columnOffset);
        EXPECT_EQ(w.startRow, c.expected.startRow);
        EXPECT_EQ(w.endRow, c.expected.endRow);
        EXPECT_EQ(w.rowOffset, c.expected.rowOffset);
    }
}

TEST_F(TileImageMode, SkipTableJumpsFromCellToCellAndFollowsTheView) {
    useScreen(640, 480, 1);
    setChip(0, "red.png");
    // The window starts one column and eleven rows before the view: window column p is map
    // column (29 + p) mod 30 and window row q map row (9 + q) mod 20.
    map.setCell(0, 2, 0, 0);
    // A cell in another layer counts as well, since one table serves all three layers.
    map.setCell(1, 8, 0, 0);
    Tilemap tilemap(map);
    drawAllPasses(tilemap);
    // Row 11 of the window is map row (9 + 11) mod 20 = 0. This pointer is read again after the
    // rebuild below, so the table must stay in the same storage.
    const std::int32_t* row = &tilemap.skipTable[11 * kCellGridSize];
    // An entry names the next window column worth visiting: map column 2 is window column 3, and
    // column 8 is window column 9.
    EXPECT_EQ(row[0], 3);
    EXPECT_EQ(row[3], 9);
    EXPECT_EQ(row[9], 25) << "past the window's end";
    EXPECT_EQ(tilemap.skipTable[0], 25) << "an empty row jumps to the end at once";
    EXPECT_EQ(pixel(2 * 32 + 1, 1), kRed);
    EXPECT_EQ(pixel(8 * 32 + 1, 1), kRed);

    // A cell changed without the flag keeps the old table; the flag rebuilds it.
    map.setCell(0, 5, 0, 0);
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(5 * 32 + 1, 1), kOpaqueBlack);
    // The draw that rebuilds the table also lowers the flag, so one change costs one rebuild.
    liveRunState().mapCellsChanged = 1;
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(5 * 32 + 1, 1), kRed);
    EXPECT_EQ(liveRunState().mapCellsChanged, 0);
    // Map column 5 is window column 6, which now comes between 3 and 9.
    EXPECT_EQ(row[3], 6);

    // The view moves a tile: the table follows the new first cell.
    tilemap.originX = 32;
    drawAllPasses(tilemap);
    EXPECT_EQ(tilemap.skipTableFirstColumn, 0);
    EXPECT_EQ(pixel(7 * 32 + 1, 1), kRed);
}

TEST_F(TileImageMode, FramesAdvanceByTheirWait) {
    setChip(0, "frames.png", 0, 0, 4, 5);
    map.setCell(0, 0, 0, 0);
    Tilemap tilemap(map);
    struct Case {
        std::int32_t counter;
        int frame;
    };
    // The frame is counter / wait mod frames: 19 / 5 gives 3, 20 / 5 gives 4 and wraps to 0, and
    // 46 / 5 gives 9 and so frame 1.
    for (const Case c : {Case{0, 0}, Case{4, 0}, Case{5, 1}, Case{19, 3}, Case{20, 0}, Case{46, 1}}) {
        SCOPED_TRACE(c.counter);
        map.frameCounter = c.counter;
        drawAllPasses(tilemap);
        EXPECT_EQ(pixel(5, 5), kFrameColours[c.frame]);
    }
}

TEST_F(TileImageMode, PrioritiesEmptyCellsAndZoomZero) {
    setChip(0, "red.png");
    setChip(1, "green.png");
    map.setCell(0, 0, 0, 0);
    map.setCell(1, 0, 0, 104444);   // draws nothing and does not end the cell
    map.setCell(2, 0, 0, 1);
    // Chip k waits for the pass of priority entry k + 1, the attribute index two past the
    // cell's own: base tile 1's chip reads the attribute of base tile 3.
    map.tileAttributes[static_cast<std::size_t>(3 + 32)] = Above;
    Tilemap tilemap(map);
    kitClearScreen();
    // The passes are drawn by hand here so that the pixel can be read between them: red must stay
    // until the last pass lays green over it.
    visibleCellWindow().startColumn = kWindowNotComputed;
    tilemap.draw(0, -1);
    EXPECT_EQ(pixel(5, 5), kRed);
    tilemap.draw(1, 0);
    EXPECT_EQ(pixel(5, 5), kRed);
    tilemap.draw(2, -1);
    EXPECT_EQ(pixel(5, 5), kGreen);

    // -40 + 33 is below zero, so this cell must be passed over rather than looked up in the chip
    // lists.
    map.setCell(0, 1, 0, -40);   // no chip index
    map.zoom.percent = 0;
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(5, 5), kOpaqueBlack);
    map.zoom.percent = 100;
    // The cell was changed after the table was built; without the flag the draw could step over it
    // and prove nothing.
    liveRunState().mapCellsChanged = 1;
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(37, 5), kOpaqueBlack);
}

TEST_F(TileImageMode, ZoomStretchesChipsFromTheCentre) {
    setChip(0, "red.png", 2, 0);
    map.setCell(0, 1, 1, 0);
    Tilemap tilemap(map);
    map.zoom.percent = 200;
    // The zoom centre is the corner of cell (1, 1), so the cell itself stays put while everything
    // grows away from (32, 32). The offset of 2 becomes 4, and the 32-pixel chip covers x 36 to
    // 99.
    map.zoom.centreX = map.zoom.centreY = 32;
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(32 + 4, 33), kRed) << "the offset is doubled with the rest";
    EXPECT_EQ(pixel(32 + 3, 33), kOpaqueBlack);
    EXPECT_EQ(pixel(95, 95), kRed);
}

TEST_F(TileImageMode, GoldenFramesAtZoom100And50) {
    useScreen(160, 120, 1);
    writeSheet(dataFolder() / "ground.png", 32, 32, [](int x, int y) {
        return 0xFF000000u | static_cast<std::uint32_t>((60 + x * 3) << 16 | (120 + y * 2) << 8 | 0x30);
    });
    writeSheet(dataFolder() / "tree.png", 32, 64, [](int x, int y) {
        // A disc of radius 15 around (16, 20) over a trunk 6 pixels wide; the rest is transparent,
        // so the ground has to show around the tree.
        const bool leaf = (x - 16) * (x - 16) + (y - 20) * (y - 20) < 15 * 15;
        const bool trunk = x >= 13 && x < 19 && y >= 30;
        return leaf ? 0xFF208030u : trunk ? 0xFF704020u : 0x00000000u;
    });
    setChip(0, "ground.png");
    // The tree is two tiles tall and is lifted by one, so that its foot stands on its own cell.
    setChip(1, "tree.png", 0, -32);
    setChip(2, "frames.png", 4, 4, 4, 5);
    map = maptest::blankMap(12, 9);
    map.tileAttributes.assign(128, 0);
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 9; ++y) map.setCell(0, x, y, 0);
    for (const auto& [x, y] : {std::pair{1, 2}, {3, 3}, {4, 1}, {7, 2}, {9, 5}}) map.setCell(1, x, y, 1);
    map.setCell(2, 2, 1, 2);
    map.frameCounter = 12;   // frame 2 of the 4-frame chip
    Tilemap tilemap(map);
    struct Case {
        std::int32_t zoom;
        const char* golden;
    };
    for (const Case c : {Case{100, "tile_images_zoom100"}, Case{50, "tile_images_zoom50"}}) {
        SCOPED_TRACE(c.golden);
        map.zoom.percent = c.zoom;
        map.zoom.centreX = 80;
        map.zoom.centreY = 60;
        // Half a tile across and a quarter down, so the edges of the screen cut through tiles.
        tilemap.originX = 16;
        tilemap.originY = 8;
        drawAllPasses(tilemap);
        EXPECT_TRUE(support::matchesGoldenFrame(kitState().backBuffer, support::goldenFolder("map"), c.golden));
    }
}
