/*
 * Searches, replaces, cuts and decodes strings in which control sequences sit among UTF-8
 * characters, and tells whether a piece of text would expand to itself. Replacing, removing and
 * cutting at a needle all find it through findIn, while the first and last character are found by
 * the walk of stepAt. The functions work on their arguments and return new values; only
 * keptTextExpandsToItself leaves something behind, a mark on the text that spares later calls the
 * check.
 */
#include "events/string_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/closed_text_marks.h"
#include "base/control_sequence.h"
#include "catalogue/text_encoding.h"
#include "gamedata/control_text.h"
#include "kit/font.h"
#include "text/text_codes.h"

namespace {

constexpr std::string_view kTextUtf8Signature = "\xEF\xBB\xBF";
constexpr std::string_view kTextStoredBackslash = "\x01\x02\x01";

int findIn(std::string_view text, std::string_view needle, std::size_t from) {
    // The start is held to the text's length before it is narrowed to int, so a start past the end
    // searches from the end.
    return findSkippingControls(text, needle, static_cast<int>(std::min<std::size_t>(from, text.size())));
}

// One step of a character walk: a control sequence whole (never past the text), else one
// UTF-8 character; at least one byte, so every walk ends.
std::size_t stepAt(std::string_view text, std::size_t p) {
    // Past the end there is no character; returning here also keeps the upper bound of the clamp
    // below at 1 or more, as std::clamp needs.
    if (p >= text.size()) return 0;
    // A negative length is raised to 0 first, since cast to size_t it would become huge and
    // swallow the rest of the text.
    std::size_t n = text[p] == kControlStart ? controlSpanAt(text, p).length
                                              : static_cast<std::size_t>(std::max(kitCharByteLength(text.substr(p)), 0));
    // A character that claims 3 bytes with 2 left gives 2; a length of 0 gives 1.
    return std::clamp<std::size_t>(n, 1, text.size() - p);
}

}  // namespace

std::string replaceAllSkippingControls(std::string_view text, std::string_view needle, std::string_view replacement) {
    // With the largest size_t as limit the length checks do not refuse, so the result is read
    // without a test.
    return *replaceAllWithin(text, needle, replacement, std::numeric_limits<std::size_t>::max());
}

std::uint64_t replacedLength(std::string_view text, std::string_view needle, std::size_t replacementBytes) {
    // Matches do not overlap, so the subtraction in the loop cannot go below zero: 10 bytes with
    // two 2-byte matches and a 5-byte replacement give 13, then 16.
    std::uint64_t length = text.size();
    for (int q = findIn(text, needle, 0); q >= 0; q = findIn(text, needle, static_cast<std::size_t>(q) + needle.size()))
        length = length - needle.size() + replacementBytes;
    return length;
}

std::optional<std::string> replaceAllWithin(std::string_view text, std::string_view needle, std::string_view replacement,
                                            std::size_t limit) {
    std::string out;
    // Everything before this offset in text is already in out, either copied or replaced.
    std::size_t copied = 0;
    for (int q = findIn(text, needle, 0); q >= 0; q = findIn(text, needle, static_cast<std::size_t>(q) + needle.size())) {
        const std::size_t before = static_cast<std::size_t>(q) - copied;
        // Each part is at most the limit here, so the sum cannot wrap.
        if (out.size() + before > limit || replacement.size() > limit - out.size() - before) return std::nullopt;
        if (out.empty()) out.reserve(std::min(text.size() + replacement.size(), limit));
        out.append(text, copied, before);
        out.append(replacement);
        copied = static_cast<std::size_t>(q) + needle.size();
    }
    // No match was handled, so the text comes back whole, if it fits.
    if (copied == 0 && out.empty()) {
        if (text.size() > limit) return std::nullopt;
        return std::string(text);
    }
    // The loop keeps out within the limit, so this difference cannot wrap.
    if (text.size() - copied > limit - out.size()) return std::nullopt;
    out.append(text, copied);
    return out;
}

std::string removeAllSkippingControls(std::string text, std::string_view needle) {
    for (int p = findIn(text, needle, 0); p >= 0; p = findIn(text, needle, 0))
        text.erase(static_cast<std::size_t>(p), needle.size());
    return text;
}

