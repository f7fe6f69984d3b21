#pragma once
// The tempo map of a Standard MIDI File: enough of the file to turn ticks into milliseconds
// and back, and to tell the song's length, so positions and lengths do not depend on the
// synthesizer's player. readSmfSong (smf_song.h) fills it.

#include <cstdint>
#include <vector>

struct SmfTempoChange {
    std::int64_t tick = 0;
    std::int32_t microsPerQuarter = 500000;  // 120 beats a minute until the file says otherwise
};

struct SmfTempoMap {
    int format = 0;
    int trackCount = 0;
    int ticksPerQuarter = 480;      // SMPTE files: ticks per second / 2 at 120 bpm, see below
    double smpteTicksPerSecond = 0; // > 0 for SMPTE time division, where tempo does not apply
    std::vector<SmfTempoChange> changes;  // sorted by tick, first at tick 0
    std::int64_t lastTick = 0;      // the end of the longest track

    double ticksToMs(std::int64_t tick) const;
    std::int64_t msToTicks(double ms) const;
    std::int32_t lengthMs() const;
};
