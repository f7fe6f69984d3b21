// Windows and OS/2 bitmaps: 1, 4 and 8 bits with a palette, 16 bits (5-5-5 or bit fields),
// 24 bits, 32 bits (bit fields, or a fourth byte that is alpha when any pixel sets it), and
// run-length compressed 4 and 8 bits.

#include <algorithm>
#include <array>
#include <bit>

#include "kit/image_decode.h"

namespace {

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {}
    std::uint32_t u8() { return have(1) ? bytes_[pos_++] : 0; }
    std::uint32_t u16() { return u8() | (u8() << 8); }
    std::uint32_t u32() { return u16() | (u16() << 16); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    bool ok() const { return ok_; }

private:
    bool have(std::size_t n) {
        if (ok_ && n <= bytes_.size() - std::min(pos_, bytes_.size())) return true;
        ok_ = false;
        return false;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
    bool ok_ = true;
};

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

struct Header {
    std::uint32_t pixelOffset = 0, headerSize = 0;
    std::int64_t width = 0, height = 0;
    std::uint32_t bitCount = 0, compression = kRgb, colorsUsed = 0;
    std::array<std::uint32_t, 4> masks{};   // red, green, blue, alpha
    std::size_t paletteOffset = 0;
    std::uint32_t paletteEntrySize = 4;
};

std::optional<Header> readHeader(std::span<const std::uint8_t> bytes) {
    Reader in(bytes, 10);
    Header h;
    h.pixelOffset = in.u32();
    h.headerSize = in.u32();
    if (h.headerSize == 12) {
        h.width = in.u16();
        h.height = static_cast<std::int16_t>(in.u16());
        in.u16();
        h.bitCount = in.u16();
        h.paletteEntrySize = 3;
    } else if (h.headerSize >= 40 && h.headerSize <= 124) {
        h.width = in.i32();
        h.height = in.i32();
        in.u16();
        h.bitCount = in.u16();
        h.compression = in.u32();
        for (int i = 0; i < 3; ++i) in.u32();
        h.colorsUsed = in.u32();
        in.u32();
        // Bit masks follow a 40-byte header, or sit inside a longer one at the same place.
        const int maskCount = h.compression == kAlphaBitFields || h.headerSize >= 56 ? 4 : 3;
        if (h.compression == kBitFields || h.compression == kAlphaBitFields)
            for (int i = 0; i < maskCount; ++i) h.masks[i] = in.u32();
        else if (h.headerSize >= 56) {
            for (int i = 0; i < 3; ++i) in.u32();
            h.masks[3] = in.u32();
        }
        const bool masksAfterHeader = h.headerSize == 40 && (h.compression == kBitFields || h.compression == kAlphaBitFields);
        h.paletteOffset = 14 + h.headerSize + (masksAfterHeader ? maskCount * 4 : 0);
    } else {
        return std::nullopt;
    }
    if (h.headerSize == 12) h.paletteOffset = 14 + 12;
    if (!in.ok() || h.width <= 0 || h.height == 0) return std::nullopt;
    return h;
}

// Maps a masked field to 0..255.
std::uint32_t field(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>((value & mask) >> shift) * 255 + max / 2) / max);
}

// Run-length pixels, rows from the bottom up. A run is a count and an index (4 bits: two
// indices taking turns); a count of 0 escapes to: 0 end of row, 1 end of bitmap, 2 a jump
// right and up by the next two bytes, n >= 3 that many literal indices padded to 16 bits.
// Pixels the runs never reach keep palette entry 0; runs past the row's end are cut and a
// jump past the last row ends the bitmap. A stream without its end is refused.
bool decodeRle(std::span<const std::uint8_t> data, int bpp, const std::array<std::uint32_t, 256>& palette,
               KitSurface& out) {
    std::fill(out.pixels.begin(), out.pixels.end(), palette[0]);
    std::size_t pos = 0;
    std::int64_t x = 0, row = 0;
    const auto put = [&](std::uint32_t index) {
        if (x < out.width) out.at(static_cast<int>(x), static_cast<int>(out.height - 1 - row)) = palette[index];
        ++x;
    };
    while (pos + 2 <= data.size()) {
        const std::uint32_t count = data[pos], value = data[pos + 1];
        pos += 2;
        if (row >= out.height) return true;   // everything after the last row is ignored
        if (count > 0) {
            for (std::uint32_t i = 0; i < count; ++i) put(bpp == 8 ? value : (i % 2 ? value & 15 : value >> 4));
            continue;
        }
        if (value == 0) {
            x = 0, ++row;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (pos + 2 > data.size()) return false;
            x += data[pos], row += data[pos + 1];
            pos += 2;
        } else {
            const std::size_t bytes = bpp == 8 ? value : (value + 1) / 2;
            if (bytes > data.size() - pos) return false;
            for (std::uint32_t i = 0; i < value; ++i) {
                const std::uint8_t b = data[pos + (bpp == 8 ? i : i / 2)];
                put(bpp == 8 ? b : (i % 2 ? b & 15 : b >> 4));
            }
            pos += bytes + (bytes & 1);
        }
    }
    return row >= out.height;   // rows all ended without the end-of-bitmap mark
}

}  // namespace

