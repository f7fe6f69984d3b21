// Golden frames of the compositor: scenes drawn from images the test makes, compared bit
// for bit with tests/kit/golden/<name>.png. A mismatch writes the actual frame, the expected
// one and their difference into golden-failures/ of the working folder (beside the test log).
// ZOKA_UPDATE_GOLDEN=1 writes missing goldens; a reviewer checks them by eye before committing.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "kit/files.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/image_decode.h"
#include "kit/image_store.h"
#include "kit/png_writer.h"
#include "support/golden_frames.h"
#include "support/image_writer.h"
#include "support/temp_folder.h"

namespace {


// Marks differing pixels in magenta on black, in an image of the first one's size. Just the area
// both images share is compared, so a difference in size alone leaves no mark.
KitSurface differenceOf(const KitSurface& a, const KitSurface& b) {
    KitSurface diff(a.width, a.height, 0xFF000000);
    for (int y = 0; y < std::min(a.height, b.height); ++y)
        for (int x = 0; x < std::min(a.width, b.width); ++x)
            if (a.at(x, y) != b.at(x, y)) diff.at(x, y) = 0xFFFF00FF;
    return diff;
}

::testing::AssertionResult matchesGolden(const KitSurface& actual, const std::string& name) {
    // The golden is read first, and the frame passes when size and pixels agree. Otherwise the
    // images that help to judge the difference are written out before the failure is returned.
    const auto path = support::goldenFolder("kit") / (name + ".png");
    const auto bytes = kitReadWholeFile(path.string());
    if (!bytes) {
        // Reached only when the golden could not be read, so the variable does not replace a
        // readable golden that no longer matches; that file has to be deleted first.
        if (std::getenv("ZOKA_UPDATE_GOLDEN") && writePngFile(actual, path.string()))
            return ::testing::AssertionSuccess() << "wrote " << path;
        return ::testing::AssertionFailure() << "no golden " << path;
    }
    const auto expected = kitDecodePng(*bytes);
    // The sizes are compared as well as the pixels, because the same run of pixels fits both a
    // 16x8 and an 8x16 image.
    if (expected && expected->pixels.width == actual.width && expected->pixels.height == actual.height &&
        expected->pixels.pixels == actual.pixels)
        return ::testing::AssertionSuccess();
    std::filesystem::create_directories("golden-failures");
    writePngFile(actual, "golden-failures/" + name + "-actual.png");
    // A golden that does not decode leaves expected empty: the test still fails, but with the
    // actual frame as its one picture.
    if (expected) {
        writePngFile(expected->pixels, "golden-failures/" + name + "-expected.png");
        writePngFile(differenceOf(actual, expected->pixels), "golden-failures/" + name + "-diff.png");
    }
    return ::testing::AssertionFailure() << name << " differs; see golden-failures/";
}

// Opaque squares of four pixels, the light colour at the top left. The board depends on nothing
// but its size, so a test can build it again and see which pixels a draw has changed.
KitSurface checkerboard(int w, int h) {
    KitSurface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.at(x, y) = ((x / 4 + y / 4) % 2) ? 0xFF303848u : 0xFFA0A8B0u;
    return s;
}

// Colour gradient across, alpha ramp down, a bright frame one pixel wide.
KitSurface gradient(int w, int h) {
    KitSurface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha falls from 255 in the top row to 55 in the bottom one. The max keeps a
            // one-pixel side from dividing by zero.
            const std::uint32_t a = 255 - static_cast<std::uint32_t>(y * 200 / std::max(h - 1, 1));
            const std::uint32_t r = static_cast<std::uint32_t>(x * 255 / std::max(w - 1, 1));
            const std::uint32_t g = static_cast<std::uint32_t>(y * 255 / std::max(h - 1, 1));
            s.at(x, y) = (a << 24) | (r << 16) | (g << 8) | (255 - r);
            // Comes after the ramp so that it overwrites it. In a 24-pixel image the rows left
            // inside the frame run from alpha 247 to 64, so the draws meet partial alpha
            // throughout.
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) s.at(x, y) = 0xFFFFFF00u;
        }
    return s;
}

