/*
 * Exercises the debug window from the text it shows to the file it saves. The first two tests need
 * no fixture: one feeds stored bytes straight to the pane's text conversion, the other opens the
 * window with the kit shut down. The rest share one headless kit for the whole suite, while run
 * state, input and debug log are reset before each test. They act through the window functions,
 * the function keys or events delivered to the tool window, then check the shared debug log state,
 * a captured surface, or what the headless log and the written files contain.
 */
#include "app/debug_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/function_keys.h"
#include "base/debug_log.h"
#include "base/error_log.h"
#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "kit/scan_codes.h"
#include "kit/tool_window.h"
#include "picture/picture_cache.h"
#include "support/golden_frames.h"
#include "support/temp_folder.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/startup_state.h"

namespace {

constexpr const char* kJapanese = "jpn_jpn.932";

// Binary mode keeps "\r\n" and the code page bytes as stored, so callers can compare exact bytes.
// A file that cannot be opened reads as an empty string.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(DebugWindowPane, ShowsTheTailCutAtNulWithSplitCharactersMarked) {
    std::string long5000(5000, 'x');
    // Every index divisible by 100 becomes a newline, 3000 among them. The default keep is 2000,
    // so the tail starts at 5000 - 2000 = 3000, and the next line puts a visible letter on exactly
    // that first kept character.
    for (int i = 0; i < 5000; i += 100) long5000[i] = '\n';
    long5000.replace(3000, 1, "A");
    const std::string tail = debugWindowPaneText(long5000, kJapanese);
    EXPECT_EQ(tail, long5000.substr(3000));
    EXPECT_EQ(tail.size(), 2000u);

