#pragma once
// The main loop: while the window lives, the function of the current scene runs (1 the map
// scene's game loop, 0 nothing); a return to the title runs the restart block again and a quit
// ends the loop.

#include <functional>

class MapScene;

// Runs work; false when memory ran out in it (std::bad_alloc), which is then told in a box, on
// stderr and in the error log.
bool runUnlessMemoryRunsOut(const std::function<void()>& work);

// False when the game stopped on an error: a return to the title could not rebuild the game
// (CommonEvent.dat unreadable), memory ran out in a frame (told in a box, on stderr and in the
// error log), or the game ended because it could not go on (a map unreadable).
bool runMainLoop(MapScene& scene);
