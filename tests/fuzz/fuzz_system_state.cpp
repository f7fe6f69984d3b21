// The system-state section and the replay block of save files, which players can edit: every
// count and string length must stay inside the bytes, and no count may make the reader
// allocate more than the bytes could hold.

#include <cstdint>
#include <vector>

#include "base/save_stream.h"
#include "system/replay_log.h"
#include "system/system_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the save version and the text encoding.
    const auto version = static_cast<std::int16_t>(90 + data[0] % 52);
    SaveStream stream;
    stream.beginRead(std::vector<std::uint8_t>(data + 2, data + size));
    stream.version = version;
    stream.isUtf8 = data[1] & 1;
    Game_SystemState record;
    if (record.readSave(stream)) {
        ReplayLog log;
        readReplayLog(log, stream);
    }
    return 0;
}
