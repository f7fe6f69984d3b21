/*
 * Checks the window title that updateTitleInfo builds, the two text helpers for times, and the
 * overlay drawn while F8 is held in test play. The kit is started once for the suite; SetUp then
 * resets the shared run, input and title state before a test picks an info mode, calls
 * updateTitleInfo and reads the title back from the kit's window state. The counter titlesSet
 * tells a title that was set again from one left alone. Time moves through kitWait, so the order
 * of waits and updates decides what a title shows.
 */
#include "app/title_info.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/function_keys.h"
#include "catalogue/translate.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "kit/timing.h"
#include "picture/picture_cache.h"
#include "picture/picture_list.h"
#include "support/golden_frames.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

// Counts matches that do not overlap, stepping over the whole sign in bytes, so a multi-byte sign
// such as "■" counts once. The sign must not be empty, or the search would never move on.
int countOf(const std::string& text, const std::string& sign) {
    int n = 0;
    for (std::size_t at = text.find(sign); at != std::string::npos; at = text.find(sign, at + sign.size())) ++n;
    return n;
}

class TitleInfo : public testing::Test {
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
        titleInfoState() = TitleInfoState{};
        resetRunState();
        inputState() = InputState{};
        startupState().testPlay = false;
        kitSetWindowScale(1.0);
    }
    void TearDown() override {
        SystemLanguage = language;
        startupState().testPlay = false;
        resetRunState();
        // The picture list, the cached names and the hooks are global and filled by the overlay
        // test, so they are emptied here for the next one.
        livePictureList().pictures.clear();
        pictureImageCache().entryNames.clear();
        titleInfoHooks() = TitleInfoHooks{};
    }
    static std::string title() { return kitState().window.title; }
    int language = 0;
};

}  // namespace

TEST(TitleInfoTexts, EventTimeBarsAndReplayClock) {
    // Times come in microseconds: 35000 reads as 35.0ms followed by 10 + 5 + 1 = 16 signs, and a
    // negative time reads as zero with no signs.
    const std::string t35 = eventTimeText(35000);
    EXPECT_TRUE(t35.starts_with("35.0ms"));
    EXPECT_EQ(countOf(t35, "|"), 10);
    EXPECT_EQ(countOf(t35, "■"), 5);
    EXPECT_EQ(countOf(t35, "★"), 1);
    const std::string t100 = eventTimeText(100000);
    EXPECT_EQ(countOf(t100, "|") + countOf(t100, "■") + countOf(t100, "★"), 21);
    EXPECT_EQ(eventTimeText(-5), "0.0ms");
    EXPECT_EQ(eventTimeText(1250), "1.2ms|");
    // The clock counts 60 frames to the second: 223380 / 60 = 3723 s, which is 1 h, 2 min and 3 s.
    EXPECT_EQ(replayClockText(223380), "01:02:03");
    EXPECT_EQ(replayClockText(0), "00:00:00");
}

TEST_F(TitleInfo, PlainThenFrameRateTitleRebuiltOnlyOnChange) {
    // Mode -10 asks for the plain title to be set afresh; the update answers it and leaves mode 0
    // behind.
    liveRunState().infoMode = -10;
    updateTitleInfo();
    EXPECT_EQ(liveRunState().infoMode, 0);
    EXPECT_NE(title().find("F4:画面変更 / F8:情報変更"), std::string::npos);
    EXPECT_EQ(title().find("F9"), std::string::npos);
    const int afterPlain = titleInfoState().titlesSet;
    updateTitleInfo();
    EXPECT_EQ(titleInfoState().titlesSet, afterPlain);

    liveRunState().infoMode = nextInfoMode(liveRunState().infoMode);   // F8
    updateTitleInfo();
    EXPECT_TRUE(title().starts_with("[描画FPS"));
    const int afterRate = titleInfoState().titlesSet;
    EXPECT_EQ(afterRate, afterPlain + 1);
    for (int i = 0; i < 5; ++i) updateTitleInfo();
    EXPECT_EQ(titleInfoState().titlesSet, afterRate);
    kitWait(1000);   // a second passes: the drawn-frame rate changes
    // This is the ninth update of the test: two plain, one after F8, five in the loop and this
    // one, hence the rate of 9.
    updateTitleInfo();
    EXPECT_EQ(titleInfoState().titlesSet, afterRate + 1);
    EXPECT_TRUE(title().starts_with("[描画FPS9/"));
    EXPECT_EQ(liveSystemState().drawsPerSecond, 9);   // nine frames drawn in that second

    liveRunState().infoMode = nextInfoMode(1);   // F8 again: the plain title
    updateTitleInfo();
    EXPECT_NE(title().find("F8:情報変更"), std::string::npos);
    EXPECT_FALSE(title().starts_with("[描画FPS"));
}

