// Drawing text into the draw target: glyph shapes against a pinned picture (with a tolerance,
// as FreeType versions place a few pixels differently), edges, thickness, antialiasing,
// scaling, rotation and the draw state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"

namespace {

// Draws text on a 160x120 headless target and judges the result from the pixels left there, mostly
// through measurements and only once against a stored glyph picture. The fixture starts each of
// its tests with the same font defaults and draw state, and inkOf() then reduces the whole current
// draw target to an Ink: a bounding box, a pixel count and green levels. Since inkOf() can't tell
// one drawing from another, tests that compare two drawings clear the screen between them.
struct Ink {
    // The start values are inverted so that the first pixel sets all four: a lone pixel at (5, 7)
    // gives x0 = 5, x1 = 6 and width 1. With no ink, width() and height() are large negative
    // numbers, so check pixels first.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;   // bounding box, x1 and y1 exclusive
    int pixels = 0;
    long long sum = 0;        // summed green level: how much ink there is
    int partial = 0;          // pixels neither fully on nor off
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

// Ink of the given colour channel mask on the black target.
Ink inkOf(std::uint32_t channelMask = 0xFFFFFF) {
    // Follows kitSetDrawTarget, so it measures whichever surface is the target at the time of the
    // call. There must be one, as the pointer is dereferenced unchecked.
    const KitSurface& s = *kitDrawTargetSurface();
    Ink ink;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            // The default mask drops the top byte, so a black pixel with alpha set doesn't count
            // as ink.
            const std::uint32_t p = s.at(x, y) & channelMask;
            if (!p) continue;
            ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
            ink.x1 = std::max(ink.x1, x + 1), ink.y1 = std::max(ink.y1, y + 1);
            ++ink.pixels;
            // Read from the unmasked pixel: the mask chooses which pixels count, but sum and
            // partial describe green even when the mask is red.
            const int level = static_cast<int>((s.at(x, y) >> 8) & 0xFF);
            ink.sum += level;
            if (level != 0 && level != 255) ++ink.partial;
        }
    return ink;
}

class TextDraw : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment is set before kitInitialize, and the two other variables are removed so
        // that values from the calling shell can't bring in scripted input or a frame limit.
        setenv("ZOKA_KIT_BACKEND", "headless", 1);
        unsetenv("ZOKA_HEADLESS_INPUT");
        unsetenv("ZOKA_MAX_FRAMES");
        kitSetScreenMode(160, 120, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
        kitSetDefaultFont("MS Gothic");
        kitSetDefaultFontSize(16);
        kitSetDefaultFontThickness(5);
        kitSetDefaultFontType(0);
        // Some tests leave another blend mode or brightness behind, so the draw state is set anew
        // here.
        kitSetBlendMode(0, 255);
        kitSetDrawBrightness(255, 255, 255);
        kitSetDrawFilterMode(0);
    }
    void TearDown() override {
        kitDeleteAllFonts();
        kitShutdown();
    }
};

// "あ" in IPA Gothic at 16 pixels, plain (one bit per pixel), drawn at (0, 0).
constexpr const char* kHiraganaA[] = {
    "................",
    "......#.........",
    "......#.........",
    "......#####.....",
    "..######........",
    ".....##..#......",
    ".....#######....",
    ".....##.##.##...",
    "....##..#....#..",
    "...#.#.##....#..",
    "..#..###.....#..",
    "..#..##......#..",
    "..#..##.....#...",
    "..###.#.####....",
    "................",
    "................",
};

TEST_F(TextDraw, GlyphMatchesItsPinnedPicture) {
    ASSERT_EQ(kitDrawText(0, 0, "あ", 0xFFFFFF), 0);
    const KitSurface& s = *kitDrawTargetSurface();
    int differing = 0;
    // Counts the cells where lit and '#' disagree. The picture has 59 '#' cells, so a blank target
    // would differ in 59 and fail the limit of 10.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) differing += ((s.at(x, y) & 0xFFFFFF) != 0) != (kHiraganaA[y][x] == '#');
    EXPECT_LE(differing, 10);
    const Ink ink = inkOf();
    EXPECT_EQ(ink.partial, 0);   // plain text: every pixel fully on or off
    // The loop above looks at 16x16 pixels only; the box catches ink outside them.
    EXPECT_LE(ink.x1, 16);
    EXPECT_LE(ink.y1, 16);
}

