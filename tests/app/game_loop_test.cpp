// The game loop as a whole, on the headless kit with scripted input: a hat switch held as the
// scene starts gives no direction until it has once read centred, and a function key that ends
// the game stops the sound effects as the loop leaves.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "app/main_loop.h"
#include "app/map_scene.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "gamedata/game_settings.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "map/map_fixture.h"
#include "sound/sound_manager.h"
#include "support/headless_player.h"
#include "support/temp_folder.h"
#include "system/input_state.h"
#include "system/run_state.h"

namespace {

class GameLoop : public testing::Test {
protected:
    maptest::StartupScope startup;
    support::TempFolder folder{true};

    void TearDown() override {
        unsetenv("ZOKA_HEADLESS_INPUT");
        liveMap() = Game_Map();
        resetRunState();
        kitShutdown();
    }

    // Runs the loop on a blank map until `frames` frames were presented, the pad acting as
    // the script says; gives the input state the last poll left.
    InputState runLoop(const std::string& script, long long frames) {
        const std::string path = (folder.path / "input.txt").string();
        std::ofstream(path) << script;
        setenv("ZOKA_HEADLESS_INPUT", path.c_str(), 1);
        kitSetScreenMode(640, 480, 32, 60);
        EXPECT_EQ(kitInitialize(), 0);
        kitState().maxFrames = frames;
        resetRunState();
        liveRunState().scene = SceneMap;
        liveMap() = maptest::blankMap(20, 15);
        livePlayer() = Game_Player();
        inputState() = InputState{};
        resetInputState();
        MapScene scene;
        scene.runGameLoop();
        return inputState();
    }
};

}  // namespace

TEST_F(GameLoop, AHatHeldAtEntryGivesNoDirectionUntilItIsCentredOnce) {
    struct Case {
        const char* name;
        const char* script;
        long long frames;
        bool right;
    };
    const Case cases[] = {
        {"held from entry", "0 pad-connect\n0 pad-pov 9000\n", 6, false},
        {"released, then pressed", "0 pad-connect\n0 pad-pov 9000\n3 pad-pov -1\n5 pad-pov 9000\n", 8, true},
        {"pressed after entry", "0 pad-connect\n3 pad-pov 9000\n", 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InputState input = runLoop(c.script, c.frames);
        EXPECT_EQ(input.povAngle, 9000);
        EXPECT_EQ(input.right != 0, c.right);
        kitShutdown();
    }
}

// The screenshot key's notice waits for a key; the window closing meanwhile ends the game from
// the function keys, after the frame's update. The loop still stops the sound effects.
// Memory that runs out in a frame ends the main loop (and so the game, through its normal
// shutdown) with the player told in a box, on stderr and in the error log, instead of the
// runtime aborting the program without a word.
TEST(MainLoop, MemoryRunningOutInAFrameIsToldAndEndsTheLoop) {
    support::TempFolder folder{true};   // the error log's folder
    const int savedLanguage = SystemLanguage;
    SystemLanguage = 0;
    kitShutdown();
    const std::string boxLog = (folder.path / "boxes.txt").string();
    setenv("ZOKA_HEADLESS_LOG", boxLog.c_str(), 1);
    int passes = 0;
    const bool wentOn = runUnlessMemoryRunsOut([&] { ++passes; });
    const bool wentOnAfterThrow = runUnlessMemoryRunsOut([&] {
        ++passes;
        throw std::bad_alloc();
    });
    unsetenv("ZOKA_HEADLESS_LOG");
    SystemLanguage = savedLanguage;
    EXPECT_TRUE(wentOn);
    EXPECT_FALSE(wentOnAfterThrow);
    EXPECT_EQ(passes, 2);
    const std::string message = "メモリが確保できなかったため、ゲームを終了します";
    EXPECT_NE(support::readText(folder.path / "Game_ErrorLog.txt").find(message), std::string::npos);
    EXPECT_NE(support::readText(boxLog).find("message box \"エラー\": " + message), std::string::npos)
        << support::readText(boxLog);
}

TEST_F(GameLoop, AGameEndedByTheFunctionKeysStopsTheSoundEffects) {
    constexpr int kScreenshotKeyEnabled = 27;
    const GameSettingsData savedSettings = gameSettings();
    const GameFolders savedFolders = gameFolders();
    gameSettings().bytes.resize(kScreenshotKeyEnabled + 1);
    gameSettings().bytes[kScreenshotKeyEnabled] = 1;
    gameFolders().programFolder = folder.path.string() + "/";
    liveSoundManager().soundEffects.push_back({0, 100000, 0});   // due long after the end
    runLoop("2 key Pause down\n", 50);
    const Game_RunState run = liveRunState();
    const bool queued = !liveSoundManager().soundEffects.empty();
    liveSoundManager().soundEffects.clear();
    gameSettings() = savedSettings;
    gameFolders() = savedFolders;
    EXPECT_EQ(run.scene, SceneQuit);
    EXPECT_FALSE(queued);
}
