// The frame counter and the F5, F8 and F12 keys.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "app/function_keys.h"
#include "base/error_report.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "gamedata/game_settings.h"
#include "kit/kit_core.h"
#include "support/temp_folder.h"
#include "system/frame_counter.h"
#include "system/game_ini.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/screen_fixture.h"
#include "system/system_state.h"

// Drives countFrames and handleFunctionKeys directly, with made-up times and key flags, and checks
// the state they leave behind. The key tests work on program-wide state: the live system and run
// states, the settings, the input flags and the kit's window. Their fixture saves the settings,
// enables the game's key switches and resets the run state around each test. Most key tests send
// one key per call through a shared helper, while the reload and screenshot tests set the input
// flags themselves. What a single test replaces beyond that, such as folders, report hooks or test
// play, it puts back itself.
TEST(FrameCounter, RateFillsOverTwoHalfSecondsAndPlayTimeCountsSeconds) {
    FrameCounter counter;
    Game_SystemState system;
    Game_RunState run;
    // Starts at a value no count gives, so the 0 expected below must come from countFrames.
    std::int32_t rate = -1;
    int frame = 0;
    // 60 frames a second from 1000 ms on; the first call starts both clocks.
    auto runUntil = [&](int ms) {
        // The frame number carries over between calls, so the second run continues where the first
        // stopped. Whole-number division spaces the frames 16 or 17 ms apart, and frame 60 falls
        // exactly on 2000.
        for (; 1000 + frame * 1000 / 60 < ms; ++frame) rate = countFrames(counter, true, 1000 + frame * 1000 / 60, system, run);
    };
    runUntil(1400);
    EXPECT_EQ(rate, 0) << "no half-second slot is full yet";
    runUntil(2600);
    EXPECT_NEAR(rate, 60, 2);
    EXPECT_EQ(system.playTimeSeconds, 1);
    EXPECT_EQ(run.secondStart, 2000);
    EXPECT_EQ(countFrames(counter, false, 5600, system, run), rate) << "reading does not count";
    // The clocks advance even when the frame is not counted: 5600 - 2000 is 3600 ms, so three
    // whole seconds join the one already played and 600 ms remain.
    EXPECT_EQ(system.playTimeSeconds, 4);
    EXPECT_EQ(system.millisecondsInSecond, 600);
}

TEST(FunctionKeys, ModesCycle) {
    EXPECT_EQ(nextSpeedMode(0), 1);
    EXPECT_EQ(nextSpeedMode(1), 2);
    EXPECT_EQ(nextSpeedMode(2), 0);
    EXPECT_EQ(nextInfoMode(0), 1);
    EXPECT_EQ(nextInfoMode(1), 0);
    // A screenshot leaves the mode at -10, as a later test checks, so the step from there is
    // covered too.
    EXPECT_EQ(nextInfoMode(-10), -1);
}

class FunctionKeysLive : public HeadlessScreen {
protected:
    void SetUp() override {
        HeadlessScreen::SetUp();
        savedSettings_ = gameSettings();
        savedPlayer_ = playerSettings();
        // Single bytes switch keys on or off. Setting all 32 to 1 enables them, and a test then
        // clears one entry, such as 23 for F5 or 22 for F4, to see its key ignored.
        gameSettings().bytes.assign(32, 1);
        liveSystemState().speedMode = 0;
        resetRunState();
    }
    void TearDown() override {
        gameSettings() = savedSettings_;
        playerSettings() = savedPlayer_;
        resetRunState();
        HeadlessScreen::TearDown();
    }
    // The index is the key's own number, so 5 means F5. The other flags are cleared first so that
    // one key acts alone, and this one afterwards so that a later call does not see it still
    // pressed.
    static void press(int key) {
        InputState& input = inputState();
        std::fill(std::begin(input.functionKeyPressed), std::end(input.functionKeyPressed), 0);
        input.functionKeyPressed[key] = 1;
        handleFunctionKeys();
        input.functionKeyPressed[key] = 0;
    }

private:
    GameSettingsData savedSettings_;
    PlayerSettings savedPlayer_;
};

