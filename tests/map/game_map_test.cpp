#include "map/game_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "map/map_fixture.h"

using maptest::blankMap;
using maptest::StartupScope;

namespace {

// Tile numbers with the attributes the query tests give them.
enum : std::int32_t {
    kGround = 1, kWall = 2, kQuarterTopLeft = 3, kBridge = 4, kRoof = 5, kRightEdge = 6, kCounterTile = 7, kTagged = 8,
};

Game_Map queryMap() {
    Game_Map map = blankMap(2, 2);
    auto set = [&](std::int32_t tile, std::int32_t attributes) {
        map.tileAttributes[static_cast<std::size_t>(tile + kBaseTileAttributeOffset)] = attributes;
    };
    set(kWall, kAllEdges);
    set(kQuarterTopLeft, QuarterBlock | 0x8);
    set(kBridge, PassLower);
    set(kRoof, Above);
    set(kRightEdge, EdgeRight);
    set(kCounterTile, Counter);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) map.setCell(0, x, y, kGround);
    return map;
}

}  // namespace

TEST(MapQueries, PassabilityFollowsLayersQuartersAndEdges) {
    struct Case {
        const char* name;
        std::int32_t layer, tileX, tileY, tile;
        std::int32_t x, y, direction, stepSize;
        bool passable;
    };
    const Case cases[] = {
        {"plain ground", 0, 0, 0, kGround, 0, 0, 2, 1, true},
        {"second column outside the map", 0, 0, 0, kGround, 3, 0, 2, 1, false},
        {"one past the left edge", 0, 0, 0, kGround, -1, 0, 2, 1, false},
        {"feet one past the bottom edge", 0, 0, 0, kGround, 0, 3, 2, 1, false},
        {"feet one above the top edge", 0, 0, 0, kGround, 0, -2, 2, 1, false},
        {"wall", 1, 0, 0, kWall, 0, 0, 2, 1, false},
        {"top-left quarter closed, feet on its bottom row", 1, 0, 1, kQuarterTopLeft, 0, 2, 6, 1, true},
        {"top-left quarter closed, feet on its top row", 1, 0, 1, kQuarterTopLeft, 0, 1, 6, 1, false},
        {"quarter block with whole-tile steps", 1, 0, 1, kQuarterTopLeft, 0, 2, 6, 2, false},
        {"right edge, stepping right from an even x", 1, 0, 0, kRightEdge, 0, 0, 6, 1, false},
        {"right edge, stepping down", 1, 0, 0, kRightEdge, 0, 0, 2, 1, true},
        {"right edge, whole-tile step right", 1, 0, 0, kRightEdge, 0, 0, 6, 2, false},
        {"above tile decides for itself", 1, 0, 0, kRoof, 0, 0, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_Map map = queryMap();
        map.setCell(c.layer, c.tileX, c.tileY, c.tile);
        EXPECT_EQ(map.isPassable(c.x, c.y, c.direction, 0, c.stepSize), c.passable);
    }
}

TEST(MapQueries, BridgesLookBelowAndAboveTilesOnlyForCellPassability) {
    Game_Map map = queryMap();
    map.setCell(0, 0, 0, kWall);
    map.setCell(1, 0, 0, kBridge);
    EXPECT_FALSE(map.isPassable(0, 0, 2, 0, 1)) << "the wall under the bridge closes the step";
    EXPECT_FALSE(map.isCellPassable(0, 0));
    map.setCell(1, 0, 0, kRoof);
    EXPECT_TRUE(map.isPassable(0, 0, 2, 0, 1));
    EXPECT_FALSE(map.isCellPassable(0, 0)) << "an Above tile lets the cell test look through";
    EXPECT_TRUE(map.isCellPassable(3, 3));
    EXPECT_FALSE(map.isCellPassable(4, 0));
    EXPECT_FALSE(map.isCellPassable(0, -1));
}

TEST(MapQueries, IndexesWrapAndUnknownIndexesReadAsNothing) {
    Game_Map map = queryMap();
    map.setCell(2, 1, 0, kWall);
    EXPECT_EQ(map.tileIndexAt(-1, 0, 2), kWall + kBaseTileAttributeOffset) << "x -1 reads the last column";
    EXPECT_EQ(map.tileIndexAt(0, 0, 2), 0);
    map.setCell(0, 1, 1, 500);   // attribute index 532, past the 64 attributes and tags
    map.setCell(1, 1, 1, -7);    // damage: a negative cell value
    EXPECT_FALSE(map.isPassable(2, 2, 2, 0, 1));
    EXPECT_TRUE(map.isCellPassable(2, 2));
    EXPECT_FALSE(map.isCounter(2, 2));
    EXPECT_EQ(map.terrainTag(2, 1), 0);
    map.setCell(1, 1, 1, 2 * kAutotileUnit + 1234);
    EXPECT_EQ(map.tileIndexAt(2, 2, 1), 1);
}

// The attribute index a cell value stands for, at the edges of each kind of value.
TEST(MapQueries, CellValuesGiveTheirAttributeIndexes) {
    struct Case {
        std::int32_t value, index;
    };
    const std::int32_t past = kNoAttributeIndex;
    const Case cases[] = {
        {0, 32},          {65502, 65534},         {65503, past},  {99999, past},
        {kEmptyChip, 0},  {2 * kAutotileUnit, 1}, {2 * kAutotileUnit + 99999, 1},
        {2147483647, 21473}, {-1, past},          {-2147483647 - 1, past},
    };
    Game_Map map = blankMap(2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        map.setCell(1, 1, 0, c.value);
        EXPECT_EQ(map.tileIndexAt(2, 0, 1), c.index);
        Game_Map rebuilt = map;
        rebuilt.rebuildAttributePlanes();
        maptest::expectSameAnswers(map, rebuilt);
    }
}

// Columns cut short (a save that held fewer cells than the map) read as empty cells, in the
// step plane as in the queries that read the cells.
TEST(MapQueries, ColumnsCutShortReadAsEmptyCells) {
    Game_Map full = maptest::busyMap(6, 5, 0);
    Game_Map cut = full;   // the cells past the cut stay in the columns' memory
    for (int layer = 0; layer < 3; ++layer)
        for (int y = 3; y < 5; ++y) full.setCell(layer, 4, y, kEmptyChip);
    for (int y = 0; y < 5; ++y) full.setCell(2, 5, y, kEmptyChip);
    for (auto& layer : cut.data.layers) layer[4].resize(3);
    cut.data.layers[2].resize(5);
    cut.rebuildAttributePlanes();
    full.rebuildAttributePlanes();
    maptest::expectSameAnswers(full, cut);
}

TEST(MapQueries, CountersAndTerrainTags) {
    Game_Map map = queryMap();
    map.setCell(1, 1, 0, kCounterTile);
    EXPECT_TRUE(map.isCounter(1, 0)) << "the counter lies right of the cell";
    EXPECT_TRUE(map.isCounter(2, 0));
    map.mapId = -1;
    EXPECT_FALSE(map.isCounter(2, 0));
    map.mapId = 1;

    map.tileTags[kTagged + kBaseTileAttributeOffset] = 3;
    map.setCell(0, 0, 1, kTagged);
    EXPECT_EQ(map.terrainTag(1, 2), 3) << "tag 3 under the left foot, 0 under the right";
    map.setCell(2, 0, 1, kGround);   // tag 0 on layer 2: layer 1, then 0 decide
    EXPECT_EQ(map.terrainTag(1, 2), 3);
    map.mapId = -1;
    EXPECT_EQ(map.terrainTag(1, 2), 0);
}

TEST(MapQueries, AMapWithoutCellsIsOutsideEverywhere) {
    Game_Map map = blankMap(0, 0);
    EXPECT_EQ(map.tileIndexAt(0, 0, 0), -1);
    EXPECT_FALSE(map.isPassable(0, 0, 2, 0, 1));
    EXPECT_FALSE(map.isCellPassable(0, 0));
    EXPECT_FALSE(map.isCounter(0, 0));
    EXPECT_EQ(map.terrainTag(0, 0), 0);
    map.loopX = map.loopY = 1;
    EXPECT_FALSE(map.isPassable(5, 5, 2, 0, 1));
    map.update();   // scrolling a map without cells divides by nothing
    map.startScroll(-100, -100, 8);
    map.update();
}

TEST(MapScroll, MovesClampsAndWraps) {
    StartupScope startup;
    Game_Map map = blankMap(20, 15);
    map.startScroll(400, 0, 4);
    map.update();
    EXPECT_EQ(map.displayX, 0) << "a 20-tile map fills a 640-pixel view: no room to the right";

    map = blankMap(40, 30);
    map.startScroll(100, 0, 0);
    EXPECT_EQ(map.scroll.speedX, 2);
    map.update();
    EXPECT_EQ(map.displayX, 2);
    EXPECT_EQ(map.scroll.remainingX, 98);
    map.startScroll(0, 800, 8);
    map.update();
    EXPECT_EQ(map.displayY, 800) << "speed 8 arrives in one frame";
    EXPECT_EQ(map.scroll.remainingY, 0);

    map.loopX = 1;
    map.displayX = 8;
    map.startScroll(-20, 0, 4);
    map.update();
    EXPECT_EQ(map.displayX, 40 * 32 * 4 - 12) << "left of 0 wraps to the right end";
    map.displayX = 8;
    map.startScroll(-3 * 40 * 32 * 4, 0, 8);
    map.update();
    EXPECT_EQ(map.displayX, 8) << "a scroll longer than the map still lands inside it";

    map.startScroll(0, 0, 4);
    EXPECT_EQ(map.scroll.remainingX, 0);
    EXPECT_EQ(map.scroll.speedX, 1);
    map.startScroll(INT32_MIN, INT32_MAX, 8);
    EXPECT_EQ(map.scroll.remainingX, INT32_MAX);
    EXPECT_GE(map.scroll.speedY, 1);
}

TEST(MapUpdate, ZoomFramesAndCounter) {
    StartupScope startup;
    Game_Map map = blankMap(4, 4);
    map.zoom.targetPercent = 200;
    map.zoom.targetCentreX = 320;
    map.zoom.duration = 4;
    map.zoom.remaining = 4;
    map.update();
    EXPECT_EQ(map.zoom.percent, 125);
    EXPECT_EQ(map.zoom.centreX, 80);
    for (int i = 0; i < 3; ++i) map.update();
    EXPECT_EQ(map.zoom.percent, 200);
    EXPECT_EQ(map.zoom.startPercent, 200);
    map.zoom.duration = 0;   // a duration of 0 divides by 1
    map.zoom.remaining = 2;
    map.zoom.targetPercent = 50;
    map.update();
    EXPECT_EQ(map.zoom.percent, 200);

    map.frameCounter = 2399999;
    map.update();
    EXPECT_EQ(map.frameCounter, 0);
    liveRunState().stepCount = 9;
    map.update();
    EXPECT_EQ(liveRunState().stepCount, 0);
}

TEST(MapCopies, SnapshotsCopyCellsAndPlanes) {
    Game_Map map = queryMap();
    Game_Map copy = map;
    map.setCell(0, 0, 0, kWall);
    EXPECT_TRUE(copy.isCellPassable(0, 0));
    EXPECT_FALSE(map.isCellPassable(0, 0));
    map.clear();
    EXPECT_EQ(map.mapId, -1);
    EXPECT_EQ(map.zoom.percent, 100);
}

TEST(MapQueries, NegativePositionsOnLoopingMapsAnswerAsTheirWrappedCells) {
    // Even negative columns take the long way through the rules; their wrapped twins the table.
    Game_Map map = queryMap();
    map.loopX = map.loopY = 1;
    map.setCell(1, 0, 0, kWall);
    map.setCell(1, 1, 0, kRightEdge);
    map.setCell(1, 0, 1, kQuarterTopLeft);
    map.setCell(2, 1, 1, kBridge);
    for (std::int32_t x = 0; x < 4; x += 2)
        for (std::int32_t y = 0; y < 4; y += 2)
            for (std::int32_t d : {2, 4, 6, 8})
                for (std::int32_t step : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << x << "," << y << " d" << d << " step " << step);
                    EXPECT_EQ(map.isPassable(x - 4, y - 4, d, 0, step), map.isPassable(x, y, d, 0, step));
                }
}

