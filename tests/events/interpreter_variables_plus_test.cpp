// The extended variable operation: its operators, and its questions about characters, map
// cells, the game state and pictures.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "events/variables_plus.h"
#include "map/game_map.h"
#include "map/tilemap.h"
#include "map_events_fixture.h"
#include "picture/picture_list.h"
#include "sound/sound_manager.h"
#include "system/input_state.h"

namespace {

enum Kind : std::int32_t { kNone = 0, kCharacter = 1, kPosition = 2, kGameState = 3, kPicture = 4 };
// Bits of the lowest flag byte: kLimit narrows results to 999999 either way, kIndirect takes the
// target from a variable's content and kHalfTiles reads positions as half tiles.
constexpr std::int32_t kLimit = 0x1, kIndirect = 0x10, kHalfTiles = 0x20;

// Puts the operator at bit 8, the kind at bit 12 and the query at bit 16: plusFlags(kPosition, 4,
// 8, kHalfTiles) is 0x20 | 0x400 | 0x2000 | 0x80000 = 0x82420. Map-cell queries go in the query
// field; the other kinds carry theirs in an argument, a4 for characters and pictures, a3 for the
// game state.
constexpr std::int32_t plusFlags(std::int32_t kind, std::int32_t assign = 0, std::int32_t query = 0,
                                 std::int32_t bits = 0) {
    return bits | (assign << 8) | (kind << 12) | (query << 16);
}

class VariablesPlus : public MapEvents {
protected:
    void SetUp() override {
        MapEvents::SetUp();
        savedInput = inputState();
        savedUtf8 = gameDataTextIsUtf8;
        // The warning comes once and is then used up, so it is armed anew for each test.
        outsideMapWarningPending() = true;
    }
    void TearDown() override {
        inputState() = savedInput;
        gameDataTextIsUtf8 = savedUtf8;
        livePictureList().clear(false);
        // One test points this at a local Tilemap that is gone by now, so the pointer is dropped
        // before another test can follow it.
        activeTilemap = nullptr;
        MapEvents::TearDown();
    }

    // Runs one line (target, flags, a3, a4) in an interpreter of this map event; returns what
    // variable 1 then holds.
    std::int32_t run(std::int32_t flags, std::int32_t a3, std::int32_t a4 = 0, std::int32_t mapEvent = -1,
                     std::int32_t target = var(1)) {
        EventInterpreter in;
        in.mapId = 1;
        in.mapEventId = mapEvent;
        in.runOwnCommands(support::CommandListBuilder()
                              .add(EventCommandCode::VariableOperationPlus, {target, flags, a3, a4})
                              .build());
        in.currentCommandIndex = 0;
        in.cmdVariableOperationPlus();
        // Variable 1 is read even when target names another one; tests that do so ignore this
        // result.
        return variable(1);
    }
    std::int32_t character(std::int32_t reference, std::int32_t query) {
        return run(plusFlags(kCharacter), reference, query);
    }
    std::int32_t position(std::int32_t x, std::int32_t y, std::int32_t query, bool halfTiles = false) {
        return run(plusFlags(kPosition, 0, query, halfTiles ? kHalfTiles : 0), x, y);
    }
    std::int32_t gameState(std::int32_t query, std::int32_t mapEvent = -1) {
        return run(plusFlags(kGameState), query, 0, mapEvent);
    }

    InputState savedInput;
    int savedUtf8 = -1;
};

}  // namespace

