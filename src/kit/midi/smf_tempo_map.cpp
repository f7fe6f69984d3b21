/*
 * Converts between ticks and milliseconds by walking the sorted tempo changes and adding up the
 * time each one governs; SMPTE files take a single constant rate instead.
 */
#include "kit/midi/smf_tempo_map.h"

#include <algorithm>
#include <climits>

double SmfTempoMap::ticksToMs(std::int64_t tick) const {
    if (smpteTicksPerSecond > 0) return tick * 1000.0 / smpteTicksPerSecond;
    double ms = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const std::int64_t from = changes[i].tick;
        if (tick <= from) break;
        const std::int64_t to = i + 1 < changes.size() ? std::min(tick, changes[i + 1].tick) : tick;
        // At 480 ticks per quarter and 500000 microseconds, 960 ticks add 1000 ms.
        ms += static_cast<double>(to - from) * changes[i].microsPerQuarter / ticksPerQuarter / 1000.0;
    }
    return ms;
}

std::int64_t SmfTempoMap::msToTicks(double ms) const {
    if (ms <= 0) return 0;
    if (smpteTicksPerSecond > 0) return static_cast<std::int64_t>(ms * smpteTicksPerSecond / 1000.0);
    double at = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const double msPerTick = changes[i].microsPerQuarter / 1000.0 / ticksPerQuarter;
        const bool last = i + 1 == changes.size();
        const double span = last ? 0 : (changes[i + 1].tick - changes[i].tick) * msPerTick;
        // The last tempo has no end, so it takes all remaining time. Of changes sharing a tick,
        // the later wins, as the earlier spans 0 ms.
        if (last || ms < at + span) return changes[i].tick + static_cast<std::int64_t>((ms - at) / msPerTick);
        at += span;
    }
    return 0;
}

std::int32_t SmfTempoMap::lengthMs() const {
    // Clamped before the cast, because converting an out-of-range double to an integer is
    // undefined.
    return static_cast<std::int32_t>(std::min<double>(INT32_MAX, ticksToMs(lastTick)));
}
