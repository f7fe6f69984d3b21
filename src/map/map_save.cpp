// The map's section of a save file.
//
// Stand-in until the map's save block is built: the section is empty, so a save keeps no map
// state and a load leaves the running map as it is. The copy already takes everything a save
// will hold.

#include "map/game_map.h"
#include "save/save_stream.h"

void Game_Map::writeSave(SaveStream&) const {}

bool Game_Map::readSave(SaveStream&, bool) { return true; }

void Game_Map::copySaveState(const Game_Map& from) {
    if (this == &from) return;
    mapId = from.mapId;
    tileset = from.tileset;
    tileAttributes = from.tileAttributes;
    tileTags = from.tileTags;
    data = from.data;
    width = from.width;
    height = from.height;
    displayX = from.displayX;
    displayY = from.displayY;
    loopX = from.loopX;
    loopY = from.loopY;
    needsRefresh = from.needsRefresh;
}
