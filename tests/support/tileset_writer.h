#pragma once
// Test-only writer of TileSetData.dat in each of its four generations.

#include <array>
#include <cstdint>
#include <vector>

#include "gamedata/tileset.h"

namespace support {

struct TilesetFileOptions {
    int generation = 4;        // 1-4: version byte 0xCF-0xD2
    std::uint8_t endByte = 0xCF;
    std::uint8_t separator = 0xFF;
    bool utf8 = true;
    bool scrambled = false;
    std::array<std::uint8_t, 3> seeds{};
};

// Writes the tilesets as stored: the image names the generation holds, then the tag and
// attribute tables as given (single bytes for generation 1).
std::vector<std::uint8_t> writeTilesetFile(const std::vector<TilesetData>& tilesets, const TilesetFileOptions& options);

}  // namespace support
