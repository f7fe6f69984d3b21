#pragma once
// The sample game's sounds: an Ogg Vorbis BGM with a LOOPSTART tag, a WAV BGS, a WAV SE and a
// small MIDI BGM, listed in the system database's sound types; the start map's row of the map
// list plays the BGM.

#include <string>
#include <vector>

#include "support/archive_writer.h"
#include "support/database_writer.h"

namespace support {

// The BGM: 2 s of 44.1 kHz stereo that loops back to this frame at its end.
inline constexpr int kSampleBgmFrames = 88200;
inline constexpr int kSampleBgmLoopStart = 44100;

// Adds the sound files and fills types 0-3 of the system database's types (the map list's row
// 0 gets its BGM and BGS items).
void addSampleSound(std::vector<ArchiveInputFile>& files, std::vector<SampleType>& systemTypes);

}  // namespace support
