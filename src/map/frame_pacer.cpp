/*
 * Decides before each frame how long the loop waits and whether the frame is drawn. A frame goes
 * through pace, the wait, then startFrame, whose noted start is what the next pace and spinDone
 * measure from. enter must run first, as it derives the frame times from the frame step. Both
 * modes push into the same three durations, so the catch-up budget has recent values when the rate
 * drops.
 */
#include "map/frame_pacer.h"

#include <algorithm>

#include "kit/timing.h"

namespace {

constexpr double kFrameMsAt60 = 16.6;
constexpr std::int32_t kCoarseWaitMs = 16;

}  // namespace

void FramePacer::enter(std::int32_t nowMs, int frameStep) {
    lastFrameStartMs = nowMs;
    speedAccumulator = 0.0f;
    // Adding 0.5 rounds to the nearest millisecond: a step of 1 gives 17 here and 50 for three
    // frames, not 3 * 17 = 51.
    baseFrameMs = static_cast<std::int32_t>(frameStep * kFrameMsAt60 + 0.5);
    frameMs = baseFrameMs;
    threeFrameBudgetMs = static_cast<std::int32_t>(frameStep * kFrameMsAt60 * 3 + 0.5);
    frameDurationsMs.fill(frameMs);
    lagMs = 0;
    skipRun = 0;
}

void FramePacer::shiftDurations(std::int32_t newest) {
    frameDurationsMs[2] = frameDurationsMs[1];
    frameDurationsMs[1] = frameDurationsMs[0];
    frameDurationsMs[0] = newest;
}

std::int32_t FramePacer::pace(std::int32_t nowMs, std::int32_t measuredRate, std::int32_t& waitDebtMs, bool& spin) {
    if (measuredRate >= kPreciseRate) {
        shiftDurations(nowMs - lastFrameStartMs);
        const std::int32_t wait = std::max(0, waitDebtMs + kCoarseWaitMs - frameDurationsMs[0]);
        waitDebtMs = 0;
        lagMs = 0;
        if (speedAccumulator >= 1.0f) drawThisFrame = 1;
        spin = true;
        return wait;
    }
    spin = false;
    const std::int32_t late = nowMs - frameMs - lastFrameStartMs;
    // After an undrawn frame the lag is replaced, possibly by a negative value. That earliness is
    // credit for drawn frames: at -10, a frame 6 ms late leaves -4 and is still drawn.
    if (drawThisFrame) lagMs += std::max(0, late);
    else lagMs = late;
    shiftDurations(nowMs - lastFrameStartMs);
    if (lagMs > 0) {
        ++skipRun;
        drawThisFrame = 0;
        if (skipRun > 1) {
            drawThisFrame = 1;
            skipRun = 0;
            lagMs = 0;
        }
        return 0;
    }
    std::int32_t pad = 0;
    if (drawThisFrame) {
        const std::int32_t spent = frameDurationsMs[0] + frameDurationsMs[1] + frameDurationsMs[2];
        pad = std::max(0, threeFrameBudgetMs - spent);
        // The pad counts as time spent, or the next two frames would be padded for it again.
        // Durations 10, 17 and 17 sum to 44, so 6 is added and the newest becomes 16.
        frameDurationsMs[0] += pad;
        waitDebtMs -= pad;
    }
    drawThisFrame = 1;
    skipRun = 0;
    return pad;
}

void FramePacer::startFrame(std::int32_t nowMs, std::int64_t nowUs, float speedFactor) {
    speedAccumulator += speedFactor;
    lastFrameStartMs = nowMs;
    lastFrameStartUs = nowUs;
}

void FramePacer::startFrameNow(float speedFactor) {
    const std::int32_t nowMs = kitGetTimeMs();
    const std::int64_t nowUs = kitGetTimeUs();
    startFrame(nowMs, nowUs, speedFactor);
}

void FramePacer::applyReplaySpeed(bool replayPlaying, bool confirmHeld, bool subHeld) {
    // Only the lateness test reads frameMs. A 10 ms frame is 5 late against 5 and returns without
    // padding, while against 17 it is 7 early.
    frameMs = replayPlaying && confirmHeld ? (subHeld ? 1 : 5) : baseFrameMs;
}
