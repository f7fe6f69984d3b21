#pragma once
// What the expansion of a whole text (text_codes.cpp) and the expansion from views of texts where
// they lie (text_code_views.cpp) share: the table of codes, and how one code's value is read,
// clamped and reported, so that both find, read and report the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/control_sequence.h"
#include "text/text_codes.h"

namespace text_code_parts {

using Kind = ControlSequenceKind;

// What a code does once found. Value codes insert a value, layout codes a control sequence
// (numbered ones clamp their number to lo..hi), the rest are handled by id.
enum class CodeAction { Value, Layout, Database, Picture };

struct CodeEntry {
    std::string_view prefix;   // as written, the backslash included
    TextCodeId id;
    CodeAction action;
    bool bracket;              // the number and a "]" follow
    Kind kind = Kind::Backslash;
    std::int32_t lo = 0, hi = 0;
    const char* missingText = nullptr;   // reported when no "]" follows
};

// The bytes that can follow the backslash of a code's prefix.
inline constexpr std::string_view kCodeStarts = "!-.<>AEN^abcfimprsuvw";

struct ExpandContext {
    std::int32_t mapEventId;
    std::int32_t mapId;
    std::int32_t commonEventId;
    std::size_t bytesBefore = 0;
    int passes = 1;
    bool reportedTooLong = false;
};

// A code the plan replaces: where it lies, what it is, the number after its prefix, and for a
// database code the text between its prefix and its "]".
struct PlannedCode {
    std::size_t p = 0, end = 0;
    TextCodeId id = 0;
    const CodeEntry* entry = nullptr;
    std::int32_t n = 0;
    std::string_view inner;
};

const CodeEntry* entryFor(TextCodeId id);
// The code that starts with the backslash at p, or 0.
TextCodeId matchBackslashCode(const std::string& text, std::size_t p);
// The first byte at or after p that can begin a block or a code (0x01, CR, "<", "\\"), or the end.
std::size_t nextSpecialByte(std::string_view text, std::size_t p);
std::int32_t saturate(std::int64_t v);
std::int32_t clampLayoutNumber(const CodeEntry& entry, std::int32_t n);
void reportLayoutRange(const CodeEntry& entry, std::int32_t n);
// Reports a value left out for the text bound, the text having grown to grown bytes with it.
void reportValueLeftOut(std::uint64_t grown);
// A value or database code's replacement as a piece: a string the store keeps is referred to.
TextPiece plannedValue(const PlannedCode& code, ExpandContext& context, const Game_Variables& store);

}  // namespace text_code_parts
