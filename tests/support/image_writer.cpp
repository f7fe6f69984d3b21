/*
 * Assembles PNG, BMP and TIFF files byte by byte in memory, and draws a test picture to feed them.
 * The PNG writer goes through big-endian chunks and zlib; the other two use the little-endian
 * helpers and compute their offsets before writing, as the headers come ahead of what they point
 * to. Sizes are not checked: the rows must hold the full packed height.
 */
#include "support/image_writer.h"

#include <zlib.h>

#include <string>

namespace support {

namespace {

void put32be(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void put16le(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32le(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16le(out, v & 0xFFFF);
    put16le(out, v >> 16);
}

// The length counts the data alone, while the checksum covers type and data, hence the start mark
// after the length. An empty IEND is length 0, four letters and a checksum.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32be(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32be(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

int samplesPerPixel(int colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        // Grey and palette pixels have one sample each.
        default: return 1;
    }
}

}  // namespace

std::vector<std::uint8_t> writePng(const PngLayout& layout) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    put32be(header, static_cast<std::uint32_t>(layout.width));
    put32be(header, static_cast<std::uint32_t>(layout.height));
    // The three zeros choose deflate, the standard filter set and no interlacing.
    header.insert(header.end(), {static_cast<std::uint8_t>(layout.bitDepth), static_cast<std::uint8_t>(layout.colorType), 0, 0, 0});
    chunk(out, "IHDR", header);
    // The format wants the palette before the transparency, and both before the image data.
    if (!layout.palette.empty()) chunk(out, "PLTE", layout.palette);
    if (!layout.trns.empty()) chunk(out, "tRNS", layout.trns);
    // Rows fill whole bytes: 10 grey pixels of 1 bit take (10 + 7) / 8 = 2.
    const std::size_t rowBytes = (static_cast<std::size_t>(layout.width) * samplesPerPixel(layout.colorType) * layout.bitDepth + 7) / 8;
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < layout.height; ++y) {
        // Filter type 0 marks the row as stored unfiltered.
        raw.push_back(0);
        raw.insert(raw.end(), layout.rows.begin() + static_cast<long>(y * rowBytes),
                   layout.rows.begin() + static_cast<long>((y + 1) * rowBytes));
    }
    // compressBound gives the worst case; compress then sets size to the length really used, and
    // the buffer is cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

std::vector<std::uint8_t> writeBmp(const BmpLayout& layout) {
    const std::size_t packedRow = (static_cast<std::size_t>(layout.width) * layout.bitCount + 7) / 8;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits pack into 9 bytes, the stride is 103 / 32 *
    // 4 = 12, and 3 zeros fill up.
    const std::size_t stride = (static_cast<std::size_t>(layout.width) * layout.bitCount + 31) / 32 * 4;
    const std::uint32_t pixelOffset = static_cast<std::uint32_t>(14 + 40 + layout.palette.size() * 4);
    std::vector<std::uint8_t> out = {'B', 'M'};
    put32le(out, static_cast<std::uint32_t>(pixelOffset + stride * layout.height));
    put32le(out, 0);
    put32le(out, pixelOffset);
    put32le(out, 40);
    put32le(out, static_cast<std::uint32_t>(layout.width));
    // A negative height marks the rows as stored top first.
    put32le(out, static_cast<std::uint32_t>(layout.topDown ? -layout.height : layout.height));
    put16le(out, 1);
    put16le(out, static_cast<std::uint32_t>(layout.bitCount));
    // The last six header fields are zero but for the fifth, the number of palette colours.
    for (int i = 0; i < 6; ++i) put32le(out, i == 4 ? static_cast<std::uint32_t>(layout.palette.size()) : 0);
    // Little-endian order turns 0x00RRGGBB into blue, green, red, 0, as a BMP palette stores it.
    for (std::uint32_t c : layout.palette) put32le(out, c);
    for (int i = 0; i < layout.height; ++i) {
        const int y = layout.topDown ? i : layout.height - 1 - i;
        const auto row = layout.rows.begin() + static_cast<long>(y * packedRow);
        out.insert(out.end(), row, row + static_cast<long>(packedRow));
        out.insert(out.end(), stride - packedRow, 0);
    }
    return out;
}

// Laid out as an 8-byte header, the pixels, the directory and last the bit depths, which the
// directory points to.
std::vector<std::uint8_t> writeTiff(const KitSurface& pixels) {
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
    const std::uint32_t dataSize = static_cast<std::uint32_t>(pixels.pixels.size() * 4);
    put32le(out, 8 + dataSize);   // the directory follows the pixels
    // Reorders 0xAARRGGBB to R, G, B, A: 0x80102030 becomes 10 20 30 80.
    for (std::uint32_t p : pixels.pixels) {
        out.push_back(static_cast<std::uint8_t>(p >> 16));
        out.push_back(static_cast<std::uint8_t>(p >> 8));
        out.push_back(static_cast<std::uint8_t>(p));
        out.push_back(static_cast<std::uint8_t>(p >> 24));
    }
    // The directory takes a 2-byte count, 11 entries of 12 bytes and a 4-byte link. For 2 x 2
    // pixels the depths start at 8 + 16 + 2 + 132 + 4 = 162. A new entry changes the 11 here and
    // in the count written below.
    const std::uint32_t bitsOffset = 8 + dataSize + 2 + 11 * 12 + 4;
    struct Entry { std::uint16_t tag, type; std::uint32_t count, value; };
    // Tags must ascend. Four 16-bit depths do not fit an entry's 4-byte value, so tag 258 holds
    // their offset.
    const Entry entries[] = {
        {256, 4, 1, static_cast<std::uint32_t>(pixels.width)}, {257, 4, 1, static_cast<std::uint32_t>(pixels.height)},
        {258, 3, 4, bitsOffset}, {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, 8}, {277, 3, 1, 4},
        {278, 4, 1, static_cast<std::uint32_t>(pixels.height)}, {279, 4, 1, dataSize}, {284, 3, 1, 1}, {338, 3, 1, 2},
    };
    put16le(out, 11);
    for (const Entry& e : entries) {
        put16le(out, e.tag);
        put16le(out, e.type);
        put32le(out, e.count);
        // Also right for 16-bit values, which belong in the first two bytes of the field, where
        // little-endian order puts them.
        put32le(out, e.value);
    }
    // No further directory follows.
    put32le(out, 0);
    for (int i = 0; i < 4; ++i) put16le(out, 8);
    return out;
}

// Blue is 0xC0 top left, 0x40 top right, 0x80 bottom left and 0 bottom right. Red and green stop
// short of 255: with w = 4 the last column has 3 * 255 / 4 = 191.
KitSurface shadedQuadrants(int w, int h) {
    KitSurface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.at(x, y) = 0xFF000000u | static_cast<std::uint32_t>((x * 255 / w) << 16 | (y * 255 / h) << 8 |
                                                                  ((x < w / 2) * 0x80 + (y < h / 2) * 0x40));
    return s;
}

}  // namespace support