// Eight by eight distinct opaque pixels with one transparent corner: shows every sample.
KitSurface tinyPattern() {
    // Red tells the column and green the row, in steps of 36 so that the last one, 7 * 36 = 252,
    // still fits a byte.
    KitSurface s(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            s.at(x, y) = 0xFF000000u | (static_cast<std::uint32_t>(x * 36) << 16) |
                         (static_cast<std::uint32_t>(y * 36) << 8) | ((x + y) % 2 ? 0xC0u : 0x20u);
    // Clear but white: a draw that honours alpha leaves the target as it was here, while an opaque
    // draw shows a white pixel.
    s.at(7, 0) = 0x00FFFFFFu;
    return s;
}

// Gives a test a fresh screen image as the draw target. The kit holds its images and draw settings
// outside this class, so they are released after every test. The surface frame() returns belongs
// to the kit, and a test that needs its pixels after a second frame() copies them first.
class KitDraw : public ::testing::Test {
protected:
    // A screen with a checkerboard as the frame every scene draws into.
    KitSurface& frame(int w = 32, int h = 32) {
        // Calling this again makes another screen and moves the target to it; images added before
        // stay usable, as nothing is released here.
        screen_ = kitMakeScreenImage(w, h);
        kitSetDrawTarget(screen_);
        kitBlendSurface(checkerboard(w, h), 0, 0, 0);
        return *kitImagePixels(screen_);
    }
    void TearDown() override { kitReleaseGraphics(); }

    int screen_ = -1;
};

}  // namespace

TEST_F(KitDraw, EveryBlendMode) {
    for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
        KitSurface& out = frame();
        const int image = kitAddImage(gradient(24, 24));
        kitSetBlendMode(mode, 160);
        kitDrawImage(4, 4, image, 1);
        // Set back before the next round, whose checkerboard is drawn through the kit too and must
        // not depend on the mode under test.
        kitSetBlendMode(0, 255);
        EXPECT_TRUE(matchesGolden(out, "blend_mode_" + std::to_string(mode)));
        // Ends the life of the screen that out refers to, so it has to follow the comparison.
        kitReleaseGraphics();
    }
}

// Two copies side by side: the left one is dimmed in green and blue and blended by its alpha, the
// right one is drawn at full brightness with its alpha ignored.
TEST_F(KitDraw, BrightnessAndOpaqueDraw) {
    KitSurface& out = frame();
    const int image = kitAddImage(gradient(14, 28));
    kitSetDrawBrightness(255, 128, 64);
    kitDrawImage(1, 2, image, 1);
    kitSetDrawBrightness(255, 255, 255);
    kitDrawImage(17, 2, image, 0);
    EXPECT_TRUE(matchesGolden(out, "brightness_and_opaque"));
}

TEST_F(KitDraw, StretchedNearestBilinearMirroredAndFloat) {
    struct Case {
        const char* name;
        int filter;
        float x1, y1, x2, y2;
        bool useFloat;
    };
    // The mirrored case gives its corners in reverse, from (30, 29) back to (3, 2). The integer
    // cases hold whole numbers, so the casts below lose nothing; the float case has fractions in
    // all four values.
    const Case cases[] = {
        {"stretch_nearest", 0, 2, 3, 30, 25, false},
        {"stretch_bilinear", 1, 2, 3, 30, 25, false},
        {"stretch_mirrored", 0, 30, 29, 3, 2, false},
        {"stretch_float", 1, 1.5f, 2.25f, 20.75f, 29.5f, true},
    };
    for (const Case& c : cases) {
        KitSurface& out = frame();
        const int image = kitAddImage(tinyPattern());
        kitSetDrawFilterMode(c.filter);
        if (c.useFloat)
            kitDrawImageStretchedF(c.x1, c.y1, c.x2, c.y2, image, 1);
        else
            kitDrawImageStretched(int(c.x1), int(c.y1), int(c.x2), int(c.y2), image, 1);
        EXPECT_TRUE(matchesGolden(out, c.name));
        kitReleaseGraphics();
    }
}

TEST_F(KitDraw, PartWithReversal) {
    KitSurface& out = frame();
    const int image = kitAddImage(tinyPattern());
    kitDrawImagePart(2, 2, 2, 1, 6, 5, image, 1, 0, 0);
    kitDrawImagePart(12, 2, 2, 1, 6, 5, image, 1, 1, 0);
    kitDrawImagePart(22, 2, 2, 1, 6, 5, image, 1, 0, 1);
    // With both reversals the three columns cut off are the source's last ones, 7, 6 and 5, so the
    // target's column 0 shows source column 4. Cutting the source's first columns instead would
    // show up here.
    kitDrawImagePart(-3, 20, 0, 0, 8, 8, image, 1, 1, 1);   // clipped at the left
    EXPECT_TRUE(matchesGolden(out, "part_reversed"));
}