    struct Case {
        const char* name;
        std::string text;
        std::size_t keep;
        std::string shown;
    };
    // In the first case the cut leaves A0 82 A2: the orphaned A0 turns into U+FFFD (EF BF BD) and
    // 82 A2 still decodes to "い".
    const Case cases[] = {
        // "あい" is 82 A0 82 A2: keeping three bytes cuts the first character in two.
        {"split two-byte character", "\x82\xa0\x82\xa2", 3, "\xEF\xBF\xBD\xE3\x81\x84"},
        {"whole characters", "\x82\xa0\x82\xa2", 4, "あい"},
        // A lead-range byte before a trail byte does not fool the pairing: "ab" then 82 A0.
        {"cut after a whole run", "ab\x82\xa0", 2, "あ"},
        {"cut at the first NUL", std::string("abc\0def", 7), 2000, "abc"},
        {"stored backslash", "a\x01\x02\x01z", 2000, "a\\z"},
        {"empty", "", 2000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(debugWindowPaneText(c.text, kJapanese, c.keep), c.shown);
    }
}

// Without a second window (here: no kit at all) the game goes on: the text stays, the window
// counts as closed, and the player is told once.
TEST(DebugWindowUnavailable, TheGameGoesOnAndItIsSaidOnce) {
    kitShutdown();
    debugLog() = DebugLog{};
    debugLog().text = "kept\r\n";
    testing::internal::CaptureStderr();
    openDebugWindow();
    openDebugWindow();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(debugLog().open);
    EXPECT_EQ(debugWindowHandle(), -1);
    EXPECT_EQ(debugLog().text, "kept\r\n");
    const std::string line = "The debug window cannot be opened";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    // The first and the last match are at the same position only if the line was printed once,
    // although the window was opened twice.
    EXPECT_EQ(said.find(line), said.rfind(line)) << said;
    refreshDebugWindow();
    EXPECT_FALSE(debugLog().changed);
    debugLog() = DebugLog{};
}

class DebugWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Both variables are set before kitInitialize, so they are in place when the kit starts.
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        setenv("ZOKA_HEADLESS_LOG", logPath().c_str(), 1);
        kitSetScreenMode(640, 480, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    static void TearDownTestSuite() {
        kitShutdown();
        unsetenv("ZOKA_HEADLESS_LOG");
        std::filesystem::remove(logPath());
    }
    // The process id keeps test processes running side by side from sharing a log. Within one
    // process all tests of the suite append to the same file.
    static std::string logPath() {
        return (std::filesystem::temp_directory_path() / ("zoka-debug-window-" + std::to_string(getpid()) + ".log"))
            .string();
    }
    void SetUp() override {
        resetRunState();
        liveRunState().scene = SceneMap;
        inputState() = InputState{};
        startupState().testPlay = true;
        debugLog() = DebugLog{};
    }
    void TearDown() override {
        closeDebugWindow();
        startupState().testPlay = false;
        resetRunState();
        kitState().input = KitInputDevices{};
    }
    // The handle is looked up at each call, so the window must be open when an event is sent.
    static void sendToTool(KitEvent event) {
        event.window = debugWindowHandle();
        kitDeliverToolWindowEvent(event);
    }
    // Tests name "DebugLog.txt" without a folder and expect it under folder.path, so this folder
    // has to be the working directory.
    support::TempFolder folder{true};
};

TEST_F(DebugWindowTest, OpeningEmptiesTheTextAndARefreshShowsIt) {
    // Stale text set before opening, so that the empty text checked below can only come from the
    // opening itself.
    debugLog().text = "old";
    openDebugWindow();
    ASSERT_GT(debugWindowHandle(), 0);
    EXPECT_TRUE(debugLog().open);
    EXPECT_TRUE(pictureSettings().debugWindowOpen);
    EXPECT_TRUE(debugLog().changed);
    EXPECT_EQ(debugLog().text, "");
    appendDebugLog("line\r\n");
    refreshDebugWindow();
    EXPECT_FALSE(debugLog().changed);
    KitSurface shown;
    ASSERT_TRUE(kitCaptureToolWindow(debugWindowHandle(), shown));
    EXPECT_EQ(shown.width, kDebugWindowWidth);
    EXPECT_EQ(shown.height, kDebugWindowHeight);

    // Placed right of the game window on its display (headless: 1920 wide).
    EXPECT_NE(fileText(logPath()).find("opened 198x480 at 642,0"), std::string::npos);

    // A closed window still clears the flag.
    closeDebugWindow();
    appendDebugLog("more");
    refreshDebugWindow();
    EXPECT_FALSE(debugLog().changed);
    EXPECT_FALSE(pictureSettings().debugWindowOpen);
}

TEST_F(DebugWindowTest, F3InEitherWindowAndTheCloseBoxCloseIt) {
    // The flag stays set for the whole test, so each handleFunctionKeys call below counts as
    // another F3 press and toggles the window.
    inputState().functionKeyPressed[3] = 1;
    handleFunctionKeys();
    ASSERT_TRUE(debugLog().open);
    sendToTool({KitEventType::KeyDown, kitkey::F3});
    EXPECT_FALSE(debugLog().open);
    EXPECT_EQ(debugWindowHandle(), -1);

    handleFunctionKeys();   // F3 again in the game window
    ASSERT_TRUE(debugLog().open);
    handleFunctionKeys();
    EXPECT_FALSE(debugLog().open);

    handleFunctionKeys();
    sendToTool({KitEventType::Close});
    EXPECT_FALSE(debugLog().open);

    // The window is closed at this point, so a press that still worked would open it and fail the
    // check.
    startupState().testPlay = false;   // outside test play F3 does nothing
    handleFunctionKeys();
    EXPECT_FALSE(debugLog().open);
}

TEST_F(DebugWindowTest, GoldenWithJapaneseAndEnglishText) {
    // TearDown does not touch these two globals, so their old values are kept here for the end of
    // the test.
    const int language = DataLanguageIndex, systemLanguage = SystemLanguage;
    DataLanguageIndex = 1;
    SystemLanguage = 0;
    openDebugWindow();
    appendDebugLog("デバッグ表示テスト: Variable 12 = 345\r\n");
    appendDebugLog("■エラー発生 Map001 / Ev3 line 12\r\n");
    appendDebugLog("A very long English line that runs past the right edge of the pane\r\n");
    refreshDebugWindow();
    KitSurface shown;
    ASSERT_TRUE(kitCaptureToolWindow(debugWindowHandle(), shown));
    EXPECT_TRUE(support::matchesGoldenFrame(shown, std::string(ZOKA_TEST_SOURCE_DIR) + "/app/golden",
                                            "debug_window"));
    // The wheel and Ctrl+C: the shown text goes to the clipboard.
    sendToTool({KitEventType::KeyDown, kitkey::LeftCtrl});
    // Ctrl and C arrive as two events, so the window has to remember that Ctrl is held.
    sendToTool({KitEventType::KeyDown, kitkey::C});
    EXPECT_NE(kitGetClipboardText().find("Variable 12 = 345"), std::string::npos);
    DataLanguageIndex = language;
    SystemLanguage = systemLanguage;
}

TEST_F(DebugWindowTest, TheSaveButtonWritesTheLogAndReportsIt) {
    openDebugWindow();
    // Set after opening, because opening empties the text.
    debugLog().text = "a\r\nb\r\n\x82\xa0\r\n";
    // Earlier tests wrote to the same log; only what is added past this size belongs to this save.
    const std::size_t logBefore = fileText(logPath()).size();
    kitSetRunWhenInactive(0);
    // Queued before the click, because the save and its report run inside the delivery of the
    // mouse event, and no later line could answer it.
    kitApplyEvent(kitState(), {KitEventType::KeyDown, kitkey::Z});   // acknowledges the report
    // The press carries only a button, so this move is what puts the pointer on the save button.
    sendToTool({KitEventType::MouseMove, 0, 0, 160, 460});
    sendToTool({KitEventType::MouseDown, 1});
    EXPECT_EQ(fileText("DebugLog.txt"), "a\r\nb\r\n\x82\xa0\r\n");
    // The setting was switched off before the save and must be off again after it.
    EXPECT_FALSE(kitGetRunWhenInactive());
    EXPECT_NE(fileText(std::string(kErrorLogFileName)).find(translateText("デバッグウィンドウの内容をDebugLog.txtにセーブしました")),
              std::string::npos);
    const std::string log = fileText(logPath()).substr(logBefore);
    const std::string opener = "open with the default program: " + (folder.path / "DebugLog.txt").string();
    EXPECT_NE(log.find(opener), std::string::npos) << log;
    EXPECT_EQ(log.find(opener), log.rfind(opener));
}

TEST_F(DebugWindowTest, AFailedSaveShowsOnlyTheWritersBox) {
    // A directory holding the file's name makes opening it for writing fail.
    std::filesystem::create_directory("DebugLog.txt");
    debugLog().text = "x\r\n";
    const std::size_t logBefore = fileText(logPath()).size();
    saveDebugLog();
    const std::string log = fileText(logPath()).substr(logBefore);
    EXPECT_NE(log.find("message box"), std::string::npos);
    EXPECT_EQ(log.find("open with the default program"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(kErrorLogFileName));
}