// The query result v here is this interpreter's map event id (game-state query 14), which the
// test sets freely.
TEST_F(VariablesPlus, OperatorsWorkInSixtyFourBitsAndKeepToTheLimits) {
    struct Case {
        const char* name;
        std::int32_t old, assign, v, bits, expected;
    };
    // Results are cut to 2000000000 either way, or to 999999 with kLimit: 100000 * 100000 =
    // 10000000000 becomes 2000000000. A divisor of 0 counts as 1, so 17 / 0 gives 17 and 17 % 0
    // gives 0. INT32_MIN / -1 is 2147483648, one more than 32 bits hold, hence the wider
    // arithmetic. The absolute value is that of v; the old value plays no part.
    const Case cases[] = {
        {"= stores v", 5, 0, -7, 0, -7},
        {"+= past the limit", 1999999999, 1, 5, 0, 2000000000},
        {"+= past the limit with the 999999 clamp", 1999999999, 1, 5, kLimit, 999999},
        {"-= past the negative limit", -1999999999, 2, 5, 0, -2000000000},
        {"*= in 64 bits", 100000, 3, 100000, 0, 2000000000},
        {"/= by 0 divides by 1", 17, 4, 0, 0, 17},
        {"/= truncates toward zero", -17, 4, 5, 0, -3},
        {"%= by 0 divides by 1", 17, 5, 0, 0, 0},
        {"%= keeps the dividend's sign", -17, 5, 5, 0, -2},
        {"maximum", 3, 6, 9, 0, 9},
        {"minimum", 3, 7, 9, 0, 3},
        {"absolute value", 3, 8, -9, 0, 9},
        {"INT32_MIN / -1", INT32_MIN, 4, -1, 0, 2000000000},
        {"INT32_MIN % -1", INT32_MIN, 5, -1, 0, 0},
        {"|INT32_MIN|", 0, 8, INT32_MIN, 0, 2000000000},
        {"clamp of a plain result", 0, 0, -5000000, kLimit, -999999},
        {"operator 9 stores nothing", 42, 9, 1, 0, 42},
        {"operator 15 stores nothing", 42, 15, 1, 0, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        variable(1) = c.old;
        liveMap().needsRefresh = 0;
        EXPECT_EQ(run(plusFlags(kGameState, c.assign, 0, c.bits), 14, 0, c.v), c.expected);
        // Operators 9 and 15 ask for the refresh too, although they store nothing.
        EXPECT_EQ(liveMap().needsRefresh, 1);
    }
}

TEST_F(VariablesPlus, TheRunLoopRunsTheLineAndGoesOn) {
    // Two lines show that the loop moves on after the first. Neither has an a4, so a line of three
    // arguments is accepted.
    runOnce(mainInterpreter(), support::CommandListBuilder()
                                   .add(EventCommandCode::VariableOperationPlus, {var(1), plusFlags(kGameState), 15})
                                   .add(EventCommandCode::VariableOperationPlus, {var(2), plusFlags(kGameState), 16})
                                   .build());
    EXPECT_EQ(variable(1), 20);
    EXPECT_EQ(variable(2), 15);
}

// The run loop answers the common character and map-cell lines itself; each line here gives
// what the handler gives, and the others are left to the handler untouched.
TEST_F(VariablesPlus, RunLoopPathAnswersAsTheHandler) {
    Game_Map& map = liveMap();
    // A plain chip's table index is its value + 32, so chip 5 uses entry 37. The planes are
    // rebuilt after the attributes change and before any query.
    map.tileAttributes[37] = kAllEdges;
    map.tileTags[37] = 6;
    map.rebuildAttributePlanes();
    map.setCell(0, 3, 2, 5);   // a wall, index 37
    place(livePlayer(), 5, 8);
    addPagedEvent(4, {page(EventTrigger::ActionKey)}, 12, 10);
    variable(10) = 4;
    variable(11) = 3;
    variable(12) = 2;
    struct Case {
        const char* name;
        std::int32_t old, target, flags, a3, a4;
        bool quick;
    };
    // Variable 10 holds 4 and query 10 answers that id, so 9 + 4 = 13. With the clamp, 5000000 * 5
    // = 25000000 becomes 999999. Half tile (6, 4) is tile (3, 2) with tag 6, and 60 / 6 = 10. In
    // the indirect case variable 1 holds 1 and so names itself, which keeps the result where the
    // test looks.
    const Case cases[] = {
        {"player tile x", 9, var(1), plusFlags(kCharacter), -2, 0, true},
        {"event by a variable, +=", 9, var(1), plusFlags(kCharacter, 1), var(10), 10, true},
        {"this event, -=", 9, var(1), plusFlags(kCharacter, 2), -1, 3, true},
        {"missing event", 9, var(1), plusFlags(kCharacter), 77, 0, true},
        {"x 999999 clamp", 5000000, var(1), plusFlags(kCharacter, 3, 0, kLimit), -2, 2, true},
        {"operator 9 stores nothing", 9, var(1), plusFlags(kCharacter, 9), -2, 2, true},
        {"cell index by variables", 9, var(1), plusFlags(kPosition, 0, 5), var(11), var(12), true},
        {"blocked cell, max", -4, var(1), plusFlags(kPosition, 6, 2), 3, 2, true},
        {"half-tile tag, /=", 60, var(1), plusFlags(kPosition, 4, 8, kHalfTiles), 6, 4, true},
        {"cell outside the map", 9, var(1), plusFlags(kPosition, 0, 5), 20, 0, false},
        {"indirect target", 1, var(1), plusFlags(kCharacter, 0, 0, kIndirect), -2, 0, false},
        {"operand not a normal variable", 9, var(1), plusFlags(kCharacter), 1000000, 0, false},
        {"game state", 9, var(1), plusFlags(kGameState), 15, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<EventCommand> list =
            support::CommandListBuilder().add(EventCommandCode::VariableOperationPlus, {c.target, c.flags, c.a3, c.a4}).build();
        EventInterpreter in;
        in.mapId = 1;
        in.mapEventId = 4;
        variable(1) = c.old;
        liveMap().needsRefresh = 0;
        in.runOwnCommands(list);
        in.currentCommandIndex = 0;
        // The handler's answer is the yardstick. Variable and refresh flag are then put back, so
        // the quick path starts from the same state.
        in.cmdVariableOperationPlus();
        const std::int32_t expected = variable(1);
        const std::uint8_t expectedRefresh = liveMap().needsRefresh;
        variable(1) = c.old;
        liveMap().needsRefresh = 0;
        // A false return must leave no trace, because the handler then takes the same line and
        // would apply an operator such as += a second time.
        EXPECT_EQ(in.quickVariableOperationPlus(list[0], liveVariables()), c.quick);
        if (c.quick) {
            EXPECT_EQ(variable(1), expected);
            EXPECT_EQ(liveMap().needsRefresh, expectedRefresh);
        } else {
            EXPECT_EQ(variable(1), c.old);
            EXPECT_EQ(liveMap().needsRefresh, 0);
        }
        // And through the run loop, whichever path takes the line.
        variable(1) = c.old;
        runOnce(in, list);
        EXPECT_EQ(variable(1), expected);
    }
}

TEST_F(VariablesPlus, NoSourceKindLeavesVariableAndRefreshAlone) {
    // kNone is converted because the braced list needs one element type. These kinds do not even
    // ask for a refresh, unlike the unknown operators.
    for (std::int32_t kind : {std::int32_t{kNone}, 5, 15}) {
        variable(1) = 42;
        liveMap().needsRefresh = 0;
        EXPECT_EQ(run(plusFlags(kind), 15), 42);
        EXPECT_EQ(liveMap().needsRefresh, 0);
    }
}

TEST_F(VariablesPlus, IndirectTargetNamesAVariableNumberOrAnId) {
    // Variable 5 holds the target in two forms: the plain number 7 means variable 7, giving 100 +
    // 20 = 120, and later var(9) is taken as an id.
    variable(5) = 7;
    variable(7) = 100;
    run(plusFlags(kGameState, 1, 0, kIndirect), 15, 0, -1, var(5));   // var 7 += map width
    EXPECT_EQ(variable(7), 120);
    variable(5) = var(9);
    run(plusFlags(kGameState, 0, 0, kIndirect), 16, 0, -1, var(5));   // var 9 := map height
    EXPECT_EQ(variable(9), 15);
}

TEST_F(VariablesPlus, CharacterQueriesOfThePlayerAndTwoEvents) {
    Game_Player& player = livePlayer();
    place(player, 5, 8);
    player.direction = DirLeft;
    player.height = 6;
    EventPageData touch = page(EventTrigger::PlayerTouch);
    touch.hitRange = {3, 2, 1};
    // The second page becomes the active one, so the event answers page 2 with its touch trigger
    // and its reach of 2 and 1. Half tile (39, 29) is the last one of the map.
    addPagedEvent(4, {page(EventTrigger::ActionKey), touch}, 39, 29);
    Game_Event& still = addPagedEvent(9, {page(EventTrigger::ActionKey)}, 10, 4);
    still.erased = 1;
    still.refresh();   // no active page any more
    startupState().gameDataVersion = 300;
    // The tag under the player: the cells of row y + 1, columns x and x + 1.
    liveMap().setCell(1, 2, 4, 5);
    // Half tiles (5, 9) and (6, 9) lie on tiles (2, 4) and (3, 4), so the one tagged cell at (2,
    // 4) is enough to answer 11.
    liveMap().tileTags[5 + 32] = 11;
    struct Case {
        const char* name;
        std::int32_t reference, query, expected;
    };
    // Half tiles are halved downwards: 5 is tile 2 and 39 is tile 19. Followers count down from
    // -3, so -8 is the sixth, which is missing. A missing character answers -1 and an unknown
    // query 0; without a page the page number is 0 but the trigger -1.
    const Case cases[] = {
        {"player tile x", -2, 0, 2},
        {"player half-tile x", -2, 2, 5},
        {"player tile y", -2, 1, 4},
        {"player height", -2, 4, 6},
        {"player direction", -2, 5, DirLeft},
        {"player terrain tag", -2, 9, 11},
        {"player id", -2, 10, -2},
        {"player on screen", -2, 11, 1},
        {"player has no page", -2, 12, 0},
        {"player without a sprite", -2, 18, 0},
        {"event tile x", 4, 0, 19},
        {"event half-tile y", 4, 3, 29},
        {"event shadow number", 4, 8, 3},
        {"event id", 4, 10, 4},
        {"event page number", 4, 12, 2},
        {"event trigger", 4, 13, static_cast<std::int32_t>(EventTrigger::PlayerTouch)},
        {"event reach x", 4, 14, 2},
        {"event reach y", 4, 15, 1},
        {"event at rest", 4, 17, 0},
        {"event without a page", 9, 12, 0},
        {"trigger without a page", 9, 13, -1},
        {"missing event", 77, 0, -1},
        {"missing follower", -3 - 5, 5, -1},
        {"query 21", -2, 21, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(character(c.reference, c.query), c.expected);
    }
    // Older data keeps the trigger of the last page.
    startupState().gameDataVersion = 229;
    EXPECT_EQ(character(9, 13), static_cast<std::int32_t>(EventTrigger::ActionKey));

    // The player has no page, but answers its pattern by sheet kind like any character.
    player.pattern = 2;
    player.sheetKind = SheetKind::Standard;
    EXPECT_EQ(character(-2, 16), 2);
    player.sheetKind = SheetKind::T;
    EXPECT_EQ(character(-2, 16), 0);   // at rest
    player.stepAnime = 1;
    EXPECT_EQ(character(-2, 16), 3);
    EXPECT_EQ(character(-2, 17), 0);
}

TEST_F(VariablesPlus, CharacterPositionsBeforeAnyMapAnswerUnwrapped) {
    // A default map has size 0, so there is nothing to wrap by: 7 and 9 are just halved to 3 and
    // 4, and the player does not count as on screen.
    liveMap() = Game_Map();
    place(livePlayer(), 7, 9);
    EXPECT_EQ(character(-2, 0), 3);
    EXPECT_EQ(character(-2, 1), 4);
    EXPECT_EQ(character(-2, 2), 7);
    EXPECT_EQ(character(-2, 3), 9);
    EXPECT_EQ(character(-2, 11), 0);
}

TEST_F(VariablesPlus, MapCellQueriesOnAMapWithAutotiles) {
    Game_Map& map = liveMap();
    constexpr std::int32_t kWall = 5;                               // index 37
    // The value divided by the unit is 4, one more than the index 3; the remainder 1234 comes back
    // in query 11.
    constexpr std::int32_t kAutotile3 = 4 * kAutotileUnit + 1234;   // index 3
    map.tileAttributes.assign(64, 0);
    map.tileAttributes[37] = kAllEdges | Above | Counter;
    map.tileAttributes[3] = Bush | PassLower;
    map.tileTags[37] = 6;
    map.tileTags[3] = 2;
    map.rebuildAttributePlanes();
    map.setCell(0, 3, 2, kWall);
    map.setCell(1, 3, 2, kAutotile3);
    map.setCell(2, 9, 9, 40);   // index 72, past the tables
    startupState().gameDataVersion = 300;
    gameDataTextIsUtf8 = 1;
    addPagedEvent(6, {page(EventTrigger::ActionKey)}, 12, 10);   // on tile (6, 5)
    struct Case {
        const char* name;
        std::int32_t x, y, query;
        bool half;
        std::int32_t expected;
    };
    // Layer 2 is empty at (3, 2), so layer 1 is the topmost and its index 3 and tag 2 come before
    // 37 and 6, yet the wall below still blocks. Half tile (7, 5) halves to the same cell. Events
    // are matched by exact half tile, so (13, 10) misses the one at (12, 10).
    const Case cases[] = {
        {"top index", 3, 2, 4, false, 3},
        {"layer 0 index", 3, 2, 5, false, 37},
        {"layer 1 index", 3, 2, 6, false, 3},
        {"empty layer 2", 3, 2, 7, false, 0},
        {"layer 0 tag", 3, 2, 8, false, 6},
        {"layer 1 tag", 3, 2, 9, false, 2},
        {"layer 0 tag of a half-tile cell", 6, 4, 8, true, 6},
        {"terrain tag, topmost layer first", 3, 2, 0, false, 2},
        {"attributes of layer 0", 3, 2, 17, false, 1 | 16},
        {"attributes of layer 1", 3, 2, 18, false, 4 | 8},
        {"attributes of the empty tile", 3, 2, 19, false, 0},
        {"index past the attribute table", 9, 9, 19, false, -1},
        {"wall under a pass-lower tile", 3, 2, 2, false, 1},
        {"wall cell by half tile", 7, 5, 2, true, 1},
        {"open ground", 8, 8, 2, false, 0},
        {"event by tile", 6, 5, 1, false, 6},
        {"event by its exact half tile", 12, 10, 1, true, 6},
        {"no event on the next half tile", 13, 10, 1, true, -1},
        {"no event", 8, 8, 1, false, -1},
        {"occupied open tile", 6, 5, 3, false, 1},
        {"occupied open half tile", 12, 10, 3, true, 1},
        {"free open tile", 8, 8, 3, false, 0},
        {"autotile without a tilemap", 3, 2, 11, false, -1},
        {"no autotile", 8, 8, 13, false, -1},
        {"query 20", 3, 2, 20, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(position(c.x, c.y, c.query, c.half), c.expected);
    }
    // With a tilemap, its autotile answers come through.
    Tilemap tilemap(map);
    // Slots count from 1 and this list from 0, so slot 3 is entry 2.
    tilemap.autotileFrameCounts[2] = 4;   // slot 3: value 400000 and up
    activeTilemap = &tilemap;
    EXPECT_EQ(position(3, 2, 13, false), 4);    // frame count
    EXPECT_EQ(position(3, 2, 16, false), 3);    // the autotile number
    EXPECT_EQ(position(3, 2, 11, false), 1234 + 1111);
    // Older data numbered the chips without the sixteen later autotile slots.
    startupState().gameDataVersion = 229;
    EXPECT_EQ(position(3, 2, 5, false), 21);
    EXPECT_EQ(position(3, 2, 6, false), 3);
    map.setCell(2, 3, 2, 17 * kAutotileUnit);   // index 16
    EXPECT_EQ(position(3, 2, 7, false), -1);
}

TEST_F(VariablesPlus, PositionOutsideTheMapWarnsOnceInTestPlay) {
    startupState().testPlay = true;
    startupState().gameDataVersion = 300;
    liveMap().setCell(0, 0, 0, 5);
    liveMap().setCell(0, 19, 3, 6);
    // Column 20 wraps to 0 and column -1 to 19, where the two cells set above give 5 + 32 = 37 and
    // 6 + 32 = 38. Both calls lie outside, but the first uses up the warning.
    EXPECT_EQ(position(20, 0, 5), 37);   // the lookups wrap
    EXPECT_EQ(position(-1, 3, 5), 38);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].line1.find("【変数操作+】"), std::string::npos);
    EXPECT_EQ(reports[0].line2, "指定した位置 X 20 Y 0  （マップ限界 X 20  Y 15）");
    // Inside the map, out of test play, or after a start that did not finish: no warning.
    outsideMapWarningPending() = true;
    startupState().startupFlags = 1;
    position(40, 0, 5, true);
    startupState().startupFlags = 0;
    startupState().testPlay = false;
    position(40, 0, 5, true);
    startupState().testPlay = true;
    position(39, 29, 5, true);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(outsideMapWarningPending());
}

TEST_F(VariablesPlus, NoMapLoadedAnswersWithoutReadingCells) {
    liveMap() = Game_Map();
    // The answers differ by query; the limit of 1 shows that no chip index came from a map without
    // cells.
    for (std::int32_t query = 0; query <= 20; ++query) {
        SCOPED_TRACE(query);
        const std::int32_t v = position(3, 2, query);
        EXPECT_LE(v, 1);
    }
    EXPECT_EQ(gameState(15), 0);
    EXPECT_EQ(gameState(26), 0);
    EXPECT_EQ(gameState(13), -1);
}

TEST_F(VariablesPlus, GameStateQueries) {
    // This local name hides the fixture's run(), which is reached here through gameState()
    // instead.
    Game_RunState& run = liveRunState();
    InputState& input = inputState();
    input.mousePressed[0] = 1;
    input.mouseHeld[0] = 1;
    input.mouseHeld[1] = 1;
    input.wheel = -3;
    input.mouseDeltaX = 4;
    input.mouseX = 70;
    input.mouseY = 50;
    liveMap().data.header.tilesetId = 7;
    // Ten rows each, so ids 0 to 9 are listed: BGM 4 answers itself, while BGS 12 lies past the
    // end and answers -1.
    run.soundListCounts = {10, 10, 10};
    liveSystemState().currentBgmId = 4;
    liveSystemState().currentBgsId = 12;   // a spare row: played by file name
    setSetting(17, 102);                   // 102 mod 100 = 2
    struct Case {
        const char* name;
        std::int32_t query, expected;
    };
    // The left button is both pressed and held and answers 2, so pressed wins over held. The
    // setting's remainder 2 picks the table value 6.
    const Case cases[] = {
        {"map id", 0, 1},
        {"BGM id", 1, 4},
        {"BGS by file name", 2, -1},
        {"BGM position with nothing playing", 3, 0},
        {"BGS length with nothing playing", 6, 0},
        {"left button pressed", 7, 2},
        {"right button held", 8, 1},
        {"middle button up", 9, 0},
        {"wheel", 10, -3},
        {"mouse dx", 11, 4},
        {"map width", 15, 20},
        {"map height", 16, 15},
        {"main interpreter idle", 18, -1},
        {"its line", 19, -1},
        {"mouse x", 20, 70},
        {"mouse y", 21, 50},
        {"setting table", 24, 6},
        {"tileset", 25, 7},
        {"events", 26, 0},
        {"unknown", 27, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gameState(c.query), c.expected);
    }
    EXPECT_EQ(gameState(14, 33), 33);
    setSetting(17, 0xF9);   // -7: its remainder lies outside the table
    EXPECT_EQ(gameState(24), 0);
    // While a transfer is pending, the map id answered is already that of the destination.
    run.transferPending = 1;
    run.transferRequest[0] = 9;
    EXPECT_EQ(gameState(0), 9);
    // These amounts depend on the machine, so only a lower bound can be checked.
    EXPECT_GE(gameState(23), 1);   // some MiB of memory are free
    EXPECT_GE(gameState(22), 1);
}

TEST_F(VariablesPlus, RunningEventOfTheMainCallStack) {
    EventInterpreter& main = mainInterpreter();
    // With a line loaded the main interpreter no longer counts as idle. Nothing is executed here,
    // so its event and line are set by hand.
    main.runOwnCommands(support::CommandListBuilder().add(EventCommandCode::Wait, {1}).build());
    main.mapEventId = 3;
    main.pc = 5;
    EXPECT_EQ(gameState(18), 3);
    EXPECT_EQ(gameState(19), 5);
    EventInterpreter child;
    child.commonEventId = 8;
    child.mapEventId = 3;
    child.pc = 2;
    // push_back copies the child, so its fields are set first. The child now answers in place of
    // main, and its common event wins over its map event: 500000 + 8 = 500008.
    main.children.push_back(child);
    EXPECT_EQ(gameState(18), 500008);
    EXPECT_EQ(gameState(19), 2);
    EXPECT_EQ(gameState(17), -1);   // this interpreter's own common event
}

TEST_F(VariablesPlus, MapEventUnderTheMouse) {
    addPagedEvent(5, {page(EventTrigger::ActionKey)}, 4, 4);    // drawn at (64, 64)
    addPagedEvent(2, {page(EventTrigger::ActionKey)}, 4, 4);
    liveMap().displayX = 32 * 4;                                 // the view starts 32 pixels in
    InputState& input = inputState();
    struct Case {
        std::int32_t mx, my, expected;
    };
    // With the view 32 pixels in, the tile drawn at 64 covers screen x 32 to 63, and its lower
    // half y 80 to 95; y 79 and x 64 just miss. Both events fit, and 2 is answered although it was
    // added after 5.
    const Case cases[] = {
        {64 - 32, 64 + 16, 2},   // the lower half of the tile: the smaller id
        {64 - 32 + 31, 64 + 31, 2},
        {64 - 32, 64 + 15, -1},  // the upper half misses
        {64 - 32 + 32, 64 + 20, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mx * 1000 + c.my);
        input.mouseX = c.mx;
        input.mouseY = c.my;
        EXPECT_EQ(gameState(13), c.expected);
    }
}

TEST_F(VariablesPlus, PictureProperty) {
    Game_Picture shown;
    shown.number = 12;
    shown.pattern = 3;
    livePictureList().pictures.push_back(shown);
    // The picture was pushed straight into the list, so the index must be rebuilt before it is
    // looked up by number.
    livePictureList().rebuildIndex();
    EXPECT_EQ(run(plusFlags(kPicture), 12, 4), 3);
    // 11 and 13 lie on either side of the one number shown. A missing picture answers -1 for
    // property 4 but 0 for property 9, and so does a cleared list.
    EXPECT_EQ(run(plusFlags(kPicture), 11, 4), -1);
    EXPECT_EQ(run(plusFlags(kPicture), 13, 4), -1);
    EXPECT_EQ(run(plusFlags(kPicture), 13, 9), 0);
    livePictureList().clear(false);
    EXPECT_EQ(run(plusFlags(kPicture), 12, 4), -1);
    EXPECT_EQ(run(plusFlags(kPicture), 12, 9), 0);
}
