#pragma once
// Rebuilding every image the game keeps, and the test-play reload of the game data (F11).

// After the kit restored lost graphics: every image is reloaded into its handle (mode 0).
void onGraphicsRestored();
// After the program changed the screen mode itself: every image is made anew (mode 1).
void reloadGraphicResources();

// F11 in test play: the notice, then reloadTestPlayData; the game returns to where it was.
void reloadTestPlayDataWithNotice();
// Reads CommonEvent.dat, the user and system databases (the changeable one stays as it is)
// and the tileset file again, resets the sound, the main interpreter and the parallel common
// events (made again from the new list) and sets the current map up anew at the same view; no
// panorama is shown until the map or an event sets one.
void reloadTestPlayData();