TEST_F(TextDraw, TextStartsAtItsPositionAndSpansItsWidth) {
    ASSERT_EQ(kitDrawText(30, 40, "テストABC", 0x00FF00), 0);
    const Ink ink = inkOf();
    const int width = kitGetTextWidth("テストABC");
    // Three full-width characters of 16 and three half-width ones of 8: 48 + 24 = 72.
    EXPECT_EQ(width, 72);
    EXPECT_GE(ink.x0, 30);
    EXPECT_LE(ink.x0, 33);
    // Glyphs have blank columns at their sides, so the ink may start up to 3 pixels late and end
    // up to 4 early: x1 lies between 98 and 102.
    EXPECT_GE(ink.x1, 30 + width - 4);
    EXPECT_LE(ink.x1, 30 + width);
    EXPECT_GE(ink.y0, 40);
    EXPECT_LE(ink.y1, 40 + 16);
}

TEST_F(TextDraw, AntialiasingGivesPartialPixels) {
    kitSetDefaultFontType(34);
    kitDrawText(0, 0, "あいう", 0xFFFFFF);
    EXPECT_GT(inkOf().partial, 20);
}

TEST_F(TextDraw, EdgeSurroundsTheTextInItsOwnColour) {
    const int plain = kitCreateFont("MS Gothic", 16, 5, 34);
    const int edged = kitCreateFont("MS Gothic", 16, 5, 35, -1, 3);
    // The edge colour is passed to the font without an edge too, and body then serves as the
    // reference box for the edged drawing.
    kitDrawTextWithFont(20, 20, "あい", 0x00FF00, plain, 0xFF0000);
    const Ink body = inkOf();
    EXPECT_EQ(inkOf(0xFF0000).pixels, 0);   // no edge on a font without one, whatever its colour
    kitClearScreen();
    kitDrawTextWithFont(20, 20, "あい", 0x00FF00, edged, 0xFF0000);
    const Ink edge = inkOf(0xFF0000);
    const Ink text = inkOf(0x00FF00);
    // The edge of 3 widens the box on all four sides. Drawing at (20, 20) leaves room for it, so
    // nothing is clipped and the differences are exact.
    EXPECT_EQ(edge.x0, body.x0 - 3);
    EXPECT_EQ(edge.x1, body.x1 + 3);
    EXPECT_EQ(edge.y0, body.y0 - 3);
    EXPECT_EQ(edge.y1, body.y1 + 3);
    EXPECT_GT(text.sum, body.sum * 9 / 10);   // the body is drawn over the edge, not under it
}

TEST_F(TextDraw, ThickerFontsCarryMoreInk) {
    const int normal = kitCreateFont("MS Gothic", 24, 5, 34);
    const int bold = kitCreateFont("MS Gothic", 24, 9, 34);
    kitDrawTextWithFont(0, 0, "漢字かな", 0xFFFFFF, normal);
    const Ink thin = inkOf();
    kitClearScreen();
    kitDrawTextWithFont(0, 0, "漢字かな", 0xFFFFFF, bold);
    // Compares summed levels, not pixel counts, because an antialiased stroke can thicken by
    // brightening pixels that were already lit. The bold font must carry over 30% more.
    EXPECT_GT(inkOf().sum, thin.sum * 13 / 10);
}

