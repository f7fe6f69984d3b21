#pragma once
// The end of the program, in a fixed order: the download job stops first, then the pre-loaded
// archives, images, fonts and sounds are released, Game.ini is written with the current speed
// mode, the private fonts are removed and the kit ends. Runs after a failed start as well.

void shutdownGame();
