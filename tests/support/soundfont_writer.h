#pragma once
// Small SoundFont 2 files for tests: each preset plays its own looping sine sample, recorded at
// 440 Hz and marked with the preset's root key, so key 69 sounds at a pitch that tells the
// presets apart (root key 69: 440 Hz, 57: 880 Hz).

#include <cstdint>
#include <vector>

namespace support {

struct SoundfontPreset {
    int bank = 0;       // 128: drum kits
    int program = 0;
    int rootKey = 69;
};

std::vector<std::uint8_t> writeSoundfont(const std::vector<SoundfontPreset>& presets);

// The frequency key 69 sounds at on a preset of that root key.
double soundfontPitchOfA4(int rootKey);

}  // namespace support
