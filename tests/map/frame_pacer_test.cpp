#include "map/frame_pacer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "kit/headless/headless_backend.h"
#include "kit/kit_core.h"
#include "kit/timing.h"

TEST(FramePacer, FrameTimesFollowTheFrameStep) {
    struct Case { int frameStep; std::int32_t frame, budget; };
    for (const Case c : {Case{1, 17, 50}, Case{2, 33, 100}, Case{3, 50, 149}}) {
        SCOPED_TRACE(c.frameStep);
        FramePacer pacer;
        pacer.enter(1000, c.frameStep);
        EXPECT_EQ(pacer.baseFrameMs, c.frame);
        EXPECT_EQ(pacer.frameMs, c.frame);
        EXPECT_EQ(pacer.threeFrameBudgetMs, c.budget);
        EXPECT_EQ(pacer.frameDurationsMs[2], c.frame);
        EXPECT_EQ(pacer.lastFrameStartMs, 1000);
    }
}

TEST(FramePacer, RateChoosesTheMode) {
    FramePacer pacer;
    pacer.enter(0, 1);
    std::int32_t debt = -10;
    bool spin = false;
    EXPECT_EQ(pacer.pace(5, 54, debt, spin), 1) << "16 ms less the 5 spent and the 10 already waited";
    EXPECT_TRUE(spin);
    EXPECT_EQ(debt, 0);
    EXPECT_EQ(pacer.frameDurationsMs[0], 5);
    pacer.lastFrameStartUs = 1000;
    EXPECT_FALSE(pacer.spinDone(1000 + 16650)) << "exactly 16650 us spins on";
    EXPECT_TRUE(pacer.spinDone(1000 + 16651));
    EXPECT_FALSE(pacer.spinDone(0)) << "a clock behind the start spins on";

    FramePacer slow;
    slow.enter(0, 1);
    slow.pace(5, 53, debt, spin);
    EXPECT_FALSE(spin);
}

TEST(FramePacer, CatchUpSkipsTheDrawOfOneFrameAtMost) {
    FramePacer pacer;
    pacer.enter(0, 1);
    std::int32_t debt = 0;
    bool spin = false;
    EXPECT_EQ(pacer.pace(18, 30, debt, spin), 0);
    EXPECT_EQ(pacer.drawThisFrame, 0) << "1 ms late after a drawn frame: updated, not drawn";
    pacer.startFrame(18, 18000, 1.0f);
    EXPECT_EQ(pacer.pace(200, 30, debt, spin), 0);
    EXPECT_EQ(pacer.drawThisFrame, 1) << "the next frame draws however late";
    EXPECT_EQ(pacer.lagMs, 0);

    // An early frame after an undrawn one leaves a negative lag that absorbs later lateness.
    pacer.startFrame(200, 200000, 1.0f);
    pacer.pace(220, 30, debt, spin);
    EXPECT_EQ(pacer.drawThisFrame, 0);
    pacer.startFrame(220, 220000, 1.0f);
    pacer.pace(230, 30, debt, spin);   // 7 ms early
    EXPECT_EQ(pacer.lagMs, -7);
    EXPECT_EQ(pacer.drawThisFrame, 1);
    pacer.startFrame(230, 230000, 1.0f);
    pacer.pace(250, 30, debt, spin);   // 3 ms late
    EXPECT_EQ(pacer.lagMs, -4);
    EXPECT_EQ(pacer.drawThisFrame, 1);
}

TEST(FramePacer, CatchUpPadsThreeFramesToTheirBudget) {
    FramePacer pacer;
    pacer.enter(0, 1);
    pacer.frameDurationsMs = {10, 10, 10};
    std::int32_t debt = 0;
    bool spin = false;
    // 10 ms into the frame: the three newest durations 10, 10, 10 leave 20 ms of the 50.
    EXPECT_EQ(pacer.pace(10, 40, debt, spin), 20);
    EXPECT_EQ(pacer.frameDurationsMs[0], 30);
    EXPECT_EQ(debt, -20);
}

TEST(FramePacer, ReplaySpeedKeys) {
    FramePacer pacer;
    pacer.enter(0, 2);
    pacer.applyReplaySpeed(true, true, false);
    EXPECT_EQ(pacer.frameMs, 5);
    pacer.applyReplaySpeed(true, true, true);
    EXPECT_EQ(pacer.frameMs, 1);
    pacer.applyReplaySpeed(false, true, true);
    EXPECT_EQ(pacer.frameMs, 33);
}

TEST(FramePacer, PreciseModeDrawsOnceTheAccumulatorIsFull) {
    FramePacer pacer;
    pacer.enter(0, 1);
    pacer.drawThisFrame = 0;
    std::int32_t debt = 0;
    bool spin = false;
    pacer.startFrame(0, 0, 0.5f);
    pacer.pace(17, 60, debt, spin);
    EXPECT_EQ(pacer.drawThisFrame, 0);
    pacer.startFrame(17, 17000, 0.5f);
    pacer.pace(34, 60, debt, spin);
    EXPECT_EQ(pacer.drawThisFrame, 1);
}

// A frame's start is read milliseconds first, then microseconds, in every build. Each read moves
// the headless clock on by one step, so with the first read in the last step of a millisecond
// the second falls in the next one: read the other way round, the frame would start a
// millisecond later, and every headless frame after it with it.
TEST(FramePacer, AFrameStartReadsTheMillisecondsBeforeTheMicroseconds) {
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    if (std::string_view(kitBackendName()) != "headless") GTEST_SKIP() << "the kit runs another backend";
    constexpr std::int64_t kStep = kHeadlessClockReadStepUs;
    std::int64_t before = kitGetTimeUs();
    for (int reads = 0; reads < 100 && (before + kStep) % 1000 < 1000 - kStep; ++reads) before = kitGetTimeUs();
    ASSERT_GE((before + kStep) % 1000, 1000 - kStep) << "the clock does not move by whole steps";

    FramePacer pacer;
    pacer.startFrameNow(1.0f);
    EXPECT_EQ(pacer.lastFrameStartMs, (before + kStep) / 1000);
    EXPECT_EQ(pacer.lastFrameStartUs, before + 2 * kStep);
    EXPECT_EQ(pacer.lastFrameStartUs / 1000, pacer.lastFrameStartMs + 1);
    EXPECT_EQ(pacer.speedAccumulator, 1.0f);
}
