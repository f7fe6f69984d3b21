// Golden frames of picture effects, compared bit for bit with tests/picture/golden/<name>.png.
// ZOKA_UPDATE_GOLDEN=1 writes missing goldens; a reviewer checks them by eye before committing.

#include <filesystem>

#include "picture/picture_effects.h"
#include "picture_fixture.h"
#include "support/golden_frames.h"

namespace {


// Colour across, a yellow frame: shows orientation, colour and filters.
KitSurface opaqueTestImage(int w, int h) {
    KitSurface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // std::max keeps a one-pixel side from dividing by zero. Red climbs from 0 to 255 and
            // blue falls by the same amount: at width 12, x = 5 gives red 115 and blue 140, so a
            // mirrored drawing differs.
            const std::uint32_t r = static_cast<std::uint32_t>(x * 255 / std::max(w - 1, 1));
            const std::uint32_t g = static_cast<std::uint32_t>(y * 255 / std::max(h - 1, 1));
            s.at(x, y) = 0xFF000000u | (r << 16) | (g << 8) | (255 - r);
            // Only row 0 and column 0 turn yellow, which keeps the top left corner recognisable
            // after a turn.
            if (x == 0 || y == 0) s.at(x, y) = 0xFFFFFF00u;
        }
    return s;
}

class PictureEffectFrames : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        writeImage("img.png", opaqueTestImage(12, 10));
        writeImage("spot.png", [] {
            KitSurface s(16, 16, 0xFF000000u);
            // The white disc holds pixels whose squared distance from (8, 8) is below 36, so its
            // middle row runs from x = 3 to 13.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    if ((x - 8) * (x - 8) + (y - 8) * (y - 8) < 36) s.at(x, y) = 0xFFFFFFFFu;
            return s;
        }());
    }
    // Opaque 8 x 8 tiles cover the whole 64 x 48 buffer, so nothing drawn earlier shows through
    // and no clear is needed. The buffer is returned as a copy.
    KitSurface frame() {
        kitSetDrawTarget(kKitBackBuffer);
        for (int y = 0; y < kHeight; y += 8)
            for (int x = 0; x < kWidth; x += 8)
                kitDrawShapeRect(x, y, x + 8, y + 8, ((x + y) / 8) % 2 ? kitMakeColor(90, 90, 100) : kitMakeColor(170, 170, 160), 1);
        for (int layer : {-2, -1, 0, 1}) drawPictureLayer(layer);
        return kitState().backBuffer;
    }
    void at(std::int32_t number, int x, int y) { showOne(number, showValues("img.png", x, y)); }
    static void step(int updates) {
        for (int i = 0; i < updates; ++i) updateAllPictures();
    }
};

TEST_F(PictureEffectFrames, ColourAndMotionEffects) {
    // Flash halfway, tint, blink, zoom pulse, turning offset on a rotated picture, shake.
    at(1, 2, 2), at(2, 18, 2), at(3, 34, 2), at(4, 50, 2), at(6, 18, 26), at(7, 34, 26);
    // Picture 5 is shown apart because it needs an anchor and an angle; 900 is a quarter turn, so
    // 300 is 30 degrees.
    PictureShowValues turned = showValues("img.png", 8, 32);
    turned.anchor = 1, turned.angle = 300;
    showOne(5, turned);
    picture(1).applyEffect(0, 200, 200, 200, 8);
    picture(2).applyEffect(1, 200, -200, 0, 0);
    picture(3).applyEffect(5, -200, 200, -200, 4);
    picture(4).applyEffect(7, 60, 30, 0, 4);
    picture(5).applyEffect(11, 6, 0, 0, 0);
    picture(6).applyEffect(3, 3, 2, 100000, 2);
    picture(7).applyEffect(4, 34, 26, 150, 0);   // zoom about its own corner
    // Three updates leave the flash of picture 1 with 5 of its 8 frames, neither at full strength
    // nor finished.
    step(3);
    EXPECT_TRUE(support::matchesGoldenFrame(frame(), support::goldenFolder("picture"), "effects_colour_and_motion"));
}

TEST_F(PictureEffectFrames, EachFilter) {
    const int codes[][4] = {{21, 120, 0, 0}, {22, 200, -50, 20}, {23, 6, 0, 0}, {24, 0, 0, 0}, {26, 40, 200, 20}};
    for (int i = 0; i < 5; ++i) {
        // Steps of 15 and 14 keep the 12 x 10 images apart, four to a row; the fifth lands at (2,
        // 16). No update follows, since a filter changes the picture's image as soon as it is
        // applied.
        at(i + 1, 2 + (i % 4) * 15, 2 + (i / 4) * 14);
        picture(i + 1).applyEffect(codes[i][0], codes[i][1], codes[i][2], codes[i][3], codes[i][0] == 26 ? 230 : 0);
    }
    EXPECT_TRUE(support::matchesGoldenFrame(frame(), support::goldenFolder("picture"), "effects_filters"));
}

TEST_F(PictureEffectFrames, FourCornersMidMoveAndTheMaskSpotlight) {
    PictureCornerShowValues c;
    c.name = "img.png";
    c.x = {4, 30, 8, 26}, c.y = {4, 6, 30, 28};
    showFreeTransformPicturesInRange(1, 1, c);
    PictureCornerMoveValues m;
    m.x = {2, 40, 14, 30}, m.y = {10, 2, 40, 34};
    m.frames = 4;
    picture(1).moveExtended(m);
    // Two of the move's four frames: the corners are caught between both shapes.
    step(2);
    // A veil drawn through the mask; a disc stamped into the mask blocks it there.
    PictureShowValues veil = showValues("img.png", 36, 8);
    veil.zoomX = 200, veil.zoomY = 300;
    showOne(2, veil);
    picture(2).maskMode = 1;
    // The fill has to precede the stamp, or it would wipe the disc out again.
    liveScreenMask().fill(0);
    liveScreenMask().drawMaskImage(52, 22, 1, 1, "spot.png");
    EXPECT_TRUE(support::matchesGoldenFrame(frame(), support::goldenFolder("picture"), "effects_corners_and_mask"));
    // Deleted only after frame() has drawn with it; the kit outlives this test, and the layer
    // would too.
    kitDeleteMaskLayer();
}

}  // namespace
