// The bulk bilinear samplers against the per-channel rule they stand for
// (tests/support/pixel_rules.h), on random pixels (extreme channel values included, where two
// channels sharing a word could carry).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kit/bilinear_rows.h"
#include "support/pixel_rules.h"

namespace {

std::vector<std::uint32_t> randomPixels(std::mt19937& random, int count) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(count));
    const std::uint32_t extremes[] = {0, 0xFFFFFFFFu, 0xFF00FF00u, 0x00FF00FFu};
    for (std::uint32_t& p : pixels) p = random() % 4 == 0 ? extremes[random() % 4] : static_cast<std::uint32_t>(random());
    return pixels;
}

}  // namespace

TEST(BilinearRows, AcrossMatchesThePerChannelRule) {
    std::mt19937 random(7);
    const int width = 37, n = 101;
    const auto top = randomPixels(random, width), bottom = randomPixels(random, width);
    std::vector<std::int32_t> index(n), next(n);
    std::vector<std::uint32_t> weight(n), out(n);
    for (int i = 0; i < n; ++i) {
        index[i] = static_cast<std::int32_t>(random() % width);
        next[i] = std::min(index[i] + 1, width - 1);
        weight[i] = random() % 256;
    }
    for (std::uint32_t fy : {0u, 1u, 128u, 255u}) {
        kitBilinearAcross(top.data(), bottom.data(), index.data(), next.data(), weight.data(), fy, n, out.data());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(out[i], support::bilinearRule(top[index[i]], top[next[i]], bottom[index[i]], bottom[next[i]],
                                                    weight[i], fy))
                << i << " fy " << fy;
    }
}

TEST(BilinearRows, SteppedMatchesThePerChannelRuleInAnyDirection) {
    std::mt19937 random(11);
    const int width = 40, height = 30, stride = 43;   // a cell of a wider sheet
    const auto sheet = randomPixels(random, stride * height);
    const std::uint32_t* pixels = sheet.data() + 2;
    struct Walk {
        std::int32_t u, v, du, dv;
        int n;
    };
    const Walk walks[] = {{0, 0, 65536, 0, 39},            {10 << 16, 5 << 16, 46341, 46341, 30},
                          {38 << 16, 28 << 16, -30000, -50000, 36}, {5 << 16 | 0xFFFF, 20 << 16, 0, -65536 / 3, 50},
                          {1 << 15, 1 << 15, 3 << 16, 1 << 16, 12}};
    for (const Walk& w : walks) {
        std::vector<std::uint32_t> out(static_cast<std::size_t>(w.n));
        kitBilinearStepped(pixels, stride, w.u, w.v, w.du, w.dv, w.n, out.data());
        for (int i = 0; i < w.n; ++i) {
            const std::int32_t u = w.u + i * w.du, v = w.v + i * w.dv;
            // The rule reads the pixel and its right and lower neighbours: all in the cell.
            ASSERT_TRUE(u >= 0 && v >= 0 && (u >> 16) + 1 < width && (v >> 16) + 1 < height) << "walk leaves the cell";
            const std::uint32_t* p = pixels + (v >> 16) * stride + (u >> 16);
            ASSERT_EQ(out[static_cast<std::size_t>(i)],
                      support::bilinearRule(p[0], p[1], p[stride], p[stride + 1], (u >> 8) & 255, (v >> 8) & 255))
                << "walk from " << w.u << "," << w.v << " pixel " << i;
        }
    }
}

