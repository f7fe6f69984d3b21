/*
 * Converts names between UTF-8 program text and an archive's encoding, and prepares encoded names
 * for comparison. Conversions go through UTF-16, except that UTF-8 and the plain single-byte form
 * are copied as they are; unitAt and appendUnit handle byte order for the 2- and 4-byte encodings.
 * Upper-casing and character stepping work on the encoded bytes, because just the code page tells
 * a letter from the second half of a two-byte character. The functions keep no state and expect a
 * code page that archiveCodePage has returned, since other values are treated as single-byte or
 * handed to the kit's converters.
 */
#include "gamedata/archive_names.h"

#include <algorithm>

#include "kit/code_page.h"

namespace {

constexpr int kUtf8 = 65001;
constexpr int kUtf16Le = 1200, kUtf16Be = 1201;
constexpr int kUtf32Le = 32766, kUtf32Be = 32767;
// A plain single-byte form: names pass through byte for byte.
constexpr int kAscii = 32764;

bool bigEndian(int codePage) { return codePage == kUtf16Be || codePage == kUtf32Be; }

// Whether a byte starts a two-byte character in a double-byte code page.
bool isLeadByte(int codePage, std::uint8_t b) {
    switch (codePage) {
        case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case 936:
        case 949:
        case 950: return b >= 0x81 && b <= 0xFE;
        default: return false;
    }
}

// Reads one code unit; the caller must make sure that i + width lies within bytes. The bytes 41 00
// read as 0x0041 little-endian and 0x4100 big-endian. The cast to an unsigned byte stops values
// from 0x80 up from being sign-extended into the higher bits.
std::uint32_t unitAt(std::string_view bytes, std::size_t i, int width, bool big) {
    std::uint32_t value = 0;
    for (int k = 0; k < width; ++k) {
        const auto b = static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
        value |= std::uint32_t{b} << (8 * (big ? width - 1 - k : k));
    }
    return value;
}

void appendUnit(std::string& out, std::uint32_t value, int width, bool big) {
    for (int k = 0; k < width; ++k)
        out += static_cast<char>(value >> (8 * (big ? width - 1 - k : k)));
}

std::u16string utf32ToUtf16(std::string_view bytes, bool big) {
    std::u16string out;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t c = unitAt(bytes, i, 4, big);
        if (c == 0) break;
        // Values that are no Unicode character, surrogates included, become U+FFFD, so the UTF-16
        // built here holds no unpaired surrogates.
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        if (c >= 0x10000) {
            // Splits the value into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
            // bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf16ToUtf32(std::u16string_view text, bool big) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        // Joins a high and a low surrogate and steps over the second; an unpaired one is written
        // out as its own value.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        appendUnit(out, c, 4, big);
    }
    return out;
}

}  // namespace

int archiveCodePage(std::uint32_t charCodeFormat) {
    switch (charCodeFormat) {
        case 932: case 936: case 949: case 950: case 1252:
        case kUtf16Le: case kUtf16Be: case kAscii: case kUtf32Le: case kUtf32Be: case kUtf8:
            return static_cast<int>(charCodeFormat);
        default: return 932;
    }
}

int archiveCodeUnitBytes(int codePage) {
    if (codePage == kUtf16Le || codePage == kUtf16Be) return 2;
    if (codePage == kUtf32Le || codePage == kUtf32Be) return 4;
    return 1;
}

std::string encodeArchiveName(std::string_view utf8, int codePage) {
    if (codePage == kUtf8 || codePage == kAscii) return std::string(utf8);
    const std::u16string wide = kitMultiByteToWide(kUtf8, utf8);
    const int width = archiveCodeUnitBytes(codePage);
    if (width == 4) return utf16ToUtf32(wide, bigEndian(codePage));
    if (width == 2) {
        std::string out;
        for (char16_t unit : wide) appendUnit(out, unit, 2, bigEndian(codePage));
        return out;
    }
    return kitWideToMultiByte(codePage, wide);
}

