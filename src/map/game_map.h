#pragma once
// The current map: its cells, its tileset and the view onto it, with scrolling and zoom. Every
// restart block replaces the live map by an empty one (no map loaded); the first frame then sets
// up the start map.
//
// Cells hold, per layer, a base tile as its number in the base sheet (attribute index - 32),
// an autotile as (attribute index + 1) x 100000 + shape, and 100000 for an empty cell.
// Positions the queries take are in half tiles: a map of w x h tiles has 2w x 2h of them.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gamedata/map_data.h"
#include "gamedata/tileset.h"
#include "map/game_event.h"
#include "map/tile_attribute_list.h"
#include "system/event_interpreter.h"

class SaveStream;

// Bits of a tile attribute. With QuarterBlock the four low bits close quarters of the tile
// (0x8 top-left, 0x4 top-right, 0x2 bottom-left, 0x1 bottom-right) instead of its sides.
enum TileAttr : std::uint32_t {
    EdgeBottom = 0x1,
    EdgeLeft = 0x2,
    EdgeRight = 0x4,
    EdgeTop = 0x8,
    Above = 0x10,
    QuarterBlock = 0x20,
    Bush = 0x40,
    Counter = 0x80,
    Priority1 = 0x100,
    PassLower = 0x200,
};
inline constexpr std::uint32_t kAllEdges = EdgeBottom | EdgeLeft | EdgeRight | EdgeTop;

inline constexpr std::int32_t kAutotileUnit = 100000;
inline constexpr std::int32_t kBaseTileAttributeOffset = 32;

// The attribute index of a cell value: 0 empty, 1-31 the autotile slots, 32 and up base tiles.
inline std::int32_t attributeIndexOf(std::int32_t value) {
    return value < kAutotileUnit ? value + kBaseTileAttributeOffset : value / kAutotileUnit - 1;
}

// A zoom moves from its start to its target while remaining counts down; the current values are
// what the map view draws with (percent 100 = no zoom, centre in screen pixels).
struct MapZoom {
    std::int32_t targetCentreX = 0, startCentreX = 0;
    std::int32_t targetCentreY = 0, startCentreY = 0;
    std::int32_t targetPercent = 100, startPercent = 100;
    std::int32_t duration = 0, remaining = 0;
    std::int32_t centreX = 0, centreY = 0, percent = 100;

    bool operator==(const MapZoom&) const = default;
};

// A scroll in progress: direction 4/6 across and 2/8 down (0 idle), the quarter pixels left and
// the quarter pixels moved per frame.
struct MapScroll {
    std::int32_t directionX = 0, directionY = 0;
    std::int32_t remainingX = 0, remainingY = 0;
    std::int32_t speedX = 4, speedY = 4;

    bool operator==(const MapScroll&) const = default;
};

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

    bool operator==(const ShakeAxis&) const = default;
};

// A map file read ahead of the setup that is to show it (prepareMap), with the id and the file
// name it was read for.
struct PreparedMap {
    std::int32_t id = -1;
    std::string fileName;
    MapData data;
};

class Game_Map {
public:
    TilesetData tileset;                  // the current map's tileset
    MapData data;
    std::int32_t mapId = -1;              // -1 while no map is loaded
    std::int32_t displayX = 0, displayY = 0;   // top-left of the view, quarter pixels
    MapScroll scroll;
    std::string baseTileImage;
    std::array<std::string, 32> autotileImages;   // slots 1..31 in the first 31
    // Set by every run of commands and numeric variable writes: the next map update (or the
    // main interpreter before it picks an event) selects the pages again.
    std::uint8_t needsRefresh = 0;
    std::vector<std::uint8_t> tileTags;
    TileAttributeList tileAttributes;
    std::vector<std::int32_t> baseTileAttributes;   // as the tileset gave them
    std::int32_t frameCounter = 0;        // updates modulo 2,400,000; drives autotile frames
    std::uint8_t loopX = 0, loopY = 0;
    // In map-file order, so MapData::findEventIndex's index names the same event here.
    std::vector<Game_Event> events;
    std::vector<ParallelCommonEvent> parallelCommonEvents;
    std::int32_t shakeOffsetX = 0, shakeOffsetY = 0;   // pixels
    std::array<ShakeAxis, 2> shake{};                  // x, y
    std::vector<std::int32_t> mapValueList;
    TilesetList tilesets;                 // filled by the restart block from TileSetData.dat
    MapZoom zoom;
    std::map<std::string, std::int32_t> eventNameMap;
    std::int32_t width = 0, height = 0;   // tiles, never negative

