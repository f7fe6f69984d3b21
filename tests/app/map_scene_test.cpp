/*
 * Tests one frame of the map scene and its player transfers without a window or a map file. A
 * frame appends the name of each step it runs to a shared list, and the tests compare that list,
 * or its last entry, with the order they expect. The run state, map, player and system state are
 * live globals, so the fixture sets them before each test and puts most of them back afterwards.
 * Transfers are requested through the run state and performed directly, outside a frame.
 */
#include "app/map_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/event_interpreter.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "map/map_fixture.h"
#include "system/run_state.h"
#include "system/system_state.h"
#include "support/temp_folder.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"

namespace {

// A headless kit, the live map replaced by a blank 40 x 30 map (id 1) and a scene.
class MapSceneFrame : public testing::Test {
protected:
    support::TempFolder workFolder{/*enter=*/true};   // for the error log of the reports a frame makes
    maptest::StartupScope startup;
    // Filled through the global mapFrameTrace while a frame runs; a test clears it between frames
    // to see one frame alone.
    std::vector<std::string> steps;

    void SetUp() override {
        kitSetScreenMode(640, 480, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
        resetRunState();
        liveRunState().scene = SceneMap;
        liveMap() = maptest::blankMap(40, 30);
        livePlayer() = Game_Player();
        // The view test ends with offsets of 10 and -5 in this global, which would shift the view
        // of any later transfer.
        liveSystemState().screenCenterOffsetX = liveSystemState().screenCenterOffsetY = 0;
        scene_ = std::make_unique<MapScene>();
        mapFrameTrace = &steps;
    }
    // The trace pointer goes first because it points into this fixture, which is about to be
    // destroyed. The scene is dropped while the kit is still running.
    void TearDown() override {
        mapFrameTrace = nullptr;
        liveRunState().loadedThisFrame = 0;
        scene_.reset();
        liveMap() = Game_Map();
        resetRunState();
        startupState().gameDataVersion = 0;
        kitShutdown();
    }
    MapScene& scene() { return *scene_; }

    // Takes the position in half tiles, so a 40 x 30 map runs from 0 to 79 across and 0 to 59
    // down. The blank map has id 1, so a request for map 1 keeps the map the test prepared.
    void transferTo(std::int32_t mapId, std::int32_t x, std::int32_t y) {
        Game_RunState& run = liveRunState();
        run.transferRequest[0] = mapId;
        run.transferRequest[1] = x;
        run.transferRequest[2] = y;
        scene().performTransfer();
    }

private:
    // Held by pointer so that SetUp can build it after the kit has started and TearDown can
    // destroy it before the kit shuts down.
    std::unique_ptr<MapScene> scene_;
};

}  // namespace

// Version 231 is the first with the newer order, where the player moves before the interpreters
// run and input is a step of its own. At 230 input and motion are one step after them, and the
// panorama and download steps come near the end.
TEST_F(MapSceneFrame, UpdateOrderFollowsTheDataVersion) {
    const std::vector<std::string> newer = {
        "mapUpdate", "playerMotion", "panoramaFog", "pollDownload", "mainInterpreter", "parallelCommonEvents",
        "playerInput", "windows", "pictures", "sound", "transitionCounters", "screenTimers", "flushDirtySaves",
        "drawMap"};
    const std::vector<std::string> older = {
        "mapUpdate", "mainInterpreter", "parallelCommonEvents", "playerInputMotion", "windows", "pictures", "sound",
        "transitionCounters", "screenTimers", "panoramaFog", "pollDownload", "flushDirtySaves", "drawMap"};
    startupState().gameDataVersion = 231;
    scene().updateFrame();
    EXPECT_EQ(steps, newer);
    steps.clear();
    startupState().gameDataVersion = 230;
    scene().updateFrame();
    EXPECT_EQ(steps, older);
    EXPECT_EQ(scene().pacer.presentPending, 1);
    EXPECT_EQ(liveMap().frameCounter, 2);
}

// Both orders break off after the parallel common events; the older list is shorter because its
// motion and panorama steps come later. The load flag is set once and still stops the second
// frame, so it lasts until the restart step clears it.
TEST_F(MapSceneFrame, ALoadStopsTheFrameBeforeInputAndDrawing) {
    startupState().gameDataVersion = 231;
    scene().pacer.presentPending = 1;
    liveRunState().loadedThisFrame = 1;
    scene().updateFrame();
    const std::vector<std::string> expected = {"mapUpdate", "playerMotion", "panoramaFog", "pollDownload",
                                               "mainInterpreter", "parallelCommonEvents"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(scene().pacer.presentPending, 1) << "the last drawn frame is presented again";

    steps.clear();
    startupState().gameDataVersion = 200;
    scene().updateFrame();
    EXPECT_EQ(steps, (std::vector<std::string>{"mapUpdate", "mainInterpreter", "parallelCommonEvents"}));

    // The load set the return-to-title flag: the next frame starts with the restart step.
    steps.clear();
    liveRunState().returningToTitle = 1;
    scene().updateFrame();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "restart");
    EXPECT_EQ(liveRunState().loadedThisFrame, 0);
    EXPECT_EQ(steps.back(), "drawMap") << "the restarted frame runs whole";
}

// The data version does not matter here, since flushDirtySaves is the last step before drawMap in
// both orders.
TEST_F(MapSceneFrame, UndrawnFramesUpdateOnly) {
    scene().pacer.drawThisFrame = 0;
    scene().pacer.presentPending = 1;
    scene().updateFrame();
    EXPECT_EQ(steps.back(), "flushDirtySaves");
    EXPECT_EQ(scene().pacer.presentPending, 0);
    steps.clear();
    // Drawing is allowed again so that only the held screen can keep drawMap out.
    scene().pacer.drawThisFrame = 1;
    liveRunState().screenHeld = 1;
    scene().updateFrame();
    EXPECT_EQ(steps.back(), "flushDirtySaves") << "a frozen screen keeps its picture";
}

TEST_F(MapSceneFrame, TransfersCentreTheViewOnThePlayer) {
    struct Case {
        const char* name;
        int width, height;
        std::uint8_t loops;
        std::int32_t offsetX, offsetY;
        std::int32_t x, y;
        std::int32_t displayX, displayY;
    };
    // The view counts 128 units a tile, 64 a half tile and 4 a pixel. Half tile 40 gives 40 * 64 -
    // 1216 = 1344 across, and 30 gives 30 * 64 - 896 = 1024 down. At the far corner 78 * 64 - 1216
    // = 3776 is cut to (40 - 20) * 128 = 2560. An offset of 10 pixels takes off 40 units, and -5
    // adds 20.
    const Case cases[] = {
        {"middle of a 40 x 30 map", 40, 30, 0, 0, 0, 40, 30, 1344, 1024},
        {"a map the size of the view", 20, 15, 0, 0, 0, 18, 14, 0, 0},
        {"clamped at the far corner", 40, 30, 0, 0, 0, 78, 58, 2560, 1920},
        {"a looping map is not clamped", 40, 30, 1, 0, 0, 0, 0, -1216, -896},
        {"the player's screen offset", 40, 30, 0, 10, -5, 40, 30, 1304, 1044},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        liveMap() = maptest::blankMap(c.width, c.height);
        liveMap().loopX = liveMap().loopY = c.loops;
        liveSystemState().screenCenterOffsetX = c.offsetX;
        liveSystemState().screenCenterOffsetY = c.offsetY;
        transferTo(1, c.x, c.y);
        EXPECT_EQ(liveMap().displayX, c.displayX);
        EXPECT_EQ(liveMap().displayY, c.displayY);
        EXPECT_EQ(livePlayer().x, c.x);
        EXPECT_EQ(livePlayer().y, c.y);
        EXPECT_EQ(liveMap().mapId, 1) << "the same map stays loaded";
    }
}

// The first transfer gives the player a known place, so the second can be seen to leave it alone.
// With the scene set to SceneQuit, the next update returns before its first step.
TEST_F(MapSceneFrame, AFailedLoadLeavesThePlayerAndEndsTheLoop) {
    transferTo(1, 4, 6);
    transferTo(77, 20, 20);   // no map file is named for 77
    EXPECT_EQ(liveRunState().scene, SceneQuit);
    EXPECT_EQ(livePlayer().x, 4);
    EXPECT_EQ(livePlayer().y, 6);
    steps.clear();
    scene().updateFrame();
    EXPECT_TRUE(steps.empty());
}

// At 4 view units a pixel, -3 / 4 gives 0, where rounding down would give -1, and 4097 / 4 gives
// 1024.
TEST_F(MapSceneFrame, DrawOriginIsTheViewDividedTowardsZero) {
    liveMap().displayX = -3;
    liveMap().displayY = 4097;
    scene().pacer.drawThisFrame = 0;
    scene().updateFrame();
    EXPECT_EQ(scene().tilemap.originX, 0);
    EXPECT_EQ(scene().tilemap.originY, 1024);
}

// The map-frame counter is system value 28, so it is saved with the game and read by events.
TEST_F(MapSceneFrame, TheMapFrameCounterCountsFramesAndWraps) {
    // Two frames reach both sides of the limit: 9999999 is still kept, and the next count starts
    // again at 0.
    liveSystemState().sysVar28 = 9999998;
    scene().pacer.drawThisFrame = 0;
    scene().updateFrame();
    EXPECT_EQ(liveSystemState().sysVar28, 9999999);
    scene().updateFrame();
    EXPECT_EQ(liveSystemState().sysVar28, 0);
}

// A transfer made mid-step puts the player down at rest, with its shadow to be applied anew, and
// brings the followers to it.
TEST_F(MapSceneFrame, TheTransferredPlayerArrivesAtRestWithItsFollowers) {
    Game_Player& player = livePlayer();
    player.followers.resize(2);
    player.pattern = 0;
    // Differs from the current pattern, so the return to the resting column shows.
    player.originalPattern = 1;
    player.animCounter = 7.5;
    player.prelockDirection = 4;
    player.loadedShadowNumber = 4;
    transferTo(1, 12, 8);
    EXPECT_EQ(player.pattern, 1);
    EXPECT_EQ(player.animCounter, 0.0);
    EXPECT_EQ(player.prelockDirection, 0);
    for (const Game_Character& follower : player.followers) {
        EXPECT_EQ(follower.x, 12);
        EXPECT_EQ(follower.y, 8);
    }
    // The player's sprite applies the shadow number again as it draws.
    EXPECT_EQ(player.loadedShadowNumber, -1);

    // Without walking animation the column is left as it stands.
    player.walkAnime = player.stepAnime = 0;
    // The original pattern is still 1, so a reset would be seen here.
    player.pattern = 0;
    transferTo(1, 4, 4);
    EXPECT_EQ(player.pattern, 0);
}
