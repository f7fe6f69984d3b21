#pragma once
// Time since the kit started, from a monotonic clock. Headless runs use a virtual clock that
// only moves when the program waits or reads it, so a run is the same every time.
//
// Since every read moves the headless clock on, the reads' order is part of what a headless
// frame shows: two reads never stand in one expression or as arguments of one call, whose order
// of evaluation the compiler chooses (GCC and clang differ). Read each in a statement of its own.

#include <cstdint>

int kitGetTimeMs();
std::int64_t kitGetTimeUs();
// Waits the given milliseconds while keeping the window responsive. 0, or -1 once the window
// is closed.
int kitWait(int milliseconds);
// Waits until any key, mouse button or pad button is pressed, or the window is closed.
int kitWaitForKey();
