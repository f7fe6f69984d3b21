// The player's section of a save file.
//
// Stand-in until the character and player save blocks are built: the section is empty, so a
// save keeps no player state.

#include "map/game_character.h"
#include "save/save_stream.h"

void Game_Player::writeSave(SaveStream&) const {}

bool Game_Player::readSave(SaveStream&) { return true; }