// A step over tiles whose attributes changed answers from the new attributes at once (the long
// way), and the same after the verdicts are worked out again (the fast way): both ways agree on
// every step of a random map, edges, looping and unusual directions and step sizes included.
TEST(MapQueries, StepAnswersAgreeBeforeAndAfterTheVerdictsAreRefreshed) {
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const std::int32_t values[] = {kEmptyChip, 1, 2, 3, 4, 5, 6, 7, 40, 2 * kAutotileUnit + 1234, 3 * kAutotileUnit, -5};
    for (const std::uint8_t loops : {0, 1}) {
        SCOPED_TRACE(loops ? "looping" : "not looping");
        Game_Map map = blankMap(9, 7);
        map.loopX = map.loopY = loops;
        for (int layer = 0; layer < 3; ++layer)
            for (int x = 0; x < 9; ++x)
                for (int y = 0; y < 7; ++y) map.setCell(layer, x, y, values[next(layer == 0 ? 11 : 12)]);
        // Attributes drawn from edges, quarter blocks, PassLower and Above (index 72, base
        // tile 40, lies past the list).
        map.tileAttributes.resize(70);
        for (std::int32_t& a : map.tileAttributes)
            a = static_cast<std::int32_t>(next(16) | (next(3) == 0 ? std::uint32_t{QuarterBlock} : 0u) |
                                          (next(3) == 0 ? std::uint32_t{PassLower} : 0u) |
                                          (next(4) == 0 ? std::uint32_t{Above} : 0u));
        std::vector<bool> before;
        auto everyStep = [&](const std::function<void(bool)>& answer) {
            for (std::int32_t x = -2; x <= 18; ++x)
                for (std::int32_t y = -3; y <= 14; ++y)
                    for (const std::int32_t direction : {2, 4, 6, 8, 5})
                        for (const std::int32_t step : {1, 2, 3}) answer(map.isPassable(x, y, direction, 0, step));
        };
        everyStep([&](bool passable) { before.push_back(passable); });
        map.refreshStepVerdicts();
        std::size_t i = 0, open = 0;
        everyStep([&](bool passable) {
            EXPECT_EQ(passable, before[i]) << "step " << i;
            open += passable;
            ++i;
        });
        EXPECT_GT(open, 0u);
        EXPECT_LT(open, before.size());
    }
}

