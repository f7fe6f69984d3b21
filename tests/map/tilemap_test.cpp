/*
 * Draws a 4 by 3 map through Tilemap and compares single screen pixels with the colour that
 * belongs to one tile, or one quarter of an autotile, on the test sheets. Tests fill cells and
 * attributes, build the Tilemap, then run the passes in order: lower, one per map row, upper. The
 * Tilemap reads its map while drawing, so a later change to the frame counter, zoom, shake or
 * looping shows in the next draw. The visible cell window and the system state are program-wide
 * and are reset around draws and tests.
 */
#include "map/tilemap.h"

#include <gtest/gtest.h>

#include "kit/scan_codes.h"
#include "map/game_map.h"
#include "map/map_fixture.h"
#include "map/tile_sheets.h"
#include "system/system_state.h"

using maptest::autotileCellColour;
using maptest::baseTileColour;

namespace {

// Opaque black is what a pixel keeps after kitClearScreen when no pass draws over it.
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::int32_t kWater = 2 * kAutotileUnit;   // autotile slot 1

// Cells are 32 pixels square at scale 1, so with the origin at 0 pixel (37, 5) lies in column 1,
// row 0.
class TilemapDraw : public maptest::TileSheets {
protected:
    Game_Map map;

    void SetUp() override {
        TileSheets::SetUp();
        map = maptest::blankMap(4, 3);
        map.baseTileImage = "base.png";
        map.autotileImages[0] = "water.png";
        // Zero attributes carry no priority, so a tile belongs to the lower pass until a test
        // calls setAttribute.
        map.tileAttributes.assign(128, 0);
        savedSystem_ = liveSystemState().sysVar122;
    }
    void TearDown() override {
        liveSystemState().sysVar122 = savedSystem_;
        TileSheets::TearDown();
    }

    void drawAllPasses(Tilemap& tilemap) {
        kitClearScreen();
        // Marks the window as not computed, so that the passes do not start from cells worked out
        // for an earlier zoom, shake or origin.
        visibleCellWindow().startColumn = kWindowNotComputed;
        tilemap.draw(0, -1);
        for (std::int32_t row = 0; row < map.height; ++row) tilemap.draw(1, row);
        tilemap.draw(2, -1);
    }
    void setAttribute(std::int32_t tile, std::uint32_t bits) {
        // The table is shifted against the tile numbers by the offset. The index is not checked,
        // so the sum must stay below the 128 entries made in SetUp.
        map.tileAttributes[static_cast<std::size_t>(tile + kBaseTileAttributeOffset)] = static_cast<std::int32_t>(bits);
    }

private:
    std::int32_t savedSystem_ = 0;
};

}  // namespace

TEST_F(TilemapDraw, BaseTilesAndAnimatedAutotileQuarters) {
    map.setCell(0, 1, 0, 9);
    map.setCell(0, 0, 1, kWater + 1234);   // shapes 1, 2, 3, 4 by quarter
    Tilemap tilemap(map);
    ASSERT_EQ(tilemap.autotileFrameCounts[0], 3);
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(32 + 5, 5), baseTileColour(9));
    EXPECT_EQ(pixel(5, 5), kBlack) << "an empty cell draws nothing";

    struct Case { std::int32_t frameCounter; int frame; };
    // The expected frames fit 20 ticks for each of the three: 59 / 20 = 2, and 60 / 20 = 3 wraps
    // to 0.
    for (const Case c : {Case{0, 0}, Case{20, 1}, Case{59, 2}, Case{60, 0}}) {
        SCOPED_TRACE(c.frameCounter);
        map.frameCounter = c.frameCounter;
        drawAllPasses(tilemap);
        const int f = c.frame;
        // A frame is two quarter cells wide and a shape two high. The left quarters use column 2f
        // and the right ones 2f + 1; the bottom quarters add 1 to the row, so shape 3 at bottom
        // left reads row 7.
        EXPECT_EQ(pixel(2, 32 + 2), autotileCellColour(2 * f, 2 * 1));
        EXPECT_EQ(pixel(18, 32 + 2), autotileCellColour(2 * f + 1, 2 * 2));
        EXPECT_EQ(pixel(2, 32 + 18), autotileCellColour(2 * f, 2 * 3 + 1));
        EXPECT_EQ(pixel(18, 32 + 18), autotileCellColour(2 * f + 1, 2 * 4 + 1));
    }
}

