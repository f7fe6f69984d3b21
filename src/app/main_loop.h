#pragma once
// The main loop: while the window lives, the function of the current scene runs (1 the map
// scene's game loop, 0 nothing); a return to the title runs the restart block again and a quit
// ends the loop.

class MapScene;

// False when a return to the title could not rebuild the game (CommonEvent.dat unreadable).
bool runMainLoop(MapScene& scene);
