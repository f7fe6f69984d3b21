#include "kit/code_page.h"

#include "kit/code_page_table.h"

#include <iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

constexpr int kUtf8 = 65001;
constexpr int kWestern = 1252;
constexpr char16_t kUtf8Replacement = u'\uFFFD';

// 0x80-0x9F of code page 1252; the rest of the page is Latin-1.
constexpr std::array<char16_t, 32> kWesternHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// How a double-byte code page is built, so that a sequence iconv refuses is replaced the way
// Windows replaces it: a lead byte with a valid trail byte is one undefined character (one
// replacement for both bytes); a lead byte without one is replaced alone and the next byte is
// read afresh, so a broken lead byte never swallows the ASCII character after it.
struct DoubleByteLayout {
    bool (*isLead)(unsigned char);
    bool (*isTrail)(unsigned char);
    char16_t replacement;
    // Single bytes Windows defines that iconv's table leaves out (byte, character).
    std::array<std::pair<unsigned char, char16_t>, 5> extras;
    int extraCount;
};

bool in(unsigned char b, unsigned char lo, unsigned char hi) {
    return b >= lo && b <= hi;
}

const DoubleByteLayout kShiftJis = {
    [](unsigned char b) { return in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC); },
    [](unsigned char b) { return in(b, 0x40, 0x7E) || in(b, 0x80, 0xFC); },
    u'\u30FB',
    {{{0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}}},
    5};
const DoubleByteLayout kGbk = {
    [](unsigned char b) { return in(b, 0x81, 0xFE); },
    [](unsigned char b) { return in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE); },
    u'?', {}, 0};
const DoubleByteLayout kUhc = {
    [](unsigned char b) { return in(b, 0x81, 0xFE); },
    [](unsigned char b) { return in(b, 0x41, 0x5A) || in(b, 0x61, 0x7A) || in(b, 0x81, 0xFE); },
    u'?', {}, 0};
const DoubleByteLayout kBig5 = {
    [](unsigned char b) { return in(b, 0x81, 0xFE); },
    [](unsigned char b) { return in(b, 0x40, 0x7E) || in(b, 0xA1, 0xFE); },
    u'?', {}, 0};
// Single-byte pages through iconv: no lead bytes.
const DoubleByteLayout kSingleByte = {
    [](unsigned char) { return false; }, [](unsigned char) { return false; }, u'?', {}, 0};

const DoubleByteLayout& layoutOf(int codePage) {
    switch (codePage) {
        case 932: return kShiftJis;
        case 936: return kGbk;
        case 949: return kUhc;
        case 950: return kBig5;
        default: return kSingleByte;
    }
}

std::string iconvName(int codePage) {
    switch (codePage) {
        case 20127: return "ASCII";
        case 28591: return "ISO-8859-1";
        default: return "CP" + std::to_string(codePage);
    }
}

