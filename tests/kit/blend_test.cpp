// The compositor's pixel rules and their fast paths.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kit/blend.h"

TEST(KitDiv255, RoundsEveryProductToNearest) {
    for (std::uint32_t x = 0; x <= 65535; ++x) ASSERT_EQ(kitDiv255(x), std::lround(x / 255.0)) << x;
}

// Expectations worked out by hand from the rules written in kit/blend.h.
TEST(KitBlendSpan, FollowsTheWrittenRuleForEachMode) {
    struct Case {
        const char* name;
        int mode, param;
        int bright[3];
        bool transparent;
        std::uint32_t dst, src, expected;
        bool targetAlpha;
    };
    const Case cases[] = {
        {"none ignores the parameter", 0, 100, {255, 255, 255}, true, 0xFF204060, 0x80FF8000, 0xFF906030, false},
        {"alpha at 160", 1, 160, {255, 255, 255}, true, 0xFF204060, 0x80FF8000, 0xFF665442, false},
        {"opaque draw keeps colour under alpha 0", 1, 255, {255, 255, 255}, false, 0xFF204060, 0x00FF8000, 0xFFFF8000, false},
        {"brightness per channel", 1, 200, {255, 128, 0}, true, 0xFF204060, 0xFFFF8040, 0xFFCF4015, false},
        {"add", 2, 200, {255, 255, 255}, true, 0xFF204060, 0xC0FF8040, 0xFFB78C86, false},
        {"subtract clamps at 0", 3, 255, {255, 255, 255}, true, 0xFF204060, 0xFF30FF10, 0xFF000050, false},
        {"multiply ignores the parameter", 4, 10, {255, 255, 255}, true, 0xFF80C0FF, 0x80808000, 0xFF60907F, false},
        {"multiply with alpha", 11, 128, {255, 255, 255}, true, 0xFF80C0FF, 0xFF808000, 0xFF60907F, false},
        {"inverted source", 10, 255, {255, 255, 255}, true, 0xFF204060, 0xFF30FF10, 0xFFCF00EF, false},
        {"over a transparent target", 1, 255, {255, 255, 255}, true, 0x00000000, 0x80FF0000, 0x80FF0000, true},
        {"over a half-transparent target", 1, 255, {255, 255, 255}, true, 0x800000FF, 0x80FF0000, 0xC0AA0055, true},
        {"add keeps the target's alpha", 2, 255, {255, 255, 255}, true, 0x40102030, 0xFF101010, 0x40203040, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitSpanBlend b;
        b.mode = c.mode;
        b.param = c.param;
        std::copy(std::begin(c.bright), std::end(c.bright), b.bright);
        b.useSourceAlpha = c.transparent;
        b.targetHasAlpha = c.targetAlpha;
        // Seven copies so that the four-pixel fast paths and the tail both see the case.
        std::vector<std::uint32_t> dst(7, c.dst), src(7, c.src);
        kitBlendSpan(dst.data(), src.data(), 7, b, nullptr);
        for (std::uint32_t p : dst) EXPECT_EQ(p, c.expected) << std::hex << p;
    }
}

TEST(KitBlendSpan, MaskFadesAndBlocks) {
    KitSpanBlend b;
    std::vector<std::uint32_t> dst(3, 0xFF000000), src(3, 0xFFFFFFFF);
    const std::uint8_t mask[3] = {0, 128, 255};
    kitBlendSpan(dst.data(), src.data(), 3, b, mask);
    EXPECT_EQ(dst[0], 0xFFFFFFFFu);
    EXPECT_EQ(dst[1], 0xFF7F7F7Fu);
    EXPECT_EQ(dst[2], 0xFF000000u);
}

TEST(KitBlendSpan, FastPathsMatchThePlainRule) {
    std::mt19937 random(7);
    std::vector<std::uint32_t> src(37), dst(37);
    for (int mode : {0, 1, 2, 3, 4, 10, 11})
        for (int param : {0, 1, 128, 254, 255})
            for (bool transparent : {false, true})
                for (int trial = 0; trial < 20; ++trial) {
                    for (auto& p : src) {
                        p = random();
                        // Runs of fully opaque and fully clear pixels reach the skipping paths.
                        if (trial % 3 == 1) p |= 0xFF000000u;
                        if (trial % 3 == 2) p &= 0x00FFFFFFu;
                    }
                    for (auto& p : dst) p = random() | 0xFF000000u;
                    KitSpanBlend b;
                    b.mode = mode;
                    b.param = param;
                    b.useSourceAlpha = transparent;
                    auto expected = dst;
                    kitBlendSpanReference(expected.data(), src.data(), 37, b, nullptr);
                    kitBlendSpan(dst.data(), src.data(), 37, b, nullptr);
                    ASSERT_EQ(dst, expected) << "mode " << mode << " param " << param << " transparent " << transparent;
                }
}

TEST(KitBlendColorSpan, CoverageActsAsAlpha) {
    KitSpanBlend b;
    std::vector<std::uint32_t> dst(2, 0xFF000000);
    const std::uint8_t coverage[2] = {255, 51};
    kitBlendColorSpan(dst.data(), 0xFF0000FFu, coverage, 2, b, nullptr);
    EXPECT_EQ(dst[0], 0xFF0000FFu);
    EXPECT_EQ(dst[1], 0xFF000033u);
}
