#pragma once
// The sample game's sounds: an Ogg Vorbis BGM with a LOOPSTART tag, a WAV BGS, a WAV SE and a
// MIDI BGM (four bars of General MIDI music), listed in the system database's sound types; the
// start map's row of the map list plays the BGM; a parallel common event later plays the SE and
// switches to the MIDI BGM by its file name.

#include <string>
#include <vector>

#include "gamedata/common_event.h"
#include "support/archive_writer.h"
#include "support/database_writer.h"

namespace support {

// The BGM: 2 s of 44.1 kHz stereo that loops back to this frame at its end.
inline constexpr int kSampleBgmFrames = 88200;
inline constexpr int kSampleBgmLoopStart = 44100;

// The frames the sound event waits before its SE and the switch to "BGM/tune.mid", and the
// variable it sets once done, so that it runs once.
inline constexpr int kSampleSoundEventWait = 260;
inline constexpr std::int32_t kSampleSoundEventDoneVariable = 2000081;

// Adds the sound files and fills types 0-3 of the system database's types (the map list's row
// 0 gets its BGM and BGS items).
void addSampleSound(std::vector<ArchiveInputFile>& files, std::vector<SampleType>& systemTypes);

// Parallel while the variable above is 0: waits, plays the SE of row 0, then plays the MIDI BGM
// named by its file with a 10-frame fade, and sets the variable to 1.
CommonEventData sampleSoundCommonEvent(int index);

}  // namespace support