// Angles are in radians: 0.5236 is about 30 degrees, and the last draw is a half turn. The second
// one combines a corner pivot, unequal zooms, a negative angle and a mirror, so a mix-up in the
// order of these steps changes the golden.
TEST_F(KitDraw, RotatedAboutCentreAndPivot) {
    for (int filter : {0, 1}) {
        KitSurface& out = frame(48, 48);
        const int image = kitAddImage(tinyPattern());
        kitSetDrawFilterMode(filter);
        kitDrawImageRotated(14, 14, 2.0, 0.5236, image, 1);
        kitDrawImageRotatedAbout(30, 30, 0, 0, 2.0, 1.0, -0.3, image, 1, 1, 0);
        kitDrawImageRotatedAboutFast(12, 40, 4, 4, 1.0f, 1.0f, 3.14159265f, image, 1);
        EXPECT_TRUE(matchesGolden(out, filter ? "rotated_bilinear" : "rotated_nearest"));
        kitReleaseGraphics();
    }
}

TEST_F(KitDraw, QuadAndTiled) {
    KitSurface& out = frame(48, 32);
    const int image = kitAddImage(tinyPattern());
    kitSetBlendMode(1, 200);
    // The corners go round the shape from the top left, and no two sides are parallel, so the
    // picture cannot be matched by a plain stretch or rotation.
    kitDrawImageQuad(2, 2, 22, 6, 20, 30, 1, 22, image, 1);
    kitDrawImageTiled(25, 2, 47, 30, 3, 1, 1.5, 0.4, image, 1);
    EXPECT_TRUE(matchesGolden(out, "quad_and_tiled"));
}

TEST_F(KitDraw, TiledOffsetMovesThePatternRightAndDown) {
    // Window pictures centre their tiled edges by this rule: a tile starts at the box's
    // corner plus offset x scale.
    KitSurface& out = frame();
    const int image = kitAddImage(tinyPattern());
    kitDrawImageTiled(4, 2, 30, 30, 3, 1, 2.0, 0.0, image, 0);
    // The offset (3, 1) at scale 2 is (6, 2) on the target, so a tile's first pixel lands at (10,
    // 4).
    EXPECT_EQ(out.at(4 + 6, 2 + 2), tinyPattern().at(0, 0));
    EXPECT_EQ(out.at(4 + 6 + 1, 2 + 2 + 1), tinyPattern().at(0, 0));   // scaled by 2
    // One pixel further left is the last column of the tile before, whose corner is clear; the
    // opaque draw gives it full alpha.
    EXPECT_EQ(out.at(4 + 5, 2 + 2), tinyPattern().at(7, 0) | 0xFF000000u);
    // The box's corner lies 3 columns and 1 row of source pixels before that tile, which wraps to
    // column 8 - 3 = 5 and row 8 - 1 = 7.
    EXPECT_EQ(out.at(4, 2), tinyPattern().at(5, 7));
}

TEST_F(KitDraw, QuadOfARectangleEqualsTheStretchedBox) {
    KitSurface& quad = frame();
    const int image = kitAddImage(tinyPattern());
    kitDrawImageQuad(4, 4, 28, 4, 28, 20, 4, 20, image, 1);
    // A copy, taken before the second frame() moves on to another screen.
    const KitSurface fromQuad = quad;
    KitSurface& box = frame();
    const int again = kitAddImage(tinyPattern());
    kitDrawImageStretched(4, 4, 28, 20, again, 1);
    EXPECT_EQ(fromQuad.pixels, box.pixels);
}

