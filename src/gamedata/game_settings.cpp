/*
 * Turns the bytes of Game.dat into a GameSettingsData record. loadGameSettings fetches the file
 * and passes it to loadGameSettingsBytes, which opens the shared data stream, reads the body in
 * its stored order and, only after success, adjusts the values in settleSettings. The text flag
 * and the two language globals are set on the way, because later steps depend on them. A failed
 * load is not rolled back: the record and the globals keep whatever had been stored by then.
 */
#include "gamedata/game_settings.h"

#include <algorithm>

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/record_reading.h"
#include "kit/files.h"
#include "kit/kit_core.h"

// Set once the header has been accepted, so a body that then proves damaged still leaves 0 or 1
// here.
int gameDataTextIsUtf8 = -1;

namespace {

// A new record starts with these sizes and reading only enlarges the tables, so fixed entries such
// as short 18 or text 2 can be indexed directly below.
constexpr std::size_t kDefaultByteCount = 35;
constexpr std::size_t kDefaultShortCount = 22;
constexpr std::size_t kDefaultTextCount = 13;

constexpr int kMinScreenWidth = 100;
constexpr int kMaxScreenWidth = 1920;
constexpr int kMinScreenHeight = 100;
constexpr int kMaxScreenHeight = 1440;

// Legacy-text data claiming version 100.00 or more is really 2.29.
constexpr int kLegacyDataVersion = 229;

// Added entries start as 0 or as an empty text; a smaller count changes nothing.
template <class T>
void growTo(std::vector<T>& table, std::size_t count) {
    if (table.size() < count) table.resize(count);
}

void showMissingFileBox(std::string_view path) {
    // The path is copied into a std::string because %s needs a terminating NUL, which a
    // string_view does not promise.
    const std::string text = formatText(
        translateText("基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n・ファイルが存在"
                      "しない。\r\n・暗号化ファイルとGame.exeのバージョンが異なる。"),
        std::string(path).c_str());
    kitShowMessageBox(translateText("読み込みエラー"), text, KitMessageBox::OkCancel);
}

// 313 gives "3.13"; the padding makes 305 "3.05" and not "3.5".
std::string versionText(int version) {
    return formatText("%d.%02d", version / 100, version % 100);
}

void showNewerDataWarning(int editorVersion) {
    const std::string text = formatText(
        translateText("編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n古いため、クラッシュする可能性が"
                      "あります。\r\nその場合は新しいGame.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nGame.exe"
                      "のバージョン:%s"),
        versionText(editorVersion).c_str(), versionText(kRuntimeVersion).c_str());
    kitShowMessageBox(translateText("エラー"), text, KitMessageBox::Ok);
}

void reportDamagedSettings() {
    reportError(translateText("基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"), "", "");
}

// Negative bytes take the first branch too: 200 reads as -56. From 2 up the system language byte
// is ignored.
void applyLanguages(const GameSettingsData& settings) {
    const int dataLanguage = settings.signedByte(kDataLanguageSetting);
    if (dataLanguage < 2) {
        DataLanguageIndex = 1;
        SystemLanguage = settings.byte(kSystemLanguageSetting);
    } else {
        DataLanguageIndex = dataLanguage;
        SystemLanguage = 1;
    }
}

// Byte i of text 2 is the file byte at (A[i] + B[i]) as an unsigned 16-bit offset. A run or
// an offset outside the file is damage.
bool assembleScatteredText(DataFileStream& in, std::int32_t length, std::string& text) {
    const std::int32_t offsetA = in.readI32();
    const std::int32_t offsetB = in.readI32();
    if (!in.ok()) return false;
    const auto& file = in.buffer;
    const auto runFits = [&](std::int32_t offset) {
        // Each value takes 2 bytes, so offset 100 with length 10 needs a file of at least 120
        // bytes. The sum is made in 64 bits so that it cannot wrap past the check.
        return offset >= 0 && static_cast<std::uint64_t>(offset) + 2ull * static_cast<std::uint64_t>(length) <= file.size();
    };
    if (!runFits(offsetA) || !runFits(offsetB)) return false;
    const auto valueAt = [&](std::size_t at) {
        // Low byte first: the bytes 34 12 (hex) give 0x1234.
        return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
    };
    for (std::int32_t i = 0; i < length; ++i) {
        const std::size_t step = 2 * static_cast<std::size_t>(i);
        // The sum wraps at 65536: 0xFFF0 + 0x0020 picks byte 0x0010. Only the first 64 KiB of the
        // file can be reached this way.
        const auto at = static_cast<std::uint16_t>(valueAt(static_cast<std::size_t>(offsetA) + step) +
                                                   valueAt(static_cast<std::size_t>(offsetB) + step));
        if (at >= file.size()) return false;
        text[static_cast<std::size_t>(i)] = static_cast<char>(file[at]);
    }
    return true;
}

// Steps after a body read in full: minimum speeds, the screen size, the legacy data version.
void settleSettings(GameSettingsData& settings) {
    // Entries 1 to 14 are both speed tables; a stored 0 or negative speed becomes 1.
    for (std::size_t i = 1; i <= 14; ++i) settings.shorts[i] = std::max<std::int16_t>(settings.shorts[i], 1);
    int width = settings.gameScreenWidth();
    int height = settings.gameScreenHeight();
    // A tile size of 32 gives 640 x 480. A tile size of 3 gives 60 x 45, which the clamp raises to
    // 100 x 100.
    if (settings.snapScreenSize() == 0) {
        width = 20 * settings.tileSizeSetting();
        height = 15 * settings.tileSizeSetting();
    }
    // Clamped after the tile-based size too: a damaged tile size must not give a 0 x 0
    // screen. Tile sizes 7 to 96 are inside the limits and unchanged.
    settings.shorts[kGameScreenWidth] = static_cast<std::int16_t>(std::clamp(width, kMinScreenWidth, kMaxScreenWidth));
    settings.shorts[kGameScreenHeight] = static_cast<std::int16_t>(std::clamp(height, kMinScreenHeight, kMaxScreenHeight));
    // The default version is 10000, so a legacy file too short to store entry 15 also ends up as
    // 229 in a fresh record.
    if (gameDataTextIsUtf8 == 0 && settings.gameDataVersion() >= 10000) settings.shorts[kGameDataVersion] = kLegacyDataVersion;
}

// Reads the body; false at the first damage (counts or offsets past the file, a wrong end
// byte). Entries read before the damage stay in the record.
bool readSettingsBody(DataFileStream& in, bool showMessages, GameSettingsData& settings) {
    const std::int32_t byteCount = readCount(in, 1);
    if (!in.ok()) return false;
    // The table must have room before the copy; entries past byteCount keep their values.
    growTo(settings.bytes, static_cast<std::size_t>(byteCount));
    const auto bytes = in.readBytes(static_cast<std::size_t>(byteCount));
    std::copy(bytes.begin(), bytes.end(), settings.bytes.begin());
    // The language comes first: the texts below are converted with its code page.
    applyLanguages(settings);

    const std::int32_t textCount = readCount(in, 4);
    if (!in.ok()) return false;
    growTo(settings.texts, static_cast<std::size_t>(textCount));
    for (std::int32_t i = 0; i < textCount && in.ok(); ++i) settings.texts[static_cast<std::size_t>(i)] = in.readString();

    const std::int32_t endByteOffset = in.readI32();
    // Only the length of text 2 stands here; its characters are gathered at the end, once offsets
    // A and B have been read.
    const std::int32_t scatteredLength = readCount(in, 0);
    const std::int32_t valueCount = readCount(in, 2);
    if (!in.ok()) return false;
    growTo(settings.shorts, static_cast<std::size_t>(valueCount));
    for (std::int32_t i = 0; i < valueCount; ++i) settings.shorts[static_cast<std::size_t>(i)] = in.readI16();
    if (!in.ok()) return false;
    // Each byte of text 2 needs two int16 values in the file, so its length is bounded too.
    if (static_cast<std::uint64_t>(scatteredLength) * 2 > in.buffer.size()) return false;
    // Replaces whatever the text loop put in this entry and sets the final length, since
    // assembleScatteredText writes characters by index.
    settings.texts[kScatteredText].assign(static_cast<std::size_t>(scatteredLength), '\0');

    // Has to follow the 16-bit values, which hold the editor version. The warning does not stop
    // the load.
    if (showMessages && settings.editorVersion() > kRuntimeVersion) showNewerDataWarning(settings.editorVersion());

    if (!assembleScatteredText(in, scatteredLength, settings.texts[kScatteredText])) return false;
    // Checked last, so a wrong end byte fails a load whose entries are all stored already;
    // settleSettings is then skipped.
    if (endByteOffset < 0 || static_cast<std::size_t>(endByteOffset) >= in.buffer.size()) return false;
    const std::uint8_t endByte = in.buffer[static_cast<std::size_t>(endByteOffset)];
    return endByte == 0xC2 || endByte == 0xC3;
}

}  // namespace

