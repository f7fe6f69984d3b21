// Screen tone, flash, screen filters and captures.

#include <gtest/gtest.h>

#include "screen_fixture.h"
#include "system/screen_effects.h"
#include "system/system_state.h"
#include "support/pixel_channels.h"

namespace {

// Builds a change that has not begun: current equals start, and remaining equals total, so the
// first update still yields the start value.
ScreenTone changingTone(std::array<std::int16_t, 3> start, std::array<std::int16_t, 3> target, int frames) {
    ScreenTone tone;
    tone.start = tone.current = start;
    tone.target = target;
    tone.remaining = tone.total = static_cast<std::int16_t>(frames);
    return tone;
}

using support::blueOf;
int red(std::uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xFF); }
int green(std::uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xFF); }

}  // namespace

TEST(ScreenTimers, ToneMovesToItsTargetThenStops) {
    Game_SystemState system;
    // An update computes the colour from the frames left and then counts down, so the first one
    // still gives 0. The 60th works with 1 frame left: -255 + 255 / 60 = -251. Only the 61st sets
    // the exact target and marks the tone idle with -1.
    system.tone = changingTone({0, 0, 0}, {-255, -255, -255}, 60);
    updateScreenTimers(system, 1);
    EXPECT_EQ(system.tone.current[0], 0);
    updateScreenTimers(system, 1);
    EXPECT_EQ(system.tone.current[1], -5);   // -255 + 59 x 255 / 60, truncated
    for (int frame = 3; frame <= 60; ++frame) updateScreenTimers(system, 1);
    EXPECT_EQ(system.tone.current[2], -251);
    EXPECT_EQ(system.tone.remaining, 0);
    updateScreenTimers(system, 1);
    EXPECT_EQ(system.tone.current[0], -255);
    EXPECT_EQ(system.tone.remaining, -1);
}

TEST(ScreenTimers, ChangesOfNoLengthEndAtOnce) {
    Game_SystemState system;
    // A total of 0 can't serve as a divisor. The first update therefore has to take the target
    // directly, and a flash of length 0 has to run out in the same way.
    system.tone = changingTone({10, 10, 10}, {50, -50, 0}, 0);
    system.tone.flashLeft = 5;
    system.tone.flashLength = 0;
    updateScreenTimers(system, 1);
    EXPECT_EQ(system.tone.current, (std::array<std::int16_t, 3>{50, -50, 0}));
    EXPECT_EQ(system.tone.remaining, -1);
    EXPECT_LE(system.tone.flashLeft, 0);
}

TEST(ScreenTimers, FiltersCountDownByOneAndCapturesMayBeTakenAgain) {
    Game_SystemState system;
    system.filters.filtersOn = 1;
    system.filters.sets[0].hsbFramesLeft = 3;
    system.filters.sets[1].blurFramesLeft = 0;
    system.captures.capturedThisFrame = {1, 1};
    // The step of 2 does not apply to the filter counters: they drop by one per call, so 3 becomes
    // 2, and a counter at 0 stays there. The same call clears the marks that limit a capture to
    // one per frame.
    updateScreenTimers(system, 2);
    EXPECT_EQ(system.filters.sets[0].hsbFramesLeft, 2);
    EXPECT_EQ(system.filters.sets[1].blurFramesLeft, 0);
    EXPECT_EQ(system.captures.capturedThisFrame, (std::array<std::int32_t, 2>{0, 0}));
}

