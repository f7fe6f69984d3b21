#pragma once
// Walking UTF-8 texts and the control sequences stored inside them. A stored control sequence
// is a block: the byte 0x01, a count N of the bytes after the 0x01 (N itself included), a
// kind byte, then the rest of its N + 1 bytes. Nothing here reads past the end of a text, even
// for a block whose count runs past it.

#include <string>
#include <string_view>

namespace control_kind {
inline constexpr unsigned char kBackslash = 0x01;  // a literal "\" glyph, 3 bytes
inline constexpr unsigned char kRuby = 0x09;       // base text "," reading "]" follow the block
inline constexpr unsigned char kImage = 0x17;      // file name "]" follow the block
inline constexpr unsigned char kImageNearest = 0x22;
}  // namespace control_kind

// Well-formed lead and continuation bytes up to the first NUL; overlong forms, surrogates and
// values above U+10FFFF are not tested. An empty text is valid; no text (nullptr) is not.
bool isValidUtf8(const char* text);
bool isValidUtf8(std::string_view text);
// Width in half-width cells: one for ASCII and the half-width katakana U+FF66-U+FFDF (not
// U+FF61-U+FF65), two for every other character; control and stray bytes count nothing.
int textDisplayWidth(std::string_view text);
// Byte position of the first match at or after start, or -1. Needles of one to three bytes
// skip whole blocks unless they start with 0x01 themselves; longer needles match plainly.
int findSkippingControls(std::string_view text, std::string_view needle, int start);
// The text with its blocks replaced: a Backslash block by "\", a Ruby block and its reading by
// the base text, an image block with its file name by nothing, any other block by nothing.
std::string controlTextToPlain(std::string_view text);
