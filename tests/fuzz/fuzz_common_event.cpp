// Common events come from CommonEvent.dat, from ".common" export files and (their move routes)
// from save files, all of which may be damaged or hostile. The first byte chooses the reader.

#include <cstdint>
#include <vector>

#include "base/fatal_error.h"
#include "base/save_stream.h"
#include "gamedata/common_event.h"
#include "gamedata/move_route.h"

namespace {

void readSavedRoutes(const std::uint8_t* data, std::size_t size) {
    SaveStream& save = saveStream();
    save.beginRead(std::vector<std::uint8_t>(data, data + size));
    MoveRoute route;
    while (!save.overflow && save.position < save.size)
        if (!route.read(save) && !save.overflow) break;
    // What was read must write back as a save that reads again, step for step.
    save.beginWrite(false, moveRouteSaveSize(route));
    route.writeSave(save);
    save.beginRead(save.buffer);
    MoveRoute again;
    if (!again.read(save) || again.commands.size() != route.commands.size()) __builtin_trap();
    save.release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<std::uint8_t> rest(data + 1, data + size);
    switch (data[0] % 3) {
        case 0: {
            CommonEventList list;
            loadCommonEventBytes(rest, "", list);
            takePendingFatalError();
            break;
        }
        case 1: {
            CommonEventList list(3);
            const CommonEventList before = list;
            if (loadCommonEventExportBytes(rest, 2, list) < 0 && !(list == before)) __builtin_trap();
            break;
        }
        default: readSavedRoutes(data + 1, size - 1); break;
    }
    return 0;
}