TEST(FilterStep, ValuesFollowTheChangeAndTheHueMode) {
    Game_SystemState system;
    ScreenFilterSet& set = system.filters.sets[0];
    // Halfway through a change from 90 to 0: 90 x 15 / 30 = 45.
    set.hsbStart = {90, 0, 0};
    set.hsbTotal = 30;
    set.hsbFramesLeft = 15;
    FilterStep step = filterStep(system, 0);
    EXPECT_TRUE(step.applyHsb);
    EXPECT_EQ(step.hsb[0], 45);

    set = ScreenFilterSet{};   // idle, zeros
    EXPECT_FALSE(filterStep(system, 0).applyHsb) << "a shift of nothing is not applied";
    system.filters.hueMode[0] = 1;
    EXPECT_TRUE(filterStep(system, 0).applyHsb) << "an absolute hue is always applied";

    // Whole turns until the hue lies in its mode's range, stopping at the first value inside.
    struct HueCase {
        int mode, hue, expected;
    };
    // Mode 0 keeps hues in -180..180 and mode 1 in 0..360, both ends included, so 720 stops at 360
    // and does not go on to 0. Mode 2 passes the hue through unchanged.
    const HueCase hues[] = {{0, 540, 180},  {0, 181, -179}, {0, -181, 179}, {0, -540, -180}, {0, -180, -180},
                            {1, 720, 360},  {1, 361, 1},    {1, -1, 359},   {1, -360, 0},    {1, -361, 359},
                            {2, 1000, 1000}};
    for (const HueCase& c : hues) {
        set.hsbEnd = {c.hue, 1, 0};
        system.filters.hueMode[0] = c.mode;
        EXPECT_EQ(filterStep(system, 0).hsb[0], c.expected) << "mode " << c.mode << " hue " << c.hue;
    }
    system.filters.hueMode[0] = 0;

    set = ScreenFilterSet{};
    // Strength is the blur value times 100, so 20 gives 2000. In the changing case below, 30 to 20
    // at half time is 25, which would be 2500 and is capped at 1600.
    set.blurEnd = 20;
    step = filterStep(system, 0);
    EXPECT_TRUE(step.applyBlur);
    EXPECT_EQ(step.blurStrength, 2000) << "a blur that is not changing is not capped";
    EXPECT_EQ(step.blurWidth, 16);

    set.blurStart = 30;
    set.blurTotal = 10;
    set.blurFramesLeft = 5;
    EXPECT_EQ(filterStep(system, 0).blurStrength, 1600) << "a changing blur is capped";

    // Values a damaged save can hold: no overflow, the kit gets the nearest int.
    set = ScreenFilterSet{};
    set.hsbStart = {INT32_MAX, INT32_MIN, 0};
    set.hsbEnd = {INT32_MIN, INT32_MAX, 0};
    set.hsbTotal = 1;
    // With more frames left than the total, the second channel extrapolates to about -9.2e18, far
    // outside 32 bits, and is clamped to INT32_MIN. The blur, INT32_MAX x 100, is clamped at the
    // other end.
    set.hsbFramesLeft = INT32_MAX;
    set.blurEnd = INT32_MAX;
    step = filterStep(system, 0);
    EXPECT_EQ(step.hsb[1], INT32_MIN);
    EXPECT_EQ(step.blurStrength, INT32_MAX);
}

using ScreenEffects = HeadlessScreen;

TEST_F(ScreenEffects, DarkeningPassSetsTheBrightnessOfLaterDraws) {
    Game_SystemState system;
    system.tone.current = {100, -50, 0};
    // The odd starting values show that applyTone fills all three entries. Only negative channels
    // darken: 255 - 50 = 205, while 100 and 0 leave 255.
    std::array<int, 3> out = {1, 2, 3};
    applyTone(system, false, false, &out);
    EXPECT_EQ(out, (std::array<int, 3>{255, 205, 255}));
    int r = 0, g = 0, b = 0;
    kitGetDrawBrightness(&r, &g, &b);
    EXPECT_EQ(g, 205);

    system.tone.current = {10, 20, 30};
    kitSetDrawBrightness(7, 7, 7);
    applyTone(system, false, false, &out);
    kitGetDrawBrightness(&r, &g, &b);
    EXPECT_EQ(r, 7) << "all channels lighter: the darkening pass leaves the brightness alone";
}

// With the second argument true, applyTone draws over the finished picture: red becomes 10 + 100 =
// 110, and the negative green adds nothing.
TEST_F(ScreenEffects, LighteningPassAddsThePositiveChannels) {
    fillBackBuffer(kitMakeColor(10, 10, 10));
    Game_SystemState system;
    system.tone.current = {100, -50, 0};
    applyTone(system, true, false);
    const std::uint32_t pixel = backBufferPixel(5, 5);
    EXPECT_EQ(red(pixel), 110);
    EXPECT_EQ(green(pixel), 10);

    system.tone.current = {0, -10, -20};
    fillBackBuffer(kitMakeColor(10, 10, 10));
    applyTone(system, true, false);
    EXPECT_EQ(red(backBufferPixel(5, 5)), 10);
    int mode = 0, parameter = 0;
    // fillBackBuffer puts back the blend mode it found, so the mode read here is the one applyTone
    // left. Drawing code that follows a lightening pass must set its own.
    kitGetBlendMode(&mode, &parameter);
    EXPECT_EQ(mode, kKitBlendAdd) << "the additive mode stays set";
}

