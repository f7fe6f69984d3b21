/*
 * Turns the first screen's map into the full sample map and supplies its autotile sheets, some
 * base tiles, tileset attributes and the opening pan. extendSampleMap fills layers 0 to 2 and then
 * lets the pond, house and tree helpers overwrite cells, so anything else placed on the map has to
 * come after it. The autotile slots tie three places together: the cell values, the tileset's
 * image names and the sheets from addSampleMapFiles.
 */
#include "support/sample_game_map.h"

#include <cstdlib>

#include "support/event_command_writer.h"
#include "support/image_writer.h"
#include "support/sample_game.h"

namespace support {

namespace {

constexpr int kMapTile = 32;
constexpr std::int32_t kAutotile = 100000;
constexpr std::int32_t kEmpty = kAutotile;

// Tiles of the base sheet (0-5 are the first screen's).
enum : std::int32_t {
    kMapGrass = 0, kMapWater = 2, kMapWall = 4, kMapRoof = 5, kFence = 6, kBush = 7,
    kTreeTop = 8, kTrunk = 9, kCounter = 10, kBridge = 11,
};
// A cell value is 100000 * (slot + 1) plus the shape digits: the pond's top-left corner is 200000
// + 214 = 200214.
constexpr std::int32_t kWaterAutotile = 2 * kAutotile;    // slot 1
constexpr std::int32_t kBorderAutotile = 3 * kAutotile;   // slot 2

// Attribute bits as the tileset stores them.
constexpr std::int32_t kAllEdges = 0xF, kAbove = 0x10, kBushBit = 0x40, kCounterBit = 0x80, kPriority1 = 0x100,
                       kPassLower = 0x200;

void set(MapData& map, int layer, int x, int y, std::int32_t value) {
    map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = value;
}

// Shape digits of a pond cell: corners, edges and the inside.
std::int32_t pondShape(bool top, bool bottom, bool left, bool right) {
    // Corners are tested first because a corner cell also passes an edge test. The 0 is the first,
    // second, third or fourth digit for the top-left, top-right, bottom-left or bottom-right
    // corner; 214 means 0214, which C++ would read as octal if written so.
    if (top && left) return 214;
    if (top && right) return 2041;
    if (bottom && left) return 1402;
    if (bottom && right) return 4120;
    if (top) return 2244;
    if (bottom) return 4422;
    if (left) return 1414;
    if (right) return 4141;
    return 4444;
}

// The water lies on layer 0, and the bridge crosses it on layer 1 in row 21, leaving the water
// beneath in place. The border strip fills row 17, just above the pond.
void addPond(MapData& map) {
    constexpr int x0 = 24, x1 = 31, y0 = 18, y1 = 24;
    for (int x = x0; x <= x1; ++x) {
        for (int y = y0; y <= y1; ++y)
            set(map, 0, x, y, kWaterAutotile + pondShape(y == y0, y == y1, x == x0, x == x1));
        set(map, 1, x, y0 - 1, kBorderAutotile + 2244);
        set(map, 1, x, 21, kBridge);
    }
}

// The guard's loop in sample_game_events.h runs one tile outside these cells, x 22 to 27 and y 3
// to 8, so the house and the loop have to move together.
void addHouse(MapData& map) {
    for (int x = 22; x <= 27; ++x) {
        for (int y = 3; y <= 5; ++y) set(map, 2, x, y, kMapRoof);
        for (int y = 6; y <= 8; ++y) set(map, 1, x, y, kMapWall);
    }
}

void addTreesCounterFenceAndBushes(MapData& map) {
    for (int x = 31; x <= 37; x += 2) {
        set(map, 2, x, 4, kTreeTop);
        set(map, 1, x, 5, kTrunk);
    }
    for (int x = 30; x <= 33; ++x) set(map, 1, x, 12, kCounter);
    for (int x = 34; x <= 38; ++x) set(map, 1, x, 14, kFence);
    for (int x = 21; x <= 23; ++x)
        for (int y = 26; y <= 27; ++y) set(map, 1, x, y, kBush);
}

// Each frame of the water is a shade lighter; the shapes differ by their edges.
SampleRgb autotilePixel(bool water, int frame, int shape, int x, int y) {
    // Shape 1 gets a left edge, 2 and 4 a top edge, 3 both and 0 neither. Blue is 170 + 25 *
    // frame, or 220 on the third frame; a fifth frame would pass 255 and wrap.
    const int edge = (x % kMapTile < 3 && shape % 2 == 1) || (y % kMapTile < 3 && shape >= 2) ? 40 : 0;
    if (water) return {static_cast<std::uint8_t>(30 + edge), static_cast<std::uint8_t>(70 + 15 * frame + edge),
                       static_cast<std::uint8_t>(170 + 25 * frame)};
    return {static_cast<std::uint8_t>(90 + edge), static_cast<std::uint8_t>(170 + edge), 70};
}

std::vector<std::uint8_t> autotileSheet(bool water, int frames) {
    PngLayout png;
    png.width = frames * kMapTile;
    png.height = 5 * kMapTile;
    png.colorType = 6;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            const SampleRgb c = autotilePixel(water, x / kMapTile, y / kMapTile, x, y);
            png.rows.insert(png.rows.end(), {c.r, c.g, c.b, 255});
        }
    return writePng(png);
}

}  // namespace

