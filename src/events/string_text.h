#pragma once
// The text work of the string-operation command, apart from the interpreter: searches that
// step over stored control sequences, the character cuts, the typed text of a text entry and
// the decoding of a loaded text file. Texts are UTF-8 with stored control sequences.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kNotFoundText = "<<NotFound>>";

// Every occurrence of needle (found as findSkippingControls finds it) replaced; the search
// goes on after the inserted text, so a replacement that holds the needle ends. The result
// is built once. An empty needle changes nothing.
std::string replaceAllSkippingControls(std::string_view text, std::string_view needle, std::string_view replacement);
// The same, or nothing when the result would be longer than limit bytes: then it stops
// before building anything past the limit.
// The length of that result, counted without building it.
std::uint64_t replacedLength(std::string_view text, std::string_view needle, std::size_t replacementBytes);
std::optional<std::string> replaceAllWithin(std::string_view text, std::string_view needle, std::string_view replacement,
                                            std::size_t limit);
// Every occurrence removed, searching again from the start after each removal, so that
// occurrences joined by a removal go too ("ab" out of "aabb" leaves nothing).
std::string removeAllSkippingControls(std::string text, std::string_view needle);
// The text before (after) the first occurrence of needle, or "<<NotFound>>".
std::string textBeforeFirst(std::string_view text, std::string_view needle);
std::string textAfterFirst(std::string_view text, std::string_view needle);

std::string withoutCarriageReturns(std::string_view text);

// A piece of a text to be expanded that adds no code to the text around it: it holds none, and
// unless it is the last, its end holds nothing that a code (at most 8 bytes before "]") or a
// control sequence (at most 256 bytes) could continue in the next piece; a piece that is one
// whole control sequence is of that kind. Pieces of that kind
// expand, joined, to their join, so its length is known before it is built.
bool expandsToItself(const std::string& piece, bool last);
// The same for a text the store keeps (EventInterpreter::keptString), answered by its mark
// where it has one (base/closed_text_marks.h); a kept text found closed is marked so.
bool keptTextExpandsToItself(const std::string& text, bool last);

// Bytes of the first character: a whole control sequence (as much of it as the text holds),
// else one UTF-8 character. At least 1 for a non-empty text, 0 for an empty one.
std::size_t firstCharacterLength(std::string_view text);
// Where the last character starts, walking from the start by the same steps.
std::size_t lastCharacterStart(std::string_view text);

// The typed text of a confirmed entry as a string variable keeps it: bytes 0x01 dropped and
// every "\" stored as the Backslash sequence 01 02 01.
std::string typedTextToStored(std::string_view typed);

// A text file's bytes as a string variable text: cut at the first NUL; converted from the
// data language's legacy code page when the option asks for it (2), when automatic (0) finds
// no valid UTF-8, or when the game's texts are not UTF-8 (a text with the UTF-8 signature is
// then the only one kept); the leading signature removed.
std::string decodeLoadedText(std::string_view bytes, std::int32_t encodingOption, int gameTextIsUtf8);

// C's atoi as the number targets read a result: leading white space, a sign, digits; values
// past the int32 range saturate.
std::int32_t leadingNumber(std::string_view text);
