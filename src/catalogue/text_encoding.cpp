/*
 * Converts texts between UTF-8, UTF-16 and the legacy code page named by a locale name. The ring
 * operations cut their input at the first NUL, convert it through the kit and keep the result in a
 * slot of their own per-thread ring. For game data, DataLanguageIndex selects a row of kLanguages,
 * and the number in that row's locale name is the code page. Texts with control sequences are
 * split, and their plain runs go through legacyToUtf8.
 */
#include "catalogue/text_encoding.h"

#include <algorithm>

#include "kit/code_page.h"

std::atomic<int> DataLanguageIndex{1};

namespace {

// The conversions use only the number after the dot. Rows 0 and 1 are alike, so index 0 and the
// starting index 1 both give code page 932.
constexpr std::array<LanguageRow, kLanguageRowCount> kLanguages = {{
    {"Japanese", "jpn_jpn.932"},
    {"Japanese", "jpn_jpn.932"},
    {"Korean (Hangul)", "KOR_KOR.949"},
    {"Chinese (Traditional)", "cht_hkg.950"},
    {"Chinese (Simplified)", "chs_chn.936"},
    {"English", "ENU_USA.1252"},
    {"European", "DEU_DEU.1252"},
    {"", ""},
    {"", ""},
    {"", ""},
}};

// Ten slots used in turn. index moves before a slot is handed out, so the first result lands in
// slot 1 and the eleventh overwrites it; a caller that keeps a result longer must copy it.
template <typename Text>
struct Ring {
    std::array<Text, 10> slots;
    int index = 0;
    Text& next() {
        index = (index + 1) % 10;
        return slots[static_cast<std::size_t>(index)];
    }
};

// Each operation owns its ring; the download worker converts too, so each thread has its own.
Ring<std::u16string>& utf8ToWideRing() {
    thread_local Ring<std::u16string> ring;
    return ring;
}
Ring<std::string>& wideToUtf8Ring() {
    thread_local Ring<std::string> ring;
    return ring;
}
Ring<std::string>& legacyToUtf8Ring() {
    thread_local Ring<std::string> ring;
    return ring;
}
Ring<std::string>& utf8ToLegacyRing() {
    thread_local Ring<std::string> ring;
    return ring;
}
Ring<std::string>& wideToLegacyRing() {
    thread_local Ring<std::string> ring;
    return ring;
}
Ring<std::string>& controlsRing() {
    thread_local Ring<std::string> ring;
    return ring;
}

template <typename Char>
std::basic_string_view<Char> untilNul(std::basic_string_view<Char> text) {
    const auto end = text.find(Char{0});
    return end == std::basic_string_view<Char>::npos ? text : text.substr(0, end);
}

constexpr int kUtf8CodePage = 65001;
constexpr unsigned char kControlStartByte = 0x01;
constexpr unsigned char kLongestControlCount = 15;

}  // namespace

const std::array<LanguageRow, kLanguageRowCount>& languageTables() {
    return kLanguages;
}

const char* localeNameOfLanguage(int languageIndex) {
    if (languageIndex >= 0 && languageIndex < kLanguageRowCount) return kLanguages[languageIndex].localeName;
    // The remainder keeps its sign in C++, so 100 is added and the remainder taken again: 105
    // reads as row 5, while -1 becomes 99 and gives the empty name.
    const int wrapped = ((languageIndex % 100) + 100) % 100;
    return wrapped < kLanguageRowCount ? kLanguages[wrapped].localeName : "";
}

const char* dataLocaleName() {
    return localeNameOfLanguage(DataLanguageIndex.load(std::memory_order_relaxed));
}

int codePageOfLocaleName(std::string_view localeName) {
    const auto dot = localeName.find('.');
    std::size_t at = dot == std::string_view::npos ? 0 : dot + 1;
    while (at < localeName.size() && (localeName[at] == ' ' || localeName[at] == '\t')) ++at;
    bool negative = false;
    if (at < localeName.size() && (localeName[at] == '+' || localeName[at] == '-')) negative = localeName[at++] == '-';
    // Checking the limit after each digit keeps value well inside long long, however many digits
    // follow. "jpn_jpn.932" gives 932; without a digit the result stays 0.
    long long value = 0;
    for (; at < localeName.size() && localeName[at] >= '0' && localeName[at] <= '9'; ++at) {
        value = value * 10 + (localeName[at] - '0');
        if (value > 0x7FFFFFFF) return 0;  // no code page is that large
    }
    return static_cast<int>(negative ? -value : value);
}