std::string decodeArchiveName(std::string_view encoded, int codePage) {
    const int width = archiveCodeUnitBytes(codePage);
    std::size_t length = 0;
    // Tests whole units, so the zero byte inside a UTF-16 "A" (41 00) does not end the name. Byte
    // order is irrelevant to a zero test, hence the fixed false. The length stays a multiple of
    // width, which lets the loop below read full pairs.
    while (length + static_cast<std::size_t>(width) <= encoded.size() &&
           unitAt(encoded, length, width, false) != 0)
        length += static_cast<std::size_t>(width);
    const std::string_view name = encoded.substr(0, length);
    if (codePage == kUtf8 || codePage == kAscii) return std::string(name);
    if (width == 4) return kitWideToMultiByte(kUtf8, utf32ToUtf16(name, bigEndian(codePage)));
    if (width == 2) {
        std::u16string wide;
        for (std::size_t i = 0; i < name.size(); i += 2)
            wide += static_cast<char16_t>(unitAt(name, i, 2, bigEndian(codePage)));
        return kitWideToMultiByte(kUtf8, wide);
    }
    return kitWideToMultiByte(kUtf8, kitMultiByteToWide(codePage, name));
}

std::size_t archiveCharLength(std::string_view encoded, std::size_t i, int codePage) {
    // i must be inside encoded, as the byte there is read to find the length.
    const std::size_t left = encoded.size() - i;
    std::size_t length = static_cast<std::size_t>(archiveCodeUnitBytes(codePage));
    const auto b = static_cast<std::uint8_t>(encoded[i]);
    if (length == 1 && isLeadByte(codePage, b)) length = 2;
    if (codePage == kUtf8) length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // Cuts a character that the end of the name truncates: a lone 0x83 in code page 932 asks for 2
    // bytes but has 1 left, so it counts as 1.
    return std::max<std::size_t>(1, std::min(length, left));
}

std::string archiveUpperCase(std::string_view encoded, int codePage) {
    std::string out(encoded);
    const int width = archiveCodeUnitBytes(codePage);
    if (width > 1) {
        // A unit is a character here; only the units a-z change.
        const bool big = bigEndian(codePage);
        for (std::size_t i = 0; i + static_cast<std::size_t>(width) <= out.size(); i += static_cast<std::size_t>(width)) {
            const std::uint32_t unit = unitAt(out, i, width, big);
            if (unit >= 'a' && unit <= 'z') {
                std::string upper;
                appendUnit(upper, unit - 32, width, big);
                // The replacement has the same width, so the positions of later units and the
                // total size do not move.
                out.replace(i, static_cast<std::size_t>(width), upper);
            }
        }
        return out;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(out[i]);
        // In code page 932 the pair 83 61 stays unchanged although 0x61 is "a"; upper-casing it
        // would produce a different character. UTF-8 needs no such skip, as its multi-byte
        // sequences have no bytes below 0x80.
        if (isLeadByte(codePage, b)) {
            ++i;  // the trail byte belongs to this character and stays as it is
        } else if (b >= 'a' && b <= 'z') {
            out[i] = static_cast<char>(b - 32);
        }
    }
    return out;
}

ArchiveSearchName makeArchiveSearchName(std::string_view encoded, int codePage) {
    ArchiveSearchName name;
    // Leaves room for at least one zero byte: 3 bytes make 1 unit, while 4 bytes make 2 units with
    // four zeros.
    const std::size_t units = (encoded.size() + 4) / 4;
    name.units = static_cast<std::uint16_t>(units);
    name.form = archiveUpperCase(encoded, codePage);
    // Upper-casing keeps the byte count, so this resize pads and does not cut.
    name.form.resize(units * 4, '\0');
    std::uint32_t sum = 0;
    // Summed as unsigned bytes, since a plain char may be negative from 0x80 up; the padding adds
    // nothing, and parity keeps the low 16 bits.
    for (char c : name.form) sum += static_cast<std::uint8_t>(c);
    name.parity = static_cast<std::uint16_t>(sum);
    return name;
}