TEST_F(FunctionKeysLive, F5ChangesTheSpeedModeAndItsSetting) {
    const std::int32_t modes[] = {1, 2, 0};
    for (std::int32_t mode : modes) {
        press(5);
        EXPECT_EQ(liveSystemState().speedMode, mode);
        EXPECT_EQ(playerSettings().frameSkip, mode);
        EXPECT_FLOAT_EQ(liveSystemState().speedFactor, static_cast<float>(kSpeedFactors[static_cast<std::size_t>(mode)]));
    }
    // The loop ended in mode 0, from which a working key would go to 1; staying at 0 shows the
    // press was ignored.
    gameSettings().bytes[23] = 0;
    press(5);
    EXPECT_EQ(liveSystemState().speedMode, 0) << "the game disabled the key";
}

TEST_F(FunctionKeysLive, F8AlternatesTheTitleInformation) {
    press(8);
    EXPECT_EQ(liveRunState().infoMode, 1);
    press(8);
    EXPECT_EQ(liveRunState().infoMode, 0);
}

TEST_F(FunctionKeysLive, F12ReturnsToTheTitleWhenThePlayerAllowsIt) {
    liveRunState().scene = SceneMap;
    playerSettings().f12Reset = 0;
    press(12);
    EXPECT_EQ(liveRunState().scene, SceneMap);
    playerSettings().f12Reset = 1;
    // White beforehand, so the black pixel read below can only come from the key's handling.
    fillBackBuffer(kitMakeColor(255, 255, 255));
    press(12);
    EXPECT_EQ(liveRunState().scene, SceneReturnToTitle);
    EXPECT_EQ(liveRunState().returningToTitle, 1);
    EXPECT_EQ(titleReturnReason, 1);
    EXPECT_EQ(backBufferPixel(10, 10) & 0xFFFFFF, 0u) << "the screen goes black at once";
}

TEST_F(FunctionKeysLive, F4StepsTheWindowScaleUntilTheDesktopIsFull) {
    // The headless desktop is 1920 x 1080; the game's screen 640 x 480.
    playerSettings().windowModeFlag = 1;
    kitSetWindowScale(1.0);
    kitSetWindowMaximized(false);
    startupState().screenWidth = 640;
    startupState().screenHeight = 480;
    press(4);
    EXPECT_DOUBLE_EQ(kitGetWindowScale(), 2.0) << "1280 x 960 fits the desktop";
    press(4);
    // 640 x 3.01 is 1926.4, wider than 1920, so the third step maximises the window instead of
    // enlarging it.
    EXPECT_TRUE(kitIsWindowMaximized()) << "640 x 3.01 does not";
    press(4);
    EXPECT_FALSE(kitIsWindowMaximized());
    EXPECT_DOUBLE_EQ(kitGetWindowScale(), 1.0) << "a maximised window goes back to scale 1";
    gameSettings().bytes[22] = 0;
    // From scale 1 an enabled key would give 2, as the first press did.
    press(4);
    EXPECT_DOUBLE_EQ(kitGetWindowScale(), 1.0) << "the game disabled the key";
}

TEST_F(FunctionKeysLive, F11SwitchesBetweenAWindowAndAMaximisedOne) {
    playerSettings().windowModeFlag = 0;
    kitSetWindowMaximized(false);
    press(11);
    EXPECT_EQ(playerSettings().windowModeFlag, 1) << "a full screen becomes the window";
    EXPECT_FALSE(kitIsWindowMaximized());
    press(11);
    EXPECT_TRUE(kitIsWindowMaximized());
    press(11);
    EXPECT_FALSE(kitIsWindowMaximized());
    EXPECT_DOUBLE_EQ(kitGetWindowScale(), 1.0);

    // The window is not maximised at this point, so a plain F11 that still switched it would show
    // in the next check.
    startupState().testPlay = true;
    press(11);
    EXPECT_FALSE(kitIsWindowMaximized()) << "in test play F11 alone is the data reload";
    inputState().shiftHeld = 1;
    press(11);
    EXPECT_TRUE(kitIsWindowMaximized());
    inputState().shiftHeld = 0;
    startupState().testPlay = false;
}