constexpr const char* kWideName = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// iconv handles are costly to open and not safe to share, so each thread keeps its own.
class ConverterCache {
public:
    ~ConverterCache() {
        for (auto& [key, cd] : handles_)
            if (cd != kNoConverter) iconv_close(cd);
    }
    iconv_t get(int codePage, bool toWide) {
        const std::int64_t key = std::int64_t{codePage} * 2 + (toWide ? 1 : 0);  // every page, both ways, apart
        auto it = handles_.find(key);
        if (it == handles_.end()) {
            const std::string name = iconvName(codePage);
            const iconv_t cd = toWide ? iconv_open(kWideName, name.c_str()) : iconv_open(name.c_str(), kWideName);
            it = handles_.emplace(key, cd).first;
        }
        if (it->second != kNoConverter) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

private:
    std::unordered_map<std::int64_t, iconv_t> handles_;
};

iconv_t converter(int codePage, bool toWide) {
    thread_local ConverterCache cache;
    return cache.get(codePage, toWide);
}

bool isUtf8CodePage(int codePage) {
    return codePage == kUtf8 || codePage == 0 || (codePage != kWestern && converter(codePage, true) == kNoConverter);
}

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// UTF-8 as Windows reads it: each maximal ill-formed subsequence (a lead byte with as many
// valid continuation bytes as follow it) becomes one U+FFFD. Overlong forms, surrogates and
// values above U+10FFFF are ill-formed.
std::u16string decodeUtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (in(b, 0xC2, 0xDF)) {
            need = 1;
            cp = b & 0x1F;
        } else if (in(b, 0xE0, 0xEF)) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (in(b, 0xF0, 0xF4)) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(kUtf8Replacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int got = 0;
        while (got < need && j < n) {
            const auto c = static_cast<unsigned char>(bytes[j]);
            const bool ok = got == 0 ? in(c, lo, hi) : isContinuation(c);
            if (!ok) break;
            cp = (cp << 6) | (c & 0x3F);
            ++j;
            ++got;
        }
        if (got < need) {
            out.push_back(kUtf8Replacement);
            i = j;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encodeUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            appendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            appendUtf8(out, kUtf8Replacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::u16string decodeWestern(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = in(b, 0x80, 0x9F) ? kWesternHigh[b - 0x80] : char16_t{b};
    }
    return out;
}

char westernByteOf(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
    for (std::size_t k = 0; k < kWesternHigh.size(); ++k)
        if (kWesternHigh[k] == u) return static_cast<char>(0x80 + k);
    return '?';
}

std::string encodeWestern(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        const bool pair = u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        out.push_back(pair ? '?' : westernByteOf(u));
        if (pair) ++i;
    }
    return out;
}

std::u16string decodeWithIconv(int codePage, std::string_view bytes) {
    const DoubleByteLayout& layout = layoutOf(codePage);
    const iconv_t cd = converter(codePage, true);
    // Every byte gives at most one UTF-16 unit in these code pages.
    std::u16string out(bytes.size() + 1, u'\0');
    char* inPtr = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t outLeft = out.size() * sizeof(char16_t);
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) break;  // cannot happen with the size above; stop rather than loop
        if (inLeft == 0) {
            // iconv took the last sequence along with its refusal (949 does so for one pair):
            // that sequence is one undefined character, and there is no byte left to look at.
            std::memcpy(outPtr, &layout.replacement, sizeof(char16_t));
            outLeft -= sizeof(char16_t);
            break;
        }
        const auto b = static_cast<unsigned char>(*inPtr);
        char16_t unit = layout.replacement;
        std::size_t skip = 1;
        bool extra = false;
        for (int k = 0; k < layout.extraCount; ++k)
            if (layout.extras[k].first == b) {
                unit = layout.extras[k].second;
                extra = true;
            }
        if (!extra && layout.isLead(b) && inLeft >= 2 && layout.isTrail(static_cast<unsigned char>(inPtr[1]))) skip = 2;
        std::memcpy(outPtr, &unit, sizeof unit);
        outPtr += sizeof unit;
        outLeft -= sizeof unit;
        inPtr += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(out.size() - outLeft / sizeof(char16_t));
    return out;
}

std::string encodeWithIconvTable(int codePage, std::u16string_view text) {
    const DoubleByteLayout& layout = layoutOf(codePage);
    const iconv_t cd = converter(codePage, false);
    std::string out;
    out.reserve(text.size() * 2);
    char* inPtr = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    std::size_t inLeft = text.size() * sizeof(char16_t);
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // A character the code page lacks (or half a surrogate pair): "?" in its place, unless
        // it is one of the single bytes Windows defines beyond iconv's table.
        char16_t unit;
        std::memcpy(&unit, inPtr, sizeof unit);
        char byte = '?';
        for (int k = 0; k < layout.extraCount; ++k)
            if (layout.extras[k].second == unit) byte = static_cast<char>(layout.extras[k].first);
        std::size_t skip = sizeof(char16_t);
        if (unit >= 0xD800 && unit < 0xDC00 && inLeft >= 4) {
            char16_t next;
            std::memcpy(&next, inPtr + 2, sizeof next);
            if (next >= 0xDC00 && next < 0xE000) skip = 2 * sizeof(char16_t);
        }
        out.push_back(byte);
        inPtr += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::size_t codePointLength(std::u16string_view text, std::size_t at) {
    const bool pair = text[at] >= 0xD800 && text[at] < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
                      text[at + 1] < 0xE000;
    return pair ? 2 : 1;
}

// iconv's tables also encode a few characters one way only: in 932 the yen sign becomes the
// backslash byte, the overline "~", and the wave dash, the double vertical line and the minus
// sign (among others) the bytes of their full-width look-alikes. Windows' table holds none of
// them, and a yen sign in a file name must not turn into a folder separator, so a character is
// kept only when its bytes read back as that same character; any other becomes "?". Checking
// the whole text first keeps the usual case to one extra decode.
std::string encodeWithIconv(int codePage, std::u16string_view text) {
    std::string out = encodeWithIconvTable(codePage, text);
    if (decodeWithIconv(codePage, out) == text) return out;
    out.clear();
    for (std::size_t at = 0; at < text.size();) {
        const std::u16string_view character = text.substr(at, codePointLength(text, at));
        const std::string bytes = encodeWithIconvTable(codePage, character);
        out += decodeWithIconv(codePage, bytes) == character ? bytes : std::string("?");
        at += character.size();
    }
    return out;
}

}  // namespace

bool kitIsCodePageSupported(int codePage) {
    return codePage == kUtf8 || codePage == 0 || codePage == kWestern || converter(codePage, true) != kNoConverter;
}

std::u16string kitDecodeThroughIconv(int codePage, std::string_view bytes) {
    return decodeWithIconv(codePage, bytes);
}

namespace {

IconvOutcome classifyThroughIconv(int codePage, std::string_view bytes) {
    const iconv_t cd = converter(codePage, true);
    char16_t units[4];
    char* inPtr = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = reinterpret_cast<char*>(units);
    std::size_t outLeft = sizeof units;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) return IconvOutcome::Complete;
    if (inLeft == 0) return IconvOutcome::Irregular;
    return errno == EINVAL ? IconvOutcome::Incomplete : IconvOutcome::Invalid;
}

// The decode table of a page iconv converts, per thread like the converters; null for a page
// iconv lacks (read as UTF-8) or one the table cannot describe.
CodePageDecodeTable* decodeTableOf(int codePage) {
    thread_local std::unordered_map<int, std::unique_ptr<CodePageDecodeTable>> tables;
    thread_local int lastPage = -1;
    thread_local CodePageDecodeTable* lastTable = nullptr;
    if (codePage == lastPage) return lastTable;
    auto it = tables.find(codePage);
    if (it == tables.end()) {
        std::unique_ptr<CodePageDecodeTable> table;
        if (converter(codePage, true) != kNoConverter)
            table = CodePageDecodeTable::build(codePage, {decodeWithIconv, classifyThroughIconv});
        it = tables.emplace(codePage, std::move(table)).first;
    }
    lastPage = codePage;
    lastTable = it->second.get();
    return lastTable;
}

}  // namespace

std::u16string kitMultiByteToWide(int codePage, std::string_view bytes) {
    if (codePage == kWestern) return decodeWestern(bytes);
    if (codePage != kUtf8 && codePage != 0) {
        if (CodePageDecodeTable* table = decodeTableOf(codePage)) {
            std::u16string out;
            if (table->decode(bytes, out)) return out;
            return decodeWithIconv(codePage, bytes);
        }
    }
    if (isUtf8CodePage(codePage)) return decodeUtf8(bytes);
    return decodeWithIconv(codePage, bytes);
}

std::string kitMultiByteToUtf8(int codePage, std::string_view bytes) {
    if (codePage != kWestern && codePage != kUtf8 && codePage != 0) {
        if (CodePageDecodeTable* table = decodeTableOf(codePage)) {
            std::string out;
            if (table->decodeToUtf8(bytes, out)) return out;
        }
    }
    return encodeUtf8(kitMultiByteToWide(codePage, bytes));
}

std::string kitWideToMultiByte(int codePage, std::u16string_view text) {
    if (codePage == kWestern) return encodeWestern(text);
    if (isUtf8CodePage(codePage)) return encodeUtf8(text);
    return encodeWithIconv(codePage, text);
}
