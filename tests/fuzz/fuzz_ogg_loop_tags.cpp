// The loop-tag scan reads any sound file's first bytes: it must stay inside them whatever the
// digits, and never let a loop end fall before its start.

#include <cstddef>
#include <cstdint>

#include "sound/sound_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Game_SoundManager* manager = new Game_SoundManager;
    manager->loopStarts.clear();
    manager->loopEnds.clear();
    manager->readOggLoopTags(1, data, size);
    const std::int32_t start = manager->loopStarts.count(1) ? manager->loopStarts[1] : 0;
    if (manager->loopEnds.count(1) && manager->loopEnds[1] < start) __builtin_trap();
    if (start < 0) __builtin_trap();
    return 0;
}
