#include "gamedata/archive_codecs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/archive_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes lzBlock(std::uint32_t decoded, std::uint8_t escape, Bytes body) {
    Bytes out{static_cast<std::uint8_t>(decoded), static_cast<std::uint8_t>(decoded >> 8), 0, 0, 0, 0, 0, 0, escape};
    out.insert(out.end(), body.begin(), body.end());
    out[4] = static_cast<std::uint8_t>(out.size());
    return out;
}

std::optional<Bytes> decodeLz(const Bytes& block) {
    const auto size = archiveLzDecodedSize(block);
    if (!size) return std::nullopt;
    Bytes out(*size);
    if (!decodeArchiveLz(block, out)) return std::nullopt;
    return out;
}

std::optional<Bytes> decodeHuffman(const Bytes& block) {
    const auto size = archiveHuffmanDecodedSize(block);
    if (!size || *size > 1u << 26) return std::nullopt;
    Bytes out(*size);
    if (!decodeArchiveHuffman(block, out)) return std::nullopt;
    return out;
}

// Texts that exercise the codecs: empty, one byte, runs, every byte value, random and text.
std::vector<Bytes> samples() {
    std::vector<Bytes> all;
    all.push_back({});
    all.push_back({'x'});
    all.push_back(Bytes(5000, 0xAB));
    Bytes every;
    for (int r = 0; r < 3; ++r)
        for (int b = 0; b < 256; ++b) every.push_back(static_cast<std::uint8_t>(b));
    all.push_back(every);
    std::mt19937 random(7);
    Bytes noise(70000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    all.push_back(noise);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "Map" + std::to_string(i % 37) + ".mps\tテスト " + std::to_string(i * 7) + "\n";
    all.emplace_back(text.begin(), text.end());
    // Skewed counts (weights must be scaled to 16 bits) with long codes for rare bytes.
    Bytes skewed(200000, 'a');
    for (int b = 0; b < 256; b += 3) skewed[static_cast<std::size_t>(b) * 700] = static_cast<std::uint8_t>(b);
    all.push_back(skewed);
    return all;
}

TEST(ArchiveLz, DecodesMatchesEscapesAndOverlaps) {
    struct Case {
        const char* name;
        Bytes block;
        Bytes expected;
    };
    const std::uint8_t E = 0xF0;
    const Case cases[] = {
        {"literals", lzBlock(3, E, {'a', 'b', 'c'}), {'a', 'b', 'c'}},
        // E E is one literal E and the stream goes on.
        {"escape pair", lzBlock(3, E, {'a', E, E, 'b'}), {'a', E, 'b'}},
        // After one byte x, a match of length 10 at distance 1 repeats x ten more times:
        // v = (10-4)<<3 = 48 (one distance byte), stored as is because it is below E.
        {"overlapping run", lzBlock(11, E, {'x', E, 48, 0}), Bytes(11, 'x')},
        // A code at or above E is stored plus one: v = 0xF0 ... here v = 6<<3|0 with E = 0x10.
        {"code above escape", lzBlock(11, 0x10, {'y', 0x10, 49, 0}), Bytes(11, 'y')},
        // Bit 2 of v: one more length byte b, length ((v>>3) | b<<5) + 4 = (1 | 2<<5) + 4 = 69.
        {"long length", lzBlock(70, E, {'z', E, (1 << 3) | 4, 2, 0}), Bytes(70, 'z')},
        // Two distance bytes: copy "ab" from distance 0x0002.
        {"two-byte distance", lzBlock(6, E, {'a', 'b', E, 1, 1, 0}), {'a', 'b', 'a', 'b', 'a', 'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeLz(c.block).value_or(Bytes{0xEE}), c.expected);
    }
}

TEST(ArchiveLz, RefusesDamagedStreams) {
    const std::uint8_t E = 0xF0;
    struct Case {
        const char* name;
        Bytes block;
    };
    const Case cases[] = {
        {"header cut", {1, 0, 0, 0, 9}},
        {"distance before the start", lzBlock(10, E, {'a', E, 48, 5})},
        {"match longer than the output", lzBlock(5, E, {'a', E, 48, 0})},
        {"escape at the end", lzBlock(2, E, {'a', E})},
        {"distance field cut", lzBlock(6, E, {'a', 'b', E, 1, 1})},
        {"three-byte distance code 3", lzBlock(6, E, {'a', 'b', E, 3, 0, 0, 0, 0})},
        {"output short of its size", lzBlock(9, E, {'a', 'b'})},
        {"literals past the size", lzBlock(1, E, {'a', 'b'})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeLz(c.block));
    }
    Bytes lying = lzBlock(3, E, {'a', 'b', 'c'});
    lying[4] = 200;   // stored size beyond the block
    EXPECT_FALSE(decodeLz(lying));
}

TEST(ArchiveCodecs, RoundTripEveryKindOfData) {
    for (const Bytes& data : samples()) {
        SCOPED_TRACE(data.size());
        EXPECT_EQ(decodeLz(support::encodeArchiveLz(data)).value_or(Bytes{1}), data);
        EXPECT_EQ(decodeHuffman(support::encodeArchiveHuffman(data)).value_or(Bytes{1}), data);
        // The escape byte the writer would never pick: the most frequent one.
        EXPECT_EQ(decodeLz(support::encodeArchiveLz(data, std::uint8_t{'a'})).value_or(Bytes{1}), data);
    }
}

TEST(ArchiveHuffman, TiesGoToTheLowerNodeAndSizesMustAgree) {
    // With every weight equal the tree is balanced and each code is 8 bits long: the block
    // holds the header and exactly one byte per symbol.
    Bytes every;
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<std::uint8_t>(b));
    const Bytes block = support::encodeArchiveHuffman(every);
    ASSERT_EQ(decodeHuffman(block).value_or(Bytes{}), every);
    Bytes wrongSize(255);
    EXPECT_FALSE(decodeArchiveHuffman(block, wrongSize));
    // Cut codes: every shorter block fails instead of reading past its end.
    for (std::size_t keep : {std::size_t{0}, std::size_t{3}, block.size() / 2, block.size() - 1}) {
        SCOPED_TRACE(keep);
        Bytes cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(keep));
        Bytes out(256);
        EXPECT_FALSE(decodeArchiveHuffman(cut, out));
    }
}

TEST(ArchiveCodecs, ExpansionLimits) {
    EXPECT_TRUE(fitsArchiveExpansion(8 * 100, 100, kMaxHuffmanExpansion));
    EXPECT_FALSE(fitsArchiveExpansion(8 * 100 + 65, 100, kMaxHuffmanExpansion));
    EXPECT_FALSE(fitsArchiveExpansion(~0ull, 10, kMaxLzExpansion));
}

}  // namespace