    Game_Map();

    // No map, the view at (0, 0), no zoom, scroll, shake or counters.
    void clear();
    // Loads the map whose file the system database names (type 0, record id, item 0) with its
    // tileset, loop flags and panorama. When the file cannot be read the scene becomes
    // SceneQuit, the result is false and the old cells stay. A map prepared for this id from
    // the file the list still names is taken as it was read, and the file is not read again.
    bool setup(std::int32_t id, PreparedMap* prepared = nullptr);
    // Replaces the cells, and the size with them, by those of the map file of id (after a
    // load that carried no cells: the file may have been resized since the save).
    bool reloadLayers(std::int32_t id);
    // One frame of the map: the command count, a pending refresh, scrolling, the shake, zoom,
    // every event, the frame counter.
    void update();
    // Selects every event's page again and starts or stops the parallel common events; clears
    // needsRefresh.
    void refresh();
    // Builds the events of the loaded map data (every page's list shared once), and the
    // parallel common events when there are none yet.
    void setupEvents();
    void updateShake();
    // The event with this id, found as the map data finds it; null when there is none.
    Game_Event* findEvent(std::int32_t eventId);
    // Starts a scroll by (dx, dy) quarter pixels at a speed 0..15 (8 reaches the target at once).
    void startScroll(std::int32_t dx, std::int32_t dy, std::int32_t speed);
    // Plays the BGM and BGS the system database gives the map.
    void autoplaySound();

    // The cell value at tile (x, y) of a layer, wrapped into the map; kEmptyChip outside
    // a map without cells or for a layer outside 0..2.
    std::int32_t cell(int layer, std::int32_t x, std::int32_t y) const;
    // Writes a cell (tile coordinates inside the map) and keeps the attribute plane current.
    void setCell(int layer, std::int32_t x, std::int32_t y, std::int32_t value);
    // setCell of every cell of columns left..right - 1 and rows top..bottom - 1 (cut to the map).
    void fillCells(int layer, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                   std::int32_t value);

    // Queries on half-tile cells (see the comment at the top).
    std::int32_t tileIndexAt(std::int32_t x, std::int32_t y, int layer) const;
    bool isPassable(std::int32_t x, std::int32_t y, std::int32_t direction, std::int32_t ignored,
                    std::int32_t stepSize) const;
    bool isCellPassable(std::int32_t x, std::int32_t y) const;
    bool isCounter(std::int32_t x, std::int32_t y) const;
    std::uint8_t terrainTag(std::int32_t x, std::int32_t y) const;

    // Takes in the cells of data.layers again, and the map's size with them (after anything
    // replaced the layers): the queries below read the cells of that size.
    void rebuildAttributePlanes();
    // Works out again what each kind of tile answers to a step, after tileAttributes changed.
    // Until then a step over a tile whose attributes changed takes the long way, so answers
    // are never stale; this only brings the fast way back.
    void refreshStepVerdicts();

