#pragma once
// Writers of the image file formats the kit decodes, for building test inputs in code.

#include <cstdint>
#include <vector>

#include "kit/surface.h"

namespace support {

// A PNG of any colour type and bit depth from raw sample rows (each row packed as the
// format stores it, without the filter byte). palette holds RGB triples; trns the tRNS bytes.
struct PngLayout {
    int width = 0, height = 0;
    int colorType = 6;      // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int bitDepth = 8;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> trns;
};
std::vector<std::uint8_t> writePng(const PngLayout& layout);

// A bitmap with a 40-byte header. rows: top row first, each row's pixels packed without
// padding (the writer pads and turns them bottom-up unless topDown). palette: 0x00RRGGBB.
struct BmpLayout {
    int width = 0, height = 0;
    int bitCount = 24;
    bool topDown = false;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint32_t> palette;
};
std::vector<std::uint8_t> writeBmp(const BmpLayout& layout);

// An uncompressed RGBA TIFF (unassociated alpha, one strip).
std::vector<std::uint8_t> writeTiff(const KitSurface& pixels);

// An opaque w x h image whose red rises to the right and green downward, and whose blue tells
// the four quadrants apart: every cell of a 2 x 2 division differs, and a filter shows on it.
KitSurface shadedQuadrants(int w, int h);

}  // namespace support