// The error report handles the keys while a command waits on it: the reload, which replaces
// the interpreters and map events, waits for the frame loop rather than pulling them out from
// under the command.
TEST_F(FunctionKeysLive, TheTestPlayReloadFromInsideACommandWaitsForTheFrameLoop) {
    startupState().testPlay = true;
    liveRunState().returningToTitle = 0;
    InputState& input = inputState();
    input.functionKeyPressed[11] = 1;
    handleFunctionKeys(true);
    // With the key released, the next call can reload only because the request was remembered.
    input.functionKeyPressed[11] = 0;
    EXPECT_EQ(liveRunState().returningToTitle, 0) << "not reloaded inside the command";
    handleFunctionKeys();
    EXPECT_EQ(liveRunState().returningToTitle, 1) << "reloaded by the frame loop";
    // Cleared again so that a second reload from the same request would be noticed.
    liveRunState().returningToTitle = 0;
    handleFunctionKeys();
    EXPECT_EQ(liveRunState().returningToTitle, 0) << "once";
    startupState().testPlay = false;
}

TEST(FunctionKeys, ScreenshotNamesCarryTheLocalTime) {
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so month 0 appears as 01 in the name. The
    // single-digit values check the zero padding.
    when.tm_year = 2023 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 5;
    when.tm_hour = 9;
    when.tm_min = 7;
    when.tm_sec = 3;
    // Lets mktime work out daylight saving, so the local time comes back unchanged in whatever
    // time zone the test runs.
    when.tm_isdst = -1;
    EXPECT_EQ(screenshotFileName(std::mktime(&when)), "ScreenShot_2023_0105_09_07_03.png");
}

TEST_F(FunctionKeysLive, ScreenshotIsWrittenAndAClosedWaitEndsTheGame) {
    support::TempFolder folder;
    GameFolders saved = gameFolders();
    gameFolders().programFolder = folder.path.string() + "/";
    liveRunState().scene = SceneMap;
    playerSettings().screenShotFlag = 1;
    fillBackBuffer(kitMakeColor(10, 200, 30));
    inputState().screenshotKeyHeld = 1;
    handleFunctionKeys();   // the headless window closes during the wait for a key
    inputState().screenshotKeyHeld = 0;
    gameFolders() = saved;
    int shots = 0;
    // The name holds the current time, so files are counted by their prefix.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        shots += entry.path().filename().string().rfind("ScreenShot_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(shots, 1);
    EXPECT_EQ(liveRunState().scene, SceneQuit);
    EXPECT_EQ(liveRunState().infoMode, -10);
}

// A screenshot that cannot be written is reported with the catalogue's message and its file
// name, and no notice claims it was taken.
TEST_F(FunctionKeysLive, AScreenshotThatCannotBeWrittenIsReported) {
    support::TempFolder folder(/*enter=*/true);   // the report's error log lands there
    GameFolders saved = gameFolders();
    // This subfolder is never created, so the write fails.
    gameFolders().programFolder = (folder.path / "missing").string() + "/";
    ErrorReportHooks savedHooks = errorReportHooks();
    std::vector<ReportLines> reports;
    errorReportHooks().active = [] { return true; };
    // Collects the report instead of showing it. The lambda refers to a local vector, so the hooks
    // must be restored before the test ends.
    errorReportHooks().showAndWait = [&](const ReportLines& lines) { reports.push_back(lines); };
    liveRunState().scene = SceneMap;
    playerSettings().screenShotFlag = 1;
    inputState().screenshotKeyHeld = 1;
    handleFunctionKeys();
    inputState().screenshotKeyHeld = 0;
    // Restored before the ASSERT below, which leaves the test at once when it fails.
    errorReportHooks() = savedHooks;
    gameFolders() = saved;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, translateText("スクリーンショットの保存に失敗しました."));
    // Guards the comparison above, which would also hold if the lookup gave the missing-message
    // text on both sides.
    EXPECT_NE(reports[0].line1, kMissingMessageText);
    EXPECT_EQ(reports[0].line2.rfind("ScreenShot_", 0), 0u);
    // The notice's wait would have ended in SceneQuit here, as in the test before, so an unchanged
    // scene also shows that no notice appeared.
    EXPECT_EQ(liveRunState().scene, SceneMap) << "the game goes on";
}