std::string textBeforeFirst(std::string_view text, std::string_view needle) {
    const int p = findIn(text, needle, 0);
    // A needle at the very start gives an empty string, which differs from the not-found text.
    return p < 0 ? std::string(kNotFoundText) : std::string(text.substr(0, static_cast<std::size_t>(p)));
}

std::string textAfterFirst(std::string_view text, std::string_view needle) {
    const int p = findIn(text, needle, 0);
    return p < 0 ? std::string(kNotFoundText) : std::string(text.substr(static_cast<std::size_t>(p) + needle.size()));
}

std::string withoutCarriageReturns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

std::size_t firstCharacterLength(std::string_view text) { return stepAt(text, 0); }

std::size_t lastCharacterStart(std::string_view text) {
    std::size_t start = 0;
    // The walk must begin at the front, because a byte inside a control sequence can't be told
    // from an ordinary character when coming from the end.
    for (std::size_t p = 0; p < text.size(); p += stepAt(text, p)) start = p;
    return start;
}

std::string typedTextToStored(std::string_view typed) {
    std::string out;
    out.reserve(typed.size());
    for (char c : typed) {
        // Dropped before any backslash is stored, so the only 0x01 bytes in the result are those
        // of the sequences added here.
        if (c == kControlStart) continue;
        if (c == '\\')
            out += kTextStoredBackslash;
        else
            out += c;
    }
    return out;
}

std::string decodeLoadedText(std::string_view bytes, std::int32_t encodingOption, int gameTextIsUtf8) {
    // Without a NUL, find gives npos and the minimum keeps the full size.
    std::string_view text = bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
    const bool signature = text.starts_with(kTextUtf8Signature);
    // Validity is tested only for option 0; any other value except 2 does not ask for conversion.
    const bool asked = encodingOption != 0 ? encodingOption == 2 : !isValidUtf8(text);
    const bool convert = signature ? gameTextIsUtf8 == 0 : asked || gameTextIsUtf8 == 0;
    std::string out = convert ? legacyToUtf8(text, dataLocaleName()) : std::string(text);
    if (std::string_view(out).starts_with(kTextUtf8Signature)) out.erase(0, kTextUtf8Signature.size());
    return out;
}

std::int32_t leadingNumber(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r'))) ++p;
    return readDecimalPrefix(text.substr(p));
}

bool expandsToItself(const std::string& piece, bool last) {
    // One whole control sequence (a layout code's replacement): the expansion steps over it, and
    // the piece after it is read afresh.
    if (!piece.empty() && piece.front() == kControlStart) {
        const ControlSpan span = controlSpanAt(piece, 0);
        if (span.complete && span.length == piece.size()) return true;
    }
    // A text without a byte that begins a code or a control sequence (the common case, and the
    // one of long texts) is told by the C library's fast search alone, in one pass: strcspn
    // stops at a NUL too, and goes on after it.
    const std::string_view text(piece);
    std::size_t at = 0;
    while (at < text.size()) {
        at += std::strcspn(piece.c_str() + at, "\x01\r<\\");
        // A stop at a NUL inside the text is stepped over; any other stop is a byte that needs the
        // tokenizer.
        if (at < text.size() && piece[at] != '\0') break;
        ++at;
    }
    if (at >= text.size()) return true;
    if (!tokenizeTextCodes(piece, false).ids.empty()) return false;
    // Nothing follows the last piece, so an unfinished code at its end can't be completed.
    if (last) return true;
    // "abc<" passes as the last piece but not before another one, whose first bytes could complete
    // a code.
    const std::string_view codeTail = text.substr(text.size() - std::min<std::size_t>(text.size(), 8));
    const std::string_view sequenceTail = text.substr(text.size() - std::min<std::size_t>(text.size(), 256));
    return codeTail.find_first_of("<\\") == std::string_view::npos && sequenceTail.find('\x01') == std::string_view::npos;
}

bool keptTextExpandsToItself(const std::string& text, bool last) {
    if (isTextMarkedClosed(text)) return true;
    if (isClosedText(text)) {
        // Marked only after the check has succeeded, since a marked text is accepted above without
        // being looked at.
        markTextClosed(text);
        return true;
    }
    // A text that isn't closed can pass only as the last piece, and it gets no mark, because the
    // answer depends on its place.
    return last && expandsToItself(text, true);
}
