#pragma once
// The sound manager's part in other subsystems' steps: the system variables that change
// volumes and tempo, the map's own music, leaving the game loop, and the music of a loaded save.

#include <cstdint>

// Connects the BGM and BGS system variables (volumes, master volumes, tempo) to the live
// sound manager.
void installSoundVariableEffects();

// The map's BGM and BGS after a transfer to another map: row mapId of the map list (system
// database type 0) names them by id (item 1 BGM, item 2 BGS; -1 stops) or, with -3, by the
// file name in item 5 or 6. Fade 5 frames.
void autoplayMapSound(std::int32_t mapId);

// The game loop's stop as it leaves for another scene (the title, or the end of the game):
// MIDI, sound effects, and every sound nothing plays.
void stopSoundLeavingGameLoop();

// The frame after a save was applied: the saved BGM and BGS start again with a 20-frame fade;
// one saved as played by file name goes back into the first spare row first.
void restoreSavedMusic();
