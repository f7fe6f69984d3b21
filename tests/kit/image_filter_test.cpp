// The image filters against their per-pixel rules, written here plainly in wide integers, on
// whole colour ranges and random pixels: the filters work several pixels a step (the blur
// takes a faster path when every pixel shares one alpha), and any step that rounds or
// overflows differently shows up as a pixel that differs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kit/graphics.h"
#include "kit/image_blur.h"
#include "kit/image_store.h"

namespace {

// Hue, saturation and brightness through HSV with a 6 x 256 hue circle.
std::uint32_t hsbRule(std::uint32_t px, int hueMode, int hue, int saturation, int brightness) {
    const std::int64_t r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
    const std::int64_t mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    std::int64_t h = 0;
    if (d != 0) {
        if (mx == r) h = (g - b) * 256 / d;
        else if (mx == g) h = 512 + (b - r) * 256 / d;
        else h = 1024 + (r - g) * 256 / d;
        h = (h % 1536 + 1536) % 1536;
    }
    const std::int64_t steps = (std::int64_t{hue} % 360 + 360) % 360 * 1536 / 360;
    h = hueMode == 1 ? steps : (h + steps) % 1536;
    const std::int64_t v = mx;
    std::int64_t s = mx ? d * 255 / mx : 0;
    s = std::min<std::int64_t>(255, s * std::max<std::int64_t>(0, 100 + std::int64_t{saturation}) / 100);
    const std::int64_t sector = h / 256, f = h % 256;
    const std::int64_t p = v * (255 - s) / 255, q = v * (65280 - s * f) / 65280,
                       t = v * (65280 - s * (256 - f)) / 65280;
    const std::int64_t rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    const std::int64_t bright = std::clamp(brightness, -100, 100);
    std::uint32_t out = px & 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
        std::int64_t c = rgb[sector][k];
        c = bright < 0 ? c * (100 + bright) / 100 : c + (255 - c) * bright / 100;
        out |= static_cast<std::uint32_t>(c) << (16 - 8 * k);
    }
    return out;
}

std::vector<std::int64_t> gaussWeights(int strength, int pixelWidth) {
    const double sigma = strength / 100.0;
    const int radius = std::max(0, std::min(static_cast<int>(std::ceil(3 * sigma)), std::clamp(pixelWidth, 2, 32) / 2));
    std::vector<double> w;
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += w.emplace_back(std::exp(-(i * i) / (2 * sigma * sigma)));
    std::vector<std::int64_t> fixed;
    for (double x : w) fixed.push_back(std::lround(x / sum * 65536));
    return fixed;
}

// One pass of the blur over n pixels a stride apart: colour weighted by alpha, edges repeating
// the border pixel, alpha rounded from the weight scale, colour the rounded quotient.
void blurLine(std::uint32_t* first, int n, int stride, const std::vector<std::int64_t>& w) {
    const int radius = static_cast<int>(w.size() / 2);
    std::vector<std::uint32_t> in(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) in[i] = first[i * stride];
    for (int i = 0; i < n; ++i) {
        std::int64_t sum[4] = {};
        for (int k = -radius; k <= radius; ++k) {
            const std::uint32_t p = in[std::clamp(i + k, 0, n - 1)];
            const std::int64_t a = p >> 24, weight = w[k + radius];
            sum[0] += weight * a;
            for (int c = 1; c < 4; ++c) sum[c] += weight * a * ((p >> (24 - 8 * c)) & 255);
        }
        std::uint32_t out = static_cast<std::uint32_t>(std::min<std::int64_t>(255, (sum[0] + 32768) >> 16)) << 24;
        for (int c = 1; c < 4; ++c)
            out |= static_cast<std::uint32_t>(std::min<std::int64_t>(255, (sum[c] + sum[0] / 2) / std::max<std::int64_t>(sum[0], 1)))
                   << (24 - 8 * c);
        first[i * stride] = out;
    }
}