TEST_F(TextDraw, ScaledTextGrowsFromItsTopLeft) {
    const int font = kitCreateFont("MS Gothic", 16, 5, 0);
    kitDrawTextWithFont(10, 10, "ああ", 0xFFFFFF, font);
    const Ink plain = inkOf();
    kitClearScreen();
    ASSERT_EQ(kitDrawTextScaled(10.0f, 10.0f, 2.0, 3.0, "ああ", 0xFFFFFF, font), 0);
    const Ink scaled = inkOf();
    // The distance from the anchor scales along with the glyph: ink starting at x = 12 unscaled, 2
    // from the anchor, must start near 14 at zoom 2.
    EXPECT_NEAR(scaled.x0 - 10, (plain.x0 - 10) * 2, 1);
    EXPECT_NEAR(scaled.y0 - 10, (plain.y0 - 10) * 3, 2);
    EXPECT_NEAR(scaled.width(), plain.width() * 2, 2);
    EXPECT_NEAR(scaled.height(), plain.height() * 3, 3);
    // Zooms of 2 and 3 give 6 times the area; the tolerance accepts 5 to 7 times.
    EXPECT_NEAR(scaled.pixels, plain.pixels * 6, plain.pixels);
}

TEST_F(TextDraw, RotatedTextTurnsClockwiseAboutItsPivot) {
    const int font = kitCreateFont("MS Gothic", 16, 5, 0);
    ASSERT_EQ(kitDrawTextRotated(80, 20, 1.0, 1.0, 0.0, 0.0, std::numbers::pi / 2, 0xFFFFFF, font, 0, 0, "ああああ"),
              0);
    // A quarter turn clockwise takes the text's (u, v) to (80 - v, 20 + u): a column going down.
    const Ink ink = inkOf();
    // Four characters are 64 wide and 16 high, so after the turn they fill x 64 to 80 and y 20 to
    // 84.
    EXPECT_GE(ink.x0, 80 - 16);
    EXPECT_LE(ink.x1, 80);
    EXPECT_GE(ink.y0, 20);
    EXPECT_LE(ink.y1, 20 + 64);
    // Unrotated text would be at most 16 high, so this shows that the turn took place.
    EXPECT_GT(ink.height(), 56);
}

TEST_F(TextDraw, ZeroOrBrokenZoomsDrawNothing) {
    const int font = kitCreateFont("MS Gothic", 16);
    // A zoom of zero is valid and draws nothing, while a NaN zoom or an infinite angle is refused
    // with -1. One ink check at the end covers all three calls.
    EXPECT_EQ(kitDrawTextScaled(0, 0, 0.0, 1.0, "あ", 0xFFFFFF, font), 0);
    EXPECT_EQ(kitDrawTextScaled(0, 0, NAN, 1.0, "あ", 0xFFFFFF, font), -1);
    EXPECT_EQ(kitDrawTextRotated(0, 0, 1.0, 1.0, 0, 0, INFINITY, 0xFFFFFF, font, 0, 0, "あ"), -1);
    EXPECT_EQ(inkOf().pixels, 0);
}

TEST_F(TextDraw, TextOffTheTargetIsClipped) {
    // Partly off at the top left, partly off at the bottom right, then wholly outside: each still
    // returns 0. The visible parts of the first two leave the ink checked below.
    EXPECT_EQ(kitDrawText(-8, -8, "あいう", 0xFFFFFF), 0);
    EXPECT_EQ(kitDrawText(150, 110, "あいう", 0xFFFFFF), 0);
    EXPECT_EQ(kitDrawText(100000, -100000, "あいう", 0xFFFFFF), 0);
    EXPECT_GT(inkOf().pixels, 0);
}

TEST_F(TextDraw, FormattedTextDrawsTheFormattedString) {
    kitDrawText(0, 0, "01:02:03", 0xFFFFFF);
    // A copy, not a reference: the target is cleared and drawn again below, and a reference would
    // compare it with itself.
    const KitSurface expected = *kitDrawTargetSurface();
    kitClearScreen();
    ASSERT_EQ(kitDrawTextFormatted(0, 0, 0xFFFFFF, "%.2i:%.2i:%.2i", 1, 2, 3), 0);
    EXPECT_EQ(kitDrawTargetSurface()->pixels, expected.pixels);
}