    // The map's section of a save file (map_save.cpp). writeSave appends it (a measuring pass
    // only advances the position); readSave reads it back in the stream's save version, into
    // the running map when live is set (which clears the map first and then shows what was
    // read). A short or damaged section sets the stream's overflow flag and returns false.
    // omitLayers stores -1 in place of the cells (the game's map-layers-not-saved setting);
    // version lets tests write the layouts of older saves.
    void writeSave(SaveStream& stream, bool omitLayers = false, std::int16_t version = 139) const;
    // A live read sets the map up, from prepared when it holds the saved map.
    bool readSave(SaveStream& stream, bool live, PreparedMap* prepared = nullptr);
    // Set when a save without cells was read: zeros stand in until reloadLayers gives the map
    // file's cells, and a snapshot written again stores -1 once more rather than the zeros.
    std::uint8_t layersNotHeld = 0;

private:
    // The size the cells were last taken in at (rebuildAttributePlanes); the half-tile queries
    // read the cells only while the map still has that size, and a map whose size was set
    // without its cells (no setup) has nothing to read.
    std::int32_t cellsWidth_ = 0, cellsHeight_ = 0;
    // A step's answer for a column depends only on the attribute indexes of the tile's three
    // layers (kNoAttributeIndex for an index past every list: a negative cell value, or a base
    // tile past 65534). A map has few such triples: each gets a signature holding, for every
    // kind of column (verdictKey), whether it closes, and each tile one byte naming its
    // signature, column by column as the cells are held. A step then reads 250 KB for a
    // 500 x 500 map instead of the 3 MB of cells, and no branch depends on the tiles. A map
    // with more than 256 triples leaves the plane empty and takes the long way.
    struct StepSignature {
        std::array<std::uint16_t, 3> indexes{};
        std::uint64_t closes = 0;
    };
    std::vector<StepSignature> stepSignatures_;
    // Finds a tile's signature by its layers (see stepSignatureOf).
    std::vector<std::uint64_t> stepSignatureSlots_;
    std::vector<std::uint8_t> stepSignaturePlane_;
    // The signatures' verdicts side by side (2 KB at most), and the map size the plane was built
    // for (0 when there is none): a step inside that map reads only these and the plane.
    std::vector<std::uint64_t> stepCloses_;
    std::int32_t stepPlaneWidth_ = 0, stepPlaneHeight_ = 0;
    std::uint32_t stepSpanX_ = 0, stepSpanY_ = 0;   // 2 x width - 1, 2 x height - 1
    // The version of tileAttributes the verdicts were worked out from. When the list has
    // changed since (commands and tests write it directly), steps take the long way until
    // refreshStepVerdicts, so answers are never stale.
    std::uint64_t verdictVersion_ = 0;

    bool readLayers(SaveStream& stream, bool live);
    bool readEvents(SaveStream& stream, bool live);
    bool tileOf(std::int32_t halfX, std::int32_t halfY, std::int32_t& tileX, std::int32_t& tileY) const;
    std::uint16_t layerIndex(int layer, std::int32_t tileX, std::int32_t tileY) const;
    std::uint64_t tileKey(std::int32_t tileX, std::int32_t tileY) const;
    void rebuildStepSignatures();
    bool hasStepPlane() const;
    void dropStepPlane();
    void updateStepSignature(std::int32_t tileX, std::int32_t tileY);
    std::int32_t stepSignatureOf(std::uint64_t layers);
    std::int64_t attributeOrPast(std::uint16_t index) const;
    std::uint64_t closingColumns(const std::array<std::uint16_t, 3>& indexes) const;
    std::uint32_t attributesOf(std::int32_t index) const;
    void decidingTile(std::int32_t tileX, std::int32_t tileY, int layer, std::int32_t& index, int& foundLayer) const;
    bool passColumn(std::int32_t column, std::int32_t row, std::int32_t x, std::int32_t y, std::int32_t direction,
                    std::int32_t stepSize, bool first) const;
    void applyMapSettings();
    void scrollAxis(std::int32_t& display, std::int32_t direction, std::int32_t forward, std::int32_t& remaining,
                    std::int32_t speed, bool loops, std::int32_t tiles, std::int32_t viewPixels);
};

inline constexpr std::uint16_t kNoAttributeIndex = 0xFFFF;

// Whether a parallel common event should run now (its trigger kind and condition), adding its
// interpreter when it starts and dropping it (abandoning the list) when it stops.
void updateParallelCommonEvent(ParallelCommonEvent& entry);
// The live map's parallel common events that are running a list: (common event number, the
// line its interpreter is at) each, in the map's order. The test-play overlay lists them.
std::vector<std::pair<int, int>> runningParallelCommonEvents();

Game_Map& liveMap();
// The map file the system database's map list names for id, read and checked, without a
// report: nothing when id names no map (-1 and every other negative id included), the list
// names no file for it, or the file is missing, cannot be read or is damaged. A load checks
// the map a save stands on this way before it replaces the running game, for which setting it
// up would end the game, and hands the result on to setup.
std::optional<PreparedMap> prepareMap(std::int32_t id);
// Lets the variable store read the current map's id, its events and move its view (system
// variables 104 and 105, map self variables without a map named), and the interpreters unlock
// the map event they ran.
void installMapVariableEffects();
