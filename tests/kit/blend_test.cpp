// The compositor's pixel rules and their fast paths.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kit/blend.h"
#include "kit/blend_kernels.h"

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

namespace {

// Source pixels in runs of eight of one kind, so every branch of the vector kernels is taken:
// all clear, all opaque, clear and opaque mixed, any alpha.
std::uint32_t randomSource(std::mt19937& random, int index) {
    const std::uint32_t p = random();
    switch ((index / 8 + static_cast<int>(random() % 2)) % 4) {
    case 0: return p & 0x00FFFFFFu;
    case 1: return p | 0xFF000000u;
    case 2: return (p & 1) ? p | 0xFF000000u : p & 0x00FFFFFFu;
    default: return p;
    }
}

std::vector<const KitBlendKernels*> kernelSets() {
    std::vector<const KitBlendKernels*> sets;
    for (const KitBlendKernels* k : {kitSse2BlendKernels(), kitAvx2BlendKernels(), kitAvx512BlendKernels()})
        if (k) sets.push_back(k);
    return sets;
}

}  // namespace

// Every kernel of every set the processor runs, on spans and on blocks, whatever the target's
// alpha holds and however long the rows are.
TEST(KitBlendKernels, EveryKernelMatchesThePlainRule) {
    std::mt19937 random(11);
    constexpr int kWidth = 29, kHeight = 5, kStride = 40;
    std::vector<std::uint32_t> src(kStride * kHeight), dst(kStride * kHeight);
    for (const KitBlendKernels* set : kernelSets())
        for (int add = 0; add < 2; ++add)
            for (int param : {1, 2, 77, 128, 254, 255})
                for (int forceOpaque = 0; forceOpaque < 2; ++forceOpaque)
                    for (int trial = 0; trial < 6; ++trial) {
                        for (int i = 0; i < kStride * kHeight; ++i) src[i] = randomSource(random, i);
                        for (auto& p : dst) p = random();
                        KitSpanBlend b;
                        b.mode = add ? 2 : (param == 255 && trial % 2 ? 0 : 1);
                        b.param = param;
                        b.useSourceAlpha = !forceOpaque;
                        const int scaled = param != 255;
                        auto expected = dst;
                        // Rows upward, the source walking up from its last row.
                        for (int r = 0; r < kHeight; ++r)
                            kitBlendSpanReference(expected.data() + (kHeight - 1 - r) * kStride + 3,
                                                  src.data() + (kHeight - 1 - r) * kStride, kWidth, b, nullptr);
                        auto actual = dst;
                        set->block[add][scaled][forceOpaque](
                            {actual.data() + (kHeight - 1) * kStride + 3, -kStride, src.data() + (kHeight - 1) * kStride,
                             -kStride, kWidth, kHeight},
                            b);
                        ASSERT_EQ(actual, expected) << "block: add " << add << " param " << param << " opaque "
                                                    << forceOpaque;
                        actual = dst;
                        for (int r = 0; r < kHeight; ++r)
                            set->span[add][scaled][forceOpaque](actual.data() + r * kStride + 3,
                                                                src.data() + r * kStride, kWidth, b, nullptr);
                        ASSERT_EQ(actual, expected) << "span: add " << add << " param " << param << " opaque "
                                                    << forceOpaque;
                        if (add || scaled || !forceOpaque) continue;
                        actual = dst;
                        set->copyOpaque({actual.data() + 3, kStride, src.data(), kStride, kWidth, kHeight}, b);
                        ASSERT_EQ(actual, expected) << "opaque copy";
                    }
}

