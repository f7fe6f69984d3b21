#pragma once
// Test-only writer of Game.dat, with text 2 scattered through the file as the editor does.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct GameSettingsFile {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> texts;  // UTF-8; converted for a legacy file
    std::vector<std::int16_t> shorts;
    std::string scatteredText = "scattered";  // text 2 as the offsets A and B assemble it
    std::uint8_t endByte = 0xC2;
    bool utf8 = true;
    bool scrambled = false;
    std::array<std::uint8_t, 3> seeds{};
};

// The tables of a freshly constructed settings record.
GameSettingsFile defaultGameSettingsFile();

// The file; texts of a legacy file are converted with the code page that its byte 17 selects.
std::vector<std::uint8_t> writeGameSettings(const GameSettingsFile& settings);

}  // namespace support
