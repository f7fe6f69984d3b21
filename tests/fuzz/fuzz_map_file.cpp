// Map files come from disk and may be damaged or hostile: the map size, the chip block, the
// event, page and command counts and the move routes inside them must stay inside the file
// and never make the reader allocate without bound.

#include <cstdint>
#include <vector>

#include "base/fatal_error.h"
#include "gamedata/map_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MapData map;
    loadMapBytes(map, std::vector<std::uint8_t>(data, data + size), "Map.mps", "");
    takePendingFatalError();
    return 0;
}