void extendSampleMap(MapData& map) {
    // The loop reads the first screen from this copy while it rewrites the resized map. Its layer
    // 0 wins over the border test, but its layers 1 and 2 are cleared.
    MapData first = map;
    map.header.width = kSampleFullMapWidth;
    map.header.height = kSampleFullMapHeight;
    map.resizeLayers();
    for (int x = 0; x < kSampleFullMapWidth; ++x)
        for (int y = 0; y < kSampleFullMapHeight; ++y) {
            const bool firstScreen = x < kSampleMapWidth && y < kSampleMapHeight;
            const bool border = x == 0 || y == 0 || x == kSampleFullMapWidth - 1 || y == kSampleFullMapHeight - 1;
            set(map, 0, x, y, firstScreen ? first.layers[0][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)]
                              : border    ? kMapWall
                                          : kMapGrass);
            set(map, 1, x, y, kEmpty);
            set(map, 2, x, y, kEmpty);
        }
    addPond(map);
    addHouse(map);
    addTreesCounterFenceAndBushes(map);
}

void addSampleMapTileset(TilesetData& tileset) {
    tileset.imageNames[1] = "MapChip/water.png";
    tileset.imageNames[2] = "MapChip/border.png";
    // Index 1 is autotile slot 1, while base-sheet tiles start at 32: the bridge, tile 11, is
    // entry 43.
    auto attribute = [&](std::size_t index, std::int32_t bits) { tileset.tileAttributes[index] = bits; };
    attribute(1, kAllEdges);   // the water autotile
    attribute(32 + kMapWater, kAllEdges);
    attribute(32 + kMapWall, kAllEdges);
    attribute(32 + kMapRoof, kAbove);
    attribute(32 + kFence, kPriority1 | kAllEdges);
    attribute(32 + kBush, kBushBit);
    attribute(32 + kTreeTop, kAbove);
    attribute(32 + kTrunk, kAllEdges);
    attribute(32 + kCounter, kCounterBit | kAllEdges);
    attribute(32 + kBridge, kPassLower);
    tileset.tileTags[32 + kBush] = 1;
}

// Returns nullopt for tiles it does not draw, the fence (6) and bush (7) among them, so the caller
// has to cover those.
std::optional<SampleRgb> sampleMapTilePixel(int tile, int x, int y) {
    const int cx = x - kMapTile / 2, cy = y - kMapTile / 2;
    switch (tile) {
        case kTreeTop:
            if (cx * cx + cy * cy > 15 * 15) return SampleRgb{60, 150, 60};   // the grass around the crown
            return SampleRgb{static_cast<std::uint8_t>(30 + (x * y) % 20), 110, 40};
        case kTrunk: return std::abs(cx) < 5 ? SampleRgb{110, 70, 30} : SampleRgb{60, 150, 60};
        case kCounter: return y < 8 ? SampleRgb{190, 150, 100} : SampleRgb{140, 100, 60};
        case kBridge: return x % 8 == 0 ? SampleRgb{90, 60, 30} : SampleRgb{160, 120, 70};
        default: return std::nullopt;
    }
}

void addSampleMapFiles(std::vector<ArchiveInputFile>& files) {
    files.push_back({"MapChip/water.png", autotileSheet(true, 3)});
    files.push_back({"MapChip/border.png", autotileSheet(false, 1)});
}

CommonEventData sampleScrollCommonEvent(int index) {
    constexpr std::int32_t kScrollCode = 281, kVariableCode = 121, kEndOfListCode = 0;
    constexpr std::int32_t kWait = 0x100, kSpeed4 = 4 << 4, kBackToPlayer = 1;
    CommonEventData record;
    record.id = index;
    record.name = "Pan";
    record.trigger = 0x21;   // Auto while the variable equals the value
    // The list's third line sets this variable to 1, which ends the condition, so the pan does not
    // start again. sampleEffectsEvent waits for the same 1.
    record.conditionVariable = kSampleScrollDoneVariable;
    record.conditionValue = 0;
    record.commands = {
        makeCommand(kScrollCode, {kSpeed4 | kWait, 6, 0}),
        makeCommand(kScrollCode, {kBackToPlayer | kSpeed4 | kWait, 0, 0}),
        makeCommand(kVariableCode, {kSampleScrollDoneVariable, 1, 0, 0x4 | 0x8}),
        makeCommand(kEndOfListCode),
    };
    return record;
}

}  // namespace support
