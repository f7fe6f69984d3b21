#pragma once
// The sample game's map beyond the first screen: the map grows to 40 x 30 tiles on three layers
// with a pond of animated water, a house whose roof hides what walks under it, trees with their
// tops on the upper layer, a counter, a bridge over the pond, a fence of priority 1, a bush patch
// and a grass border; the tileset gains the tiles, the two autotile sheets and the attributes;
// an auto-start common event pans the view 6 tiles right and back once.
//
// The first 20 x 15 tiles stay as they were, so the view at the start shows the same picture.

#include <cstdint>
#include <optional>
#include <vector>

#include "gamedata/common_event.h"
#include "gamedata/map_data.h"
#include "gamedata/tileset.h"
#include "support/archive_writer.h"

namespace support {

inline constexpr int kSampleFullMapWidth = 40;
inline constexpr int kSampleFullMapHeight = 30;
// The variable the scroll event sets once it has run (normal variable 0).
inline constexpr std::int32_t kSampleScrollDoneVariable = 2000000;

// Grows the map (its first screen already filled) to the full size and fills the rest.
void extendSampleMap(MapData& map);
// Attributes and tags of every tile, and the two autotile sheets' names.
void addSampleMapTileset(TilesetData& tileset);
// The colour of a pixel of the tiles the map adds to the base sheet (tree top, trunk, counter,
// bridge); nothing for the other tiles.
struct SampleRgb {
    std::uint8_t r, g, b;
};
std::optional<SampleRgb> sampleMapTilePixel(int tile, int x, int y);
// "MapChip/water.png" (3 frames) and "MapChip/border.png" (1 frame).
void addSampleMapFiles(std::vector<ArchiveInputFile>& files);
// Auto-start while the variable above is 0: scroll 6 tiles right and wait, scroll back to the
// player and wait, set the variable to 1.
CommonEventData sampleScrollCommonEvent(int index);

}  // namespace support
