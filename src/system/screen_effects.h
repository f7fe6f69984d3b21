#pragma once
// The saved screen effects applied while the map scene draws a frame: the screen tone, the
// flash, two sets of screen filters (set 1 on the map layer, set 2 on the whole frame, both
// through one off-screen draw target) and the two screen captures (slot 1 the map layer, slot 2
// the whole screen). They act on a Game_SystemState, normally the live one.

#include <array>
#include <cstdint>

class Game_SystemState;

// Sets the draw state for the tone. resetBrightness: brightness back to white, nothing else.
// additive false (the darkening pass): channels at or below 0 become the draw brightness
// 255 + c (positive ones 255), also written to outBrightness; when all three are positive
// nothing changes. additive true (the lightening pass): additive blending at full strength,
// then a screen-sized box in the positive channels (the blend mode stays additive either way).
void applyTone(const Game_SystemState& system, bool additive, bool resetBrightness,
               std::array<int, 3>* outBrightness = nullptr);

// One frame of the tone change, the flash countdown (both by the frame step) and the filter
// countdowns (by 1); clears both captured-this-frame flags.
void updateScreenTimers(Game_SystemState& system, int frameStep);

// The flash box over the screen while the flash lasts.
void drawFlash(const Game_SystemState& system);

// Creates the filter draw target when there is none.
void makeScreenGraph(Game_SystemState& system);

// Pass 0 picks the draw target (the filter target while filters are on), pass 1 filters the map
// layer with set 1, pass 2 filters the frame with set 2 and puts it on the back buffer.
void applyScreenFilter(Game_SystemState& system, int pass);

// The hue/saturation/brightness values and the blur a filter set applies now, if any.
struct FilterStep {
    bool applyHsb = false;
    std::array<int, 3> hsb{};
    bool applyBlur = false;
    int blurWidth = 0;
    int blurStrength = 0;
};
FilterStep filterStep(const Game_SystemState& system, int set);

// Kind 1 captures the map layer into slot 1, kind 2 the screen into slot 2, when the slot has
// no image yet or a recapture was asked for and the slot was not captured this frame. Kind 99
// makes both kit images anew from their soft images (after the graphics device was lost).
// 1 when a capture was taken, else 0.
int captureScreen(Game_SystemState& system, int kind);