TEST_F(KitDraw, MaskLetsDrawingThroughWhereItIsZero) {
    support::TempFolder folder(true);
    // Three bytes a pixel, all white to begin with. The disc put into it is black on its left half
    // and grey 96 on its right, so the stamps below meet white, black and a value between them.
    std::vector<std::uint8_t> rows(16 * 16 * 3, 255);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x - 8) * (x - 8) + (y - 8) * (y - 8) < 40) std::fill_n(&rows[(y * 16 + x) * 3], 3, x < 8 ? 0 : 96);
    const auto bmp = support::writeBmp({16, 16, 24, false, rows});
    // Written with a capital and loaded without one: the kit must find the file whatever the
    // letter case, even where the file system tells the two names apart.
    std::ofstream("Mask.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
    KitSurface& out = frame();
    ASSERT_EQ(kitCreateMaskLayer(), 0);
    // Blocks the whole layer, so that whatever shows later was let through by a stamp.
    kitFillMaskLayer(1);
    const int mask = kitLoadMaskImage("mask.bmp");
    int w = 0, h = 0;
    ASSERT_EQ(kitGetMaskImageSize(mask, &w, &h), 0);
    EXPECT_EQ(w, 16);
    kitDrawMaskImage(4, 4, mask, 0);     // white skipped: the disc opens the layer
    kitDrawMaskImage(-6, 18, mask, 1);   // black skipped: white and grey stamped
    kitEnableMaskLayer(1);
    // Covers the whole frame, so its red appears exactly where the layer is open.
    kitDrawShapeRect(0, 0, 32, 32, kitMakeColor(255, 40, 40), 1);
    kitEnableMaskLayer(0);
    // Drawn after the layer is switched off, so the bar must show even where the layer still
    // blocks.
    kitDrawShapeRect(28, 0, 32, 32, kitMakeColor(40, 255, 40), 1);
    EXPECT_TRUE(matchesGolden(out, "mask"));
}

TEST_F(KitDraw, Shapes) {
    KitSurface& out = frame(48, 48);
    kitDrawShapeRect(2, 2, 14, 10, kitMakeColor(255, 0, 0), 1);
    kitDrawShapeRect(30, 12, 16, 2, kitMakeColor(0, 255, 0), 0);   // corners in the other order
    kitDrawShapeLine(2, 14, 45, 22, kitMakeColor(255, 255, 0));
    kitDrawShapeLine(2, 26, 20, 46, kitMakeColor(0, 255, 255), 3);
    kitDrawShapeLine(30, 2, 30, 2, kitMakeColor(255, 255, 255), 0);   // empty: nothing
    // Just the filled oval is drawn at half strength. The mode is reset before the outline round
    // it, which would otherwise come out see-through as well.
    kitSetBlendMode(1, 128);
    kitDrawShapeOval(34, 34, 10, 6, kitMakeColor(255, 0, 255), 1);
    kitSetBlendMode(0, 255);
    kitDrawShapeOval(34, 34, 12, 12, kitMakeColor(255, 255, 255), 0, 2);
    kitDrawShapeTriangle(24, 40, 46, 46, 36, 24, kitMakeColor(0, 0, 255), 0);
    kitDrawShapeTriangle(6, 28, 18, 30, 10, 44, kitMakeColor(255, 128, 0), 1);
    EXPECT_TRUE(matchesGolden(out, "shapes"));
}

TEST_F(KitDraw, TransitionThroughARuleImage) {
    for (int border : {0, 96, 160, 255}) {
        KitSurface& out = frame();
        KitSurface rule(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // A diagonal ramp, 0 at the top left and 255 at the bottom right, where x + y is
                // 62. Each border value thus puts the edge of the transition at another place
                // along the diagonal.
                const std::uint32_t v = static_cast<std::uint32_t>((x + y) * 255 / 62);
                rule.at(x, y) = 0xFF000000u | (v << 16) | (v << 8) | v;
            }
        const int ruleImage = kitAddImage(rule);
        const int old = kitAddImage(KitSurface(32, 32, 0xFF2050E0u));
        kitSetBlendMode(1, 255);
        kitDrawImageBlended(0, 0, old, 0, ruleImage, border, 64);
        EXPECT_TRUE(matchesGolden(out, "transition_" + std::to_string(border)));
        kitReleaseGraphics();
    }
    EXPECT_EQ(kitDrawImageBlended(0, 0, 1, 0, -1, 0, 64), -1);   // no rule image: nothing drawn
}

TEST_F(KitDraw, ImageFilters) {
    struct Case {
        const char* name;
        int kind, p1, p2, p3, p4, p5;
    };
    const Case cases[] = {
        {"filter_hue_shift", 5, 0, 120, -50, 20, 0}, {"filter_hue_absolute", 5, 1, 200, 0, -30, 0},
        {"filter_blur", 1, 8, 200, 0, 0, 0},         {"filter_blur_wide", 1, 32, 1600, 0, 0, 0},
        {"filter_invert", 6, 0, 0, 0, 0, 0},
        {"filter_levels", 7, 32, 224, 150, 16, 240},
    };
    for (const Case& c : cases) {
        KitSurface& out = frame();
        const int image = kitAddImage(gradient(24, 24));
        // The filter runs on a cell cut from the middle of the image, but the whole image is
        // drawn. The golden therefore shows both that the cell shares its parent's pixels and that
        // the filter stops at the cell's edge.
        const int cell = kitDeriveImage(4, 4, 16, 16, image);
        ASSERT_EQ(kitApplyImageFilter(cell, c.kind, c.p1, c.p2, c.p3, c.p4, c.p5), 0);
        kitDrawImage(4, 4, image, 1);
        EXPECT_TRUE(matchesGolden(out, c.name));
        kitReleaseGraphics();
    }
    // A handle that names no image is refused with -1.
    EXPECT_EQ(kitApplyImageFilter(12345, 6), -1);
}

