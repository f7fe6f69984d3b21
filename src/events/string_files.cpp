#include "events/string_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/control_sequence.h"
#include "base/error_report.h"
#include "base/file_utilities.h"
#include "base/text_bound.h"
#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "events/common_event_names.h"
#include "events/string_text.h"
#include "gamedata/control_text.h"
#include "gamedata/game_settings.h"
#include "kit/files.h"
#include "kit/platform.h"
#include "kit/sound.h"
#include "map/game_map.h"
#include "picture/picture_list.h"
#include "system/startup_state.h"
#include "text/text_codes.h"
#include "variables/variable_effects.h"

namespace {

constexpr std::string_view kNoFileText = "<NoFile>";
constexpr std::string_view kErrorText = "<<ERROR>>";
constexpr std::string_view kUtf8Signature = "\xEF\xBB\xBF";
constexpr std::string_view kStoredBackslash = "\x01\x02\x01";
constexpr std::int32_t kTileGraphicOffset = 32;

const char* const kOutsideFolderTestError =
    "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。";
const char* const kOutsideFolderError = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

bool testPlay() { return startupState().testPlay; }

// Names from command text stay inside the game folder: the strict rule, and no ".." at all.
bool insideGameFolder(std::string_view name) {
    return isSafeFilePath(name, 1) && name.find(':') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

// The file layer resolves "\" and letter case; the game folder is named in full so that the
// working folder never matters.
std::string gamePath(std::string_view name) { return programFolder() + std::string(name); }

// Four characters for every three bytes begun.
std::uint64_t base64Length(std::uint64_t bytes) {
    return (bytes + 2) / 3 * 4;
}

void reportOutsideFolderInTestPlay(const std::string& detail) {
    if (testPlay()) reportVariableError(translateText(kOutsideFolderTestError), detail, describeRunLocation());
}

struct GameFile {
    bool found = false;
    std::uint64_t size = 0;
    std::string bytes;   // the first bytes, as many as the read asked for
};

// The file's first bytesToRead(its size) bytes: what a caller cannot use (past the text bound)
// is never read into memory.
GameFile readGameFile(const std::string& name, std::uint64_t (*bytesToRead)(std::uint64_t size)) {
    GameFile file;
    const int handle = kitOpenFile(gamePath(name));
    if (handle == 0) return file;
    const std::int64_t size = kitGetOpenFileSize(handle);
    if (size >= 0) {
        file.found = true;
        file.size = static_cast<std::uint64_t>(size);
        const auto wanted = static_cast<std::int64_t>(std::min(file.size, bytesToRead(file.size)));
        file.bytes.resize(static_cast<std::size_t>(wanted));
        if (kitReadFile(file.bytes.data(), wanted, handle) != wanted) file = GameFile{};
    }
    kitCloseFile(handle);
    return file;
}

// The text a file begins with, for LoadFile: it ends at the file's first NUL and must fit the
// text bound. A file within the bound is read whole. Of a longer file, only a text that ends
// within the bound is read: the NUL is looked for first, a block at a time through one small
// buffer, in the bound's bytes and one more. A text past the bound so costs the copy of those
// bytes and no fresh memory (on a virtual machine each new page is a fault: a buffer of the
// bound's size took a second to fill), and nothing of the file past them is read.
struct GameText {
    bool found = false;
    bool fits = true;
    std::uint64_t size = 0;   // the file's
    std::string bytes;        // to decode: the whole file, or the text alone when the file is longer
};

// Below the allocator's threshold for mapping fresh memory, so the block's pages are reused.
constexpr std::size_t kTextScanBlock = std::size_t{64} << 10;

// The length of the text at the open file's position, counted up to limit; -1 when a read fails.
std::int64_t textLengthWithin(int handle, std::uint64_t limit) {
    std::vector<char> block(kTextScanBlock);
    std::uint64_t length = 0;
    while (length < limit) {
        const auto wanted = static_cast<std::int64_t>(std::min<std::uint64_t>(block.size(), limit - length));
        const std::int64_t read = kitReadFile(block.data(), wanted, handle);
        if (read < 0) return -1;
        const void* nul = std::memchr(block.data(), '\0', static_cast<std::size_t>(read));
        if (nul) return static_cast<std::int64_t>(length) + (static_cast<const char*>(nul) - block.data());
        length += static_cast<std::uint64_t>(read);
        if (read < wanted) break;   // the end of the file
    }
    return static_cast<std::int64_t>(length);
}

GameText readGameText(const std::string& name) {
    GameText file;
    const int handle = kitOpenFile(gamePath(name));
    if (handle == 0) return file;
    const std::int64_t size = kitGetOpenFileSize(handle);
    std::int64_t wanted = size;
    if (size >= 0 && !fitsTextBound(static_cast<std::uint64_t>(size))) {
        wanted = textLengthWithin(handle, std::uint64_t{kMaxTextBytes} + 1);
        file.fits = wanted >= 0 && fitsTextBound(static_cast<std::uint64_t>(wanted));
        if (file.fits && kitSeekFile(handle, 0, 0) != 0) wanted = -1;
    }
    if (wanted >= 0) {
        file.found = true;
        file.size = static_cast<std::uint64_t>(size);
        if (file.fits) {
            file.bytes.resize(static_cast<std::size_t>(wanted));
            if (kitReadFile(file.bytes.data(), wanted, handle) != wanted) file = GameText{};
        }
    }
    kitCloseFile(handle);
    return file;
}

std::string soundTimeAnswer(const std::string& name) {
    if (!insideGameFolder(name) || name.empty()) return "-1";
    const int sound = kitLoadMusic(gamePath(name));
    if (sound == -1) return "-1";
    const int length = kitGetSoundLength(sound);
    kitDeleteSound(sound);
    return std::to_string(length);
}

std::string fileExistAnswer(const std::string& name) {
    if (!insideGameFolder(name) || name.empty()) return "0";
    KitFindData found;
    const int search = kitFindFirstFile(gamePath(name), &found);
    if (search == -1) return "0";
    kitFindClose(search);
    return "1";
}

std::string mapEventIdAnswer(const std::string& name) {
    const auto& names = liveMap().eventNameMap;
    const auto at = names.find(name);
    return at == names.end() ? "-1" : std::to_string(at->second);
}

std::string mapEventNameAnswer(const std::string& argument) {
    const std::int32_t id = leadingNumber(argument);
    const std::vector<Game_Event>& events = liveMap().events;
    // Of several events with that id the last in list order answers.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->id == id) return it->data.name;
    return std::string(kNotFoundText);
}

std::string commonEventIdAnswer(const std::string& name) {
    const auto& names = commonEventIndexByName();
    const auto at = names.find(name);
    return at == names.end() ? "-1" : std::to_string(at->second);
}

std::string tileFileAnswer(const std::string& argument) {
    const std::int32_t n = leadingNumber(argument);
    const auto& names = liveMap().tileset.imageNames;
    if (n < 0 || static_cast<std::size_t>(n) >= names.size()) return std::string(kNotFoundText);
    return names[static_cast<std::size_t>(n)];
}

std::string mapEventFileAnswer(const std::string& argument) {
    const std::int32_t i = leadingNumber(argument);
    const std::vector<Game_Event>& events = liveMap().events;
    if (i < 0 || static_cast<std::size_t>(i) >= events.size()) return std::string(kNotFoundText);
    const Game_Event& event = events[static_cast<std::size_t>(i)];
    // The character's own tile graphic, else the one of its active page.
    std::int32_t tile = event.tileGraphic;
    const auto& pages = event.data.pages;
    if (tile == -1 && event.pageIndex >= 0 && static_cast<std::size_t>(event.pageIndex) < pages.size())
        tile = pages[static_cast<std::size_t>(event.pageIndex)].tileGraphic;
    if (tile != -1) return "<TILE>" + std::to_string(std::int64_t{tile} + kTileGraphicOffset);
    std::string names = event.graphicName;
    for (const std::string& overlay : event.overlayGraphics) names += "\n" + overlay;
    return names;
}

std::string stringWidthAnswer(const std::string& text, const TextCodeOwner& owner) {
    std::string wide = replaceAll(replaceAll(text, "\\", "X"), kStoredBackslash, "X");
    wide = controlTextToPlain(expandTextCodes(std::move(wide), owner.mapEventId, owner.mapId, owner.commonEventId));
    wide = replaceAll(replaceAll(wide, "\r\n", ""), "\n", "");
    return std::to_string(textDisplayWidth(wide));
}

}  // namespace

std::optional<std::string> answerQueryKeyword(const std::string& text, const TextCodeOwner& owner) {
    struct Keyword {
        std::string_view name;
        std::string (*answer)(const std::string&);
    };
    static const Keyword keywords[] = {
        {"<<GET_SOUNDTIME>>", soundTimeAnswer},
        {"<<GET_FILE_EXIST>>", fileExistAnswer},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>", mapEventIdAnswer},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>", mapEventNameAnswer},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>", commonEventIdAnswer},
        {"<<GET_FILENAME_FROM_PICTURE>>", [](const std::string& a) { return pictureFileName(leadingNumber(a)); }},
        {"<<GET_TILE_FILENAME>>", tileFileAnswer},
        {"<<GET_MAPEV_FILENAME>>", mapEventFileAnswer},
    };
    if (!text.starts_with("<<")) return std::nullopt;
    for (const Keyword& keyword : keywords)
        if (text.starts_with(keyword.name)) return keyword.answer(text.substr(keyword.name.size()));
    constexpr std::string_view kWidth = "<<GET_STRING_WIDTH_COUNT>>";
    if (text.starts_with(kWidth)) return stringWidthAnswer(text.substr(kWidth.size()), owner);
    return std::nullopt;
}

