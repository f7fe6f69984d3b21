/*
 * Follows an error report from reportError to the places it reaches: the log file, the debug log,
 * the last error text and the box on the screen, which waits for the confirm key. The call blocks
 * during that wait, so a test feeds its key or close events to the kit before it reports. The
 * fixture supplies a running map scene and a fresh folder, since reports are dropped when no scene
 * runs and the log is opened by a relative name. The run location texts and the fatal error path
 * are checked at the end.
 */
#include "base/error_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/debug_log.h"
#include "base/error_log.h"
#include "base/fatal_error.h"
#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "kit/platform.h"
#include "kit/timing.h"
#include "support/temp_folder.h"
#include "system/error_report_box.h"
#include "system/event_interpreter.h"
#include "system/input_state.h"
#include "system/replay_log.h"
#include "system/run_state.h"

namespace {

// Read in binary so that CR LF line ends can be compared exactly. A missing log gives an empty
// string.
std::string logText() {
    std::ifstream in(std::string(kErrorLogFileName), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A headless kit, a running map scene and a fresh working folder for the log.
class ErrorReport : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        kitSetScreenMode(640, 480, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    static void TearDownTestSuite() { kitShutdown(); }

    void SetUp() override {
        language = SystemLanguage;
        SystemLanguage = 0;
        resetRunState();
        liveRunState().scene = SceneMap;
        runLocation() = RunLocation{};
        inputState() = InputState{};
        resetInputState();
        kitState().input = KitInputDevices{};
        kitSetDrawTarget(kKitBackBuffer);
        // A black frame to start from, which the pixel checks of the report box rely on.
        kitClearScreen();
    }
    void TearDown() override {
        kitState().input = KitInputDevices{};
        resetRunState();
        SystemLanguage = language;
    }
    // Sends the key down without ever sending it up, so the key stays held until the input devices
    // are reset.
    void pressConfirm() { kitApplyEvent(kitState(), {KitEventType::KeyDown, kitkey::Z}); }

    support::TempFolder folder{true};
    int language = 0;
};

TEST_F(ErrorReport, DroppedWithoutATraceWhileNoSceneRuns) {
    // The unary plus turns each lambda into a plain function pointer; without it the three would
    // have different types and could not share one list.
    for (const auto& prepare : {+[] { liveRunState().scene = SceneReturnToTitle; },
                                +[] { liveRunState().scene = SceneQuit; },
                                +[] { liveRunState().returningToTitle = 1; }}) {
        SetUp();
        prepare();
        EXPECT_FALSE(errorReportsActive());
        reportError("dropped", "", "");
        EXPECT_FALSE(std::filesystem::exists(kErrorLogFileName));
        EXPECT_EQ(liveRunState().lastErrorText, "");
    }
}

TEST_F(ErrorReport, LogsShowsAndWaitsForAFreshPress) {
    runLocation() = {3, 5, 12};
    // Emptied first because the debug text is compared as a whole below.
    debugLog().text.clear();
    pressConfirm();
    reportError("first line\nsecond part", "where", "");
    // The log turns line feeds inside a part into CR LF and gives each of the three parts its own
    // line, even the empty third one. The last error text keeps bare line feeds.
    EXPECT_EQ(logText(), "first line\r\nsecond part\r\nwhere\r\n\r\n--------------------\r\n");
    EXPECT_EQ(liveRunState().lastErrorText, "first line\nsecond part\nwhere\n");
    // The debug log holds text in the encoding of the game data, so it is converted before
    // comparing. Its tail names the run location 3, 5, 12 set above.
    EXPECT_EQ(legacyToUtf8(debugLog().text, dataLocaleName()),
              "first line\nsecond part\r\nwhere\r\n -->[MapEv3/ｺﾓﾝ5/12行]\r\n");
    EXPECT_EQ(liveRunState().scene, SceneMap);

    // The box over the last frame: dark green at 240 of 255 over black, with white text in it.
    const KitSurface& frame = kitState().backBuffer;
    // The first point lies inside the box; the second, 95 rows higher, lies outside and must still
    // be black.
    EXPECT_EQ(frame.at(630, 195) & 0xFFFFFF, 0x002F00u);
    EXPECT_EQ(frame.at(630, 100) & 0xFFFFFF, 0u);
    int white = 0;
    for (int y = 200; y < 215; ++y)
        for (int x = 10; x < 80; ++x) white += (frame.at(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 5);

    // No new press is needed: the key from above is still down, and holding it on also ends the
    // wait.
    reportError("second report", "", "");   // appended after the first
    EXPECT_NE(logText().find("--------------------\r\nsecond report\r\n"), std::string::npos);
}

TEST_F(ErrorReport, AHeldConfirmEndsTheWaitAfterElevenPolls) {
    pressConfirm();
    pollInput();   // held before the report: only holding it on ends the wait
    const int started = kitGetTimeMs();
    reportError("held", "", "");
    const int waited = kitGetTimeMs() - started;
    // Eleven polls have ten pauses of 16 ms between them, so the wait is at least 160 ms; one more
    // pause would make it 176.
    EXPECT_GE(waited, 10 * 16);
    EXPECT_LT(waited, 11 * 16);
}

TEST_F(ErrorReport, AClosingWindowLogsOnlyAndEndsTheGame) {
    kitApplyEvent(kitState(), {KitEventType::Close});
    // No confirm key was pressed, so the report has to return by itself once the window is
    // closing.
    reportError("while closing", "", "");
    kitIsCloseRequested(1);
    EXPECT_NE(logText().find("while closing"), std::string::npos);
    EXPECT_EQ(liveRunState().scene, SceneQuit);
    EXPECT_EQ(liveRunState().stepCount, kStepLimit);
    EXPECT_EQ(liveRunState().lastErrorText, "");
}

TEST_F(ErrorReport, CutsOnlyTheProgramFolderFromPaths) {
    const std::string folder = programFolder();
    pressConfirm();
    // The program folder is cut from the first two parts, leaving "Data/a.png" and "Data/b.png",
    // but stays in the third.
    reportError("画像 " + folder + "Data/a.png がありません", folder + "Data/b.png", "see " + folder);
    EXPECT_EQ(logText(), "画像 Data/a.png がありません\r\nData/b.png\r\nsee " + folder +
                             "\r\n--------------------\r\n");
}

TEST_F(ErrorReport, AReportRaisedDuringTheWaitIsLoggedButNotShownAgain) {
    // The hook reports from inside the outer report's wait. Both texts reach the log, and the last
    // error text is the inner one because it came later.
    errorReportHooks().handleFunctionKeys = [] { reportError("from the F12 key", "", ""); };
    kitApplyEvent(kitState(), {KitEventType::KeyDown, kitkey::F12});
    reportError("outer", "", "");
    // The hook is global and TearDown does not clear it, so it must go before the next test
    // reports.
    errorReportHooks().handleFunctionKeys = nullptr;
    EXPECT_NE(logText().find("outer"), std::string::npos);
    EXPECT_NE(logText().find("from the F12 key"), std::string::npos);
    EXPECT_TRUE(liveRunState().lastErrorText.starts_with("from the F12 key"));
}

TEST_F(ErrorReport, TheEndOfAReplayIsReportedOnceAndAnsweredFromTheDevices) {
    ReplaySession& replay = replaySession();
    // The session is global, so it is copied here and put back at the end to keep the replay out
    // of later tests.
    const ReplaySession before = replay;
    replay.log.codes = {kReplaySeedRecord, 2};
    replay.log.values = {1, kReplayUp};
    replay.log.playPosition = 0;
    replay.playing = true;
    replay.ended = false;
    pollInput();
    pollInput();
    EXPECT_EQ(inputState().up, 1);
    // The key must be down before the next poll, because that poll raises the report and waits
    // inside it.
    pressConfirm();
    pollInput();   // the data runs out: the report's wait takes the live confirm key
    EXPECT_TRUE(replay.ended);
    pollInput();   // nothing is polled, nothing reported again
    const std::string log = logText();
    const std::string ended = "リプレイデータが終了しました";
    EXPECT_NE(log.find(ended), std::string::npos);
    // The first and the last match being the same means the text was logged once.
    EXPECT_EQ(log.find(ended), log.rfind(ended));
    replay = before;
}

TEST_F(ErrorReport, ALogThatCannotBeWrittenIsReportedAndLeftAlone) {
    // A folder under the log's name makes opening the file for writing fail.
    std::filesystem::create_directory(kErrorLogFileName);
    EXPECT_FALSE(appendErrorLog("line"));
    EXPECT_TRUE(std::filesystem::is_directory(kErrorLogFileName));
}

TEST_F(ErrorReport, RunLocationNamesTheRunningEventAndItsCallers) {
    EventInterpreter caller;
    caller.mapEventId = 3;
    caller.pc = 12;
    caller.children.emplace_back();
    // The link to the caller is set by hand; the call chain is found by following it.
    caller.children[0].parent = &caller;
    EventInterpreter& callee = caller.children[0];
    callee.commonEventId = 5;
    callee.pc = 4;
    callee.callDepth = 1;

    liveRunState().runningInterpreter = &callee;
    EXPECT_EQ(describeRunLocation(), "処理地点:【コモンEv 5 行 4 】       <=[ Ev3  line11 ]");
    // With true the chain starts at the running event and goes outwards; with false it starts at
    // the outermost caller.
    EXPECT_EQ(describeCallChain(&callee, true), "Common5 line4 <- \r\nEv3  line11");
    EXPECT_EQ(describeCallChain(&callee, false), "Ev3  line11 -> \r\nCommon5 line4");
    callee.mapEventId = 3;
    EXPECT_EQ(describeCallChain(&callee, true).substr(0, 18), "Ev3 Common5 line4 ");
    EXPECT_EQ(describeCallChain(nullptr, true), "");

    // With no interpreter the text falls back on runLocation, where -1 stands for no map event.
    // This also drops the pointer to a local object.
    liveRunState().runningInterpreter = nullptr;
    runLocation() = {-1, 7, 20};
    EXPECT_EQ(describeRunLocation(), "処理地点:【コモンEv 7 行 20 】");
}

TEST(FatalError, ToldToThePlayerAndHandedToTheProgram) {
    // Takes away an error left pending earlier, since the first one stored is the one kept.
    takePendingFatalError();
    int handled = 0;
    setFatalErrorHandler([&](const FatalError& error) { handled = error.exitCode; });
    testing::internal::CaptureStderr();
    raiseFatalError({"Error", "the data file is damaged", 1});
    // An error already shown is not printed again, but the handler still runs for it, so the exit
    // code seen last is 2.
    raiseFatalError({"Error", "a second one", 2}, /*alreadyShown=*/true);
    const std::string shown = testing::internal::GetCapturedStderr();
    // The handler refers to a local variable and must be removed before the test returns.
    setFatalErrorHandler(nullptr);
    EXPECT_NE(shown.find("the data file is damaged"), std::string::npos);
    EXPECT_EQ(shown.find("a second one"), std::string::npos);
    EXPECT_EQ(handled, 2);
    const auto pending = takePendingFatalError();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->message, "the data file is damaged");  // the first one is kept
    // Taking the pending error also clears it, so a second take finds nothing.
    EXPECT_FALSE(takePendingFatalError());
}

}  // namespace
