#pragma once
// Test-only writer of map files, and sample maps of any size for tests and benchmarks.

#include <array>
#include <cstdint>
#include <vector>

#include "gamedata/map_data.h"

namespace support {

struct MapFileOptions {
    std::uint8_t version = 0x66;  // 0x65 and 0x66 are read alike
    bool storeChips = true;       // false writes the -1 that stands for "no chips"
    bool utf8 = true;
    bool scrambled = false;
    std::array<std::uint8_t, 3> seeds{};
};

// Writes the header's size and the events as they stand in map.events (unsorted ids stay
// unsorted); the event count is the number of events given.
std::vector<std::uint8_t> writeMapFile(const MapData& map, const MapFileOptions& options = {});

// A width x height map whose chips encode their place, with eventCount events of two pages
// each; every page has commandsPerPage commands (the last one the end of the list).
MapData sampleMap(int width, int height, int eventCount, int commandsPerPage = 4);

}  // namespace support