void blurRule(KitSurface& s, int x0, int y0, int w, int h, int pixelWidth, int strength) {
    const auto weights = gaussWeights(strength, pixelWidth);
    if (strength <= 0 || weights.size() < 3) return;
    for (int y = 0; y < h; ++y) blurLine(&s.at(x0, y0 + y), w, 1, weights);
    for (int x = 0; x < w; ++x) blurLine(&s.at(x0 + x, y0), h, s.width, weights);
}

const KitSurface& pixelsOf(int image) { return *kitFindImage(image)->pixels; }

KitSurface randomSurface(std::mt19937& random, int w, int h, int alpha) {
    KitSurface s(w, h);
    for (auto& p : s.pixels) {
        const std::uint32_t a = alpha >= 0 ? static_cast<std::uint32_t>(alpha) : random() & 255;
        p = (a << 24) | (static_cast<std::uint32_t>(random()) & 0xFFFFFFu);
    }
    return s;
}

}  // namespace

TEST(ImageFilter, HueSaturationBrightnessFollowTheRuleForEveryColour) {
    // Every red level against every fifth green and blue level, and alpha kept as it is.
    KitSurface colours(256, 52 * 52);
    for (int y = 0; y < colours.height; ++y)
        for (int x = 0; x < 256; ++x)
            colours.at(x, y) = static_cast<std::uint32_t>(((x * 7 + y) & 255) << 24 | x << 16 | (y / 52 * 5) << 8 | y % 52 * 5);
    struct Case {
        int mode, hue, saturation, brightness;
    };
    const Case cases[] = {{0, 120, -30, 20},  {1, 200, 0, -30},      {0, -170, 150, 0},  {0, 0, 0, -100},
                          {0, 359, 2000000000, 100}, {1, 0, -100, 0}, {0, 45, -2000000000, 57},
                          {0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.hue << " " << c.saturation << " " << c.brightness);
        const int image = kitAddImage(colours);
        ASSERT_EQ(kitApplyImageFilter(image, 5, c.mode, c.hue, c.saturation, c.brightness), 0);
        const KitSurface& out = pixelsOf(image);
        int wrong = 0;
        for (std::size_t i = 0; i < out.pixels.size() && wrong < 5; ++i) {
            const std::uint32_t expected = hsbRule(colours.pixels[i], c.mode, c.hue, c.saturation, c.brightness);
            if (out.pixels[i] != expected) {
                ++wrong;
                ADD_FAILURE() << std::hex << "colour " << colours.pixels[i] << " gave " << out.pixels[i] << ", not "
                              << expected;
            }
        }
        kitDeleteImage(image);
    }
}

