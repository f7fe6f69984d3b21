// Screen transitions and the per-run record's screen images.

#include <gtest/gtest.h>

#include <fstream>

#include "base/game_folders.h"
#include "gamedata/database_load.h"
#include "screen_fixture.h"
#include "support/image_writer.h"
#include "support/temp_folder.h"
#include "system/run_state.h"
#include "system/transitions.h"
#include "support/pixel_channels.h"

namespace {

using support::blueOf;

// A grey rule graphic of the test screen's size: the left half level 0, the right half 255.
void writeHalfAndHalfRule(const std::filesystem::path& path, int width, int height) {
    // Colour type 0 is greyscale in PNG, so one level per pixel is enough.
    support::PngLayout png;
    png.width = width;
    png.height = height;
    png.colorType = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) png.rows.push_back(x < width / 2 ? 0 : 255);
    const auto bytes = support::writePng(png);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before anyone loads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

using Transitions = HeadlessScreen;

TEST_F(Transitions, PlainFadeShowsTheOldScreenFadingOut) {
    Game_RunState run;
    // The two screen images must exist before a transition starts, since the old screen is kept in
    // one of them while the new one is drawn.
    makeScreenGraphs(run);
    fillBackBuffer(kitMakeColor(0, 0, 255));   // the old screen
    ASSERT_TRUE(executeTransition(run));
    EXPECT_FALSE(executeTransition(run)) << "a second start while one runs is refused";
    EXPECT_EQ(run.transition.totalFrames, 20);

    struct Step {
        int framesLeft;
        int alpha;
    };
    for (const Step& step : {Step{18, 229}, Step{0, 0}}) {
        // The test sets the frames left by hand in place of the countdown. The old screen is laid
        // over the new one with 255 x 18 / 20 = 229 at 18 frames left, and has vanished at 0.
        run.transition.framesLeft = step.framesLeft;
        fillBackBuffer(kitMakeColor(0, 0, 0));   // the new screen
        drawTransition(run);
        EXPECT_NEAR(blueOf(backBufferPixel(2, 2)), step.alpha, 1) << "frames left " << step.framesLeft;
    }
    // The frame at 0 is still drawn as part of the transition. Only a negative value ends it and
    // resets the kind to -1.
    run.transition.framesLeft = -1;
    drawTransition(run);
    EXPECT_EQ(run.transitionActive, 0);
    EXPECT_EQ(run.transition.kind, -1);
    releaseRunStateImages(run);
}

TEST_F(Transitions, CountdownRunsOneStepAheadOfTheCounter) {
    Game_RunState run;
    run.transitionCounter = 20;
    countDownTransition(run, 2);
    EXPECT_EQ(run.transitionCounter, 18);
    // The drawn value is the new counter less one more step: 20 - 2 = 18, then 18 - 2 = 16. Thirty
    // further steps would reach -42, but the counter stops at -10, and that floor also catches
    // INT32_MIN, where a plain subtraction would overflow.
    EXPECT_EQ(run.transition.framesLeft, 16);
    for (int i = 0; i < 30; ++i) countDownTransition(run, 2);
    EXPECT_EQ(run.transitionCounter, -10);
    run.transitionCounter = INT32_MIN;   // a length a damaged save can hold
    countDownTransition(run, 2);
    EXPECT_EQ(run.transitionCounter, -10);
}

TEST_F(Transitions, TransitionOfNoLengthEndsOnItsFirstDraw) {
    Game_RunState run;
    makeScreenGraphs(run);
    // Zero and negative lengths must still start and then finish on the first draw. Otherwise the
    // transition would stay active and the next start would be refused.
    for (std::int32_t frames : {0, -5}) {
        run.transitionFrames = frames;
        ASSERT_TRUE(executeTransition(run));
        drawTransition(run);
        EXPECT_EQ(run.transitionActive, 0) << frames << " frames";
    }
    run.transitionFrames = INT32_MAX;   // long, but drawn without overflow
    fillBackBuffer(kitMakeColor(0, 0, 255));
    ASSERT_TRUE(executeTransition(run));
    // No frame has passed yet, so the old screen covers the new one at full strength. 255 x
    // INT32_MAX does not fit in 32 bits, so the product needs a wider type.
    drawTransition(run);
    EXPECT_EQ(blueOf(backBufferPixel(2, 2)), 255);
    releaseRunStateImages(run);
}

TEST_F(Transitions, PrepareFreezesTheScreenUnlessBusy) {
    Game_RunState run;
    makeScreenGraphs(run);
    run.messageBusy = 1;
    EXPECT_FALSE(prepareTransition(run));
    run.messageBusy = 0;
    EXPECT_TRUE(prepareTransition(run));
    // prepareTransition holds the picture so that the scene can change unseen, and
    // executeTransition lets go of it. While a message is busy the hold is refused.
    EXPECT_EQ(run.screenHeld, 1);
    EXPECT_TRUE(executeTransition(run));
    EXPECT_EQ(run.screenHeld, 0);
    releaseRunStateImages(run);
}

TEST_F(Transitions, CaptureRequestFadesOutThenInAgain) {
    Game_RunState run;
    makeScreenGraphs(run);
    run.captureRequested = 1;
    ASSERT_TRUE(executeTransition(run));
    // The end of the first half starts a second one at full length. The request is cleared on the
    // way, so the second half can end normally and does not start a third.
    run.transition.framesLeft = -1;
    drawTransition(run);
    EXPECT_EQ(run.transitionActive, 1) << "the cleared screen is captured and faded in";
    EXPECT_EQ(run.captureRequested, 0);
    EXPECT_EQ(run.transition.framesLeft, run.transition.totalFrames);
    releaseRunStateImages(run);
}

TEST_F(Transitions, TransitionGraphicChoices) {
    Game_RunState run;
    run.transitionGraphicPath = "somewhere.png";
    // Graphic -1 chooses the plain fade and clears the path, while the length and option are taken
    // over. Graphic -2 only reloads from the stored path: here that is empty, so no image results
    // and the 99 and 0 are ignored.
    loadTransitionGraphic(run, -1, 30, 1);
    EXPECT_TRUE(run.transitionGraphicPath.empty());
    EXPECT_EQ(run.transitionPlain, 1);
    EXPECT_EQ(run.transitionFrames, 30);
    EXPECT_EQ(run.transitionOption, 1);
    loadTransitionGraphic(run, -2, 99, 0);
    EXPECT_EQ(run.transitionGraphic, 0) << "nothing to reload";
    EXPECT_EQ(run.transitionFrames, 30) << "a reload changes nothing else";
}

TEST_F(Transitions, ScreenGraphsAreMadeAnewAndReleasedWithTheRecord) {
    Game_RunState run;
    const int before = kitCountImages();
    makeScreenGraphs(run);
    makeScreenGraphs(run);
    // Each call makes two images. Two calls add two and not four, because the second call deletes
    // the first pair.
    EXPECT_EQ(kitCountImages(), before + 2) << "the old images are deleted";
    int width = 0, height = 0;
    kitGetImageSize(run.spareImage, &width, &height);
    EXPECT_EQ(width, kWidth);
    releaseRunStateImages(run);
    EXPECT_EQ(kitCountImages(), before);

    makeScreenGraphs(liveRunState());
    liveRunState().transitionGraphic = kitMakeImage(8, 8);   // a chosen rule graphic
    // Replacing the live record has to release the rule graphic as well as the two screen images,
    // so the count falls back to where it began.
    replaceLiveRunState();
    EXPECT_EQ(kitCountImages(), before) << "the replaced record leaves no image behind";
    EXPECT_EQ(liveRunState().captureImage, 0);
}

TEST_F(Transitions, CursorIsConfinedWhileGameAndPlayerWantItInAWindow) {
    Game_RunState run;
    kitSetFullScreen(false);
    // A nonzero wish such as 5 is stored as 1, and 0 clears it. Passing -1 keeps the stored wish
    // and only applies it again, which is needed after the game's permission or the window mode
    // has changed.
    clipCursorToWindow(run, 5);
    EXPECT_EQ(run.cursorClipOn, 1);
    EXPECT_FALSE(kitIsCursorClipped()) << "the game does not allow it";
    run.cursorClipAllowed = 1;
    clipCursorToWindow(run, -1);
    EXPECT_EQ(run.cursorClipOn, 1);
    EXPECT_TRUE(kitIsCursorClipped());
    kitSetFullScreen(true);
    clipCursorToWindow(run, 1);
    EXPECT_FALSE(kitIsCursorClipped()) << "full screen frees the cursor";
    EXPECT_EQ(run.cursorClipOn, 1) << "and keeps the wish";
    kitSetFullScreen(false);
    clipCursorToWindow(run, 0);
    EXPECT_EQ(run.cursorClipOn, 0);
    EXPECT_FALSE(kitIsCursorClipped());
}

// The rule graphic comes from system database type 11; the old screen is wiped away along it,
// its dark levels first.
TEST_F(Transitions, RuleGraphicWipesTheOldScreenDarkLevelsFirst) {
    support::TempFolder folder;
    writeHalfAndHalfRule(folder.path / "rule.png", kWidth, kHeight);
    const GameFolders savedFolders = gameFolders();
    gameFolders().dataFolderPath = folder.path.string() + "/";
    SystemDatabase = Game_Database();
    // Type 11 is an index counted from 0, so twelve tables are needed.
    SystemDatabase.tables.resize(12);
    SystemDatabase.tables[11].records[0].strings[0] = "rule.png";

    Game_RunState run;
    makeScreenGraphs(run);
    // Id 0 names the first record of that table. Its file name is looked up under the data folder
    // set above, and a loaded graphic turns the plain fade off.
    loadTransitionGraphic(run, 0, 10, 1);
    EXPECT_EQ(run.transitionPlain, 0);
    EXPECT_EQ(run.transitionOption, 1);
    ASSERT_GT(run.transitionGraphic, 0) << run.transitionGraphicPath;

    fillBackBuffer(kitMakeColor(0, 0, 255));   // the old screen
    ASSERT_TRUE(executeTransition(run));
    EXPECT_EQ(run.transition.kind, 0);
    EXPECT_EQ(run.transition.graphic, run.transitionGraphic);
    struct Step {
        int framesLeft;
        int darkHalf, lightHalf;   // blue of the old screen still shown
    };
    // At 10 of 10 frames left nothing is wiped. At 5 the dark half is gone while the light half is
    // still whole, and at 0 both show the new screen.
    for (const Step& step : {Step{10, 255, 255}, Step{5, 0, 255}, Step{0, 0, 0}}) {
        run.transition.framesLeft = step.framesLeft;
        fillBackBuffer(kitMakeColor(0, 0, 0));   // the new screen
        drawTransition(run);
        EXPECT_EQ(blueOf(backBufferPixel(2, 2)), step.darkHalf) << "frames left " << step.framesLeft;
        EXPECT_EQ(blueOf(backBufferPixel(kWidth - 2, 2)), step.lightHalf) << "frames left " << step.framesLeft;
    }
    run.transition.framesLeft = -1;
    drawTransition(run);
    EXPECT_EQ(run.transitionActive, 0);
    EXPECT_EQ(run.transition.graphic, run.transitionGraphic) << "the chosen graphic stays for the next transition";

    // The path is still stored, so -2 loads the image again. The length of 0 passed here is
    // ignored and stays 10.
    loadTransitionGraphic(run, -2, 0, 0);
    EXPECT_GT(run.transitionGraphic, 0) << "reloaded from its path after a graphics restore";
    EXPECT_EQ(run.transitionFrames, 10);
    releaseRunStateImages(run);
    SystemDatabase = Game_Database();
    gameFolders() = savedFolders;
}
