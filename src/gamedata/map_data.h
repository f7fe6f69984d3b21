#pragma once
// Map files: a 20-byte header ("ZOKAM" at 10-14 when plain, 'U' at 16 for UTF-8 texts), then
// an unused int32, the format version (0x65 or 0x66), the map header (name, tileset, width,
// height, event count), the chip block and the events with their pages:
//   chip block: an int32 -1 for "no chips stored", or else 3 x width x height int32 chips,
//     layer 0 to 2, then x, then y (y fastest), the first of them in place of the -1;
//   event: tag byte, skipped int32, id, name, x, y, page count, int32 n and n extra bytes,
//     the pages, end byte;
//   page: tag byte, tile graphic, graphic name, direction, pattern, opacity, blend type,
//     trigger, four condition bytes, four left and four right operands, the move route,
//     command count and commands, int32 n and n hit-range bytes, end byte.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/event_command.h"
#include "gamedata/move_route.h"

class DataFileStream;

inline constexpr std::int32_t kEmptyChip = 100000;
inline constexpr int kMapLayerCount = 3;
// Names pass through 512-byte buffers in the editor: at most 511 bytes after conversion.
inline constexpr std::size_t kMaxMapNameBytes = 511;
// Sizes past these are refused as damaged. A file that stores its chips bounds the cells by
// its own length; one without stored chips says nothing else about the size, so there the
// cell limit (48 MB of layers at most) stops a damaged width or height from making the reader
// allocate without bound. Every column is a vector of its own: the side limit bounds those.
inline constexpr std::int64_t kMaxMapCells = std::int64_t{1} << 22;
inline constexpr std::int32_t kMaxMapSide = 16384;

enum class EventTrigger : std::uint8_t { ActionKey = 0, Auto = 1, Parallel = 2, PlayerTouch = 3, EventTouch = 4 };

struct MapHeader {
    std::string name;
    std::u16string nameWide;  // left as it was by the reader
    std::int32_t tilesetId = 0;
    std::int32_t width = 20;
    std::int32_t height = 15;
    std::int32_t eventCount = 0;

    MapHeader();
    bool read(DataFileStream& in);  // name through event count

    bool operator==(const MapHeader&) const = default;
};

struct EventPageData {
    std::int32_t tileGraphic = -1;  // -1: the graphic is graphicName
    std::string graphicName;
    std::u16string graphicNameWide;
    std::uint8_t direction = 2;  // numeric-keypad numbering
    std::uint8_t pattern = 1;
    std::uint8_t opacity = 255;
    std::uint8_t blendType = 0;
    std::uint8_t trigger = 0;  // EventTrigger
    // Per start condition: bit 0 set = used; bits 4-7 the comparison (0 >, 1 >=, 2 =, 3 <=,
    // 4 <, 5 !=, 6 all bits of the right operand set).
    std::array<std::uint8_t, 4> conditionOps{0x20, 0x20, 0x20, 0x20};
    std::array<std::int32_t, 4> leftOperands{};
    std::array<std::int32_t, 4> rightOperands{};
    MoveRoute route = defaultRoute();
    std::int32_t commandCount = 0;
    std::vector<EventCommand> commands{1};
    std::vector<std::uint8_t> hitRange = std::vector<std::uint8_t>(3, 0);  // bytes 1, 2 widen the trigger range

    bool readGraphic(DataFileStream& in);  // tile graphic and graphic name
    // From the tag byte through the end byte. A stored command count of 0 gives a list of
    // one end-of-list line, so every page's list ends as the interpreter expects.
    bool read(DataFileStream& in);

    static MoveRoute defaultRoute();
    bool operator==(const EventPageData&) const = default;
};

struct MapEventData {
    std::int32_t id = -1;
    std::string name;
    std::u16string nameWide;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t pageCount = 1;
    std::vector<std::uint8_t> extraBytes;
    std::vector<EventPageData> pages{1};

    // From the skipped int32 after the tag byte through the extra bytes.
    bool read(DataFileStream& in);

    bool operator==(const MapEventData&) const = default;
};

struct MapData {
    std::array<std::uint8_t, 5120> reserved{};
    MapHeader header;
    // layers[layer][x][y]; kEmptyChip is an empty cell.
    std::vector<std::vector<std::vector<std::int32_t>>> layers;
    std::vector<MapEventData> events;  // ascending id; equal ids in stored order

    MapData();

    // The index of the first event with this id, or -1.
    std::int32_t findEventIndex(std::int32_t id) const;
    // Three layers of width x height cells, every cell kEmptyChip (a negative size counts as 0).
    void resizeLayers();

    bool operator==(const MapData&) const = default;
};

// Reads the map file named fileName (relative to the data folder, as game data names it) into
// mapData. A missing file (or a name that would leave the game folder) leaves mapData
// untouched; a damaged one leaves it emptied. Both show a message box and give false.
bool loadMapFile(MapData& mapData, std::string_view fileName, std::string_view dataFolderPath);
// The same for a file already in memory; path is the name used for the checksum failure.
bool loadMapBytes(MapData& mapData, std::vector<std::uint8_t> file, std::string_view fileName, std::string_view path);
// loadMapFile without its message boxes, for a caller that reports the failure its own way. A
// failed checksum still renames the file and ends the program, as it does for every data file.
bool loadMapFileQuietly(MapData& mapData, std::string_view fileName, std::string_view dataFolderPath);