TEST_F(TilemapDraw, PrioritiesSplitTheLayersOverThePasses) {
    setAttribute(5, Above);
    setAttribute(6, Priority1);
    map.setCell(0, 0, 0, 1);
    map.setCell(1, 0, 0, 5);   // an Above roof over the ground
    map.setCell(0, 1, 0, 1);
    map.setCell(1, 1, 0, 6);   // a Priority1 tile over the ground
    Tilemap tilemap(map);
    // The passes are called one by one here, not through drawAllPasses, so that the pixels can be
    // read between them.
    kitClearScreen();
    visibleCellWindow().startColumn = kWindowNotComputed;
    tilemap.draw(0, -1);
    EXPECT_EQ(pixel(5, 5), baseTileColour(1));
    EXPECT_EQ(pixel(37, 5), baseTileColour(1));
    tilemap.draw(1, 0);
    EXPECT_EQ(pixel(5, 5), baseTileColour(1)) << "Above waits for the upper pass";
    EXPECT_EQ(pixel(37, 5), baseTileColour(6)) << "Priority1 comes with its row";
    tilemap.draw(2, -1);
    EXPECT_EQ(pixel(5, 5), baseTileColour(5));
    EXPECT_EQ(pixel(37, 5), baseTileColour(6));

    setAttribute(1, Above);   // an Above tile on layer 0 holds back the layers above it
    map.setCell(1, 2, 0, 7);
    map.setCell(0, 2, 0, 1);
    // The cells and attributes changed after the Tilemap was built, so its setup is run again
    // before drawing.
    tilemap.setup();
    kitClearScreen();
    visibleCellWindow().startColumn = kWindowNotComputed;
    tilemap.draw(0, -1);
    tilemap.draw(1, 0);
    // Tile 7 has no priority of its own, yet it must not appear below the Above tile under it;
    // both wait for the upper pass.
    EXPECT_EQ(pixel(69, 5), kBlack);
    tilemap.draw(2, -1);
    EXPECT_EQ(pixel(69, 5), baseTileColour(7));
}

TEST_F(TilemapDraw, ZoomScaleShakeAndLoopingEdges) {
    // Numbers the tiles row by row, four to a row, so a colour tells its cell: tile 5 is column 1,
    // row 1.
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y) map.setCell(0, x, y, y * 4 + x);
    Tilemap tilemap(map);

    map.zoom.percent = 200;
    // Screen pixel 33 maps back to 32 + (33 - 32) / 2 = 32.5 and pixel 95 to 63.5, both inside
    // column 1, while 31 maps to 31.5 in column 0.
    map.zoom.centreX = map.zoom.centreY = 32;
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(33, 33), baseTileColour(5)) << "the tile at the zoom centre keeps its corner";
    EXPECT_EQ(pixel(95, 95), baseTileColour(5)) << "and is two tiles wide";
    EXPECT_EQ(pixel(31, 31), baseTileColour(0));
    map.zoom.percent = 0;
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(33, 33), kBlack) << "zoom 0 draws nothing";
    map.zoom.percent = 100;

    map.shakeOffsetX = 5;
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(2, 2), kBlack) << "left of a map that does not loop";
    EXPECT_EQ(pixel(6, 2), baseTileColour(0));
    map.shakeOffsetX = 0;

    map.loopX = 1;
    // Pixel 2 now shows map position -30, which wraps by the map width of 128 to 98, in column 3.
    tilemap.originX = -32;
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(2, 2), baseTileColour(3)) << "left of column 0 comes from the right edge";
    // 400 whole map widths further left must wrap to the same place, far beyond a single
    // correction by one width.
    tilemap.originX = -32 - 400 * 128;
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(2, 2), baseTileColour(3)) << "any origin, the same picture";
    tilemap.originX = 0;
    map.loopX = 0;

    useScreen(128, 96, 2);
    // A new Tilemap is built after the screen has changed. At scale 2 pixel 70 falls on map pixel
    // 35, in column 1, and (63, 65) on column 0, row 1, which holds tile 4.
    Tilemap scaled(map);
    drawAllPasses(scaled);
    EXPECT_EQ(pixel(70, 5), baseTileColour(1)) << "screen scale 2 doubles every tile";
    EXPECT_EQ(pixel(63, 65), baseTileColour(4));
}