TEST_F(KitDraw, BlurLendsNoColourFromClearPixels) {
    // A clear band (its colour bright red) between two colours: the blur fades alpha across
    // the band but takes no red from it.
    KitSurface& out = frame();
    KitSurface picture = gradient(24, 24);
    // Five columns with alpha 0 but full red. A blur that averaged colour without weighing it by
    // alpha would bring that red into the neighbours.
    for (int y = 0; y < 24; ++y)
        for (int x = 9; x < 14; ++x) picture.at(x, y) = 0x00FF0000u;
    const int image = kitAddImage(picture);
    ASSERT_EQ(kitApplyImageFilter(image, 1, 16, 300), 0);
    kitDrawImage(4, 4, image, 1);
    EXPECT_TRUE(matchesGolden(out, "filter_blur_clear_band"));
}

TEST_F(KitDraw, CapturesAndSavesReadTheDrawTarget) {
    support::TempFolder folder(true);
    KitSurface& out = frame();
    const int copy = kitMakeScreenImage(32, 32);
    ASSERT_EQ(kitCaptureScreenToImage(0, 0, 32, 32, copy), 0);
    ASSERT_EQ(kitSaveImagePng(copy, 0, 0, 32, 32, "shot.png", 6), 0);
    const auto bytes = kitReadWholeFile("shot.png");
    ASSERT_TRUE(bytes);
    const auto saved = kitDecodePng(*bytes);
    ASSERT_TRUE(saved);
    // PNG is lossless, so capture, save and decode together must give back the very same pixels.
    EXPECT_EQ(saved->pixels.pixels, out.pixels);
    // The rectangle lies wholly outside the 32x32 image: the save is refused, and no empty file
    // may be left behind.
    EXPECT_EQ(kitSaveImagePng(copy, 40, 40, 50, 50, "none.png", 6), -1);
    EXPECT_FALSE(std::filesystem::exists("none.png"));
}

TEST_F(KitDraw, FarOffCoordinatesDrawOnlyWhatIsVisible) {
    // Positions and zooms come from game variables: drawing must neither walk the whole
    // off-screen length nor lose the visible part.
    KitSurface& out = frame();
    const std::uint32_t white = kitMakeColor(255, 255, 255);
    kitDrawShapeLine(-2000000000, -2000000000, 2000000000, 2000000000, white);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out.at(i, i), 0xFFFFFFFFu) << i;
    // From the highest int to the lowest, so the length does not fit an int. The lowest is written
    // as a difference because 2147483648 by itself is not an int.
    kitDrawShapeLine(2147483647, 5, -2147483647 - 1, 5, white);
    for (int x = 0; x < 32; ++x) EXPECT_EQ(out.at(x, 5), 0xFFFFFFFFu) << x;
    kitDrawShapeTriangle(-2000000000, 30, 2000000000, 30, 0, -2000000000, white, 0);
    kitDrawShapeLine(-2000000000, 20, 2000000000, 21, white, 3);
    const int image = kitAddImage(tinyPattern());
    // These two draws have no pixel check of their own: with such positions and zooms the point is
    // that they return.
    kitDrawImageRotated(2000000000, 2000000000, 1e9, 0.3, image, 1);
    kitDrawImageRotatedAbout(0, 0, 4, 4, 1e-20, 1e20, 0.0, image, 1);
    // A scale this close to zero would need an endless number of tiles, so the call must refuse
    // it.
    EXPECT_EQ(kitDrawImageTiled(0, 0, 32, 32, 2000000003, -2000000003, 1e-300, 0.0, image, 1), -1);
    EXPECT_EQ(kitDrawImageTiled(0, 0, 32, 32, 2000000003, -2000000003, 1.0, 0.0, image, 1), 0);
    // 2000000000 is a multiple of 8, so the offsets act as 3 and -3. The target's (0, 0) shows
    // column 0 - 3, which wraps to 5, and row 0 + 3 = 3. Below, (9, 10) shows column 6 and row 13,
    // which wraps to 5.
    EXPECT_EQ(out.at(0, 0), tinyPattern().at(5, 3));   // the pattern repeats every 8 pixels
    EXPECT_EQ(out.at(9, 10), tinyPattern().at(6, 5));

    KitSurface& disc = frame();
    // The centre is 100000 to the right of column 16, so the disc begins there in row 16. Row 1 is
    // 15 rows away, where the edge has moved right by about 15 * 15 / 200000 = 0.001, enough to
    // leave column 16 out.
    kitDrawShapeOval(100016, 16, 100000, 100000, white, 1);   // the left edge of a huge disc
    for (int x = 0; x < 32; ++x) {
        EXPECT_EQ(disc.at(x, 16) == 0xFFFFFFFFu, x >= 16) << x;
        EXPECT_EQ(disc.at(x, 1) == 0xFFFFFFFFu, x >= 17) << x;
    }
}