// Filling a rectangle leaves the map as writing its cells one by one does: the cells, and every
// answer the attribute planes give, whatever part of the rectangle lies outside the map. A map
// that already holds every layer combination the step table takes loses the table on the
// first new one either way, and a map without cells gets its layers sized.
TEST(MapCells, FillingARectangleIsWritingEachCell) {
    struct Case {
        const char* name;
        int layer, left, top, right, bottom;
    };
    const Case cases[] = {
        {"inside", 1, 2, 3, 6, 5},       {"over every edge", 0, -3, -2, 40, 30}, {"left and top edges", 2, -1, -1, 2, 2},
        {"one cell", 2, 7, 4, 8, 5},     {"no columns", 0, 3, 0, 3, 5},          {"outside", 1, 12, 0, 14, 3},
        {"no such layer", 3, 0, 0, 2, 2}, {"negative layer", -1, 0, 0, 2, 2},
    };
    // A layer of base tiles by column under one by row: 16 x 16 combinations, all the table holds.
    Game_Map fullTable = blankMap(16, 16);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) {
            fullTable.setCell(0, x, y, x);
            fullTable.setCell(1, x, y, 16 + y);
        }
    fullTable.rebuildAttributePlanes();   // forgets the combinations met on the way
    Game_Map withoutCells;
    withoutCells.width = 6;
    withoutCells.height = 5;
    struct Map {
        const char* name;
        Game_Map map;
        bool planes;
    };
    const Map maps[] = {{"busy", maptest::busyMap(10, 8, 0), true},
                        {"full step table", fullTable, true},
                        {"without cells", withoutCells, false}};
    for (const auto& [mapName, map, planes] : maps)
        for (const std::int32_t value : {4 * kAutotileUnit + 4444, 5, -7})
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << mapName << ", " << c.name << ", value " << value);
                Game_Map filled = map, written = map;
                filled.fillCells(c.layer, c.left, c.top, c.right, c.bottom, value);
                for (std::int32_t x = c.left; x < c.right; ++x)
                    for (std::int32_t y = c.top; y < c.bottom; ++y) written.setCell(c.layer, x, y, value);
                EXPECT_EQ(filled.data.layers, written.data.layers);
                maptest::expectSameAnswers(filled, written);
                if (!planes) continue;
                Game_Map rebuilt = filled;
                rebuilt.rebuildAttributePlanes();
                maptest::expectSameAnswers(filled, rebuilt);
            }
}

// A shake swings while its frames last and then stops exactly where it crosses zero; one of
// 100000 frames or more never runs out.
TEST(MapUpdate, AShakeEndsAtZeroAndAnEndlessOneGoesOn) {
    StartupScope startup;
    Game_Map map = blankMap(4, 4);
    map.shake[0] = ShakeAxis{4, 8, 30, 0, 1};
    map.shake[1] = ShakeAxis{4, 8, 100000, 0, 1};
    bool movedX = false;
    for (int frame = 0; frame < 30; ++frame) {
        map.update();
        movedX = movedX || map.shakeOffsetX != 0;
    }
    EXPECT_TRUE(movedX);
    for (int frame = 0; frame < 200 && map.shake[0].position != 0; ++frame) map.update();
    EXPECT_EQ(map.shake[0].position, 0);
    EXPECT_EQ(map.shake[0].framesLeft, 0);
    for (int frame = 0; frame < 20; ++frame) {
        map.update();
        EXPECT_EQ(map.shakeOffsetX, 0);
    }
    EXPECT_EQ(map.shake[1].framesLeft, 100000);
}
