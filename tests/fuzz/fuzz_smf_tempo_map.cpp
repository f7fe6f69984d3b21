// MIDI files come from game folders unchecked: the tempo-map reader must stay inside the bytes
// and give positions that grow with time.

#include <cstddef>
#include <cstdint>

#include "kit/midi/smf_tempo_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto map = readSmfTempoMap({data, size})) {
        if (map->changes.empty() || map->changes.front().tick != 0) __builtin_trap();
        const double end = map->ticksToMs(map->lastTick);
        if (end < 0 || map->ticksToMs(map->lastTick / 2) > end) __builtin_trap();
        map->msToTicks(end / 3);
        map->lengthMs();
    }
    return 0;
}