// Positions come from game variables, so any int reaches the kit: the lowest and highest
// ints and those near them must clip without overflowing (UBSan ends the run at the first
// overflow) and draw nothing where nothing of the draw is on the target, mask on or off.
TEST_F(KitDraw, ExtremeCoordinatesClipWithoutOverflow) {
    support::TempFolder folder(true);
    // All black, so a stamp that skips white has every pixel to write, and any part that wrongly
    // lands on the layer opens it.
    const auto bmp = support::writeBmp({8, 8, 24, false, std::vector<std::uint8_t>(8 * 8 * 3, 0)});
    std::ofstream("black.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
    constexpr int kLow = INT_MIN, kHigh = INT_MAX;
    const int image = kitAddImage(tinyPattern());
    const int font = kitCreateFont("MS Gothic", 16, 5, 35, -1, 3);
    const int soft = kitMakeSoftImage(8, 8);
    const int mask = kitLoadMaskImage("black.bmp");
    ASSERT_GE(mask, 0);
    const KitSurface spot(8, 8, 0xFFFFFFFFu);
    const std::vector<std::uint8_t> coverage(8, 255);
    const std::uint32_t white = kitMakeColor(255, 255, 255);
    // A second corner 8 pixels away from the first, always inside the int range.
    const auto near = [](int v) { return v ^ 8; };
    // A draw reduced to its position, so that every kind can be run over the same list of
    // coordinates.
    struct Draw {
        const char* name;
        std::function<void(int, int)> at;
    };
    // near flips a single bit: near(0) is 8, near(kHigh) is kHigh - 8 and near(kLow) is kLow + 8.
    // Boxes thus stay 8 wide while their corners come in either order, and the test's own
    // arithmetic does not overflow.
    const Draw draws[] = {
        {"image", [&](int x, int y) { kitDrawImage(x, y, image, 1); }},
        {"part", [&](int x, int y) { kitDrawImagePart(x, y, 1, 1, 6, 6, image, 1, 0, 0); }},
        {"part mirrored", [&](int x, int y) { kitDrawImagePart(x, y, -2, -2, 12, 12, image, 1, 1, 1); }},
        {"part of a far source", [&](int x, int y) { kitDrawImagePart(x, y, x, y, kHigh, kHigh, image, 1, 1, 0); }},
        {"blended", [&](int x, int y) { kitDrawImageBlended(x, y, image, 1, image, 128, 64); }},
        {"stretched", [&](int x, int y) { kitDrawImageStretched(x, y, near(x), near(y), image, 1); }},
        {"rotated", [&](int x, int y) { kitDrawImageRotated(x, y, 1.0, 0.5, image, 1); }},
        {"rotated about", [&](int x, int y) { kitDrawImageRotatedAbout(x, y, 4, 4, 2.0, 0.5, 1.0, image, 1, 1, 0); }},
        {"tiled", [&](int x, int y) { kitDrawImageTiled(x, y, near(x), near(y), x, y, 1.0, 0.3, image, 1); }},
        {"text", [&](int x, int y) { kitDrawText(x, y, "Ab", white); }},
        {"text with edge", [&](int x, int y) { kitDrawTextWithFont(x, y, "Ab\nCd", white, font, 0xFF0000); }},
        {"turned text", [&](int x, int y) { kitDrawTextRotated(x, y, 1, 1, 0, 0, 0.5, white, font, 0, 0, "Ab"); }},
        {"rect", [&](int x, int y) { kitDrawShapeRect(x, y, near(x), near(y), white, 1); }},
        {"rect outline", [&](int x, int y) { kitDrawShapeRect(x, y, near(x), near(y), white, 0); }},
        {"line", [&](int x, int y) { kitDrawShapeLine(x, y, near(x), near(y), white); }},
        {"thick line", [&](int x, int y) { kitDrawShapeLine(x, y, near(x), near(y), white, 3); }},
        {"oval", [&](int x, int y) { kitDrawShapeOval(x, y, 4, 4, white, 0, 1); }},
        {"triangle", [&](int x, int y) { kitDrawShapeTriangle(x, y, near(x), y, x, near(y), white, 1); }},
        {"surface", [&](int x, int y) { kitBlendSurface(spot, x, y, 1); }},
        {"coverage span", [&](int x, int y) { kitBlendCoverageSpan(x, y, coverage.data(), 8, white); }},
        {"clear", [&](int x, int y) { kitClearScreenRect(x, y, near(x), near(y)); }},
        {"capture from", [&](int x, int y) { kitCaptureScreenToSoftImage(x, y, near(x), near(y), soft, 0, 0); }},
        {"capture to", [&](int x, int y) { kitCaptureScreenToSoftImage(0, 0, 32, 32, soft, x, y); }},
        {"capture to image", [&](int x, int y) { kitCaptureScreenToImage(x, y, near(x), near(y), image); }},
        // The layer is filled to block everything: any stamp that reached it would open it.
        {"mask stamp", [&](int x, int y) { kitDrawMaskImage(x, y, mask, 0); }},
    };
    // The values 7 away from the ends matter for things 8 pixels wide: a draw at kHigh - 7 ends at
    // kHigh + 1, the first end that no longer fits.
    const int values[] = {kLow, kLow + 1, kLow + 7, -1000000000, 0, 1000000000, kHigh - 7, kHigh - 1, kHigh};
    // In the masked round the layer is open everywhere and switched on, so draws take the masked
    // path without being hidden by it. In the other round the layer is full but switched off.
    for (const bool masked : {false, true}) {
        KitSurface& out = frame();
        const KitPixels before = out.pixels;
        ASSERT_EQ(kitCreateMaskLayer(), 0);
        kitFillMaskLayer(masked ? 0 : 1);
        kitEnableMaskLayer(masked);
        for (const Draw& d : draws)
            for (const int x : values)
                for (const int y : values) {
                    // The one position on the list that touches the target. With a single
                    // coordinate at 0 the other is still far off, so nothing may show.
                    if (x == 0 && y == 0) continue;
                    d.at(x, y);
                    ASSERT_TRUE(out.pixels == before)
                        << d.name << " at " << x << ", " << y << (masked ? ", masked" : "");
                }
        // Stamps can be judged in the unmasked round alone, where the layer began fully blocked;
        // in the masked round it was open from the start.
        if (masked) continue;
        kitEnableMaskLayer(1);
        // With the layer switched on, white over the whole frame would show through any hole a
        // stamp had made.
        kitDrawShapeRect(0, 0, 32, 32, white, 1);
        EXPECT_TRUE(out.pixels == before) << "no stamp opened the mask layer";
        kitEnableMaskLayer(0);
    }

    // Draws that span the whole int range show their visible part as a plain draw does.
    // A capture into a fresh soft image is shown at (20, 20).
    const auto showCapture = [](int x1, int y1, int x2, int y2, int destX, int destY) {
        // A new image for every capture, so that pixels of an earlier one cannot pass for the
        // result.
        const int into = kitMakeSoftImage(8, 8);
        kitCaptureScreenToSoftImage(x1, y1, x2, y2, into, destX, destY);
        kitBlendSurface(*kitSoftImageTable().get(into), 20, 20, 0);
    };
    struct Across {
        const char* name;
        std::function<void()> extreme, plain;   // plain: nullptr when nothing shows
    };
    // Parts worked out: a source starting at 1 has 7 of its 8 columns left, hence 7x7. In the next
    // row, source column 0 lands at (kLow + 12) - (kLow + 9) = 3, and the source ends at kLow + 9
    // + kHigh = 8, just the image's width. The outline's sides all lie at the ends of the range,
    // so nothing of it shows.
    const Across across[] = {
        {"part past the highest int", [&] { kitDrawImagePart(0, 0, 1, 1, kHigh, kHigh, image, 1, 0, 0); },
         [&] { kitDrawImagePart(0, 0, 1, 1, 7, 7, image, 1, 0, 0); }},
        {"part from near the lowest int",
         [&] { kitDrawImagePart(kLow + 12, 2, kLow + 9, 0, kHigh, 8, image, 1, 0, 0); },
         [&] { kitDrawImagePart(3, 2, 0, 0, 8, 8, image, 1, 0, 0); }},
        {"rect", [&] { kitDrawShapeRect(kLow, kLow, kHigh, kHigh, white, 1); },
         [&] { kitDrawShapeRect(0, 0, 32, 32, white, 1); }},
        {"rect outline", [&] { kitDrawShapeRect(kLow, kLow, kHigh, kHigh, white, 0); }, nullptr},
        {"clear", [&] { kitClearScreenRect(kLow, kLow, kHigh, kHigh); }, [&] { kitClearScreen(); }},
        {"capture at the lowest corner", [&] { showCapture(kLow, kLow, kHigh, kHigh, kLow, kLow); },
         [&] { showCapture(0, 0, 32, 32, 0, 0); }},
    };
    for (const Across& a : across) {
        SCOPED_TRACE(a.name);
        KitSurface& plain = frame();
        // Calling an empty std::function throws, so a case without a plain draw leaves the bare
        // checkerboard as what is expected.
        if (a.plain) a.plain();
        const KitPixels expected = plain.pixels;
        KitSurface& extreme = frame();
        a.extreme();
        EXPECT_TRUE(extreme.pixels == expected);
    }
}

TEST_F(KitDraw, ClippedLinesKeepTheirPixels) {
    // The same line drawn whole into a large target and partly off a small one.
    KitSurface& small = frame(32, 32);
    kitDrawShapeLine(-37, -11, 70, 45, kitMakeColor(255, 0, 0));
    kitDrawShapeLine(40, -5, -9, 36, kitMakeColor(0, 255, 0));
    const KitSurface clipped = small;
    KitSurface& large = frame(160, 100);
    // The same two lines moved by (50, 30), which brings them wholly inside: (-37, -11) becomes
    // (13, 19) and (70, 45) becomes (120, 75).
    kitDrawShapeLine(13, 19, 120, 75, kitMakeColor(255, 0, 0));
    kitDrawShapeLine(90, 25, 41, 66, kitMakeColor(0, 255, 0));
    // The frames cannot be compared directly, because the board does not repeat every 50 pixels.
    // Each is held against its own board to find the pixels a line has touched.
    const KitSurface smallBoard = checkerboard(32, 32), largeBoard = checkerboard(160, 100);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool drawnSmall = clipped.at(x, y) != smallBoard.at(x, y);
            const bool drawnLarge = large.at(x + 50, y + 30) != largeBoard.at(x + 50, y + 30);
            ASSERT_EQ(drawnSmall, drawnLarge) << x << "," << y;
            if (drawnSmall) {
                // Compared where something was drawn: the colour shows that the second line also
                // lies over the first in both frames.
                EXPECT_EQ(clipped.at(x, y), large.at(x + 50, y + 30)) << x << "," << y;
            }
        }
}

