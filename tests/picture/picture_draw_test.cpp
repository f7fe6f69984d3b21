// Golden frames of picture drawing, compared bit for bit with tests/picture/golden/<name>.png.
// ZOKA_UPDATE_GOLDEN=1 writes missing goldens; a reviewer checks them by eye before committing.

#include <filesystem>

#include "picture_fixture.h"
#include "support/golden_frames.h"

namespace {


::testing::AssertionResult matchesGolden(const KitSurface& actual, const std::string& name) {
    return support::matchesGoldenFrame(actual, support::goldenFolder("picture"), name);
}

// Colour across, alpha down the lower rows, a yellow frame: shows orientation and blending.
KitSurface testImage(int w, int h) {
    KitSurface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t r = static_cast<std::uint32_t>(x * 255 / std::max(w - 1, 1));
            const std::uint32_t g = static_cast<std::uint32_t>(y * 255 / std::max(h - 1, 1));
            const std::uint32_t a = y < h / 2 ? 255u : 160u;
            s.at(x, y) = (a << 24) | (r << 16) | (g << 8) | (255 - r);
            if (x == 0 || y == 0) s.at(x, y) = 0xFFFFFF00u;
        }
    return s;
}

// A 3 x 3 skin of 4-pixel cells, each cell its own colour with a dark dot at its corner.
KitSurface skinImage() {
    KitSurface s(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const int cell = (y / 4) * 3 + x / 4;
            s.at(x, y) = 0xFF000000u | static_cast<std::uint32_t>((cell * 28) << 16 | (255 - cell * 25) << 8 | 0x80);
            if (x % 4 == 0 && y % 4 == 0) s.at(x, y) = 0xFF101010u;
        }
    return s;
}

}  // namespace

class PictureDraw : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        writeImage("img.png", testImage(16, 12));
        writeImage("skin.png", skinImage());
    }
    // A grey checkerboard under every scene so that blending shows.
    void background() {
        kitSetDrawTarget(kKitBackBuffer);
        for (int y = 0; y < kHeight; y += 8)
            for (int x = 0; x < kWidth; x += 8)
                kitDrawShapeRect(x, y, x + 8, y + 8, ((x + y) / 8) % 2 ? kitMakeColor(90, 90, 100) : kitMakeColor(170, 170, 160), 1);
    }
    KitSurface frame() {
        background();
        for (int layer : {-2, -1, 0, 1}) drawPictureLayer(layer);
        return kitState().backBuffer;
    }
    void expectPlainDrawState() {
        int mode = -1, param = -1, r = 0, g = 0, b = 0;
        kitGetBlendMode(&mode, &param);
        kitGetDrawBrightness(&r, &g, &b);
        EXPECT_EQ(mode, kKitBlendNone);
        EXPECT_EQ(param, 255);
        EXPECT_EQ(r + g + b, 765);
    }
};

TEST_F(PictureDraw, BlendTypesAndColour) {
    for (int blend = 0; blend <= 4; ++blend) {
        PictureShowValues v = showValues("img.png", 2 + blend * 12, 2);
        v.blendFlags = blend, v.opacity = 200;
        showOne(blend, v);
    }
    PictureShowValues bright = showValues("img.png", 2, 20);
    bright.color = 200 * 65536 + 100 * 256 + 100;   // red 200 %: a second, additive pass
    showOne(10, bright);
    PictureShowValues dark = showValues("img.png", 20, 20);
    dark.color = 0 * 65536 + 100 * 256 + 100;       // red 0 %
    showOne(11, dark);
    EXPECT_TRUE(matchesGolden(frame(), "blend_types_and_colour"));
    expectPlainDrawState();
    EXPECT_EQ(picture(0).drawnOpacity, 200);
}

