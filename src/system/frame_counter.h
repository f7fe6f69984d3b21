#pragma once
// The game loop's frame rate and the play time: frames are counted in two half-second slots,
// so the rate is the number of frames run during about the last second; whole seconds of kit
// time are added to the play time as they pass.

#include <array>
#include <cstdint>

class Game_SystemState;
struct Game_RunState;

struct FrameCounter {
    bool started = false;
    std::int32_t frameCount = 0;        // frames since the current slot began
    std::array<std::int32_t, 2> frameSlots{};
    int frameSlotIndex = 0;
    std::int32_t slotStart = 0;         // kit milliseconds
    std::int32_t secondStart = 0;       // start of the current play-time second
};

FrameCounter& frameCounter();

// With countThisFrame, counts one game-loop frame (the game loop once a frame); without, only
// reads the rate (the title bar). Returns the frames of the last two half-second slots, and
// keeps the play time, the milliseconds into the second and the rate in the system state.
std::int32_t countFrames(bool countThisFrame);
std::int32_t countFrames(FrameCounter& counter, bool countThisFrame, std::int32_t nowMs, Game_SystemState& system,
                         Game_RunState& run);
