// MIDI files come from game folders unchecked: the song reader must stay inside the bytes, give
// positions that grow with time, and rebuild a file that reads back as the same song.

#include <cstddef>
#include <cstdint>

#include "kit/midi/smf_song.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto song = readSmfSong({data, size})) {
        const SmfTempoMap& map = song->map;
        if (map.changes.empty() || map.changes.front().tick != 0) __builtin_trap();
        const double end = map.ticksToMs(map.lastTick);
        if (end < 0 || map.ticksToMs(map.lastTick / 2) > end) __builtin_trap();
        map.msToTicks(end / 3);
        map.lengthMs();
        const auto again = readSmfSong(song->playable);
        if (!again || again->programs != song->programs || again->map.lastTick != map.lastTick ||
            again->map.lengthMs() != map.lengthMs())
            __builtin_trap();
    }
    return 0;
}