TEST_F(PictureDraw, RotationNegativeZoomAndScale) {
    struct Case {
        const char* name;
        int version, scale;
    };
    for (const Case& c : {Case{"rotation_before_230", 200, 1}, Case{"rotation_from_230", 300, 1},
                          Case{"screen_scale_2", 300, 2}}) {
        SCOPED_TRACE(c.name);
        livePictureList().clear(true);
        startupState().gameDataVersion = c.version;
        startupState().screenScale = c.scale;
        startupState().screenWidth = kWidth, startupState().screenHeight = kHeight;
        PictureShowValues turned = showValues("img.png", 16, 14);
        turned.angle = 450, turned.anchor = 1, turned.zoomX = 150, turned.zoomY = 100;
        showOne(1, turned);
        PictureShowValues mirrored = showValues("img.png", 40, 4);
        mirrored.zoomX = -100;
        showOne(2, mirrored);
        PictureShowValues flipped = showValues("img.png", 40, 30);
        flipped.zoomY = -50, flipped.anchor = 6;
        showOne(3, flipped);
        EXPECT_TRUE(matchesGolden(frame(), c.name));
    }
}

TEST_F(PictureDraw, ToneDarkensOnlyNegativeNumbersOfNewerData) {
    startupState().gameDataVersion = 310;
    liveSystemState().tone.current = {-100, 0, 0};
    showOne(-5, showValues("img.png", 4, 4));
    showOne(5, showValues("img.png", 30, 4));
    const KitSurface newer = frame();
    EXPECT_TRUE(matchesGolden(newer, "tone_on_negative_number"));
    // Red brightness 155 on the negative picture, 255 on the other.
    const std::uint32_t under = newer.at(4 + 15, 4 + 3), over = newer.at(30 + 15, 4 + 3);
    EXPECT_EQ((under >> 16) & 0xFF, 255u * 155 / 255);
    EXPECT_EQ((over >> 16) & 0xFF, 255u);
    liveSystemState().tone.current = {0, 0, 0};
}

TEST_F(PictureDraw, WindowSkinsStretchedAndTiled) {
    PictureShowValues stretched = showValues("skin.png", 2, 2);
    stretched.columns = 28, stretched.rows = 18;
    showOne(1, stretched, true);
    PictureShowValues tiled = showValues("skin.png", 34, 2);
    tiled.columns = 28, tiled.rows = 18, tiled.blendFlags = 0x200;
    showOne(2, tiled, true);
    PictureShowValues small = showValues("skin.png", 2, 24);
    small.columns = 60, small.rows = 20, small.zoomX = 50;
    showOne(3, small, true);
    EXPECT_EQ(picture(1).cellGraphs.size(), 9u);
    EXPECT_EQ(picture(1).xDivisions, 28);
    EXPECT_TRUE(matchesGolden(frame(), "window_skins"));
}

TEST_F(PictureDraw, FiguresAndGradients) {
    const char* names[] = {"<SQUARE>",  "<SQUARE>FRAME", "<LINE>",          "<CIRCLE>",        "<CIRCLE>FRAME",
                           "<TRI-DOWN>", "<TRI-LEFT>",   "<TRI-RIGHT>FRAME", "<TRI-UP>",        "<GRADX-900-009>",
                           "<GRADY-090-909>"};
    int n = 0;
    for (const char* name : names) {
        PictureShowValues v = showValues(name, 2 + (n % 6) * 10, 2 + (n / 6) * 12);
        v.columns = 9, v.rows = 10, v.color = 100 * 65536 + 150 * 256 + 60;
        if (n >= 9) v.columns = 10, v.color = kNeutralColor;
        showOne(n++, v, true);
    }
    PictureShowValues wide = showValues("<GRADX-900-009>", 4, 30);
    wide.columns = 56, wide.rows = 6;
    showOne(n++, wide, true);
    PictureShowValues mirrored = showValues("<GRADX-900-009>", 40, 38);
    mirrored.columns = 20, mirrored.rows = 6, mirrored.zoomX = -100;
    showOne(n++, mirrored, true);
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(matchesGolden(frame(), "figures_and_gradients"));
    expectPlainDrawState();
}

