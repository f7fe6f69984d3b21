// The bulk bilinear samplers against the per-channel rule they stand for, on random pixels
// (extreme channel values included, where two channels sharing a word could carry).

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kit/bilinear_rows.h"

namespace {

std::uint32_t reference(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11, std::uint32_t fx,
                        std::uint32_t fy) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t top = (((p00 >> shift) & 255) * (256 - fx) + ((p10 >> shift) & 255) * fx + 128) >> 8;
        const std::uint32_t bottom = (((p01 >> shift) & 255) * (256 - fx) + ((p11 >> shift) & 255) * fx + 128) >> 8;
        out |= ((top * (256 - fy) + bottom * fy + 128) >> 8) << shift;
    }
    return out;
}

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
            ASSERT_EQ(out[i], reference(top[index[i]], top[next[i]], bottom[index[i]], bottom[next[i]], weight[i], fy))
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
            const std::uint32_t* p = pixels + (v >> 16) * stride + (u >> 16);
            ASSERT_EQ(out[static_cast<std::size_t>(i)],
                      reference(p[0], p[1], p[stride], p[stride + 1], (u >> 8) & 255, (v >> 8) & 255))
                << "walk from " << w.u << "," << w.v << " pixel " << i;
        }
    }
}
