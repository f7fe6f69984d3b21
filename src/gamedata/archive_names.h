#pragma once
// Names inside data archives: their encoding (the archive's charCodeFormat) and the search
// form that lookups compare.
//
// The search form of a name is the name with the single-byte characters a-z changed to A-Z,
// zero-padded to 4 x n bytes where n = (bytes + 4) / 4, together with n and the 16-bit sum of
// its bytes (the parity). Bytes of multi-byte characters are never changed, even when they
// fall in a-z.

#include <cstdint>
#include <string>
#include <string_view>

// The code page the archive's names are in; an unknown charCodeFormat reads as 932.
int archiveCodePage(std::uint32_t charCodeFormat);
// Bytes per code unit: 2 for UTF-16 (1200, 1201), 4 for UTF-32 (32766, 32767), else 1.
int archiveCodeUnitBytes(int codePage);

// Program text (UTF-8) in the archive's encoding, and back. Decoding stops at the first zero
// code unit (names in the tables are zero-padded).
std::string encodeArchiveName(std::string_view utf8, int codePage);
std::string decodeArchiveName(std::string_view encoded, int codePage);

// Bytes of the character that starts at encoded[i] (a lead byte and its trail byte count as
// one character; UTF-8 sequences too); at least 1, never past the end.
std::size_t archiveCharLength(std::string_view encoded, std::size_t i, int codePage);

// The name with its single-byte a-z upper-cased, per character of the code page.
std::string archiveUpperCase(std::string_view encoded, int codePage);

struct ArchiveSearchName {
    std::uint16_t units = 0;   // length of each name form in 4-byte units
    std::uint16_t parity = 0;
    std::string form;          // 4 x units bytes, zero-padded

    bool operator==(const ArchiveSearchName&) const = default;
};

ArchiveSearchName makeArchiveSearchName(std::string_view encoded, int codePage);
