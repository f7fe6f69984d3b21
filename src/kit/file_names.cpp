// Letter-case folding and Windows wildcard matching of file names.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/files.h"

namespace {

// Decodes one UTF-8 sequence at text[i]; an invalid byte reads as itself (Latin-1) so that
// odd names still compare byte for byte.
char32_t decodeAt(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    auto cont = [&](std::size_t k) {
        return i + k < text.size() && (static_cast<std::uint8_t>(text[i + k]) & 0xC0) == 0x80;
    };
    auto byte = [&](std::size_t k) { return static_cast<char32_t>(text[i + k] & 0x3F); };
    if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | byte(1);
        i += 2;
        return c;
    }
    if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (byte(1) << 6) | byte(2);
        i += 3;
        return c;
    }
    if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
        i += 4;
        return c;
    }
    i += 1;
    return 0x110000 + b0;  // marks an undecodable byte; re-emitted unchanged
}

void encode(char32_t c, std::string& out) {
    if (c >= 0x110000) {
        out += static_cast<char>(c - 0x110000);
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t foldChar(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;                 // Latin-1
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;  // Latin Ext-A:
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))               // upper, lower
        return (c & 1) ? c + 1 : c;                                              // in pairs
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;                 // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                               // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;                             // full-width
    return c;
}

}  // namespace

std::string kitFoldCase(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {  // the common case, without decoding
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        encode(foldChar(decodeAt(name, i)), out);
    }
    return out;
}

namespace {

// The pattern after the rewriting Windows applies before it searches a folder: "?" becomes a
// question mark that may also match nothing at a dot or at the end of the name, "*" before a
// dot a star that stops at the name's last dot, and "." before a wildcard or at the end a dot
// that may also match the end of the name. So "icon???.png" finds "icon1.png" as well as
// "icon123.png", and "*." finds the names without an extension.
enum : char32_t {
    kStar = 0x120000,   // any run of characters
    kDosStar,           // any run that does not take the name's last dot
    kDosQm,             // one character, or nothing at a dot or at the end
    kDosDot,            // a dot, or nothing at the end
};

// No Windows file name is longer than 255 characters; anything this long matches nothing, which
// also keeps the matching below from growing quadratic on absurd input.
constexpr std::size_t kMaxMatchedLength = 1024;

std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size() && out.size() <= kMaxMatchedLength;) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
        } else {
            out.push_back(decodeAt(text, i));
        }
    }
    return out;
}

std::vector<char32_t> windowsPattern(std::string_view pattern) {
    std::vector<char32_t> p = codePoints(kitFoldCase(pattern));
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char32_t next = i + 1 < p.size() ? p[i + 1] : 0;
        if (p[i] == '?') p[i] = kDosQm;
        else if (p[i] == '*') p[i] = next == '.' ? kDosStar : kStar;
        else if (p[i] == '.' && (next == '?' || next == '*' || next == 0)) p[i] = kDosDot;
    }
    return p;
}

// Walks the pattern once, keeping the set of name positions each step can reach.
bool matchWindows(const std::vector<char32_t>& p, const std::vector<char32_t>& n) {
    const std::size_t size = n.size();
    std::size_t lastDot = size;   // size: no dot
    for (std::size_t i = 0; i < size; ++i)
        if (n[i] == '.') lastDot = i;
    std::vector<char> reach(size + 1, 0), next(size + 1, 0);
    reach[0] = 1;
    for (const char32_t c : p) {
        std::fill(next.begin(), next.end(), 0);
        std::size_t filledTo = 0;   // positions below this are already set by a star
        for (std::size_t at = 0; at <= size; ++at) {
            if (!reach[at]) continue;
            const bool end = at == size;
            switch (c) {
                case kStar:
                case kDosStar: {
                    const std::size_t limit = c == kDosStar && at <= lastDot && lastDot < size ? lastDot : size;
                    for (std::size_t k = std::max(at, filledTo); k <= limit; ++k) next[k] = 1;
                    filledTo = std::max(filledTo, limit + 1);
                    break;
                }
                case kDosQm: next[end || n[at] == '.' ? at : at + 1] = 1; break;
                case kDosDot:
                    if (end) next[at] = 1;
                    else if (n[at] == '.') next[at + 1] = 1;
                    break;
                default:
                    if (!end && n[at] == c) next[at + 1] = 1;
            }
        }
        reach.swap(next);
    }
    return reach[size] != 0;
}

}  // namespace

bool kitWildcardMatch(std::string_view pattern, std::string_view name) {
    // As on Windows, "*.*" means every name, with or without a dot.
    if (pattern == "*.*" || pattern == "*") return true;
    const std::vector<char32_t> n = codePoints(kitFoldCase(name));
    const std::vector<char32_t> p = windowsPattern(pattern);
    if (n.size() > kMaxMatchedLength || p.size() > kMaxMatchedLength) return false;
    return matchWindows(p, n);
}
