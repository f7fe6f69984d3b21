// The image filters against their per-pixel rules, written plainly in wide integers in
// tests/support/pixel_rules.h, on whole colour ranges and random pixels: the filters work
// several pixels a step (the blur takes a faster path when every pixel shares one alpha), and
// any step that rounds or overflows differently shows up as a pixel that differs.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kit/graphics.h"
#include "kit/image_blur.h"
#include "kit/image_store.h"
#include "support/pixel_rules.h"

namespace {

const KitSurface& surfaceOf(int image) { return *kitFindImage(image)->pixels; }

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
        const KitSurface& out = surfaceOf(image);
        int wrong = 0;
        for (std::size_t i = 0; i < out.pixels.size() && wrong < 5; ++i) {
            const std::uint32_t expected =
                support::hueSaturationBrightnessRule(colours.pixels[i], c.mode, c.hue, c.saturation, c.brightness);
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
        support::blurRule(expected, 0, 0, c.width, c.height, c.pixelWidth, c.strength);
        EXPECT_EQ(surfaceOf(image).pixels, expected.pixels);
        kitDeleteImage(image);
    }
}

TEST(ImageFilter, BlurOfACellLeavesTheRestOfTheSheet) {
    std::mt19937 random(9);
    KitSurface expected = randomSurface(random, 60, 50, 255);
    const int sheet = kitAddImage(expected);
    const int cell = kitDeriveImage(7, 5, 37, 40, sheet);
    ASSERT_EQ(kitApplyImageFilter(cell, 1, 16, 800), 0);
    support::blurRule(expected, 7, 5, 37, 40, 16, 800);
    EXPECT_EQ(surfaceOf(sheet).pixels, expected.pixels);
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
            for (std::int64_t w : support::gaussianWeights(c.strength, c.pixelWidth))
                weights.push_back(static_cast<std::int32_t>(w));
            KitBlurArea area = c.area;
            area.surface = &actual;
            if (!blur(area, weights.data(), static_cast<int>(weights.size()), static_cast<std::uint32_t>(c.alpha)))
                break;  // the SIMD level is below this blur's
            support::blurRule(expected, area.x, area.y, area.width, area.height, c.pixelWidth, c.strength);
            EXPECT_EQ(actual.pixels, expected.pixels);
        }
    }
}
