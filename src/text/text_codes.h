#pragma once
// Text codes: the escape codes authors write into texts ("\v[1]", "\c[2]", "<C>" ...). The
// expansion replaces value codes by the values they name and layout codes by stored control
// sequences (base/control_sequence.h), handling the codes from the last to the first so that
// codes nested inside another code's brackets are expanded first.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Game_Variables;

using TextCodeId = std::int32_t;

namespace text_code {
inline constexpr TextCodeId kEscapedBackslash = 1;
inline constexpr TextCodeId kLoneBackslash = 2;
inline constexpr TextCodeId kVariable = 10;      // 11..19: \v1[ .. \v9[
inline constexpr TextCodeId kString = 20;
inline constexpr TextCodeId kSelf = 30;
inline constexpr TextCodeId kCommonSelf = 31;
inline constexpr TextCodeId kSystem = 40;
inline constexpr TextCodeId kSystemString = 41;
inline constexpr TextCodeId kUserDb = 50;
inline constexpr TextCodeId kChangeableDb = 51;
inline constexpr TextCodeId kSystemDb = 52;
inline constexpr TextCodeId kCarriageReturn = 100;
inline constexpr TextCodeId kPicture = 150;
}  // namespace text_code

// What the codes read of the pictures: "\pic[n]" becomes picture n's file name or text. The
// live picture list installs it when it is made; until then no picture exists and the code
// reads "<<NotFound>>".
struct TextCodeHooks {
    std::function<std::string(std::int32_t number)> pictureFileName;
};
TextCodeHooks& textCodeHooks();

struct TextCodeList {
    std::vector<std::int32_t> positions;   // byte position of each code's first character
    std::vector<TextCodeId> ids;
};

// The codes of a text in text order. With valueOnly only the value codes (10 to 52) are
// listed. Stored control sequences are stepped over whole.
TextCodeList tokenizeTextCodes(const std::string& text, bool valueOnly);

// What the message command adds: the "@" first line that sets system variable 0, and a
// prefix and suffix around the text.
struct TextExpandOptions {
    bool affixes = false;
    std::string prefix;
    std::string suffix;
    bool atLine = false;
};

// The expanded text. Value codes read the live variable store and databases with the running
// event's ids; with valueOnly the layout codes stay as written. Malformed codes are reported
// and the rest of the text is used.
std::string expandTextCodes(std::string text, std::int32_t mapEventId, std::int32_t mapId,
                            std::int32_t commonEventId, bool valueOnly = false,
                            const TextExpandOptions& options = {});

// A piece of an expanded text: bytes of the text or of a code's replacement, or the text of a
// string variable, referred to where the store keeps it.
struct TextPiece {
    std::string own;
    const std::string* variable = nullptr;
    const std::string& text() const { return variable ? *variable : own; }
};

// The pieces, in order, whose join expandTextCodes(text) would give, worked out without copying
// the string variables "\s[n]" puts in: for a text whose codes are "\s[n]", number variables,
// layout codes with their numbers in range, escaped and lone backslashes, line-feed carriage
// returns and alignment codes, each closed by its own "]" before the next code. Reading a number
// variable is all they do, as the expansion does it. Nothing for any other text, for a value the
// expansion would leave out at the text bound, and wherever only expandTextCodes can tell (codes
// that read databases, system values or pictures, codes in another code's brackets).
std::optional<std::vector<TextPiece>> plannedExpansion(const std::string& text, const Game_Variables& store);

// The decimal-prefix rule: leading blanks, an optional sign, digits up to the first other
// character; no digits give 0. Values past the int32 range saturate.
std::int32_t readDecimalPrefix(std::string_view text);
