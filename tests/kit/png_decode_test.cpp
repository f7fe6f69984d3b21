// The plain reader of 8-bit RGB and RGBA PNGs against libpng: every row filter gives the pixels
// written, and a file the plain reader does not take whole (damaged, or unusual) comes out as
// libpng makes it. A suggested palette (PLTE), which changes no pixel of these colour types,
// sends a file to libpng, so the same file with and without one shows both readers' answers.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kit/image_decode.h"
#include "support/player_process.h"

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data, bool badCrc = false) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))) ^ (badCrc ? 1u : 0u));
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A w x h image whose samples vary in every direction, so that every filter predicts wrongly.
struct Picture {
    int width = 9, height = 6, channels = 4;
    std::vector<std::uint8_t> samples() const {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::uint8_t>(x * 37 + y * 91 + c * 53 + x * y * 7));
        return out;
    }
    std::uint32_t pixel(int x, int y) const {
        const auto s = samples();
        const std::uint8_t* p = s.data() + (static_cast<std::size_t>(y) * width + x) * channels;
        return (channels == 4 ? std::uint32_t{p[3]} : 0xFFu) << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
};

// The filtered rows, row y filtered with filters[y % size].
std::vector<std::uint8_t> filteredRows(const Picture& picture, const std::vector<int>& filters) {
    const auto samples = picture.samples();
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * picture.channels;
    const auto bpp = static_cast<std::size_t>(picture.channels);
    std::vector<std::uint8_t> out;
    for (int y = 0; y < picture.height; ++y) {
        const int filter = filters[static_cast<std::size_t>(y) % filters.size()];
        out.push_back(static_cast<std::uint8_t>(filter));
        const std::uint8_t* row = samples.data() + y * rowBytes;
        const std::uint8_t* prior = y > 0 ? row - rowBytes : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int up = prior ? prior[i] : 0;
            const int upLeft = prior && i >= bpp ? prior[i - bpp] : 0;
            const int predicted = filter == 1 ? left : filter == 2 ? up : filter == 3 ? (left + up) / 2
                                : filter == 4 ? paeth(left, up, upLeft) : 0;
            out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
        }
    }
    return out;
}

std::vector<std::uint8_t> zlibStream(const std::vector<std::uint8_t>& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(size);
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    return packed;
}

// How a file is put together and what is wrong with it.
struct Build {
    std::vector<int> filters = {0};
    int idatParts = 1;
    bool badIdatCrc = false;
    bool badAdler = false;
    int windowBits = 15;           // the window the zlib header claims
    std::size_t dropFromStream = 0;
    std::vector<std::uint8_t> streamTail;
    bool textBetweenIdats = false;
    bool noIend = false;
};

std::vector<std::uint8_t> writePng(const Picture& picture, const Build& build, bool withPalette) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(picture.width));
    put32(header, static_cast<std::uint32_t>(picture.height));
    header.insert(header.end(), {8, static_cast<std::uint8_t>(picture.channels == 4 ? 6 : 2), 0, 0, 0});
    chunk(out, "IHDR", header);
    if (withPalette) chunk(out, "PLTE", {0, 0, 0, 255, 255, 255});
    auto stream = zlibStream(filteredRows(picture, build.filters));
    if (build.windowBits != 15) {
        stream[0] = static_cast<std::uint8_t>(((build.windowBits - 8) << 4) | 8);
        stream[1] = static_cast<std::uint8_t>(stream[1] & 0xE0);
        stream[1] = static_cast<std::uint8_t>(stream[1] + (31 - (stream[0] * 256 + stream[1]) % 31) % 31);
    }
    if (build.badAdler) stream.back() ^= 0x01;
    stream.resize(stream.size() - build.dropFromStream);
    stream.insert(stream.end(), build.streamTail.begin(), build.streamTail.end());
    const std::size_t part = (stream.size() + build.idatParts - 1) / build.idatParts;
    for (std::size_t from = 0; from < stream.size(); from += part) {
        if (from > 0 && build.textBetweenIdats) chunk(out, "tEXt", {'a', 0, 'b'});
        chunk(out, "IDAT", {stream.begin() + static_cast<long>(from), stream.begin() + static_cast<long>(std::min(stream.size(), from + part))},
              build.badIdatCrc);
    }
    if (!build.noIend) chunk(out, "IEND", {});
    return out;
}