GameSettingsData::GameSettingsData()
    : bytes{32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1, 0, 1, 0, 0,
            1,  1, 1, 1, 1,  1, 1, 1, 1, 1, 1, 1, 0},
      shorts(kDefaultShortCount, 0),
      texts(kDefaultTextCount) {
    static_assert(kDefaultByteCount == 35);
    // Both speed tables double per level, from 1 at level 0 to 64 at level 6; level 3 puts 8 into
    // entries 7 and 8.
    for (int level = 0; level < 7; ++level) {
        shorts[static_cast<std::size_t>(1 + 2 * level)] = static_cast<std::int16_t>(1 << level);
        shorts[static_cast<std::size_t>(2 + 2 * level)] = static_cast<std::int16_t>(1 << level);
    }
    shorts[kGameDataVersion] = 10000;
    shorts[kGameScreenWidth] = 640;
    shorts[kGameScreenHeight] = 480;
    shorts[kEditorVersion] = 313;
    texts[kGameTitle] = translateText("新規ゲーム名");
    texts[1] = "0000-0000";
}

std::uint8_t GameSettingsData::byte(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < bytes.size() ? bytes[static_cast<std::size_t>(index)] : 0;
}

std::int16_t GameSettingsData::value(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < shorts.size() ? shorts[static_cast<std::size_t>(index)] : 0;
}

