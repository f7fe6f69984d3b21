/*
 * Reads the player's settings from an ini text and writes them back through a printf template. On
 * reading, the file's text goes to parseGameIni, which looks up each key in a copy without spaces,
 * and readGameIni stores the result in the shared playerSettings(). writeGameIni formats that same
 * record, so a write before any read puts out whatever it holds then. A translated template is
 * checked against a fixed slot table before it serves as the format.
 */
#include "system/game_ini.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <optional>

#include "catalogue/translate.h"
#include "kit/files.h"
#include "kit/kit_core.h"
#include "kit/platform.h"

namespace {

constexpr const char* kBuiltInTemplate =
    "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ "
    "3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\n"
    "Old_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n";

// The keys in the order the template fills them, with the conversion each one takes.
struct TemplateSlot {
    const char* key;
    char conversion;
};
// The order must match both the template and the argument lists of the two snprintf calls in
// formatGameIni. A new setting has to be added in all of them, since the check compares the
// template with this table only.
constexpr std::array<TemplateSlot, 14> kTemplateSlots = {{
    {"Start=", 'd'}, {"SoftModeFlag=", 'd'}, {"WindowModeFlag=", 'd'}, {"SEandBGM=", 'd'},
    {"FrameSkip=", 'd'}, {"Proxy=", 's'}, {"ProxyPort=", 's'}, {"ScreenShotFlag=", 'd'},
    {"F12_Reset=", 'd'}, {"Display_Number=", 'd'}, {"Old_DirectX_Use=", 'd'}, {"ClipBoard_Use=", 'd'},
    {"MainText_to_ClipBoard=", 'd'}, {"SelectedText_to_ClipBoard_F2=", 'd'},
}};

constexpr std::size_t kGameIniReadLimit = 64 * 1024;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The leading decimal integer as the C runtime's atoi reads it, saturated instead of undefined
// on overflow.
std::int32_t leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping at INT_MAX + 1 keeps the value far from overflow and suits both signs: negated
        // it is exactly INT_MIN, otherwise the clamp lowers it, so "99999999999" gives 2147483647.
        if (value > INT_MAX) {
            value = static_cast<long long>(INT_MAX) + 1;
            break;
        }
    }
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The text right after "key=", or nothing when the key is missing.
std::optional<std::string_view> valueAfter(std::string_view text, std::string_view keyWithEquals) {
    // The first match anywhere in the text counts, not only one at a line start. The equals sign
    // keeps "Proxy=" from matching "ProxyPort=".
    const std::size_t at = text.find(keyWithEquals);
    if (at == std::string_view::npos) return std::nullopt;
    return text.substr(at + keyWithEquals.size());
}

// The count limits the characters, sign included: with 1, "12" reads as 1 and "-1" as 0, while
// with 2 "-1" stays -1. A missing key leaves the target unchanged, so its default survives.
void readChars(std::string_view text, std::string_view key, std::size_t count, std::int32_t& into) {
    if (const auto value = valueAfter(text, key)) into = leadingInteger(value->substr(0, count));
}

// The value up to the line end, without the CR of a CR LF line end. An LF-only file, a last
// line without a line end and an empty value all keep the value whole.
void readText(std::string_view text, std::string_view key, std::string& into) {
    const auto value = valueAfter(text, key);
    if (!value) return;
    std::string_view line = value->substr(0, value->find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    into = std::string(line);
}

// The file's first bytes: the settings take a few hundred, so a huge or endless file (a
// device, say) is not read whole. A file that cannot be opened gives the empty text.
std::string readGameIniText(const std::string& path) {
    const int file = kitOpenFile(path);
    if (file == 0) return {};
    std::string text(kGameIniReadLimit, '\0');
    const std::int64_t got = kitReadFile(text.data(), static_cast<std::int64_t>(text.size()), file);
    kitCloseFile(file);
    // Cuts the buffer to the bytes really read; a negative count becomes 0 and gives the empty
    // text.
    text.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    return text;
}

}  // namespace

