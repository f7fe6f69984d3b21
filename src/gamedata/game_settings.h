#pragma once
// Game.dat: the game's basic settings as the editor wrote them (tile size, frame rate, screen
// size, data version, language, title, font faces...). They are kept in three tables that
// only grow: a file that stores more entries than a table holds enlarges it, one that stores
// fewer leaves the other entries as they were (defaults, or an earlier read). The program
// reads entries by their fixed index.
//
// Layout after the 10-byte header: int32 byteCount and the bytes; int32 textCount and the
// texts; int32 offset of the end byte (0xC2 or 0xC3) in the file; int32 L, the length of
// text 2; int32 valueCount and the int16 values; int32 offsets A and B of two runs of L int16
// values whose sums pick the bytes of text 2 out of the file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Indices of the byte table.
enum GameSettingByte : int {
    kTileSizeSetting = 0,
    kUseMidiLibrary = 3,
    kFrameRateSetting = 4,
    kDataLanguageSetting = 17,   // signed; other readers use it modulo 100
    kDrawFilterSetting = 18,
    kRunWhileInactiveSetting = 19,
    kSystemLanguageSetting = 20,  // for Japanese data: 0 Japanese, 1 English messages
    kSnapScreenSize = 21,         // 0: the screen is 20 x 15 tiles
};

// Indices of the 16-bit table. Entries 1, 3, ..., 13 are speed table A and 2, 4, ..., 14
// speed table B, both indexed by a character's speed level 0-6.
enum GameSettingShort : int {
    kGameDataVersion = 15,
    kGameScreenWidth = 16,
    kGameScreenHeight = 17,
    kEditorVersion = 18,
};

// Indices of the text table.
enum GameSettingText : int {
    kGameTitle = 0,
    kScatteredText = 2,       // text 2, assembled from offsets A and B; nothing reads it
    kFirstFontFace = 3,       // 3-6: font faces 0-3
    kPlayerGraphicSetting = 7,
    kTitleSuffix = 8,
};

struct GameSettingsData {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int16_t> shorts;
    std::vector<std::string> texts;

    GameSettingsData();

    // Entries read by index; an index past the table reads 0 or an empty text.
    std::uint8_t byte(int index) const;
    std::int8_t signedByte(int index) const { return static_cast<std::int8_t>(byte(index)); }
    std::int16_t value(int index) const;
    const std::string& text(int index) const;

    int tileSizeSetting() const { return byte(kTileSizeSetting); }
    int useMidiLibrary() const { return byte(kUseMidiLibrary); }
    int frameRateSetting() const { return byte(kFrameRateSetting); }
    int drawFilterSetting() const { return byte(kDrawFilterSetting); }
    int runWhileInactiveSetting() const { return byte(kRunWhileInactiveSetting); }
    int snapScreenSize() const { return byte(kSnapScreenSize); }
    int gameSettingByte(int index) const { return byte(index); }
    int speedTableA(int level) const { return value(1 + 2 * level); }
    int speedTableB(int level) const { return value(2 + 2 * level); }
    int gameDataVersion() const { return value(kGameDataVersion); }
    int gameScreenWidth() const { return value(kGameScreenWidth); }
    int gameScreenHeight() const { return value(kGameScreenHeight); }
    int editorVersion() const { return value(kEditorVersion); }
    const std::string& gameTitle() const { return text(kGameTitle); }
    const std::string& fontFaceSetting(int index) const { return text(kFirstFontFace + index); }
    const std::string& playerGraphicSetting() const { return text(kPlayerGraphicSetting); }
    const std::string& titleSuffix() const { return text(kTitleSuffix); }
    const std::string& gameSettingText(int index) const { return text(index); }
};

// The program's one settings record, with the defaults until Game.dat has been read.
GameSettingsData& gameSettings();

// -1 until Game.dat has been read; then 1 when the last one read flagged its texts UTF-8.
extern int gameDataTextIsUtf8;

// The version of the editor data this runtime reads, x 100 (newer data draws a warning).
inline constexpr int kRuntimeVersion = 313;

// Reads Game.dat at path (through the kit's file layer) into gameSettings(). Reading it also
// sets DataLanguageIndex, before its texts are converted, and SystemLanguage. showMessages
// allows the missing-file box and the newer-data warning. 1 when read, 0 when the file is
// missing or damaged (a damaged file is reported; what was read before the damage stays).
// dataLoaderExtraText is accepted for the callers' sake and not used.
int loadGameSettings(std::string_view path, bool showMessages, std::string_view dataLoaderExtraText = {});

// The same for a file already in memory, into the given record.
int loadGameSettingsBytes(std::vector<std::uint8_t> file, bool showMessages, GameSettingsData& settings);
