#pragma once
// The one place where texts change encoding. Inside the program every text is UTF-8; texts
// become UTF-16 ("wide") only for calls that want them, and data files from older editors hold
// their texts in the legacy code page of the game's language.
//
// The ring operations keep their results in a ring of ten per operation and per thread: a
// returned reference stays valid while the same operation is called up to nine more times on
// the same thread. Inputs are read up to their first NUL; results never hold one.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

struct LanguageRow {
    const char* language;
    const char* localeName;  // "jpn_jpn.932": the code page follows the first '.'
};

inline constexpr int kLanguageRowCount = 10;
// Rows 0-6 name the data languages; rows 7-9 exist with an empty locale name.
const std::array<LanguageRow, kLanguageRowCount>& languageTables();

// The row of languageTables() naming the code page of the game's legacy texts. 1 until
// Game.dat has been read.
extern std::atomic<int> DataLanguageIndex;

// The locale name of a language row. Game data can hold indices outside 0-9 (values of 100
// and more occur): such an index reads as row (index mod 100) when that row exists, and as
// the empty name (the system's code page) otherwise.
const char* localeNameOfLanguage(int languageIndex);
// The locale name of row DataLanguageIndex: what every legacy conversion passes.
const char* dataLocaleName();
// The decimal number after the first '.', read as C's atoi reads it; a name without '.' is
// read from its start. 0 is the system's narrow code page.
int codePageOfLocaleName(std::string_view localeName);

const std::u16string& utf8ToWide(std::string_view text);
const std::string& wideToUtf8(std::u16string_view text);
// New strings: the ring slot's copy. An empty input leaves the ring alone and reports length 0.
std::string legacyToUtf8(std::string_view legacy, std::string_view localeName, std::int32_t* length = nullptr);
const std::string& utf8ToLegacy(std::string_view text, std::string_view localeName);
// A leading byte-order mark (U+FEFF or U+FFFE) is dropped when more text follows it.
const std::string& wideToLegacy(std::u16string_view text, std::string_view localeName);
// Converts the plain runs between stored control sequences (0x01, count N, kind, N-2 more
// bytes) and copies the blocks byte for byte. A count of 16 or more means the 0x01 was no
// block after all: the whole text is converted plainly.
std::string legacyToUtf8WithControls(std::string_view legacy, std::string_view localeName);

// Conversions without a ring, for code that keeps its own result.
std::u16string utf8ToWideString(std::string_view text);
std::string wideToUtf8String(std::u16string_view text);
