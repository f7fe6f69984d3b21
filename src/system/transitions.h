#pragma once
// Screen transitions and the screen-size images of the per-run record: a captured screen
// fades out over the newly drawn one, plainly or wiped along a rule graphic; the spare image
// stands in for the map while map drawing is off.

#include <cstdint>

struct Game_RunState;

// Deletes the capture and spare images and makes both anew at the screen size (whole multiples
// of the screen scale); the reserved common event is cleared.
void makeScreenGraphs(Game_RunState& run);

// Releases the kit images a record holds (capture, spare, rule graphics), so that a record
// being replaced leaves nothing behind.
void releaseRunStateImages(Game_RunState& run);
// The restart block's fresh record: the live one's images are released, then it is replaced.
void replaceLiveRunState();

// Freezes the screen for a transition: the screen is captured and the scene draws nothing until
// the transition starts. False (try again next frame) while a message shows or a transition
// runs.
bool prepareTransition(Game_RunState& run);
// Starts the transition over the captured screen (capturing it first when nothing was frozen).
// False, changing nothing, while a transition runs.
bool executeTransition(Game_RunState& run);

// The update's countdown by the frame step.
void countDownTransition(Game_RunState& run, int frameStep);
// Draws the running transition over the frame; ends it once its frames have run out.
void drawTransition(Game_RunState& run);

// Selects the rule graphic of system database type 11 record id (a plain cross-fade for other
// negative ids) with the transition's length and wait option; id -2 reloads the graphic already
// chosen (after a graphics restore) and changes nothing else.
void loadTransitionGraphic(Game_RunState& run, std::int32_t id, std::int32_t frames, std::uint8_t option);

// Confines the mouse to the window while the game runs in a window and the player (on: 1 or 0,
// -1 keeps the wish) and the game both want it; otherwise the cursor is free.
void clipCursorToWindow(Game_RunState& run, std::int32_t on);