std::u16string utf8ToWideString(std::string_view text) {
    return kitMultiByteToWide(kUtf8CodePage, text);
}

std::string wideToUtf8String(std::u16string_view text) {
    return kitWideToMultiByte(kUtf8CodePage, text);
}

const std::u16string& utf8ToWide(std::string_view text) {
    return utf8ToWideRing().next() = utf8ToWideString(untilNul(text));
}

const std::string& wideToUtf8(std::u16string_view text) {
    return wideToUtf8Ring().next() = wideToUtf8String(untilNul(text));
}

std::string legacyToUtf8(std::string_view legacy, std::string_view localeName, std::int32_t* length) {
    legacy = untilNul(legacy);
    if (legacy.empty()) {
        if (length) *length = 0;
        return {};
    }
    // Data files convert every text with the same locale name: its code page is parsed once.
    thread_local std::string lastLocaleName;
    // The starting pair must agree: the empty name and the code page it parses to, 0, so a first
    // call with an empty name needs no parsing.
    thread_local int lastCodePage = codePageOfLocaleName("");
    if (localeName != lastLocaleName) {
        lastLocaleName = localeName;
        lastCodePage = codePageOfLocaleName(localeName);
    }
    std::string& slot = legacyToUtf8Ring().next();
    // The text was cut at its first NUL byte, and no code page decodes another byte to U+0000.
    slot = kitMultiByteToUtf8(lastCodePage, legacy);
    if (length) *length = static_cast<std::int32_t>(slot.size());
    return slot;
}

const std::string& utf8ToLegacy(std::string_view text, std::string_view localeName) {
    const std::u16string wide = utf8ToWideString(untilNul(text));
    return utf8ToLegacyRing().next() = kitWideToMultiByte(codePageOfLocaleName(localeName), wide);
}

const std::string& wideToLegacy(std::u16string_view text, std::string_view localeName) {
    text = untilNul(text);
    // A mark standing alone is kept, hence the size test. For U+FFFE only the mark goes; the units
    // after it are not byte-swapped.
    if (text.size() >= 2 && (text[0] == u'\uFEFF' || text[0] == u'\uFFFE')) text.remove_prefix(1);
    return wideToLegacyRing().next() = kitWideToMultiByte(codePageOfLocaleName(localeName), text);
}

std::string legacyToUtf8WithControls(std::string_view legacy, std::string_view localeName) {
    legacy = untilNul(legacy);
    if (legacy.find(static_cast<char>(kControlStartByte)) == std::string_view::npos) return legacyToUtf8(legacy, localeName);
    std::string out;
    out.reserve(legacy.size() * 4);
    std::size_t runStart = 0;
    std::size_t i = 0;
    // The scan can go byte by byte: in the double-byte pages 932, 936, 949 and 950 a second byte
    // is 0x40 or more, so 0x01 is never half a character.
    while (i < legacy.size()) {
        if (static_cast<unsigned char>(legacy[i]) != kControlStartByte) {
            ++i;
            continue;
        }
        if (i > runStart) out += legacyToUtf8(legacy.substr(runStart, i - runStart), localeName);
        // The count includes its own byte but not the 0x01, so a block is count + 1 bytes: count 3
        // copies four. A 0x01 at the very end counts 0 and is copied alone, which still moves i
        // forward.
        const unsigned char count = i + 1 < legacy.size() ? static_cast<unsigned char>(legacy[i + 1]) : 0;
        if (count > kLongestControlCount) return legacyToUtf8(legacy, localeName);
        // A block cut off by the end of the text is copied as far as the text goes.
        const std::size_t blockEnd = std::min(legacy.size(), i + count + 1);
        out.append(legacy.substr(i, blockEnd - i));
        i = blockEnd;
        runStart = i;
    }
    if (runStart < legacy.size()) out += legacyToUtf8(legacy.substr(runStart), localeName);
    return controlsRing().next() = std::move(out);
}
