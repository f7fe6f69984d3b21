#pragma once
// The function keys the game loop handles once a frame (and the error report while it waits):
// F5 cycles the speed mode, F8 the title-bar information, F12 returns to the title. Each works
// only while the game's settings enable it (Game.dat bytes 23, 24 and 26) and, for F12, while
// the player's F12_Reset setting allows it.

#include <cstdint>
#include <ctime>
#include <string>

// Set when a Windows key was pressed: a full screen is restored on the next active frame.
extern std::int32_t fullScreenRestorePending;

// Returns -1, as the callers expect of it. insideCommand: called while an event command waits
// (the error report); the test-play data reload, which replaces the interpreters and map
// events, then waits for the frame loop's next call.
int handleFunctionKeys(bool insideCommand = false);
// "ScreenShot_<year>_<month><day>_<hour>_<minute>_<second>.png" in local time.
std::string screenshotFileName(std::time_t when);

// The speed mode after mode (0 every frame drawn, 1 every second, 2 every fourth).
std::int32_t nextSpeedMode(std::int32_t mode);
// F8: 0 and 1 alternate; the -10 of a plain title not yet shown gives -1, which leaves the title
// alone until the next press.
std::int32_t nextInfoMode(std::int32_t infoMode);
