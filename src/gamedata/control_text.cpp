/*
 * Checks, measures, searches and flattens UTF-8 texts that may hold binary control blocks. The
 * search and the plain-text conversion step over blocks with blockEnd, because a block's parameter
 * bytes can equal ordinary characters. The validity check and the width count go by lead bytes
 * instead and know nothing of blocks. The functions share no state, and each loop moves its
 * position forward on every pass, so malformed input still ends.
 */
#include "gamedata/control_text.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kControlStart = 0x01;

// Gives 0 past the end, so a cut-off block reads as count 0 and kind 0.
unsigned char byteAt(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// The end of the block starting at i, never past the text.
std::size_t blockEnd(std::string_view text, std::size_t i) {
    // A count of 2 at position 4 ends the block at 7. A count of 0 still gives i + 1.
    return std::min(text.size(), i + byteAt(text, i + 1) + 1);
}

// 0 marks bytes that start no visible character: controls, 0x7F, continuation bytes, 0xC0, 0xC1
// and 0xF5 up.
int sequenceLength(unsigned char b) {
    if (b >= 0x20 && b <= 0x7E) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Takes the two bytes after a 0xEF lead: EF BD A6 is U+FF66, EF BF 9F is U+FFDF.
bool isHalfWidthKana(unsigned char second, unsigned char third) {
    return (second == 0xBD && third >= 0xA6) || second == 0xBE || (second == 0xBF && third >= 0x80 && third <= 0x9F);
}

}  // namespace

bool isValidUtf8(const char* text) {
    return text != nullptr && isValidUtf8(std::string_view(text));
}

bool isValidUtf8(std::string_view text) {
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII, eight bytes at a time.
        std::uint64_t word;
        // The size test must come first, as it keeps memcpy inside the text. The mask finds a high
        // bit in any of the eight bytes, whatever the byte order.
        if (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            continue;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        int follow;
        if (b < 0x80)
            follow = 0;
        else if ((b & 0xE0) == 0xC0)
            follow = 1;
        else if ((b & 0xF0) == 0xE0)
            follow = 2;
        else if ((b & 0xF8) == 0xF0)
            follow = 3;
        else
            return false;
        // A sequence cut off by the end is invalid: E3 81 alone fails at k = 2.
        for (int k = 1; k <= follow; ++k)
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(follow) + 1;
    }
    return true;
}

int textDisplayWidth(std::string_view text) {
    int width = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int length = sequenceLength(b);
        if (length == 0) {
            ++i;
            continue;
        }
        if (length == 1)
            width += 1;
        else
            width += (b == 0xEF && isHalfWidthKana(byteAt(text, i + 1), byteAt(text, i + 2))) ? 1 : 2;
        // May pass the end for a cut-off character, which still counts its full width; the loop
        // then stops.
        i += static_cast<std::size_t>(length);
    }
    return width;
}

int findSkippingControls(std::string_view text, std::string_view needle, int start) {
    if (needle.empty() || start < 0 || static_cast<std::size_t>(start) > text.size()) return -1;
    // A needle that starts a block itself is searched plainly, as are the longer ones.
    if (needle.size() > 3 || needle[0] == kControlStart) {
        const auto at = text.find(needle, static_cast<std::size_t>(start));
        return at == std::string_view::npos ? -1 : static_cast<int>(at);
    }
    // Jumps from one possible first byte to the next (memchr), stepping over every block that
    // starts before it; the same positions as a walk byte by byte, in one pass.
    std::size_t p = static_cast<std::size_t>(start);
    // Kept as the first 0x01 at or after p; npos compares greater than any candidate.
    std::size_t block = text.find(kControlStart, p);
    while (p + needle.size() <= text.size()) {
        const std::size_t candidate = text.find(needle[0], p);
        if (candidate == std::string_view::npos || candidate + needle.size() > text.size()) return -1;
        // For the bytes 01 03 41 42 41 and the needle "A", candidate 2 lies inside the block at 0,
        // so p moves to 4 and the match is 4.
        if (block < candidate) {
            p = std::max(block + 1, blockEnd(text, block));
            block = text.find(kControlStart, p);
            continue;
        }
        if (text.compare(candidate, needle.size(), needle) == 0) return static_cast<int>(candidate);
        p = candidate + 1;
    }
    return -1;
}

std::string controlTextToPlain(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const auto skipPast = [&](char c, std::size_t from) {
        const auto at = text.find(c, from);
        return at == std::string_view::npos ? text.size() : at + 1;
    };
    while (i < text.size()) {
        if (text[i] != kControlStart) {
            out.push_back(text[i++]);
            continue;
        }
        const unsigned char kind = byteAt(text, i + 2);
        // Ruby and image text lies after the counted block, so their searches begin here.
        const std::size_t after = std::max(i + 1, blockEnd(text, i));
        if (kind == control_kind::kBackslash) {
            out.push_back('\\');
            i = std::min(text.size(), i + 3);
        } else if (kind == control_kind::kRuby) {
            const auto comma = text.find(',', after);
            const std::size_t baseEnd = comma == std::string_view::npos ? text.size() : comma;
            out.append(text.substr(after, baseEnd - after));
            // Searching from the comma lets the base text contain "]". After the block, "AB,cd]E"
            // gives "ABE"; without a comma the whole rest is base text.
            i = comma == std::string_view::npos ? text.size() : skipPast(']', comma);
        } else if (kind == control_kind::kImage || kind == control_kind::kImageNearest) {
            i = skipPast(']', after);
        } else {
            i = after;
        }
    }
    return out;
}