// Rows that start, end or run beyond every edge, in cells of 2 pixels and up, with the
// lanes past the row's end wrapping around 32 bits: the loads stay in the cell, the pixels
// past n stay unwritten. Read from the cell and from its paired-rows layout alike.
TEST(BilinearRows, ClampedSixteenAStepMatchesTheRuleAtEveryEdge) {
    std::mt19937 random(5);
    const int stride = 45, rows = 33;
    const auto sheet = randomPixels(random, stride * rows);
    struct Walk {
        int width, height;
        std::int32_t u, v, du, dv;
        int n;
    };
    const Walk walks[] = {
        {40, 30, -(1 << 15), -(1 << 15), 65536, 0, 41},            // along the top row, past both ends
        {40, 30, 39 << 16, 29 << 16 | 0x8000, -46341, -46341, 45},   // from the bottom-right corner
        {40, 30, -3 << 16, 14 << 16, 30000, 4000, 16},               // one full group, from beyond the left
        {40, 30, 20 << 16, -2 << 16, 700, 65536 / 3, 33},            // down through the top and bottom
        {2, 2, -(1 << 15), -(1 << 15), 9000, 8000, 17},              // the narrowest cell
        {3, 1, -(1 << 16), 0, 20000, 0, 20},                         // a single row
        {17, 9, 0, 0, 1 << 23, 1 << 22, 3},                          // huge steps, later lanes wrap
        {17, 9, INT32_MAX - 5 * 65536, 4 << 16, -(1 << 23), 0, 1},   // one pixel far beyond the right edge
        {33, 20, 5 << 16, 3 << 16, 56756, 32768, 40},                // rows past the 16-pixel block of the layout
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(testing::Message() << w.width << "x" << w.height << " from " << w.u << "," << w.v);
        const std::uint32_t* pixels = sheet.data() + 3 * stride + 2;
        // The same rows read from the cell itself and from its paired layout.
        std::vector<std::uint64_t> paired(3, 0xDEADu);   // grown, whatever it held
        if (!kitPairRowsAvx512(pixels, stride, w.width, w.height, paired)) GTEST_SKIP() << "no AVX-512 at this SIMD level";
        for (bool fromPairs : {false, true}) {
            SCOPED_TRACE(fromPairs ? "paired rows" : "cell");
            std::vector<std::uint32_t> out(static_cast<std::size_t>(w.n) + 16, 0x12345678u);
            if (fromPairs)
                ASSERT_TRUE(kitBilinearPairedAvx512(paired.data(), w.width, w.height, w.u, w.v, w.du, w.dv, w.n, out.data()));
            else
                ASSERT_TRUE(kitBilinearClampedAvx512(pixels, stride, w.width, w.height, w.u, w.v, w.du, w.dv, w.n, out.data()));
            for (int i = 0; i < w.n; ++i)
                ASSERT_EQ(out[static_cast<std::size_t>(i)],
                          support::clampedBilinearRule(pixels, stride, w.width, w.height,
                                                       w.u + std::int64_t{i} * w.du, w.v + std::int64_t{i} * w.dv))
                    << "pixel " << i;
            for (std::size_t i = static_cast<std::size_t>(w.n); i < out.size(); ++i) ASSERT_EQ(out[i], 0x12345678u);
        }
    }
}

TEST(BilinearRows, AcrossSixteenAStepMatchesTheRuleWithClampedColumns) {
    std::mt19937 random(9);
    for (int width : {2, 3, 37}) {
        for (int n : {1, 16, 21, 64}) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", " << n << " columns");
            const auto top = randomPixels(random, width), bottom = randomPixels(random, width);
            std::vector<std::int32_t> index(n), next(n), pair(n);
            std::vector<std::uint32_t> weight(n), out(static_cast<std::size_t>(n) + 16, 0x12345678u);
            std::vector<std::uint8_t> edge(n);
            for (int i = 0; i < n; ++i) {
                // Columns clamped at either edge (index == next) as well as inner ones.
                index[i] = static_cast<std::int32_t>(random() % width);
                next[i] = random() % 3 == 0 ? index[i] : std::min(index[i] + 1, width - 1);
                weight[i] = random() % 256;
                pair[i] = std::min(index[i], width - 2);
                edge[i] = static_cast<std::uint8_t>((index[i] != pair[i] ? kitLeftTakesRight : 0) |
                                                    (next[i] == pair[i] ? kitRightTakesLeft : 0));
            }
            const KitBilinearColumns columns{pair.data(), weight.data(), edge.data(), n};
            for (std::uint32_t fy : {0u, 77u, 255u}) {
                if (!kitBilinearAcrossAvx512(top.data(), bottom.data(), columns, fy, out.data()))
                    GTEST_SKIP() << "no AVX-512 at this SIMD level";
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(out[i], support::bilinearRule(top[index[i]], top[next[i]], bottom[index[i]],
                                                            bottom[next[i]], weight[i], fy))
                        << i << " fy " << fy;
                for (std::size_t i = static_cast<std::size_t>(n); i < out.size(); ++i) ASSERT_EQ(out[i], 0x12345678u);
            }
        }
    }
}
