#pragma once
// Table decoding of legacy code pages, for kitMultiByteToWide.
//
// Decoding through iconv costs a converter lookup, a reset and a call per text, several times
// what reading the text out of a data file costs; a game with legacy texts reads hundreds of
// thousands of them at every start. A page's decoding is therefore kept as a table, built from
// the iconv path itself so that the two agree byte for byte: one entry per byte, and for each
// byte that can begin a two-byte sequence (or that iconv refuses, whose replacement may take
// the next byte along) a row of 256 entries saying what the byte pair gives. Rows are built
// when their first byte is first met, so a text in one script costs a few rows.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// How iconv takes a short text: whole, stopped at an invalid sequence, cut inside one, or
// refused after taking the whole text (949 does so for one pair), which the table leaves to
// the iconv path.
enum class IconvOutcome { Complete, Invalid, Incomplete, Irregular };

// The iconv path the table is built from.
struct CodePageSlowPath {
    std::u16string (*decode)(int codePage, std::string_view bytes);
    IconvOutcome (*classify)(int codePage, std::string_view bytes);
};

class CodePageDecodeTable {
public:
    // Null for a page with sequences longer than two bytes: such a page stays with iconv.
    static std::unique_ptr<CodePageDecodeTable> build(int codePage, const CodePageSlowPath& slow);

    // Decodes bytes into out; false (out undefined) when the text holds a pair that does not
    // decode to exactly one unit, which the caller then decodes through iconv.
    bool decode(std::string_view bytes, std::u16string& out);
    // The same straight into UTF-8 (the table holds no surrogates, so each unit is a character).
    bool decodeToUtf8(std::string_view bytes, std::string& out);

private:
    struct Entry {
        char16_t unit = 0;
        std::uint8_t length = 0;  // bytes taken; 0: leave the text to iconv
    };
    using Row = std::array<Entry, 256>;

    CodePageDecodeTable(int codePage, const CodePageSlowPath& slow) : codePage_(codePage), slow_(slow) {}
    const Row& rowOf(unsigned char first);
    template <class Put>
    bool decodeEach(std::string_view bytes, Put put);

    int codePage_;
    CodePageSlowPath slow_;
    std::array<Entry, 256> alone_{};             // the byte alone: mid-text for single bytes, at the end for the rest
    std::array<bool, 256> startsPair_{};         // the next byte decides what this one gives
    std::array<std::unique_ptr<Row>, 256> rows_;  // by first byte, built when first needed
};

// The iconv path of kitMultiByteToWide, which the table must match (kept for tests).
std::u16string kitDecodeThroughIconv(int codePage, std::string_view bytes);
