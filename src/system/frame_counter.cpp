/*
 * Counts loop frames in two alternating half-second slots and turns elapsed kit time into whole
 * seconds of play time, with one FrameCounter shared between the game's calls. The first call sets
 * both start times, so earlier time counts nowhere. Play time also moves on in calls that count no
 * frame, but the slots do not.
 */
#include "system/frame_counter.h"

#include "kit/timing.h"
#include "system/run_state.h"
#include "system/system_state.h"

namespace {

constexpr std::int32_t kSlotMs = 500;
constexpr std::int32_t kSecondMs = 1000;

}  // namespace

FrameCounter& frameCounter() {
    static FrameCounter counter;
    return counter;
}

std::int32_t countFrames(bool countThisFrame) {
    return countFrames(frameCounter(), countThisFrame, kitGetTimeMs(), liveSystemState(), liveRunState());
}

std::int32_t countFrames(FrameCounter& counter, bool countThisFrame, std::int32_t nowMs, Game_SystemState& system,
                         Game_RunState& run) {
    if (!counter.started) {
        counter.started = true;
        counter.slotStart = counter.secondStart = nowMs;
    }
    if (countThisFrame) {
        ++counter.frameCount;
        if (nowMs - counter.slotStart >= kSlotMs) {
            counter.frameSlots[static_cast<std::size_t>(counter.frameSlotIndex)] = counter.frameCount;
            counter.frameSlotIndex = 1 - counter.frameSlotIndex;
            counter.frameCount = 0;
            counter.slotStart = nowMs;
        }
    }
    // Only whole seconds are moved: 2300 ms adds 2 to the play time and advances secondStart by
    // 2000, leaving 300 for the next call.
    if (nowMs - counter.secondStart >= kSecondMs) {
        const std::int32_t seconds = (nowMs - counter.secondStart) / kSecondMs;
        system.playTimeSeconds += seconds;
        counter.secondStart += seconds * kSecondMs;
    }
    run.secondStart = counter.secondStart;
    system.millisecondsInSecond = nowMs - counter.secondStart;
    system.framesPerSecond = counter.frameSlots[0] + counter.frameSlots[1];
    return system.framesPerSecond;
}
