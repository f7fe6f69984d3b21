#pragma once
// The player as a new game starts it, kept apart from the map's own records so that the map
// scene and the restart block need not see the character classes.

#include <cstdint>

struct GameSettingsData;
class Game_Character;

// Movement settings of Game.dat: tall collision (byte 9 = 1), a step of two half tiles
// (byte 8 = 1, else one), and the standing pattern 1 or 2 for sheets of 3 or 5 patterns (byte 7).
void applyGameSettings(Game_Character& character, const GameSettingsData& settings);

// Replaces the live player by a new one (followers, move history) with the player graphic of
// Game.dat (text 7) and its movement settings.
void replaceLivePlayer(const GameSettingsData& settings);
