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

#include "events/event_interpreter.h"
#include "gamedata/map_data.h"
#include "gamedata/tileset.h"
#include "map/game_event.h"

// A common event that runs in parallel (trigger kind 2 while its condition holds, 3 always):
// one interpreter while it should run, none otherwise.
struct ParallelCommonEvent {
    std::int32_t index = 0;
    std::vector<EventInterpreter> interpreters;
};

// One axis of the screen shake: it swings between -power x 128 and power x 128 at its speed
// until its frames run out (100000 and more never do), then stops where it crosses zero.
struct ShakeAxis {
    std::int32_t power = 0;
    std::int32_t speed = 0;
    std::int32_t framesLeft = 0;
    std::int32_t position = 0;
    std::int32_t direction = 0;
};

// A scroll of the view under way: directions (4/6, 2/8; 0 idle), distances left and speeds
// per frame, in quarter pixels.
struct MapScroll {
    std::int32_t directionX = 0, directionY = 0;
    std::int32_t remainingX = 0, remainingY = 0;
    std::int32_t speedX = 4, speedY = 4;
};

class Game_Map {
public:
    std::int32_t mapId = -1;              // -1 while no map is loaded
    TilesetList tilesets;                 // filled by the restart block from TileSetData.dat
    TilesetData tileset;                  // the current map's tileset
    std::vector<std::int32_t> tileAttributes;
    std::vector<std::int32_t> baseTileAttributes;   // as the tileset gave them
    std::vector<std::int32_t> tileTags;
    MapData data;
    std::int32_t width = 0, height = 0;   // tiles
    std::int32_t displayX = 0, displayY = 0;   // top-left of the view, quarter pixels
    std::uint8_t loopX = 0, loopY = 0;
    // Set by every run of commands and numeric variable writes: the next map update (or the
    // main interpreter before it picks an event) selects the pages again.
    std::uint8_t needsRefresh = 0;
    // In map-file order, so MapData::findEventIndex's index names the same event here.
    std::vector<Game_Event> events;
    std::vector<ParallelCommonEvent> parallelCommonEvents;
    std::array<ShakeAxis, 2> shake{};         // x, y
    std::int32_t shakeX = 0, shakeY = 0;      // the shake's offset in pixels
    MapScroll scroll;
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
    // One frame of the map: starts the frame's command count, selects pages when asked to,
    // shakes, then updates every event.
    void update();
    // Builds the events of the loaded map data (every page's list shared once), and the
    // parallel common events when there are none yet.
    void setupEvents();
    // Selects every event's page again and starts or stops the parallel common events.
    void refresh();
    void updateShake();
    // The event with this id, found as the map data finds it; null when there is none.
    Game_Event* findEvent(std::int32_t eventId);
    // Centres the view on a cell (half tiles), kept inside a map that does not loop.
    void centreOn(std::int32_t halfTileX, std::int32_t halfTileY);
    // The three cell layers at the view, through the draw brightness already set.
    void draw() const;
    // The cell of a layer, wrapped on looping maps; kEmptyChip outside the map.
    std::int32_t cell(int layer, std::int32_t x, std::int32_t y) const;

    void releaseImages();
};

Game_Map& liveMap();
// Whether a parallel common event should run now (its trigger kind and condition), adding its
// interpreter when it starts and dropping it (abandoning the list) when it stops.
void updateParallelCommonEvent(ParallelCommonEvent& entry);

// Lets the variable store read the current map's id, its events and move its view (system
// variables 104 and 105, map self variables without a map named), and the interpreters unlock
// the map event they ran.
void installMapVariableEffects();
