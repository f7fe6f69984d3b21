#pragma once
// A Standard MIDI File as the kit plays it: its tempo map, the programs it can select, and the
// same music written again as one clean track for the synthesizer's player.
//
// The player is never given the file as it came. What it gets is rebuilt from what this reader
// understood, so a damaged file cannot send the player into a loop of failed loads, and it
// starts with a reset of every channel that the player repeats at each pass of a loop. The
// synthesizer's own reset would select the piano and the drum kit on every channel, which loads
// their samples in the middle of the mix; this one leaves the instruments to the song.
//
// Kept from the file: channel messages and tempo changes. Dropped: other meta events and system
// exclusive messages (a GM reset in them is what the reset above does; the synthesizer would
// answer it by selecting the piano and the drum kit on every channel). A track ends at damage,
// keeping what came before it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kit/midi/smf_tempo_map.h"

// A program a song can select on a channel. Bank selects follow the GS rule the synthesizer is
// set to: controller 0 picks the bank of later program changes on melodic channels, and channel
// 10 always plays drum kits.
struct SmfProgram {
    bool drums = false;
    int bank = 0;       // bank select (controller 0) in force; 0 on the drum channel
    int program = 0;
    auto operator<=>(const SmfProgram&) const = default;
};

struct SmfSong {
    SmfTempoMap map;
    // Every program the song selects, each once, sorted. A channel that sounds a note before its
    // first program change plays the program a reset leaves there (program 0 of bank 0, or
    // drum kit 0), which is listed too.
    std::vector<SmfProgram> programs;
    std::vector<std::uint8_t> playable;   // format 0, one track
};

// Events past this tick are dropped: the synthesizer's player counts ticks in an int, and one
// delta of the rebuilt track holds at most 28 bits.
inline constexpr std::int64_t kSmfMaxTick = 0x0FFFFFFF;

// Nothing when the bytes are not a MIDI file with at least one track.
std::optional<SmfSong> readSmfSong(std::span<const std::uint8_t> bytes);