// The pixels and alpha flag, or "refused".
std::string outcome(const std::optional<KitDecodedImage>& decoded) {
    if (!decoded) return "refused";
    std::string text = decoded->hasAlpha ? "alpha" : "opaque";
    for (int y = 0; y < decoded->pixels.height; ++y)
        for (int x = 0; x < decoded->pixels.width; ++x) text += " " + std::to_string(decoded->pixels.at(x, y));
    return text;
}

}  // namespace

TEST(PngDecode, EveryRowFilterGivesThePixelsWritten) {
    for (int channels : {3, 4}) {
        Picture picture;
        picture.channels = channels;
        for (const std::vector<int>& filters : std::vector<std::vector<int>>{{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}}) {
            for (int parts : {1, 3}) {
                SCOPED_TRACE(std::to_string(channels) + " channels, filter " + std::to_string(filters[0]) + ", " +
                             std::to_string(parts) + " IDAT chunks");
                Build build;
                build.filters = filters;
                build.idatParts = parts;
                for (bool withPalette : {false, true}) {
                    const auto decoded = kitDecodePng(writePng(picture, build, withPalette));
                    ASSERT_TRUE(decoded);
                    EXPECT_EQ(decoded->hasAlpha, channels == 4);
                    ASSERT_EQ(decoded->pixels.width, picture.width);
                    ASSERT_EQ(decoded->pixels.height, picture.height);
                    for (int y = 0; y < picture.height; ++y)
                        for (int x = 0; x < picture.width; ++x) ASSERT_EQ(decoded->pixels.at(x, y), picture.pixel(x, y));
                }
            }
        }
    }
}

TEST(PngDecode, FilesThePlainReaderDoesNotTakeWholeComeOutAsLibpngMakesThem) {
    struct Case {
        const char* name;
        Build build;
    };
    Build badCrc, badAdler, smallWindow, cut, tail, text, badFilter, noIend;
    badCrc.badIdatCrc = true;
    badAdler.badAdler = true;
    smallWindow.windowBits = 9;
    cut.dropFromStream = 9;
    tail.streamTail = {0, 0, 0, 0};
    text.idatParts = 2;
    text.textBetweenIdats = true;
    badFilter.filters = {0, 5};
    noIend.noIend = true;
    const Case cases[] = {
        {"IDAT CRC wrong", badCrc},       {"Adler-32 wrong", badAdler},         {"512-byte window", smallWindow},
        {"stream cut short", cut},        {"bytes after the stream", tail},    {"text between IDATs", text},
        {"unknown filter type", badFilter}, {"no IEND", noIend},
    };
    Picture picture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(kitDecodePng(writePng(picture, c.build, false))),
                  outcome(kitDecodePng(writePng(picture, c.build, true))));
    }
    EXPECT_EQ(outcome(kitDecodePng(writePng(picture, badCrc, false))), "refused");
}

namespace {

// A 1 x 1 file whose one text or ancillary chunk after the header claims nearly a gigabyte
// (0x3FFFFFFF bytes) and breaks off a few bytes later, as damaged downloads and libpng's own
// set of broken files do.
std::vector<std::uint8_t> pngWithHugeChunk(const char* type) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, 1);
    put32(header, 1);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk(out, "IHDR", header);
    put32(out, 0x3FFFFFFF);
    out.insert(out.end(), type, type + 4);
    const char text[] = "Comment\0x";
    out.insert(out.end(), text, text + sizeof text);
    return out;
}

}  // namespace

// libpng allocates (and zeroes) what a text chunk claims before it finds the file too short;
// such a file is refused before any of that.
TEST(PngDecode, AChunkClaimingMoreThanTheFileHoldsIsRefusedWithoutAllocatingForIt) {
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"}) {
        SCOPED_TRACE(type);
        const auto bytes = pngWithHugeChunk(type);
        std::optional<KitDecodedImage> decoded;
        const auto growth = support::peakResidentGrowth([&] { decoded = kitDecodePng(bytes); });
        EXPECT_FALSE(decoded);
        ASSERT_TRUE(growth) << "the peak resident size cannot be reset";
        EXPECT_LT(*growth, 32u << 20);
    }
}
