#pragma once
// Restarting the program from an event: everything is shut down as at the program's end
// (waiting saves written, the download stopped, kit resources released, Game.ini written with
// Start 0, the private fonts removed), then the program starts again in its own place with
// the tokens it was started with.

#include <functional>

// Installed by the program's entry: starts the program anew in place of this one and does not
// return (a start that fails ends the program).
std::function<void()>& programRestarter();

// Shuts down, goes back to the folder the program was started in, so that the tokens mean
// what they meant, and calls the restarter. Without one the game loop ends instead.
void restartProgram();
