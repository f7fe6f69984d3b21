#pragma once
// The frame clock of the map scene's game loop. Two modes, chosen every frame by the measured
// frame rate: a precise mode (rate >= 54) that waits coarsely to about 16 ms and then spins on
// the microsecond clock to 16.65 ms, and a catch-up mode that waits only to fill a three-frame
// budget and, when behind, leaves the drawing (never the update) of one frame out, never two in
// a row. The pacer decides; the loop waits and spins. Only the frame's start is read here
// (startFrameNow), where the order of its two clock reads is fixed.

#include <array>
#include <cstdint>

struct FramePacer {
    std::uint8_t drawThisFrame = 1;        // the coming frame draws
    float speedAccumulator = 0.0f;         // grows by the speed factor; a drawn frame resets it
    std::int32_t lastFrameStartMs = 0;
    std::int32_t frameMs = 17;             // the catch-up mode's frame time
    std::int32_t baseFrameMs = 17;
    std::int32_t threeFrameBudgetMs = 50;
    std::array<std::int32_t, 3> frameDurationsMs = {17, 17, 17};   // newest first
    std::int64_t lastFrameStartUs = 0;
    std::uint8_t presentPending = 0;       // the last update drew: present it
    std::int32_t lagMs = 0;                // how far the catch-up mode runs behind
    std::int32_t skipRun = 0;              // undrawn frames in a row

    static constexpr std::int32_t kPreciseRate = 54;
    static constexpr std::int64_t kPreciseFrameUs = 16650;

    // Loop entry: the clocks and frame times for the frame step (1 for 60 frames a second).
    void enter(std::int32_t nowMs, int frameStep);
    // The pacing decision at the start of a frame. Returns the milliseconds to wait; spin tells
    // whether the loop then spins until spinDone. waitDebtMs is the run state's carried wait.
    std::int32_t pace(std::int32_t nowMs, std::int32_t measuredRate, std::int32_t& waitDebtMs, bool& spin);
    bool spinDone(std::int64_t nowUs) const { return nowUs - lastFrameStartUs > kPreciseFrameUs; }
    // After the wait: the accumulator grows and the frame's start is noted.
    void startFrame(std::int32_t nowMs, std::int64_t nowUs, float speedFactor);
    // startFrame at the kit clock's present time: the milliseconds are read first, then the
    // microseconds, each read a statement of its own. Every read moves the headless clock on,
    // and the spin and the waits of the following frames are measured from these two values,
    // so reading them in an order the compiler chooses (as two arguments of one call, GCC reads
    // the last first and clang the first) would make a headless frame start a millisecond
    // earlier or later by the build, and a movie show its next picture a game frame late.
    void startFrameNow(float speedFactor);
    // Replay playback runs fast while confirm is held (faster still with sub).
    void applyReplaySpeed(bool replayPlaying, bool confirmHeld, bool subHeld);

private:
    void shiftDurations(std::int32_t newest);
};
