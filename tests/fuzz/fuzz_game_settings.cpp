// Game.dat comes from disk and may be damaged or hostile: its counts, the offsets of its
// scattered text and its end-byte offset must all stay inside the file.

#include <cstdint>
#include <vector>

#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "gamedata/game_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GameSettingsData settings;
    loadGameSettingsBytes(std::vector<std::uint8_t>(data, data + size), size > 0 && data[size - 1] == 1, settings);
    DataLanguageIndex = 1;
    SystemLanguage = 1;
    return 0;
}
