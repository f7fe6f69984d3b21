// TileSetData.dat comes from disk and may be damaged or hostile: tileset, tag and attribute
// counts are checked before anything is allocated, and short tables take the autotile entries
// of older generations without writing out of range.

#include <cstdint>
#include <vector>

#include "base/fatal_error.h"
#include "gamedata/tileset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TilesetList list;
    loadTilesetBytes(list, std::vector<std::uint8_t>(data, data + size), "");
    takePendingFatalError();  // a failed checksum
    return 0;
}
