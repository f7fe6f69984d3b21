// The variable store's section of save files, which players can edit: every count and string
// length must stay inside the bytes, and no count may make the reader allocate more than the
// bytes could hold.

#include <cstdint>
#include <vector>

#include "base/save_stream.h"
#include "variables/game_variables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the save version (older ones count string bytes in 16 bits
    // and upgrade control sequences) and the text encoding.
    const auto version = static_cast<std::int16_t>(100 + data[0] % 40);
    SaveStream stream;
    stream.beginRead(std::vector<std::uint8_t>(data + 2, data + size));
    stream.version = version;
    stream.isUtf8 = data[1] & 1;
    Game_Variables store;
    if (store.readSave(stream, false)) {
        // What was read must write back.
        SaveStream out;
        out.beginWrite(true);
        store.writeSave(out);
    }
    return 0;
}