TEST_F(ScreenEffects, FlashFadesOverItsLength) {
    Game_SystemState system;
    system.tone.flash = {255, 255, 255};
    system.tone.flashLeft = system.tone.flashLength = 10;
    // Each update takes 2 of the 10 frames before the draw, so the first flash seen is 255 x 8 /
    // 10 = 204, not full white.
    const int expected[] = {204, 153, 102, 51};
    for (int alpha : expected) {
        updateScreenTimers(system, 2);
        fillBackBuffer(kitMakeColor(0, 0, 0));
        drawFlash(system);
        EXPECT_NEAR(blueOf(backBufferPixel(1, 1)), alpha, 1);
    }
    updateScreenTimers(system, 2);
    fillBackBuffer(kitMakeColor(0, 0, 0));
    drawFlash(system);
    EXPECT_EQ(blueOf(backBufferPixel(1, 1)), 0) << "the fifth update ends the flash";
}

TEST_F(ScreenEffects, CaptureIsTakenOncePerFrame) {
    Game_SystemState system;
    fillBackBuffer(kitMakeColor(1, 2, 3));
    EXPECT_EQ(captureScreen(system, 1), 1) << "slot 1 has no image yet";
    EXPECT_EQ(captureScreen(system, 1), 0);
    // The request alone is not enough: the mark from the first capture blocks it until
    // updateScreenTimers clears the marks. The request survives that refusal, which is why the
    // capture after the update succeeds.
    system.captures.recaptureRequested[0] = 1;
    EXPECT_EQ(captureScreen(system, 1), 0) << "already captured this frame";
    updateScreenTimers(system, 1);
    EXPECT_EQ(captureScreen(system, 1), 1);
    EXPECT_EQ(captureScreen(system, 3), 0);
    // Kind 99, after lost graphics, keeps a capture that still exists and makes a lost one again.
    const int before = system.captures.image[0];
    const int images = kitCountImages();
    EXPECT_EQ(captureScreen(system, 99), 0);
    EXPECT_EQ(system.captures.image[0], before);
    EXPECT_EQ(kitCountImages(), images);
    // Kind 99 returns 0 whether or not it had to make an image, so the handle shows what happened.
    // The new image must have the screen's width.
    kitDeleteImage(before);
    EXPECT_EQ(captureScreen(system, 99), 0);
    ASSERT_GT(system.captures.image[0], 0);
    EXPECT_NE(system.captures.image[0], before);
    int width = 0, height = 0;
    EXPECT_EQ(kitGetImageSize(system.captures.image[0], &width, &height), 0);
    EXPECT_EQ(width, kWidth);
}

TEST_F(ScreenEffects, FiltersDrawThroughTheirTargetOntoTheBackBuffer) {
    Game_SystemState system;
    system.filters.filtersOn = 1;
    makeScreenGraph(system);
    ASSERT_GT(system.filters.screenGraph, 0);
    // Stage 0 redirects drawing into the screen graph. After stages 1 and 2 the picture is on the
    // back buffer, which is the draw target again. With the filters off, stage 0 must leave the
    // target alone, or later drawing would miss the screen.
    applyScreenFilter(system, 0);
    EXPECT_EQ(kitGetDrawTarget(), system.filters.screenGraph);
    kitDrawShapeRect(0, 0, kWidth, kHeight, kitMakeColor(200, 100, 50), 1);
    applyScreenFilter(system, 1);
    applyScreenFilter(system, 2);
    EXPECT_EQ(kitGetDrawTarget(), kKitBackBuffer);
    EXPECT_EQ(red(backBufferPixel(3, 3)), 200);
    system.filters.filtersOn = 0;
    applyScreenFilter(system, 0);
    EXPECT_EQ(kitGetDrawTarget(), kKitBackBuffer);
}