TEST_F(KitDraw, RuleImageOfAnotherSizeIsStretchedOverTheImage) {
    KitSurface small(16, 8), doubled(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            // Halving x and y gives every 2x2 block one value, so the large rule image is exactly
            // the small one doubled, and small receives the same value four times. Sums above 255
            // wrap, as 240 + 35 = 275 does to 19, which spreads the values on both sides of the
            // border.
            const std::uint32_t v = static_cast<std::uint32_t>((x / 2 * 16 + y / 2 * 5) & 255);
            doubled.at(x, y) = 0xFF000000u | v * 0x010101u;
            small.at(x / 2, y / 2) = doubled.at(x, y);
        }
    KitSurface& viaSmall = frame(32, 16);
    const int old = kitAddImage(KitSurface(32, 16, 0xFF2050E0u));
    kitSetBlendMode(1, 255);
    kitDrawImageBlended(0, 0, old, 0, kitAddImage(small), 120, 64);
    const KitSurface expected = viaSmall;
    // A new screen without a release in between, so the old image and the blend mode serve both
    // draws and the rule image is all that differs.
    KitSurface& viaDoubled = frame(32, 16);
    kitDrawImageBlended(0, 0, old, 0, kitAddImage(doubled), 120, 64);
    EXPECT_EQ(viaDoubled.pixels, expected.pixels);
    // Without this the test would also pass if both draws had done nothing.
    EXPECT_NE(viaDoubled.pixels, checkerboard(32, 16).pixels);   // partly wiped, partly not
}
