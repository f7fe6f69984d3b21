// The map's section of a save file.
//
// Stand-in until the map's save block is built: the section is empty, so a save keeps no map
// state and a load leaves the running map as it is.

#include "map/game_map.h"
#include "save/save_stream.h"

void Game_Map::writeSave(SaveStream&) const {}

bool Game_Map::readSave(SaveStream&, bool) { return true; }