std::optional<std::string> loadTextFileOrQuery(const std::string& source, std::int32_t encodingOption,
                                               const TextCodeOwner& owner) {
    const std::string name = controlSequencesToText(source);
    if (auto answer = answerQueryKeyword(name, owner)) return answer;
    if (!insideGameFolder(name)) {
        reportOutsideFolderInTestPlay(translateText(kOutsideFolderError));
        return std::nullopt;
    }
    // A text past the bound is reported with the file's size, its length unless a NUL lies
    // further on: finding the NUL would mean reading the rest of a file of any size on the
    // game's thread.
    const GameText file = readGameText(name);
    if (!file.found) return std::string(kNoFileText);
    if (!file.fits) {
        reportStringTooLong(file.size);
        return std::nullopt;
    }
    std::string text = decodeLoadedText(file.bytes, encodingOption, gameDataTextIsUtf8);
    // A legacy text grows when it becomes UTF-8.
    if (!fitsTextBound(text.size())) {
        reportStringTooLong(text.size());
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> loadFileAsBase64(const std::string& source) {
    const std::string name = controlSequencesToText(source);
    if (!insideGameFolder(name)) {
        reportOutsideFolderInTestPlay(translateText(kOutsideFolderError));
        return std::nullopt;
    }
    // Base64 takes the whole file: one whose text would pass the bound is not read.
    const GameFile file =
        readGameFile(name, [](std::uint64_t size) { return fitsTextBound(base64Length(size)) ? size : 0; });
    if (!file.found) return std::string(kNoFileText);
    if (!fitsTextBound(base64Length(file.size))) {
        reportStringTooLong(base64Length(file.size));
        return std::nullopt;
    }
    return base64Encode({reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()});
}

bool saveTextFile(const std::string& source, const std::string& content, bool signature) {
    if (source.empty()) {
        if (testPlay())
            reportVariableError(translateText("[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
                                describeRunLocation(), "");
        return false;
    }
    if (source.find(':') != std::string::npos || source.find("..") != std::string::npos) {
        reportOutsideFolderInTestPlay(translateText(kOutsideFolderError));
        return false;
    }
    const std::string name = controlSequencesToText(source);
    if (!insideGameFolder(name)) {
        reportVariableError(translateText(kOutsideFolderError), source, describeRunLocation());
        return false;
    }
    createFolderPath(name, programFolder());
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool inBasicData = upper.find("BASICDATA\\") != std::string::npos || upper.find("BASICDATA/") != std::string::npos;
    if (inBasicData && (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos)) {
        reportVariableError(translateText("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
                            name, describeRunLocation());
        return false;
    }
    std::string bytes = controlSequencesToText(content);
    if (gameDataTextIsUtf8 == 0) bytes = wideToLegacy(utf8ToWide(bytes), dataLocaleName());
    if (signature && !std::string_view(bytes).starts_with(kUtf8Signature)) bytes.insert(0, kUtf8Signature);
    // A line feed already after a CR is written as it stands, so that a text loaded from a
    // CR LF file is saved unchanged.
    if (!writeFileAtomically(gamePath(name), toCrLf(bytes))) {
        reportVariableError(translateText("【テキスト出力】 ファイルを出力できませんでした。"),
                            translateText("フォルダが存在しないか、アクセス制限されている可能性があります"), name);
        return false;
    }
    return true;
}

void reportStringTooLong(std::uint64_t bytes) {
    reportVariableError(translateText("【文字列操作】文字列が長すぎるため処理できませんでした"), textBoundDetail(bytes),
                        describeRunLocation());
}

std::optional<std::string> listFolderNames(const std::string& source) {
    const std::string name = controlSequencesToText(source);
    if (!insideGameFolder(name)) {
        reportOutsideFolderInTestPlay(name);
        return std::nullopt;
    }
    const std::string path = gamePath(replaceAll(name, "\x01", "\\"));
    if (!name.empty() && !fileExists(path) && !folderExists(path)) {
        reportVariableError(translateText("【文字列操作】指定されたフォルダが存在しません。"), name, describeRunLocation());
        return std::nullopt;
    }
    const auto resolved = kitResolvePath(path);
    std::error_code error;
    if (!resolved || !std::filesystem::is_directory(*resolved, error)) return std::string(kErrorText);
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(*resolved, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& entry : names) {
        if (!list.empty()) list += '\n';
        list += entry;
    }
    return list;
}