TEST_F(TitleInfo, CursorLockAndSoftwareModeInThePlainTitle) {
    liveRunState().cursorClipAllowed = 1;
    liveRunState().cursorClipOn = 1;
    liveRunState().infoMode = -10;
    updateTitleInfo();
    EXPECT_NE(title().find("F9:カーソルロック[ON]"), std::string::npos);
    liveRunState().cursorClipOn = 0;
    liveRunState().infoMode = -10;
    updateTitleInfo();
    EXPECT_NE(title().find("F9:カーソルロック[OFF]"), std::string::npos);
}

TEST_F(TitleInfo, TestPlayDetailedLineEveryFifthDrawnFrame) {
    startupState().testPlay = true;
    liveRunState().infoMode = 1;
    // The values are microseconds: entry 1 shows up as the 35.0ms of event processing and entry 5
    // as the 12.3ms of drawing. The step count 2345 is shortened to 2.3k.
    liveRunState().timings = {1000, 35000, 2000, 0, -7, 12345, 0, 0, 0, 0};
    liveRunState().stepCount = 2345;
    for (int i = 0; i < 4; ++i) updateTitleInfo();
    EXPECT_EQ(titleInfoState().titlesSet, 0);
    updateTitleInfo();
    EXPECT_EQ(titleInfoState().titlesSet, 1);
    EXPECT_TRUE(title().starts_with("FPS[描画0=12.3ms<NoSkip>/内部"));
    EXPECT_NE(title().find("[(2.3k)Ev処理]=35.0ms"), std::string::npos);
    // Calls six to ten: the second title is set on the tenth.
    for (int i = 0; i < 5; ++i) updateTitleInfo();
    EXPECT_EQ(titleInfoState().titlesSet, 2);
}

TEST_F(TitleInfo, ScaleNoticeCountsDownAndEndsAtScaleOne) {
    liveRunState().infoMode = -10;
    updateTitleInfo();
    kitSetWindowScale(2.0);
    // Each turn reads the title before its second passes, so 3, 2 and 1 are seen after 0, 1 and 2
    // seconds, and the update after the loop finds the plain title again.
    for (const char* seconds : {"3", "2", "1"}) {
        updateTitleInfo();
        EXPECT_NE(title().find(std::string("[消去まで ") + seconds + " 秒]"), std::string::npos) << seconds;
        kitWait(1000);
    }
    updateTitleInfo();
    EXPECT_NE(title().find("F4:画面変更"), std::string::npos);

    // A new scale starts the count at 3 again, while going back to 1.0 ends the notice without any
    // wait.
    kitSetWindowScale(3.0);
    updateTitleInfo();
    EXPECT_NE(title().find("[消去まで 3 秒]"), std::string::npos);
    kitSetWindowScale(1.0);
    updateTitleInfo();
    EXPECT_NE(title().find("F4:画面変更"), std::string::npos);
}

TEST_F(TitleInfo, OverlayGoldenWhileF8IsHeldInTestPlay) {
    startupState().testPlay = true;
    startupState().screenWidth = 640;
    startupState().screenHeight = 480;
    liveRunState().infoMode = 0;
    for (int n : {1, 2, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 40}) {
        Game_Picture picture;
        picture.number = n;
        livePictureList().pictures.push_back(picture);
    }
    pictureImageCache().entryNames = {"Picture/title.png", "Picture/face_01.png", "<SCREENSHOT>"};
    titleInfoHooks().runningParallelCommonEvents = [] {
        return std::vector<std::pair<int, int>>{{3, 12}, {7, 0}};
    };
    kitSetDrawTarget(kKitBackBuffer);
    kitSetBlendMode(kKitBlendNone, 255);
    // A known background, 0x285AA0 in hex, lets the pixel check below notice drawing at that spot
    // while F8 is up.
    kitDrawShapeRect(0, 0, 640, 480, kitMakeColor(40, 90, 160), 1);
    updateTitleInfo();   // F8 not held: nothing drawn
    EXPECT_EQ(kitState().backBuffer.at(5, 5) & 0xFFFFFF, 0x285AA0u);
    inputState().functionKeyHeld[8] = 1;
    updateTitleInfo();
    EXPECT_TRUE(support::matchesGoldenFrame(kitState().backBuffer, std::string(ZOKA_TEST_SOURCE_DIR) + "/app/golden",
                                            "debug_overlay"));
    // The default font belongs to the kit and TearDown leaves it alone, so it is set here for
    // later tests.
    kitSetDefaultFont("");
    kitSetDefaultFontSize(16);
}
