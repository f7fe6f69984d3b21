#pragma once
// The current map: its cells, its tileset and the view onto it. Every restart block replaces
// the live map by an empty one (no map loaded); the first frame then sets up the start map.
//
// Cells hold, per layer, a base tile as its number in the base sheet (attribute index - 32),
// an autotile as (attribute index + 1) x 100000 + shape, and 100000 for an empty cell.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/map_data.h"
#include "gamedata/tileset.h"

class SaveStream;

class Game_Map {
public:
    std::int32_t mapId = -1;              // -1 while no map is loaded
    TilesetList tilesets;                 // filled by the restart block from TileSetData.dat
    TilesetData tileset;                  // the current map's tileset
    std::vector<std::int32_t> tileAttributes;
    std::vector<std::int32_t> tileTags;
    MapData data;
    std::int32_t width = 0, height = 0;   // tiles
    std::int32_t displayX = 0, displayY = 0;   // top-left of the view, quarter pixels
    std::uint8_t loopX = 0, loopY = 0;
    std::uint8_t needsRefresh = 0;
    // Kit images of the tileset: 0 the base sheet, 1-31 the autotiles (-1 none).
    std::array<int, kTilesetImageCount> tileImages;

    Game_Map();
    Game_Map(const Game_Map&) = delete;
    Game_Map& operator=(const Game_Map&) = delete;
    Game_Map(Game_Map&&) noexcept = default;
    Game_Map& operator=(Game_Map&&) noexcept;
    ~Game_Map();

    // Loads the map whose file the system database names (type 0, record mapId, item 0) with
    // its tileset and images. When the file cannot be read the scene becomes SceneQuit and the
    // result is false.
    bool setup(std::int32_t id);
    // One frame of the map; starts the frame's command count.
    void update();
    // Centres the view on a cell (half tiles), kept inside a map that does not loop.
    void centreOn(std::int32_t halfTileX, std::int32_t halfTileY);
    // The three cell layers at the view, through the draw brightness already set.
    void draw() const;
    // The cell of a layer, wrapped on looping maps; kEmptyChip outside the map.
    std::int32_t cell(int layer, std::int32_t x, std::int32_t y) const;

    void releaseImages();

    // The map's section of a save file (map_save.cpp). writeSave appends it (a measuring pass
    // only advances the position); readSave reads it back in the stream's save version, into
    // the running map when live is set (which then shows what was read). A short or damaged
    // section sets the stream's overflow flag and returns false.
    void writeSave(SaveStream& stream) const;
    bool readSave(SaveStream& stream, bool live);
    // Copies what a save holds of another map: everything but the tilesets and kit images.
    void copySaveState(const Game_Map& from);
};

Game_Map& liveMap();
// Lets the variable store read the current map's id and move its view (system variables
// 104 and 105, map self variables without a map named).
void installMapVariableEffects();