TEST_F(PictureDraw, GradientStripsFollowTheScreenScale) {
    startupState().screenScale = 2;
    PictureShowValues v = showValues("<GRADX-900-009>", 0, 0);
    v.columns = 10, v.rows = 4;
    showOne(1, v, true);
    const KitSurface out = frame();
    // Ten strips two pixels wide: the last one's red is 255 - 9 x 255 / 10 = 26, blue 229.
    EXPECT_EQ(out.at(0, 0) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(out.at(19, 0) & 0xFFFFFFu, 0x1A00E5u);
    EXPECT_EQ(out.at(18, 7) & 0xFFFFFFu, 0x1A00E5u);
}

TEST_F(PictureDraw, CutOutsAndAMaskStamp) {
    PictureShowValues cut = showValues("<CUT/X4-12/Y0-6>img.png", 2, 2);
    cut.zoomX = 300, cut.zoomY = 300;
    showOne(1, cut);
    EXPECT_EQ(picture(1).cellWidth, 8);
    EXPECT_EQ(picture(1).cellHeight, 6);
    // A mask that blocks everything, with a window stamped open on the left half.
    KitSurface maskPixels(32, 48, 0xFF000000u);
    writeImage("mask.png", maskPixels);
    liveScreenMask().fill(1);
    liveScreenMask().drawMaskImage(0, 0, 0, 0, "mask.png");   // mode 0 stamps the black
    PictureShowValues masked = showValues("img.png", 26, 26);
    masked.zoomX = 200, masked.zoomY = 150;
    showOne(2, masked);
    picture(2).maskMode = 1;
    EXPECT_TRUE(matchesGolden(frame(), "cut_out_and_mask"));
    EXPECT_FALSE(kitDrawState().maskEnabled);
}

TEST_F(PictureDraw, CullingAndTheRecordedBox) {
    struct Case {
        const char* name;
        int x, y;
        bool drawn;
    };
    // 16 x 12 image: y = -30 .. -18 is off, a box reaching y = -5 still drawn.
    const Case cases[] = {
        {"above by 5", 0, -17, true}, {"above by 11", 0, -23, false}, {"at the right edge", kWidth, 0, true},
        {"past the right edge", kWidth + 1, 0, false}, {"left of the screen", -17, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        livePictureList().clear(true);
        showOne(1, showValues("img.png", c.x, c.y));
        kitClearScreen();
        drawPictureLayer(0);
        EXPECT_EQ(picture(1).drawnOpacity == 255, c.drawn);
        EXPECT_EQ(picture(1).drawnX1, c.x);
        EXPECT_EQ(picture(1).drawnY2, c.y + 12);
    }
}

// A window or figure in motion: the edge its anchor puts at the position follows the position
// in integer steps, (start - target) x left / total truncated toward zero; the other edges are
// worked out in fractions and dropped downward. A 20 x 10 square moved from (0, 0) to (10, 10)
// over 3 frames, one frame in.
TEST_F(PictureDraw, AWindowOrFigureInMotionPlacesItsAnchoredEdgeInIntegerSteps) {
    struct Case {
        int anchor;
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {0, 4, 4, 24, 14},  {1, -7, -2, 13, 8}, {2, 4, -7, 24, 4},  {3, -17, 4, 4, 14},
        {4, -17, -7, 4, 4}, {5, -7, 4, 13, 14}, {6, -7, -7, 13, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        livePictureList().clear(true);
        PictureShowValues square = showValues("<SQUARE>");
        square.columns = 20, square.rows = 10, square.anchor = c.anchor;
        showOne(1, square, true);
        PictureMoveValues move;
        move.x = 10, move.y = 10, move.frames = 3;
        picture(1).move(move);
        updateAllPictures();
        ASSERT_EQ(picture(1).moveFramesLeft, 2);
        picture(1).draw(false);
        EXPECT_EQ(picture(1).drawnX1, c.x1);
        EXPECT_EQ(picture(1).drawnY1, c.y1);
        EXPECT_EQ(picture(1).drawnX2, c.x2);
        EXPECT_EQ(picture(1).drawnY2, c.y2);
    }
}

// A fading erase takes the opacity linearly to 0; a whole turn draws like no turn at all; and
// the draw without its flag only measures: the kit's draw state stays as it was.
TEST_F(PictureDraw, EraseFadeWholeTurnsAndMeasuringOnly) {
    PictureShowValues v = showValues("img.png", 4, 4);
    v.opacity = 200;
    showOne(1, v);
    picture(1).erase(10, 0, kKeepColor);
    for (int left = 10; left >= 1; --left) {
        SCOPED_TRACE(left);
        drawPictureLayer(0);
        EXPECT_EQ(picture(1).drawnOpacity, 200 * left / 10);
        updateAllPictures();
    }
    EXPECT_TRUE(livePictureList().pictures.empty());

    auto drawnAt = [&](std::int32_t angle) {
        livePictureList().clear(true);
        PictureShowValues turned = showValues("img.png", 20, 14);
        turned.angle = angle, turned.anchor = 1;
        showOne(1, turned);
        return frame();
    };
    const KitSurface unturned = drawnAt(0);
    EXPECT_EQ(drawnAt(3600).pixels, unturned.pixels);
    EXPECT_EQ(drawnAt(-7200).pixels, unturned.pixels);
    EXPECT_NE(drawnAt(900).pixels, unturned.pixels);

    kitSetBlendMode(kKitBlendAdd, 77);
    kitSetDrawBrightness(10, 20, 30);
    picture(1).posX = 30;
    picture(1).draw(false);
    EXPECT_EQ(picture(1).drawnX1, 30 - 8);
    int mode = -1, param = -1, r = 0, g = 0, b = 0;
    kitGetBlendMode(&mode, &param);
    kitGetDrawBrightness(&r, &g, &b);
    EXPECT_EQ(mode, kKitBlendAdd);
    EXPECT_EQ(param, 77);
    EXPECT_EQ(r * 10000 + g * 100 + b, 102030);
    kitSetBlendMode(kKitBlendNone, 255);
    kitSetDrawBrightness(255, 255, 255);
}

TEST_F(PictureDraw, LayersByNumber) {
    const std::int32_t numbers[] = {-100000, -99999, -1, 0, 99999, 100000};
    const int layers[] = {-2, -1, -1, 0, 0, 1};
    for (std::size_t i = 0; i < 6; ++i) {
        livePictureList().clear(true);
        showOne(numbers[i], showValues("img.png"));
        for (int layer : {-2, -1, 0, 1, 2}) {
            picture(numbers[i]).drawnOpacity = -1;
            drawPictureLayer(layer);
            EXPECT_EQ(picture(numbers[i]).drawnOpacity == 255, layer == layers[i]) << numbers[i] << " " << layer;
        }
    }
}

TEST_F(PictureDraw, ScreenMaskHistoryAndReplay) {
    writeImage("m31.png", KitSurface(31, 31, 0xFFFFFFFFu));
    Game_ScreenMask& mask = liveScreenMask();
    mask.fill(1);
    mask.drawMaskImage(10, 10, 0, 0, "m31.png");
    mask.drawMaskImage(10, 10, 1, 1, "m31.png");
    mask.drawMaskImage(-20000, 0, 1, 0, "m31.png");
    mask.drawMaskImage(5, 5, 2, 0, "m31.png");   // mode 2: nothing
    ASSERT_EQ(mask.history.size(), 4u);
    EXPECT_EQ(mask.history[2], (std::vector<std::int32_t>{-5, -5, 1}));
    EXPECT_EQ(mask.history[3], (std::vector<std::int32_t>{-9998, 0, 1}));
    mask.fill(0);
    mask.drawMaskImage(3, 4, 0, 0, "m31.png");
    EXPECT_EQ(mask.history.size(), 2u);
    mask.replay();
    EXPECT_EQ(mask.history.size(), 2u);
    EXPECT_EQ(mask.recording, 1);
    EXPECT_EQ(mask.active, 1);
    mask.drawMaskImage(0, 0, 0, 0, "missing.png");
    mask.drawMaskImage(0, 0, 0, 0, "missing.png");
    EXPECT_EQ(reports, 1);
    mask.clear();
    EXPECT_TRUE(mask.maskImages.empty());
    EXPECT_EQ(mask.history.size(), 1u);
}

// A stamp's position comes from the effect command and its variables: x is floored at -9998,
// y not at all. Stamps at the ends of the int range, centred or not, drawn and replayed, reach
// nothing of a layer that blocks everything, so a masked picture stays hidden.
TEST_F(PictureDraw, MaskStampsAtTheEndsOfTheIntRangeLeaveTheLayerAlone) {
    writeImage("black.png", KitSurface(16, 16, 0xFF000000u));
    const KitSurface empty = frame();
    Game_ScreenMask& mask = liveScreenMask();
    mask.fill(1);
    const std::int32_t ends[][2] = {{0, INT32_MIN},         {INT32_MIN, INT32_MIN}, {0, INT32_MIN + 7},
                                    {0, INT32_MAX},         {INT32_MAX, 0},         {INT32_MAX, INT32_MIN},
                                    {INT32_MIN + 1, 5},     {5, -1000000000}};
    for (const auto& at : ends)
        for (std::int32_t centre : {0, 1}) mask.drawMaskImage(at[0], at[1], 0, centre, "black.png");
    EXPECT_EQ(mask.history.size(), 1 + 2 * std::size(ends));
    showOne(1, showValues("img.png", 0, 0));
    picture(1).maskMode = 1;
    EXPECT_TRUE(frame().pixels == empty.pixels);
    mask.replay();
    EXPECT_TRUE(frame().pixels == empty.pixels);
    // The same stamp on the screen opens the layer where it lies.
    mask.drawMaskImage(0, 0, 0, 0, "black.png");
    EXPECT_FALSE(frame().pixels == empty.pixels);
}

// Values anywhere in int32 (they come from variables): every kind of picture is drawn or
// skipped without overflow, and a huge figure costs no more than one that fills the screen.
TEST_F(PictureDraw, ExtremeValuesDrawSafely) {
    const char* names[] = {"<SQUARE>", "<LINE>", "<CIRCLE>FRAME", "<TRI-LEFT>", "<GRADX-900-009>", "<GRADY-009-900>",
                           "skin.png"};
    const std::int32_t extremes[] = {INT32_MIN, -1000001, -1, 0, 1, 99999, INT32_MAX};
    int n = 0;
    for (const char* name : names)
        for (std::int32_t e : extremes) {
            PictureShowValues v = showValues(name, e, e == INT32_MIN ? INT32_MAX : -e);
            v.columns = e, v.rows = e == INT32_MIN ? 5 : e, v.zoomX = e, v.zoomY = 100, v.angle = e;
            v.frames = e, v.opacity = e == INT32_MIN ? 255 : e, v.color = e & 0xFFFFFF;
            v.blendFlags = e & 0x30F;
            showOne(n++, v, true);
            PictureShowValues image = showValues("img.png", e, e);
            image.columns = 1, image.zoomX = image.zoomY = e, image.angle = e, image.anchor = e & 7;
            image.opacity = 255, image.frames = e;
            showOne(1000 + n, image);
            PictureMoveValues m;
            m.x = e, m.y = e, m.frames = e, m.opacity = e, m.zoomX = m.zoomY = e, m.angle = e, m.color = e & 0xFFFFFF;
            picture(1000 + n).move(m);
        }
    frame();
    updateAllPictures();
    frame();
    expectPlainDrawState();
}
