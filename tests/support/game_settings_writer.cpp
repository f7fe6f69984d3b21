#include "support/game_settings_writer.h"

#include "catalogue/text_encoding.h"
#include "gamedata/game_settings.h"
#include "support/data_file_writer.h"

namespace support {

namespace {

std::string storedSettingsText(const GameSettingsFile& settings, const std::string& text) {
    if (settings.utf8) return text;
    const auto language = static_cast<std::int8_t>(settings.bytes.size() > 17 ? settings.bytes[17] : 1);
    return utf8ToLegacy(text, localeNameOfLanguage(language < 2 ? 1 : language));
}

}  // namespace

GameSettingsFile defaultGameSettingsFile() {
    const GameSettingsData defaults;
    GameSettingsFile file;
    file.bytes = defaults.bytes;
    file.texts = defaults.texts;
    file.shorts = defaults.shorts;
    return file;
}

std::vector<std::uint8_t> writeGameSettings(const GameSettingsFile& settings) {
    constexpr std::int32_t kHeaderLength = 10;
    const auto length = static_cast<std::int32_t>(settings.scatteredText.size());
    DataBodyWriter body;
    body.i32(static_cast<std::int32_t>(settings.bytes.size()));
    for (std::uint8_t b : settings.bytes) body.u8(b);
    body.i32(static_cast<std::int32_t>(settings.texts.size()));
    for (const std::string& text : settings.texts) body.string(storedSettingsText(settings, text));
    // What follows the offsets has a fixed size, so every offset is known before it is written:
    // end-byte offset, L, the values, A, B, run A, run B, the text-2 bytes, the end byte.
    const auto afterTexts = kHeaderLength + static_cast<std::int32_t>(body.data().size());
    const std::int32_t runA = afterTexts + 12 + 2 * static_cast<std::int32_t>(settings.shorts.size()) + 8;
    const std::int32_t runB = runA + 2 * length;
    const std::int32_t textBytes = runB + 2 * length;
    const std::int32_t endByte = textBytes + length;
    body.i32(endByte).i32(length).i32(static_cast<std::int32_t>(settings.shorts.size()));
    for (std::int16_t value : settings.shorts) body.i16(value);
    body.i32(runA).i32(runB);
    // A[i] + B[i] is the file offset of byte i; the split between the two is arbitrary.
    for (std::int32_t i = 0; i < length; ++i) body.i16(static_cast<std::int16_t>(i * 3));
    for (std::int32_t i = 0; i < length; ++i) body.i16(static_cast<std::int16_t>(textBytes + i - i * 3));
    body.bytes(settings.scatteredText).u8(settings.endByte);
    return writeDataFile({DataFileKind::GameSettings, settings.scrambled, settings.seeds, settings.utf8}, body.data());
}

}  // namespace support