TEST(ImageFilter, BlurFollowsTheRuleWithSharedAndMixedAlpha) {
    std::mt19937 random(5);
    struct Case {
        const char* name;
        int width, height, alpha, pixelWidth, strength;
    };
    const Case cases[] = {
        {"opaque, screen kernel", 70, 41, 255, 16, 800},
        {"opaque, widest kernel", 45, 37, 255, 32, 2720},
        {"opaque, narrow sharp kernel", 33, 9, 255, 8, 60},
        {"opaque, one column", 1, 30, 255, 16, 800},
        {"opaque, one row over several column strips", 150, 1, 255, 32, 2720},
        {"opaque, thinner than the kernel", 3, 2, 255, 32, 1600},
        {"shared faint alpha", 40, 40, 1, 16, 800},
        {"shared half alpha", 50, 20, 128, 32, 2720},
        {"all clear", 20, 20, 0, 16, 800},
        {"mixed alpha", 40, 30, -1, 16, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitSurface expected = randomSurface(random, c.width, c.height, c.alpha);
        const int image = kitAddImage(expected);
        ASSERT_EQ(kitApplyImageFilter(image, 1, c.pixelWidth, c.strength), 0);
        blurRule(expected, 0, 0, c.width, c.height, c.pixelWidth, c.strength);
        EXPECT_EQ(pixelsOf(image).pixels, expected.pixels);
        kitDeleteImage(image);
    }
}

TEST(ImageFilter, BlurOfACellLeavesTheRestOfTheSheet) {
    std::mt19937 random(9);
    KitSurface expected = randomSurface(random, 60, 50, 255);
    const int sheet = kitAddImage(expected);
    const int cell = kitDeriveImage(7, 5, 37, 40, sheet);
    ASSERT_EQ(kitApplyImageFilter(cell, 1, 16, 800), 0);
    blurRule(expected, 7, 5, 37, 40, 16, 800);
    EXPECT_EQ(pixelsOf(sheet).pixels, expected.pixels);
    kitDeleteImage(cell);
    kitDeleteImage(sheet);
}

TEST(ImageFilter, EachVectorBlurMatchesTheRule) {
    // Every instruction set directly, whichever the filter itself picks on this processor, over
    // areas that end part-way through a register and a block of registers, kernels wider than
    // the area, the faintest and the full alpha, and channels only at 0 and 255 (the largest
    // sums, where a quotient rounds to 255 or could run over it).
    std::mt19937 random(13);
    struct Case {
        const char* name;
        int sheetWidth, sheetHeight;
        KitBlurArea area;  // its surface filled in below
        int alpha, pixelWidth, strength;
        bool extremes;
    };
    const Case cases[] = {
        {"cell of a sheet", 83, 29, {nullptr, 2, 1, 79, 27}, 255, 16, 900, false},
        {"cell of a sheet, faint", 83, 29, {nullptr, 2, 1, 79, 27}, 3, 16, 900, false},
        {"alpha 1", 40, 21, {nullptr, 0, 0, 40, 21}, 1, 16, 800, false},
        {"half alpha, widest kernel", 50, 20, {nullptr, 0, 0, 50, 20}, 128, 32, 2720, false},
        {"one pixel past a block", 17, 5, {nullptr, 0, 0, 17, 5}, 255, 8, 60, false},
        {"one column", 9, 30, {nullptr, 4, 0, 1, 30}, 255, 16, 800, false},
        {"one row over several strips", 150, 1, {nullptr, 0, 0, 150, 1}, 255, 32, 2720, false},
        {"kernel wider than the area", 7, 6, {nullptr, 1, 2, 3, 2}, 255, 32, 1600, false},
        {"channels at 0 and 255", 37, 23, {nullptr, 0, 0, 37, 23}, 255, 16, 800, true},
        {"channels at 0 and 255, alpha 1", 37, 23, {nullptr, 0, 0, 37, 23}, 1, 32, 2720, true},
    };
    const std::pair<const char*, KitBlurUniformAlpha> kernels[] = {
        {"AVX-512", kitBlurUniformAlphaAvx512}, {"AVX2", kitBlurUniformAlphaAvx2}, {"SSE2", kitBlurUniformAlphaSse2}};
    for (const auto& [kernelName, blur] : kernels) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kernelName) + ": " + c.name);
            KitSurface expected = randomSurface(random, c.sheetWidth, c.sheetHeight, c.alpha);
            if (c.extremes)
                for (auto& p : expected.pixels) {
                    const std::uint32_t bits = static_cast<std::uint32_t>(random());
                    p = (p & 0xFF000000u) | ((bits & 1) ? 0xFF0000u : 0) | ((bits & 2) ? 0xFF00u : 0) |
                        ((bits & 4) ? 0xFFu : 0);
                }
            KitSurface actual = expected;
            std::vector<std::int32_t> weights;
            for (std::int64_t w : gaussWeights(c.strength, c.pixelWidth))
                weights.push_back(static_cast<std::int32_t>(w));
            KitBlurArea area = c.area;
            area.surface = &actual;
            if (!blur(area, weights.data(), static_cast<int>(weights.size()), static_cast<std::uint32_t>(c.alpha)))
                break;  // the SIMD level is below this blur's
            blurRule(expected, area.x, area.y, area.width, area.height, c.pixelWidth, c.strength);
            EXPECT_EQ(actual.pixels, expected.pixels);
        }
    }
}