// Every alpha with every channel value, against targets of every kind, through every kernel
// of every set the processor runs: row r has alpha r all through, so whole groups are clear
// (row 0), opaque (row 255) or partial, and the last rows mix clear and opaque pixels in runs
// of random length. Catches any rounding step of the kernels' arithmetic that differs from
// the plain rule for even one product.
TEST(KitBlendKernels, EveryAlphaAndChannelRoundsAsThePlainRule) {
    std::mt19937 random(5);
    constexpr int kWidth = 256, kHeight = 256 + 8;
    std::vector<std::uint32_t> src(kWidth * kHeight), dst(kWidth * kHeight);
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < kWidth; ++c)
            src[r * kWidth + c] = static_cast<std::uint32_t>(r) << 24 | static_cast<std::uint32_t>(c) << 16 |
                                  static_cast<std::uint32_t>(255 - c) << 8 | static_cast<std::uint32_t>(c * 7 & 255);
    for (int i = 256 * kWidth; i < kHeight * kWidth;) {
        const std::uint32_t alpha = random() % 2 ? 0xFF000000u : 0u;
        for (int run = 1 + static_cast<int>(random() % 24); run > 0 && i < kHeight * kWidth; --run, ++i)
            src[i] = alpha | (static_cast<std::uint32_t>(random()) & 0x00FFFFFFu);
    }
    // Targets from black to white and random, with any alpha.
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const std::uint32_t kinds[] = {0xFF000000u, 0xFFFFFFFFu, static_cast<std::uint32_t>(random())};
        dst[i] = kinds[(i / 3 + i / kWidth) % 3];
    }
    for (const KitBlendKernels* set : kernelSets())
        for (int add = 0; add < 2; ++add)
            for (int param : {255, 200})
                for (int forceOpaque = 0; forceOpaque < 2; ++forceOpaque) {
                    KitSpanBlend b;
                    b.mode = add ? 2 : 1;
                    b.param = param;
                    b.useSourceAlpha = !forceOpaque;
                    auto expected = dst;
                    kitBlendSpanReference(expected.data(), src.data(), kWidth * kHeight, b, nullptr);
                    auto actual = dst;
                    set->block[add][param != 255][forceOpaque]({actual.data(), kWidth, src.data(), kWidth, kWidth, kHeight},
                                                              b);
                    for (int i = 0; i < kWidth * kHeight; ++i)
                        ASSERT_EQ(actual[i], expected[i]) << "add " << add << " param " << param << " opaque "
                                                          << forceOpaque << " source " << std::hex << src[i]
                                                          << " target " << dst[i];
                }
}

// Tile and sprite rows (32 to 64 pixels) that are clear or opaque all through, or mix clear
// and opaque pixels in runs of any length (an object tile's round border), each also with one
// pixel of another alpha anywhere in the row: the kernels test such rows as a whole before
// their groups, and draw the mixed ones with masks.
TEST(KitBlendKernels, ShortClearAndOpaqueRowsMatchThePlainRule) {
    std::mt19937 random(9);
    constexpr int kMixed = -1, kNone = -1;
    struct Row {
        const char* name;
        int alpha, oddAlpha;  // every pixel's alpha (or kMixed) but one, and that one's (or kNone)
    };
    const Row rows[] = {
        {"clear", 0, kNone},
        {"opaque", 255, kNone},
        {"opaque but one clear", 255, 0},
        {"opaque but one partial", 255, 128},
        {"clear but one opaque", 0, 255},
        {"clear but one partial", 0, 1},
        {"clear but one partial, alpha even", 0, 2},
        {"clear and opaque mixed", kMixed, kNone},
        {"clear and opaque mixed but one partial", kMixed, 254},
    };
    for (const KitBlendKernels* set : kernelSets())
        for (int width : {32, 48, 64})
            for (const Row& row : rows)
                for (int odd = 0; odd < width; odd += 7)
                    for (int add = 0; add < 2; ++add) {
                        SCOPED_TRACE(row.name);
                        constexpr int kHeight = 3;
                        std::vector<std::uint32_t> src(width * kHeight), dst(width * kHeight);
                        std::uint32_t mixed = 0;
                        for (int i = 0; i < width * kHeight; ++i) {
                            if (random() % 3 == 0) mixed ^= 255;
                            std::uint32_t alpha = row.alpha == kMixed ? mixed : static_cast<std::uint32_t>(row.alpha);
                            if (i % width == odd && row.oddAlpha != kNone)
                                alpha = static_cast<std::uint32_t>(row.oddAlpha);
                            src[i] = alpha << 24 | (static_cast<std::uint32_t>(random()) & 0x00FFFFFFu);
                            dst[i] = static_cast<std::uint32_t>(random());
                        }
                        KitSpanBlend b;
                        b.mode = add ? 2 : 0;
                        auto expected = dst;
                        kitBlendSpanReference(expected.data(), src.data(), width * kHeight, b, nullptr);
                        auto actual = dst;
                        set->block[add][0][0]({actual.data(), width, src.data(), width, width, kHeight}, b);
                        ASSERT_EQ(actual, expected) << "block: width " << width << " odd " << odd << " add " << add;
                        actual = dst;
                        for (int r = 0; r < kHeight; ++r)
                            set->span[add][0][0](actual.data() + r * width, src.data() + r * width, width, b, nullptr);
                        ASSERT_EQ(actual, expected) << "span: width " << width << " odd " << odd << " add " << add;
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