TEST_F(TextDraw, LinesBreakOneSizeLower) {
    kitDrawText(0, 0, "あ\nあ", 0xFFFFFF);
    const Ink ink = inkOf();
    EXPECT_GT(ink.y1, 16);
    // The second line occupies y 16 to 32, and x1 within 16 shows that it went back to the
    // starting column.
    EXPECT_LE(ink.y1, 32);
    EXPECT_LE(ink.x1, 16);
}

TEST_F(TextDraw, BlendModeAndBrightnessApply) {
    kitSetBlendMode(1, 128);
    kitDrawText(0, 0, "■", 0xFFFFFF);
    const Ink half = inkOf();
    // White at 128 of 255 over black averages 128. The max() avoids a division by zero when
    // nothing was drawn; the mean is then 0 and the check fails.
    EXPECT_NEAR(half.sum / std::max(half.pixels, 1), 128, 2);
    kitClearScreen();
    kitSetBlendMode(0, 255);
    // Zero green brightness turns white text magenta: no green may remain, but red must, or an
    // empty drawing would pass.
    kitSetDrawBrightness(255, 0, 255);
    kitDrawText(0, 0, "■", 0xFFFFFF);
    EXPECT_EQ(inkOf(0x00FF00).pixels, 0);
    EXPECT_GT(inkOf(0xFF0000).pixels, 0);
}

// Scaled and rotated text goes through its own surface; the draw state still applies.
TEST_F(TextDraw, BlendModeAndBrightnessApplyToScaledAndRotatedText) {
    const int font = kitCreateFont("MS Gothic", 16, 5, 0);
    for (const bool rotated : {false, true}) {
        SCOPED_TRACE(rotated ? "rotated" : "scaled");
        auto draw = [&] {
            if (rotated) kitDrawTextRotated(40, 10, 2.0, 2.0, 0, 0, 0.1, 0xFFFFFF, font, 0, 0, "■");
            else kitDrawTextScaled(10, 10, 2.0, 2.0, "■", 0xFFFFFF, font);
        };
        kitClearScreen();
        kitSetBlendMode(1, 128);
        // The previous pass leaves green brightness at 0, which would make the mean of the rotated
        // pass 0.
        kitSetDrawBrightness(255, 255, 255);
        draw();
        const Ink half = inkOf();
        // Must stop the test when it fails, as the next line divides by the count.
        ASSERT_GT(half.pixels, 100);
        EXPECT_NEAR(half.sum / half.pixels, 128, 8);   // the resampled rim pulls the mean a little
        kitClearScreen();
        kitSetBlendMode(0, 255);
        kitSetDrawBrightness(255, 0, 255);
        draw();
        EXPECT_EQ(inkOf(0x00FF00).pixels, 0);
        EXPECT_GT(inkOf(0xFF0000).pixels, 100);
    }
}

TEST_F(TextDraw, DrawsIntoScreens) {
    const int screen = kitMakeScreenImage(64, 32, 1);
    ASSERT_GT(screen, 0);
    ASSERT_EQ(kitSetDrawTarget(screen), 0);
    kitDrawText(0, 0, "あ", 0xFFFFFF);
    const KitSurface* pixels = kitImagePixels(screen);
    ASSERT_NE(pixels, nullptr);
    // The top byte is alpha, so this counts the pixels that the text made at least partly opaque.
    const auto lit = std::count_if(pixels->pixels.begin(), pixels->pixels.end(), [](std::uint32_t p) { return p >> 24; });
    EXPECT_GT(lit, 30);
    kitSetDrawTarget(kKitBackBuffer);
    // inkOf() reads the current target, hence the switch back first. No ink here proves that the
    // text went to the screen image alone.
    EXPECT_EQ(inkOf().pixels, 0);
}

TEST(TextDrawWithoutWindow, NothingToDrawInto) {
    kitShutdown();
    EXPECT_EQ(kitDrawText(0, 0, "あ", 0xFFFFFF), -1);
    // One full-width character is as wide as the font size, whatever default size is set at this
    // point.
    EXPECT_EQ(kitGetTextWidth("あ"), kitGetDefaultFontSize());   // measuring needs no window
}

}  // namespace
