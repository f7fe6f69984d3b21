// Screen transitions and the per-run record's screen images.

#include <gtest/gtest.h>

#include "screen_fixture.h"
#include "shell/run_state.h"
#include "shell/transitions.h"

namespace {

// Blue is the lowest byte of the pixel, so the result lies between 0 and 255.
int blue(std::uint32_t pixel) { return static_cast<int>(pixel & 0xFF); }

}  // namespace

using Transitions = HeadlessScreen;

TEST_F(Transitions, PlainFadeShowsTheOldScreenFadingOut) {
    Game_RunState run;
    makeScreenGraphs(run);
    // Full blue over a black new screen makes the blue read back equal to the old screen's
    // opacity: with 18 of 20 frames left, 255 * 18 / 20 is about 229.
    fillBackBuffer(kitMakeColor(0, 0, 255));   // the old screen
    ASSERT_TRUE(executeTransition(run));
    EXPECT_FALSE(executeTransition(run)) << "a second start while one runs is refused";
    EXPECT_EQ(run.transition.totalFrames, 20);

    struct Step {
        int framesLeft;
        int alpha;
    };
    for (const Step& step : {Step{18, 229}, Step{0, 0}}) {
        run.transition.framesLeft = step.framesLeft;
        fillBackBuffer(kitMakeColor(0, 0, 0));   // the new screen
        drawTransition(run);
        EXPECT_NEAR(blue(backBufferPixel(2, 2)), step.alpha, 1) << "frames left " << step.framesLeft;
    }
    // A count of 0 still draws the new screen alone. Only a count below 0 ends the transition and
    // puts its kind back to -1.
    run.transition.framesLeft = -1;
    drawTransition(run);
    EXPECT_EQ(run.transitionActive, 0);
    EXPECT_EQ(run.transition.kind, -1);
    releaseRunStateImages(run);
}

TEST_F(Transitions, CountdownRunsOneStepAheadOfTheCounter) {
    Game_RunState run;
    run.transitionCounter = 20;
    // The counter falls from 20 to 18, and framesLeft is that value less one more step of 2, so
    // 16.
    countDownTransition(run, 2);
    EXPECT_EQ(run.transitionCounter, 18);
    EXPECT_EQ(run.transition.framesLeft, 16);
    // Thirty more steps of 2 would take the counter from 18 to -42; it stops at -10 instead.
    for (int i = 0; i < 30; ++i) countDownTransition(run, 2);
    EXPECT_EQ(run.transitionCounter, -10);
}

TEST_F(Transitions, TransitionOfNoLengthEndsOnItsFirstDraw) {
    Game_RunState run;
    makeScreenGraphs(run);
    // With no length there is nothing to count down, so the first draw must end the transition by
    // itself, without a countDownTransition call in between.
    run.transitionFrames = 0;
    ASSERT_TRUE(executeTransition(run));
    drawTransition(run);
    EXPECT_EQ(run.transitionActive, 0);
    releaseRunStateImages(run);
}

TEST_F(Transitions, PrepareFreezesTheScreenUnlessBusy) {
    Game_RunState run;
    makeScreenGraphs(run);
    run.messageBusy = 1;
    EXPECT_FALSE(prepareTransition(run));
    // A busy message refuses the freeze. Once it is over, preparing sets screenHeld, and starting
    // the transition lets the screen go again.
    run.messageBusy = 0;
    EXPECT_TRUE(prepareTransition(run));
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
    // Ends the fade-out by hand. The next draw uses up the capture request and starts a second
    // transition at its full frame count, so the record stays active after the first one is over.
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
    // Choice -1 takes the plain fade: the stored path is emptied, and 30 and 1 become the length
    // and the option.
    loadTransitionGraphic(run, -1, 30, 1);
    EXPECT_TRUE(run.transitionGraphicPath.empty());
    EXPECT_EQ(run.transitionPlain, 1);
    EXPECT_EQ(run.transitionFrames, 30);
    EXPECT_EQ(run.transitionOption, 1);
    // Choice -2 loads the current graphic again. The path is empty by now, so the graphic stays 0,
    // and the 99 passed as a length is ignored.
    loadTransitionGraphic(run, -2, 99, 0);
    EXPECT_EQ(run.transitionGraphic, 0) << "nothing to reload";
    EXPECT_EQ(run.transitionFrames, 30) << "a reload changes nothing else";
}

TEST_F(Transitions, ScreenGraphsAreMadeAnewAndReleasedWithTheRecord) {
    Game_RunState run;
    const int before = kitCountImages();
    makeScreenGraphs(run);
    // Each call makes two images. If the second call did not delete the first pair, the count
    // would be before + 4.
    makeScreenGraphs(run);
    EXPECT_EQ(kitCountImages(), before + 2) << "the old images are deleted";
    int width = 0, height = 0;
    kitGetImageSize(run.spareImage, &width, &height);
    EXPECT_EQ(width, kWidth);
    releaseRunStateImages(run);
    EXPECT_EQ(kitCountImages(), before);
}

TEST_F(Transitions, CursorClipKeepsTheWish) {
    Game_RunState run;
    clipCursorToWindow(run, 5);
    EXPECT_EQ(run.cursorClipOn, 1);
    // The stored wish is only 0 or 1: 5 is kept as 1, -1 leaves the wish as it was, and 0 turns it
    // off.
    clipCursorToWindow(run, -1);
    EXPECT_EQ(run.cursorClipOn, 1);
    clipCursorToWindow(run, 0);
    EXPECT_EQ(run.cursorClipOn, 0);
}
