/*
 * Drives the scroll command's handler one line at a time and checks the scroll it leaves on the
 * live map, the lock flag in the system state and the interpreter's own wait. run() makes an
 * argument list the current line and calls the handler directly, without the interpreter's loop.
 * The map, player, startup and system states are globals, so the fixture fills them before each
 * test. Scroll distances are in quarter pixels.
 */
#include <gtest/gtest.h>

#include <vector>

#include "map/game_character.h"
#include "map/game_map.h"
#include "map/map_fixture.h"
#include "system/event_interpreter.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

// The live map as a blank 40 x 30 map and an interpreter standing on one scroll line.
class ScrollCommand : public testing::Test {
protected:
    EventInterpreter interpreter;

    void SetUp() override {
        // Saved before the lines below overwrite it, because TearDown restores from this copy. 640
        // / 32 and 480 / 32 give the view of 20 by 15 tiles.
        savedStartup_ = startupState();
        startupState().screenWidth = 640;
        startupState().screenHeight = 480;
        startupState().screenScale = 1;
        startupState().tileSize = 32;
        useMap(40, 30);
        livePlayer() = Game_Player();
        liveSystemState().screenCenterOffsetX = liveSystemState().screenCenterOffsetY = 0;
        liveSystemState().scrollLocked = 0;
    }
    void TearDown() override {
        liveMap() = Game_Map();
        startupState() = savedStartup_;
    }

    static void useMap(int width, int height) { liveMap() = maptest::blankMap(width, height); }
    // The code 281 is part of the arguments, so the flags are argument 1 and the offsets 2 and 3.
    // The interpreter is kept between calls, so a wait can carry over.
    bool run(std::vector<std::int32_t> arguments) {
        EventCommand line;
        line.arguments = std::move(arguments);
        interpreter.runOwnCommands({line, EventCommand{}});
        interpreter.currentCommandIndex = 0;
        return interpreter.cmdScrollScreen();
    }

private:
    StartupState savedStartup_;
};

}  // namespace

TEST_F(ScrollCommand, ScrollsByTilesOrPixels) {
    EXPECT_TRUE(run({281, 0x100 | 0x40, 3, 0}));
    const MapScroll& scroll = liveMap().scroll;
    EXPECT_EQ(scroll.directionX, 6);
    EXPECT_EQ(scroll.remainingX, 384) << "3 tiles of 32 pixels in quarter pixels";
    EXPECT_EQ(scroll.speedX, 32) << "speed 4 moves 32 quarter pixels a frame";
    EXPECT_EQ(interpreter.waitScroll, 1);

    run({281, 0x200, 3, -2});
    EXPECT_EQ(scroll.remainingX, 12) << "bit 9: pixels";
    EXPECT_EQ(scroll.directionY, 8);
    EXPECT_EQ(scroll.remainingY, 8);
    EXPECT_EQ(interpreter.waitScroll, 0) << "no wait bit clears an earlier wait";
}

TEST_F(ScrollCommand, ScrollsBackToThePlayerWithinTwentyByFifteenTiles) {
    struct Case {
        const char* name;
        int width, height;
        std::uint8_t loops;
        std::int32_t playerX, playerY, displayX, displayY;
        std::int32_t dx, dy;
    };
    // A half tile is 64 quarter pixels. Player x 40 gives 40 * 64, plus 64 for the middle of the
    // tile, minus 1280 for half the screen = 1344; y 30 gives 1920 + 64 - 960 = 1024. At x 78 the
    // sum 3776 is cut to (40 - 20) * 128 = 2560.
    const Case cases[] = {
        {"already centred", 40, 30, 0, 40, 30, 1344, 1024, 0, 0},
        {"a map narrower than 20 tiles goes to 0", 12, 30, 0, 20, 30, 256, 1024, -256, 0},
        {"limited at width - 20 tiles", 40, 30, 0, 78, 58, 0, 0, 2560, 1920},
        {"a looping map is not limited", 40, 30, 1, 0, 0, 0, 0, -1216, -896},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useMap(c.width, c.height);
        liveMap().loopX = liveMap().loopY = c.loops;
        liveMap().displayX = c.displayX;
        liveMap().displayY = c.displayY;
        livePlayer().x = c.playerX;
        livePlayer().y = c.playerY;
        run({281, 0x101, 0, 0});
        const MapScroll& scroll = liveMap().scroll;
        // The remaining distance has no sign, so the direction supplies it: 6 and 2 count as
        // positive. At 0 either direction passes.
        EXPECT_EQ(scroll.directionX == 6 ? scroll.remainingX : -scroll.remainingX, c.dx);
        EXPECT_EQ(scroll.directionY == 2 ? scroll.remainingY : -scroll.remainingY, c.dy);
        EXPECT_EQ(interpreter.waitScroll, 1);
    }
}

TEST_F(ScrollCommand, LocksUnlocksAndIgnoresOtherModes) {
    interpreter.waitScroll = 1;
    run({281, 2});
    EXPECT_EQ(liveSystemState().scrollLocked, 1);
    run({281, 3});
    EXPECT_EQ(liveSystemState().scrollLocked, 0);
    EXPECT_EQ(interpreter.waitScroll, 1) << "locking leaves the wait";
    // A copy, not a reference, so that a scroll started by one of the modes below would differ
    // from it.
    const MapScroll before = liveMap().scroll;
    for (std::int32_t mode = 4; mode <= 15; ++mode) EXPECT_TRUE(run({281, mode | 0x100, 5, 5}));
    EXPECT_EQ(liveMap().scroll, before);
    EXPECT_EQ(liveSystemState().scrollLocked, 0);
    run({281});   // a line without its arguments scrolls by nothing
}

TEST_F(ScrollCommand, OffsetsPastTheIntRangeAreClamped) {
    // -2000000000 * 32 * 4 is -256000000000, so the distance needs more than 32 bits before its
    // size is cut to INT32_MAX.
    run({281, 0x00, -2000000000, -2000000000});
    EXPECT_EQ(liveMap().scroll.remainingX, INT32_MAX);
    EXPECT_EQ(liveMap().scroll.remainingY, INT32_MAX);
}
