// The map's section of save files, which players can edit: the size, the cell layers (or -1),
// the tile image names, the attribute and event counts and every character block must stay
// inside the bytes, and no count or size may make the reader allocate more than they hold.

#include <cstdint>
#include <vector>

#include "map/game_map.h"
#include "save/save_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the save version (96 to 139: the layers, autotile names,
    // attribute widths and the zoom block all change with it) and the text encoding.
    const auto version = static_cast<std::int16_t>(96 + data[0] % 44);
    SaveStream stream;
    stream.beginRead(std::vector<std::uint8_t>(data + 2, data + size));
    stream.version = version;
    stream.isUtf8 = data[1] & 1;
    Game_Map map;
    if (map.readSave(stream, false)) {
        // What was read must write back, in the read version and the current one.
        SaveStream out;
        out.beginWrite(true);
        map.writeSave(out, false, version);
        map.writeSave(out);
    }
    return 0;
}