// The template goes to snprintf with a fixed argument list, so a missing or swapped conversion
// would read an argument as the wrong type. The slots must appear in table order with no other
// percent sign between or after them, not even "%%".
bool isUsableGameIniTemplate(std::string_view format) {
    std::size_t from = 0;
    for (const TemplateSlot& slot : kTemplateSlots) {
        const std::size_t at = format.find(std::string(slot.key) + '%' + slot.conversion, from);
        if (at == std::string_view::npos) return false;
        const std::string_view between = format.substr(from, at - from);
        if (between.find('%') != std::string_view::npos) return false;
        // The 2 skips the percent sign and the conversion letter: "Start=%d" found at 0 moves the
        // next search to 6 + 2 = 8.
        from = at + std::string_view(slot.key).size() + 2;
    }
    return format.find('%', from) == std::string_view::npos;
}

PlayerSettings& playerSettings() {
    static PlayerSettings settings;
    return settings;
}

GameIniContents parseGameIni(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::string compact(text);
    std::erase(compact, ' ');   // spaces around "=" and the SEandBGM comment do not matter
    const std::string_view t = compact;

    GameIniContents out;
    PlayerSettings& s = out.settings;
    if (const auto value = valueAfter(t, "Start=")) out.start = leadingInteger(*value);
    readChars(t, "SoftModeFlag=", 1, s.softModeFlag);
    readChars(t, "WindowModeFlag=", 2, s.windowModeFlag);
    readChars(t, "SEandBGM=", 1, s.soundMode);
    readChars(t, "FrameSkip=", 1, s.frameSkip);
    readText(t, "Proxy=", s.proxy);
    readText(t, "ProxyPort=", s.proxyPort);
    readChars(t, "ScreenShotFlag=", 1, s.screenShotFlag);
    readChars(t, "F12_Reset=", 1, s.f12Reset);
    readChars(t, "Display_Number=", 1, s.displayNumber);
    readChars(t, "Old_DirectX_Use=", 1, s.oldDirectXUse);
    readChars(t, "ClipBoard_Use=", 1, s.clipBoardUse);
    readChars(t, "MainText_to_ClipBoard=", 1, s.mainTextToClipBoard);
    readChars(t, "SelectedText_to_ClipBoard_F2=", 1, s.selectedTextToClipBoardF2);
    return out;
}

std::string formatGameIni(const PlayerSettings& s, std::int32_t start, std::int32_t frameSkip) {
    const char* translated = translateText(kBuiltInTemplate);
    const char* format = isUsableGameIniTemplate(translated) ? translated : kBuiltInTemplate;
    // This call only measures. Its arguments must stay the same as those of the second call, or
    // the length would not fit the text.
    const int length = std::snprintf(nullptr, 0, format, start, s.softModeFlag, s.windowModeFlag, s.soundMode, frameSkip,
                                     s.proxy.c_str(), s.proxyPort.c_str(), s.screenShotFlag, s.f12Reset,
                                     s.displayNumber, s.oldDirectXUse, s.clipBoardUse, s.mainTextToClipBoard,
                                     s.selectedTextToClipBoardF2);
    if (length < 0) return {};
    // One byte more for the NUL that snprintf writes; pop_back removes it again.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, start, s.softModeFlag, s.windowModeFlag, s.soundMode, frameSkip,
                  s.proxy.c_str(), s.proxyPort.c_str(), s.screenShotFlag, s.f12Reset, s.displayNumber,
                  s.oldDirectXUse, s.clipBoardUse, s.mainTextToClipBoard, s.selectedTextToClipBoardF2);
    text.pop_back();
    return text;
}

std::string gameIniPath() {
    return programFolder() + "Game.ini";
}

void readGameIni(std::int32_t& start, std::int32_t& softModeFlag, std::int32_t& windowModeFlag,
                 std::int32_t& soundMode, std::int32_t& frameSkip, const std::string& path) {
    const GameIniContents contents = parseGameIni(readGameIniText(path));
    // Replaces the whole record, so a key missing from the file goes back to its default instead
    // of keeping an earlier value.
    playerSettings() = contents.settings;
    start = contents.start;
    softModeFlag = contents.settings.softModeFlag;
    windowModeFlag = contents.settings.windowModeFlag;
    soundMode = contents.settings.soundMode;
    frameSkip = contents.settings.frameSkip;
}

bool writeGameIni(std::int32_t start, std::int32_t frameSkip, const std::string& path) {
    const std::string text = formatGameIni(playerSettings(), start, frameSkip);
    // An empty text means that formatting failed: the write is skipped, and the player gets the
    // same message as for a failed write.
    if (!text.empty() && writeFileAtomically(path, toCrLf(text))) return true;
    kitShowMessageBox(translateText("書き込みエラー"),
                      translateText("Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"));
    return false;
}
