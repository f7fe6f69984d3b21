/*
 * Checks the command that fills a rectangle of map cells with one chip and fits the autotiles in
 * and around it to their neighbours. Fixed examples pin down the shape numbers, the cutting and
 * refusing of rectangles, and the effects on passability and the cell-change flag. The last test
 * runs the command on filled maps and compares the result with a slow cell-by-cell model applied
 * to a copy. The copy must be taken before the command runs, since the command writes to the live
 * map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "events/autotile_shape.h"
#include "map/game_map.h"
#include "map/map_fixture.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/system_state.h"

namespace {

constexpr std::int32_t kAutotile3 = 3;            // chip number 3 is autotile 3
// Base tiles follow the 8 chip numbers 0 to 7, and their attributes follow 32 autotile entries:
// tile 5 is chip 13 and attribute 32 + 5 = 37.
constexpr std::int32_t kWallChip = 8 + 5;          // base tile 5, attribute index 37

class MapCellCommand : public testing::Test {
protected:
    EventInterpreter interpreter;
    maptest::StartupScope startup;

    void SetUp() override {
        liveMap() = maptest::blankMap(10, 8);
        liveSystemState() = Game_SystemState();
        resetRunState();
    }
    void TearDown() override {
        liveMap() = Game_Map();
        liveSystemState() = Game_SystemState();
        resetRunState();
    }
    // args: layer, x, y, width, height, chip.
    void run(std::vector<std::int32_t> arguments) {
        // The command number goes in front, so entry 0 of a test's list becomes argument 1 of the
        // command. The messages of the refusal test count in that shifted way.
        arguments.insert(arguments.begin(), 242);
        EventCommand line;
        line.arguments = std::move(arguments);
        interpreter.runOwnCommands({line, EventCommand{}});
        interpreter.currentCommandIndex = 0;
        // The handler has to return true for refused rectangles as well, since those tests come
        // through here too.
        EXPECT_TRUE(interpreter.cmdSetMapCells());
    }
    // Layers count from 0 here but from 1 in the command: what run writes to layer 1 is read with
    // cell(0, x, y).
    static std::int32_t cell(int layer, int x, int y) { return liveMap().cell(layer, x, y); }
};

// The command's rules read plainly, cell by cell: write every cell of the rectangle, then shape
// every autotile of the rectangle widened by one cell (cut to the map) but its inside, from its
// eight neighbours, the map's outside counting as the same autotile.
void referenceSetMapCells(Game_Map& map, int layer, int left, int top, int width, int height,
                          std::int32_t attributeIndex) {
    // Both ends are exclusive and cut to the map. From x = 9 with width 10 on a map 12 wide, right
    // is 12 and the columns are 9 to 11.
    const int right = std::min(left + width, map.width), bottom = std::min(top + height, map.height);
    // Attribute 3 becomes 300000 + 104444 = 404444, an autotile with the same kind on all sides.
    // Attribute 37 becomes the plain tile 5.
    const std::int32_t value = attributeIndex > 31 ? attributeIndex - 32 : attributeIndex * 100000 + 104444;
    for (int x = left; x < right; ++x)
        for (int y = top; y < bottom; ++y) map.setCell(layer, x, y, value);
    // All cells are written before any is shaped, because a shape depends on its neighbours' final
    // kinds. Since right is exclusive, x <= right already takes in the column beside the
    // rectangle.
    for (int x = std::max(left - 1, 0); x <= std::min(right, map.width - 1); ++x)
        for (int y = std::max(top - 1, 0); y <= std::min(bottom, map.height - 1); ++y) {
            // The inside keeps the 4444 it was filled with, as its eight neighbours are all in the
            // rectangle. For left = 3 and right = 7 that means the columns 4 and 5.
            if (x > left && x < right - 1 && y > top && y < bottom - 1) continue;
            const std::int32_t v = map.cell(layer, x, y);
            // Plain tiles such as 5 give 0 and the empty autotile 104444 gives 1; neither has a
            // shape to fit.
            if (v / 100000 <= 1) continue;
            const std::int32_t first = v / 100000 * 100000;
            std::array<bool, 9> same{};
            for (int i = 0; i < 9; ++i) {
                // i runs through the 3 x 3 block row by row, with 4 as the cell itself: i = 5 is
                // the right neighbour and i = 7 the one below.
                const int nx = x + i % 3 - 1, ny = y + i / 3 - 1;
                const bool outside = nx < 0 || ny < 0 || nx >= map.width || ny >= map.height;
                const std::int32_t n = outside ? 0 : map.cell(layer, nx, ny);
                // The kind is the block of 100000 a value lies in, so 400011 and 404444 are the
                // same autotile. Shaping changes just the digits below that, which is why the
                // order in which cells are shaped does not matter.
                same[static_cast<std::size_t>(i)] = outside || (n >= first && n < first + 100000);
            }
            map.setCell(layer, x, y, first + autotileShapeCode(same));
        }
}

}  // namespace

TEST(AutotileShapeCode, DigitsPerQuarter) {
    struct Case {
        const char* name;
        std::array<bool, 9> same;
        std::int32_t shape;
    };
    // The digits stand for the quarters upper left, upper right, lower left and lower right. Each
    // is 0 with no like neighbour on its sides, 1 with the vertical one, 2 with the horizontal
    // one, 3 with both but not the corner, and 4 with all three. Up and left without the corner
    // gives 3, 1, 2, 0. Leading zeros are dropped, so 0214 is written 214.
    const Case cases[] = {
        {"alone", {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
        {"surrounded", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 4444},
        {"upper-left corner of a block", {0, 0, 0, 0, 1, 1, 0, 1, 1}, 214},
        {"up and left without the corner", {0, 1, 0, 1, 1, 0, 0, 0, 0}, 3120},
        {"only below", {0, 0, 0, 0, 1, 0, 0, 1, 0}, 11},
        {"only right", {0, 0, 0, 0, 1, 1, 0, 0, 0}, 202},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(autotileShapeCode(c.same), c.shape);
    }
}

TEST_F(MapCellCommand, AutotileBlocksTakeTheirShapes) {
    run({1, 2, 2, 3, 3, kAutotile3});
    EXPECT_EQ(cell(0, 3, 3), 404444) << "centre of a 3 x 3 block";
    EXPECT_EQ(cell(0, 2, 2), 400214) << "upper-left corner";
    EXPECT_EQ(cell(0, 4, 4), 404120) << "lower-right corner";
    EXPECT_EQ(cell(0, 1, 1), kEmptyChip) << "the ring around it keeps its tiles";

    run({1, 7, 1, 1, 1, kAutotile3});
    EXPECT_EQ(cell(0, 7, 1), 400000) << "1 x 1 among other tiles";
    // The cell above now has a like neighbour below it, so its two lower quarters become 1, giving
    // 0011. The new cell gets 1100 for the same reason.
    run({1, 7, 2, 1, 1, kAutotile3});
    EXPECT_EQ(cell(0, 7, 1), 400011) << "the neighbour above the new cell is shaped again";
    EXPECT_EQ(cell(0, 7, 2), 401100);

    run({2, 0, 0, 1, 1, kAutotile3});
    EXPECT_EQ(cell(1, 0, 0), 404120) << "outside the map counts as the same autotile";
}

TEST_F(MapCellCommand, RectanglesAreCutOrRefused) {
    // Only the cells 8 to 9 by 6 to 7 are left of this rectangle on the 10 x 8 map.
    run({1, 8, 6, 1000, 1000, kWallChip});
    EXPECT_EQ(cell(0, 9, 7), 5) << "cut at the right and bottom edges";
    EXPECT_EQ(cell(0, 8, 6), 5);
    EXPECT_EQ(cell(0, 7, 6), kEmptyChip);
    run({1, 0, 0, 999999, 999999, kWallChip});
    EXPECT_EQ(cell(0, 9, 7), 5) << "a huge size fills the whole map";
    EXPECT_EQ(cell(0, 0, 0), 5);

    const Game_Map before = liveMap();
    // A rectangle that begins outside the map is refused whole, even if part of it would cover
    // cells, while one that begins inside is merely cut. Chip 8 + 40 would need attribute 32 + 40
    // = 72, past the last index 63.
    const std::vector<std::vector<std::int32_t>> refused = {
        {0, 0, 0, 1, 1, kWallChip},               // layer 0 does not exist
        {4, 0, 0, 1, 1, kWallChip},               // nor layer 4
        {1, -1, 0, 2, 2, kWallChip},              // left of the map
        {1, 10, 0, 1, 1, kWallChip},              // right of it
        {1, 0, 0, -5, 3, kWallChip},              // negative width
        {1, 0, 0, 3, 0, kWallChip},               // no height
        {1, 0, 0, 1, 1, 8 + 40},                  // past the 64 attributes
        {1, -999999, 0, 999999, 999999, kWallChip},
    };
    for (const auto& args : refused) {
        run(args);
        EXPECT_EQ(liveMap().data.layers, before.data.layers) << "args[1] = " << args[0] << " args[2] = " << args[1];
    }
}

TEST_F(MapCellCommand, PassabilityAndCacheFlagFollowTheNewCells) {
    liveMap().tileAttributes[37] = kAllEdges;
    EXPECT_TRUE(liveMap().isPassable(4, 4, 2, 0, 1));
    run({1, 2, 2, 1, 1, kWallChip});
    // The question is the same as before the run, so the new answer comes from the one cell
    // written at 2, 2.
    EXPECT_FALSE(liveMap().isPassable(4, 4, 2, 0, 1)) << "the attribute plane knows the new wall";
    EXPECT_EQ(liveRunState().mapCellsChanged, 0);
    liveSystemState().tileDrawMode = 1;
    // The cell already holds this chip, so the flag is raised by the command itself in this draw
    // mode and not by a changed value.
    run({1, 2, 2, 1, 1, kWallChip});
    EXPECT_EQ(liveRunState().mapCellsChanged, 1);
}

// The command leaves the map as the plain rules do, on a map with something in every layer:
// the cells of every layer, and every answer of the attribute planes (a map that loops does
// not wrap the shapes either).
TEST_F(MapCellCommand, FillsAndShapesAsThePlainRulesDo) {
    struct Case {
        const char* name;
        std::int32_t layer, x, y, width, height, chip, attributeIndex;
    };
    // The last two columns name the same chip in two ways: the command gets the chip number, the
    // reference its attribute index.
    const Case cases[] = {
        {"inside", 2, 3, 2, 4, 3, kAutotile3, 3},
        {"one cell", 1, 5, 4, 1, 1, kAutotile3, 3},
        {"two by two, no inside", 3, 6, 3, 2, 2, kAutotile3, 3},
        {"upper-left corner of the map", 1, 0, 0, 3, 2, kAutotile3, 3},
        {"past the right and bottom edges", 3, 9, 6, 10, 10, -20, 17},
        {"the whole map", 2, 0, 0, 99, 99, kAutotile3, 3},
        {"one column", 1, 4, 0, 1, 9, kAutotile3, 3},
        {"one row", 3, 0, 4, 12, 1, -20, 17},
        {"a base tile among autotiles", 2, 2, 2, 5, 4, kWallChip, 37},
        {"the empty autotile", 1, 3, 3, 3, 3, 0, 0},
    };
    for (const std::uint8_t loops : {0, 1})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (loops ? ", looping map" : ""));
            // The map is built anew for each case, as the previous command has changed it.
            liveMap() = maptest::busyMap(12, 9, loops);
            Game_Map expected = liveMap();
            referenceSetMapCells(expected, c.layer - 1, c.x, c.y, c.width, c.height, c.attributeIndex);
            run({c.layer, c.x, c.y, c.width, c.height, c.chip});
            EXPECT_EQ(liveMap().data.layers, expected.data.layers);
            // Equal layers do not prove equal attribute planes, so the answers drawn from those
            // are compared as well.
            maptest::expectSameAnswers(liveMap(), expected);
        }
}