std::optional<KitDecodedImage> kitDecodeBmp(std::span<const std::uint8_t> bytes) {
    const auto header = readHeader(bytes);
    if (!header) return std::nullopt;
    Header h = *header;
    const bool topDown = h.height < 0;
    const std::int64_t height = topDown ? -h.height : h.height;
    if (!kitImageSizeAllowed(static_cast<std::uint64_t>(h.width), static_cast<std::uint64_t>(height)))
        return std::nullopt;
    const std::uint32_t bpp = h.bitCount;
    const bool paletted = bpp == 1 || bpp == 4 || bpp == 8;
    const bool bitFields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    if (!paletted && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
    const bool rle = (h.compression == kRle8 && bpp == 8) || (h.compression == kRle4 && bpp == 4);
    if (h.compression != kRgb && !rle && !(bitFields && (bpp == 16 || bpp == 32))) return std::nullopt;
    // Compressed rows run from the bottom up only.
    if (rle && topDown) return std::nullopt;

    const std::uint64_t stride = (static_cast<std::uint64_t>(h.width) * bpp + 31) / 32 * 4;
    // The pixel rows must all be there before anything is allocated for them.
    if (h.pixelOffset > bytes.size()) return std::nullopt;
    if (rle ? !kitPixelsBackedBy(static_cast<std::uint64_t>(h.width), static_cast<std::uint64_t>(height),
                                 bytes.size() - h.pixelOffset)
            : stride * height > bytes.size() - h.pixelOffset)
        return std::nullopt;

    std::array<std::uint32_t, 256> palette;
    palette.fill(0xFF000000u);
    if (paletted) {
        const std::uint32_t entries = std::min<std::uint32_t>(h.colorsUsed ? h.colorsUsed : 1u << bpp, 256);
        Reader in(bytes, h.paletteOffset);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint32_t b = in.u8(), g = in.u8(), r = in.u8();
            if (h.paletteEntrySize == 4) in.u8();
            palette[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
        if (!in.ok()) return std::nullopt;
    }
    if (!bitFields && bpp == 16) h.masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (!bitFields && bpp == 32) h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

    KitDecodedImage image;
    if (rle) {
        // Compressed rows may skip pixels or end early: those stay transparent black.
        image.pixels = KitSurface(static_cast<int>(h.width), static_cast<int>(height));
        if (!decodeRle(bytes.subspan(h.pixelOffset), static_cast<int>(bpp), palette, image.pixels)) return std::nullopt;
        return image;
    }
    image.pixels = KitSurface::forOverwrite(static_cast<int>(h.width), static_cast<int>(height));
    bool anyAlpha = false;
    for (std::int64_t row = 0; row < height; ++row) {
        const std::uint8_t* src = bytes.data() + h.pixelOffset + stride * row;
        std::uint32_t* out = image.pixels.row(static_cast<int>(topDown ? row : height - 1 - row));
        for (std::int64_t x = 0; x < h.width; ++x) {
            std::uint32_t p;
            if (paletted) {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bpp;
                const std::uint32_t index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                p = palette[index];
            } else if (bpp == 24) {
                p = 0xFF000000u | (std::uint32_t{src[x * 3 + 2]} << 16) | (std::uint32_t{src[x * 3 + 1]} << 8) |
                    src[x * 3];
            } else {
                const std::uint8_t* q = src + x * (bpp / 8);
                const std::uint32_t v = bpp == 16 ? q[0] | (q[1] << 8)
                                                  : q[0] | (q[1] << 8) | (q[2] << 16) | (std::uint32_t{q[3]} << 24);
                const std::uint32_t a = h.masks[3] ? field(v, h.masks[3]) : 255;
                anyAlpha |= h.masks[3] && a != 0;
                p = (a << 24) | (field(v, h.masks[0]) << 16) | (field(v, h.masks[1]) << 8) | field(v, h.masks[2]);
            }
            out[x] = p;
        }
    }
    // A fourth byte that no pixel sets is padding, not alpha: such bitmaps are opaque.
    if (h.masks[3] && !anyAlpha)
        for (std::uint32_t& p : image.pixels.pixels) p |= 0xFF000000u;
    image.hasAlpha = anyAlpha;
    return image;
}
