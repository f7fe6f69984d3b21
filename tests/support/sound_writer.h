#pragma once
// Writers of the sound formats the kit decodes, and of small MIDI files, for building test
// inputs in code.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace support {

// Interleaved samples in -1..1.
struct SoundSamples {
    int channels = 1;
    int rate = 44100;
    std::vector<float> samples;
    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / channels; }
};

// A ramp that tells every frame apart: frame i of channel c is ((i * 7 + c * 3) % 2000) / 2000 - 0.5.
SoundSamples rampSound(int channels, int rate, std::int64_t frames);
// A sine of the given frequency and amplitude.
SoundSamples sineSound(int channels, int rate, std::int64_t frames, double hz, double amplitude);

// Through libsndfile: format is a libsndfile major|subtype format, e.g. SF_FORMAT_WAV |
// SF_FORMAT_PCM_16. Empty when the library cannot write that format.
std::vector<std::uint8_t> writeSndfile(const SoundSamples& sound, int format);
std::vector<std::uint8_t> writeWav16(const SoundSamples& sound);
// Ogg Vorbis through libvorbisenc, with any comments ("LOOPSTART", "44100").
std::vector<std::uint8_t> writeVorbis(const SoundSamples& sound,
                                      const std::vector<std::pair<std::string, std::string>>& comments = {},
                                      float quality = 0.6f, int serial = 1);
// FLAC in Ogg through libFLAC (16-bit), with any comments.
std::vector<std::uint8_t> writeOggFlac(const SoundSamples& sound,
                                       const std::vector<std::pair<std::string, std::string>>& comments = {});
// Two Ogg files of different stream serials as one multiplexed file: both beginning pages
// first, then the rest of each stream's pages (a movie's pictures, then its sound).
std::vector<std::uint8_t> muxOgg(const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second);

// A Standard MIDI File: format 0, one track. Each note is (start tick, length in ticks,
// channel, key, velocity); tempos are (tick, microseconds per quarter).
struct MidiNote {
    int tick, length, channel, key, velocity;
};
// A program change, after a bank select (controller 0) when the bank is not -1.
struct MidiProgramChange {
    int tick, channel, program, bank = -1;
};
struct MidiControl {
    int tick, channel, controller, value;
};
struct MidiSong {
    int ticksPerQuarter = 480;
    std::vector<std::pair<int, int>> tempos;   // none: the default 120 bpm
    std::vector<MidiNote> notes;
    int program = 0;                           // instrument on every channel but 10 (-1: none) ...
    std::vector<MidiProgramChange> programs;   // ... unless these are given
    std::vector<MidiControl> controls;         // at a tick, before its notes
};
std::vector<std::uint8_t> writeMidi(const MidiSong& song);

// Four bars of General MIDI music as games have it, 8 s at 120 bpm: a melody (flute), chords
// (strings and piano), a bass line (fingered bass) and drums (kit 0) at everyday velocities.
MidiSong typicalGmSong();

}  // namespace support