// Cell values outside the known ranges must neither draw nor stop the pass. The first damaged cell
// is named by value and position.
TEST_F(TilemapDraw, DamagedCellsDrawNothingAndAreReportedOncePerMap) {
    map.setCell(0, 0, 0, -5);
    map.setCell(0, 1, 0, kWater + 9999);              // shape digits past the five rows
    map.setCell(0, 2, 0, kMaxDrawnCellValue);         // autotile number 32 names no slot
    map.setCell(0, 3, 0, INT32_MAX);
    map.setCell(1, 0, 1, 40 * kAutotileUnit);         // a slot past the 31
    map.setCell(0, 1, 1, 90000);                      // past the sheet's tiles and attributes
    Tilemap tilemap(map);
    liveRunState().lastErrorText.clear();
    drawAllPasses(tilemap);
    EXPECT_NE(liveRunState().lastErrorText.find("-5"), std::string::npos);
    EXPECT_NE(liveRunState().lastErrorText.find("X:0 Y:0"), std::string::npos);
    // Clearing the text between two draws of the same Tilemap shows whether the second one reports
    // again.
    liveRunState().lastErrorText.clear();
    drawAllPasses(tilemap);
    EXPECT_TRUE(liveRunState().lastErrorText.empty()) << "once per map";
    for (const int x : {5, 37, 69, 101}) EXPECT_EQ(pixel(x, 5), kBlack);
}

// A 16 pixel wide sheet loads but holds no whole frame, so it counts as present with 0 frames; a
// file that cannot be loaded counts as absent.
TEST_F(TilemapDraw, NarrowSheetsAndMissingFilesAreReportedAndSkipped) {
    maptest::writeSheet(dataFolder() / "thin.png", 16, 160, [](int, int) { return 0xFFFF0000u; });
    map.autotileImages[0] = "thin.png";
    map.autotileImages[1] = "missing.png";
    map.setCell(0, 0, 0, kWater + 1111);
    map.setCell(0, 1, 0, 3 * kAutotileUnit);
    Tilemap tilemap(map);
    EXPECT_NE(liveRunState().lastErrorText.find("missing.png"), std::string::npos);
    EXPECT_EQ(tilemap.autotilePresent[0], 1);
    EXPECT_EQ(tilemap.autotileFrameCounts[0], 0);
    EXPECT_EQ(tilemap.autotilePresent[1], 0);
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(5, 5), kBlack);
    EXPECT_EQ(tilemap.queryChip(1, 0, 0, 0, 0, true), 1) << "a sheet of no frames counts as one";
}

// Positions are given in half cells, so (2, 2) is the top-left quarter of cell (1, 1) and (3, 3)
// its bottom-right one. The shapes come back one higher than stored: 1234 reads as 2345.
TEST_F(TilemapDraw, QueryChipAnswersPerKind) {
    map.setCell(1, 1, 1, kWater + 1234);
    Tilemap tilemap(map);
    map.frameCounter = 45;
    drawAllPasses(tilemap);   // animationFrame 2
    struct Case { std::int32_t kind, number, halfX, halfY, layer; bool half; std::int32_t expected; };
    // Kind 3 numbers the quarter cells of the sheet from 1, row by row. With three frames a row
    // has 6 of them, so frame 2 and shape 1 at top left give row 2, column 4: 2 * 6 + 4 + 1 = 17.
    // Shape 4 at bottom right gives 9 * 6 + 5 + 1 = 60.
    const Case cases[] = {
        {0, 0, 2, 2, 1, false, 2345},
        {0, 0, 3, 2, 1, true, 3},           // top-right quarter: shape 2
        {0, 0, 2, 3, 1, true, 4},           // bottom-left: shape 3
        {1, 0, 2, 2, 1, true, 3},
        {2, 0, 2, 2, 1, true, 3},
        {3, 0, 2, 2, 1, false, -1},
        {3, 0, 2, 2, 1, true, 2 * (2 + 2 * 3 * 1) + 1},
        {3, 0, 3, 3, 1, true, 2 * (2 + 3 * (2 * 4 + 1)) + 2},
        {4, 0, 2, 2, 1, true, 60},
        {5, 17, 2, 2, 1, true, 17},
        {9, 0, 2, 2, 1, true, 9},
        {2, 0, 0, 0, 1, true, -1},          // an empty cell holds no autotile slot
        {2, 0, 2, 2, 7, true, -1},          // no layer 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.halfX << "," << c.halfY);
        EXPECT_EQ(tilemap.queryChip(c.kind, c.number, c.halfX, c.halfY, c.layer, c.half), c.expected);
    }
    EXPECT_EQ(activeTilemap, &tilemap);
}

TEST_F(TilemapDraw, SmoothDrawingUsesFloatCornersWhenScaled) {
    map.setCell(0, 0, 0, 2);
    liveSystemState().sysVar122 = 1;
    Tilemap tilemap(map);
    map.zoom.percent = 150;
    drawAllPasses(tilemap);
    EXPECT_EQ(pixel(40, 40), baseTileColour(2));
    // At 150 percent the 32 pixel tile ends at 48, so 49 already belongs to the empty neighbour.
    EXPECT_EQ(pixel(49, 49), kBlack);
}
