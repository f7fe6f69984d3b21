#include "kit/movie/movie_yuv.h"

#include <algorithm>
#include <vector>

#include "kit/cpu_dispatch.h"

namespace {

constexpr int kSmallestSide = 16;

// The conversion's constants, in the fixed point of movie_yuv.h's rule.
struct Coefficients {
    std::int32_t yOffset, yCoeff;
    std::uint32_t v2r, v2g, u2g, u2b;
};

// Rounds a 16.16 fixed-point value to the nearest integer, saturated to 16 bits.
std::int32_t roundToInt16(std::int64_t value) {
    const std::int64_t rounded = (value + (1 << 15)) >> 16;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(rounded, -0x8000, 0x7FFF));
}

// BT.601's inverse table (R from V, B from U, G from U and V, in 16.16), scaled for the range.
Coefficients coefficientsFor(bool fullRange) {
    std::int64_t crv = 104597, cbu = 132201, cgu = -25675, cgv = -53279;
    std::int64_t cy = 1 << 16, oy = 0;
    if (fullRange) {
        crv = crv * 224 / 255;
        cbu = cbu * 224 / 255;
        cgu = cgu * 224 / 255;
        cgv = cgv * 224 / 255;
    } else {
        cy = cy * 255 / 219;
        oy = std::int64_t{16} << 16;
    }
    Coefficients c;
    c.yCoeff = roundToInt16(cy * (1 << 13));
    c.yOffset = roundToInt16(oy * (1 << 9));
    c.v2r = static_cast<std::uint32_t>(roundToInt16(crv * (1 << 13)));
    c.v2g = static_cast<std::uint32_t>(roundToInt16(cgv * (1 << 13)));
    c.u2g = static_cast<std::uint32_t>(roundToInt16(cgu * (1 << 13)));
    c.u2b = static_cast<std::uint32_t>(roundToInt16(cbu * (1 << 13)));
    return c;
}

const Coefficients& coefficients(bool fullRange) {
    static const Coefficients limited = coefficientsFor(false), full = coefficientsFor(true);
    return fullRange ? full : limited;
}

// A channel's 32-bit sum, read as signed, clipped to 30 bits and taken to 8.
ZOKA_SIMD_BODY std::uint32_t channel(std::uint32_t sum) {
    const std::int32_t value = std::clamp(static_cast<std::int32_t>(sum), 0, (1 << 30) - 1);
    return static_cast<std::uint32_t>(value) >> 22;
}

ZOKA_SIMD_BODY std::uint32_t pixel(std::uint32_t luma, std::int32_t uSum, std::int32_t vSum, const Coefficients& c) {
    const auto u = static_cast<std::uint32_t>(64 * (uSum - 1024));
    const auto v = static_cast<std::uint32_t>(64 * (vSum - 1024));
    return 0xFF000000u | channel(luma + v * c.v2r) << 16 | channel(luma + v * c.v2g + u * c.u2g) << 8 |
           channel(luma + u * c.u2b);
}

// One output row. uSums and vSums hold the two chroma rows' sums, with their edge columns
// repeated before and after (n + 2 of them); out gets 2n pixels.
ZOKA_SIMD_BODY void convertRow(const std::uint8_t* luma, const std::uint16_t* uSums, const std::uint16_t* vSums, int n,
                               Coefficients c, std::uint32_t* out) {
    for (int k = 0; k < n; ++k) {
        const std::int32_t uBefore = uSums[k], uHere = uSums[k + 1], uAfter = uSums[k + 2];
        const std::int32_t vBefore = vSums[k], vHere = vSums[k + 1], vAfter = vSums[k + 2];
        const auto y0 = static_cast<std::uint32_t>((luma[2 * k] * 512 - c.yOffset) * c.yCoeff + (1 << 21));
        const auto y1 = static_cast<std::uint32_t>((luma[2 * k + 1] * 512 - c.yOffset) * c.yCoeff + (1 << 21));
        out[2 * k] = pixel(y0, uBefore + 3 * uHere, vBefore + 3 * vHere, c);
        out[2 * k + 1] = pixel(y1, 3 * uHere + uAfter, 3 * vHere + vAfter, c);
    }
}

// The sums of two chroma rows, column by column, with the edge columns repeated.
ZOKA_SIMD_BODY void sumRows(const std::uint8_t* a, const std::uint8_t* b, int n, std::uint16_t* sums) {
    for (int k = 0; k < n; ++k) sums[k + 1] = static_cast<std::uint16_t>(a[k] + b[k]);
    sums[0] = sums[1];
    sums[n + 1] = sums[n];
}

}  // namespace

bool kitConvertsYuv420(int fromWidth, int fromHeight, int toWidth, int toHeight) {
    return fromWidth == toWidth && fromHeight == toHeight && fromWidth >= kSmallestSide &&
           fromHeight >= kSmallestSide && fromWidth % 2 == 0 && fromHeight % 2 == 0;
}

void kitConvertYuv420(const KitMoviePlanes& frame, std::uint32_t* pixels, int firstRow, int rows) {
    const int n = frame.width / 2, chromaRows = frame.height / 2;
    const Coefficients& c = coefficients(frame.fullRange);
    std::vector<std::uint16_t> sums(2 * static_cast<std::size_t>(n + 2));
    std::uint16_t* uSums = sums.data();
    std::uint16_t* vSums = uSums + n + 2;
    const auto chromaRow = [&](int plane, int row) { return frame.data[plane] + frame.strides[plane] * row; };
    for (int y = firstRow; y < firstRow + rows; ++y) {
        int a = y / 2, b = y / 2;
        if (y == frame.height - 1) {
            a = chromaRows - 2;
            b = chromaRows - 1;
        } else if (y > 0 && y % 2 == 0) {
            a = y / 2 - 1;
        }
        kitRunAtSimdLevel<sumRows>(chromaRow(1, a), chromaRow(1, b), n, uSums);
        kitRunAtSimdLevel<sumRows>(chromaRow(2, a), chromaRow(2, b), n, vSums);
        kitRunAtSimdLevel<convertRow>(frame.data[0] + frame.strides[0] * y, static_cast<const std::uint16_t*>(uSums),
                                      static_cast<const std::uint16_t*>(vSums), n, c,
                                      pixels + static_cast<std::ptrdiff_t>(y) * frame.width);
    }
}