const std::string& GameSettingsData::text(int index) const {
    // Static, so that the reference returned for a bad index stays valid after the call.
    static const std::string empty;
    return index >= 0 && static_cast<std::size_t>(index) < texts.size() ? texts[static_cast<std::size_t>(index)] : empty;
}

GameSettingsData& gameSettings() {
    // Built at the first call, which is also when the default title is translated.
    static GameSettingsData settings;
    return settings;
}

int loadGameSettingsBytes(std::vector<std::uint8_t> file, bool showMessages, GameSettingsData& settings) {
    DataFileStream& in = dataFileStream();
    DataFileHeader header;
    const bool opened = openDataFileBytes(in, std::move(file), DataFileKind::GameSettings, header);
    // Must come before settleSettings, which tests this flag. It is set even when the record being
    // filled is not gameSettings().
    if (opened) gameDataTextIsUtf8 = header.isUtf8 ? 1 : 0;
    const bool read = opened && readSettingsBody(in, showMessages, settings);
    // Done on success and failure alike, before any error is reported.
    in.release();
    if (!read) {
        reportDamagedSettings();
        return 0;
    }
    settleSettings(settings);
    return 1;
}

int loadGameSettings(std::string_view path, bool showMessages, std::string_view) {
    auto file = kitReadWholeFile(path);
    // Without showMessages a missing file is silent, while damage is reported either way.
    if (!file) {
        if (showMessages) showMissingFileBox(path);
        return 0;
    }
    return loadGameSettingsBytes(std::move(*file), showMessages, gameSettings());
}
