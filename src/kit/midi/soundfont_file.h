#pragma once
// The soundfont file as the synthesizer reads it. The synthesizer loads a soundfont's preset
// tables first and the samples of a preset when the preset is pinned or selected; each of those
// reads goes through the loader here.

#include <fluidsynth.h>

#include <cstdint>
#include <string>

// Whether the path names a whole SoundFont 2 file: a regular file whose RIFF form and its three
// lists (the information, the sample data with its samples, the preset tables) all lie within
// it. A cut file fails here; what the lists hold is the synthesizer's to check.
bool kitSoundfontLooksWhole(const std::string& path);

// The synthesizer's own SoundFont 2 loader, reading through the kit: the preset tables are
// copied from a mapping of the file, each sample is read with one pread into pages asked for
// ahead, 2 MB at a time (kit/fresh_pages.h), and every read is counted. The synth takes it over
// with fluid_synth_add_sfloader.
fluid_sfloader_t* kitNewSoundfontLoader(fluid_settings_t* settings);

// Bytes read from soundfonts so far; those read while the calling thread was inside a
// KitMixingScope are instruments the audio path had to load itself.
struct KitSoundfontReads {
    std::int64_t bytes = 0;
    std::int64_t bytesDuringMix = 0;
};
KitSoundfontReads kitSoundfontReads();

class KitMixingScope {
public:
    KitMixingScope();
    ~KitMixingScope();
    KitMixingScope(const KitMixingScope&) = delete;
    KitMixingScope& operator=(const KitMixingScope&) = delete;
};
