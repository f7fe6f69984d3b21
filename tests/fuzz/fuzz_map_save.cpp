// The map's section of save files, which players can edit: the size, the cell layers (or -1),
// the tile image names, the attribute and event counts and every character block must stay
// inside the bytes, and no count or size may make the reader allocate more than they hold.

#include <cstdint>
#include <vector>

#include "map/game_map.h"
#include "save_section_input.h"
#include "base/save_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SaveStream stream;
    if (!openSaveSection(data, size, stream)) return 0;
    const std::int16_t version = stream.version;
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
