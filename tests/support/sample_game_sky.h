#pragma once
// The sample game's sky and mist: the map's top two rows become a cliff edge (a row of open sky
// and a row of cliff whose upper part is open too) behind which a panorama sky moves at half the
// map's speed; a small forest east of the pond with a mist drifting slowly west over it; a
// sandy shore east of the pond with a sign that reads the terrain tag under the player into its
// message; and a button picture that brightens while the mouse is over it, its parallel event
// asking the picture whether the mouse is over it.

#include <cstdint>
#include <vector>

#include "gamedata/map_data.h"
#include "gamedata/tileset.h"
#include "support/archive_writer.h"
#include "support/database_writer.h"

namespace support {

// The panorama: 640 x 480 (one screen), parallax 2, no scroll of its own.
inline constexpr int kSampleSkyWidth = 640, kSampleSkyHeight = 480;
inline constexpr int kSampleSkyParallax = 2;
// Map rows 0 (open sky) and 1 (the cliff edge, open above kSampleCliffRimDepth at most).
inline constexpr int kSampleSkyRow = 0, kSampleCliffRow = 1;

// The button: picture number, image size and where it stands on the screen.
inline constexpr int kSampleButtonPicture = 85;
inline constexpr int kSampleButtonX = 72, kSampleButtonY = 440;
inline constexpr int kSampleButtonWidth = 112, kSampleButtonHeight = 32;
// The colour percentage the button is drawn at while the mouse is over it.
inline constexpr int kSampleButtonBright = 150;

// The sign on the pond's east shore, the tile the player reads it from, and the shore's tag.
inline constexpr int kSamplePondSignX = 32, kSamplePondSignY = 18;
inline constexpr int kSamplePondReadX = 32, kSamplePondReadY = 19;
inline constexpr int kSampleShoreTag = 3;
// The variable the sign reads the tag into (shown by its message as \v[73]).
inline constexpr std::int32_t kSamplePondTagVariable = 2000073;
// The button's variables: whether the mouse is over it now and at the last change.
inline constexpr std::int32_t kSampleButtonHoverVariable = 2000070;
inline constexpr std::int32_t kSampleButtonShownHoverVariable = 2000071;

// A pixel of the panorama image, 0xAARRGGBB (opaque).
std::uint32_t sampleSkyPixel(int x, int y);

// "Panorama/sky.png", "Fog/mist.png", "Picture/button.png" and the three autotile sheets.
void addSampleSkyFiles(std::vector<ArchiveInputFile>& files);
// System database: type 13 holds the sky (record 0) and the mist (record 1); every map of the
// map list (type 0) gains the loop and panorama items, the sample map showing the sky.
void addSampleSkyTypes(std::vector<SampleType>& systemTypes);
// The autotile sheets of the sky, the cliff and the sand, their passage and the shore's tag.
void addSampleSkyTileset(TilesetData& tileset);
// The cliff edge, the forest, the shore, the pond sign and the events of the mist and the button.
void addSampleSky(MapData& map);

}  // namespace support
