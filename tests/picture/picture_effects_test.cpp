// Picture effects: what each code sets, how the update steps it and what the draw takes from
// it; copying pictures to other numbers.

#include "picture/picture_draw_detail.h"
#include "picture/picture_effects.h"
#include "picture_fixture.h"

namespace {

class PictureEffects : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        writeImage("img.png", 8, 8, 0xFF808080);
        writeImage("cells.png", 40, 8, 0xFF808080);   // 5 cells of 8 x 8
    }
    Game_Picture& shown(std::int32_t number, const std::string& name = "img.png", int columns = 1) {
        PictureShowValues v = showValues(name, 10, 10);
        v.columns = columns;
        showOne(number, v);
        return picture(number);
    }
    static void updates(Game_Picture& p, int n) {
        for (int i = 0; i < n; ++i) p.update();
    }
};

TEST_F(PictureEffects, CodesSetTheirState) {
    Game_Picture& p = shown(1);
    startupState().frameStep = 2;
    p.applyEffect(0, 200, -200, 0, 30);   // frames 30 at frame step 2: 15 updates
    EXPECT_EQ(p.effect0FramesLeft, 15);
    EXPECT_EQ(p.effect0Color, 200 * 65536 + 0 * 256 + 100);
    p.applyEffect(0, 0, 0, 0, 1);   // one frame stays one
    EXPECT_EQ(p.effect0Frames, 1);
    startupState().frameStep = 1;

    p.applyEffect(1, 200, -200, 0, 0);
    EXPECT_EQ(p.effect1Color, 200 * 65536 + 0 * 256 + 100);
    const PictureEffectTerms tint = effectTermsOf(p);
    EXPECT_EQ(tint.color, (std::array<std::int32_t, 3>{510, -510, 0}));
    p.applyEffect(1, 0, 0, 0, 0);
    EXPECT_EQ(p.effect1Color, 100 * 65536 + 100 * 256 + 100);

    p.applyEffect(3, 4, 0, 3, 0);   // frames 0 count as 1
    EXPECT_EQ(p.effect3Frames, 1);
    EXPECT_EQ(p.effect3Counter, 2);

    p.applyEffect(99, 1, 2, 3, 4);   // outside the table: nothing
    p.applyEffect(-5, 1, 2, 3, 4);
    EXPECT_EQ(p.effect3ParamA, 4);
}

TEST_F(PictureEffects, ShakeSwingsThenStopsOrRunsForever) {
    Game_Picture& p = shown(1);
    p.applyEffect(3, 10, 0, 3, 2);
    std::vector<int> signs;
    for (int i = 0; i < 20; ++i) {
        const int dx = effectTermsOf(p).offsetX;
        if (dx != 0 && (signs.empty() || (dx > 0) != (signs.back() > 0))) signs.push_back(dx > 0 ? 1 : -1);
        p.update();
    }
    EXPECT_EQ(signs, (std::vector<int>{1, -1, 1}));
    EXPECT_EQ(p.effect3ParamC, 0);
    EXPECT_EQ(effectTermsOf(p).offsetX, 0);

    p.applyEffect(3, 10, 0, 100000, 1);
    updates(p, 1000);
    EXPECT_GT(p.effect3ParamC, 99999);
    // Huge amplitudes do not overflow.
    p.applyEffect(3, INT32_MAX, INT32_MIN, 100000, 3);
    updates(p, 2);
    const PictureEffectTerms t = effectTermsOf(p);
    EXPECT_NE(t.offsetX, 0);
}

TEST_F(PictureEffects, PatternAnimation) {
    struct Case {
        const char* name;
        int code, first, last, interval, updates;
        std::vector<int> patterns;
    };
    const Case cases[] = {
        {"once 1..4", 8, 1, 4, 5, 25, {1, 2, 3, 4}},
        {"back and forth 1..3", 10, 1, 3, 1, 7, {1, 2, 3, 2, 1, 2, 3}},
        {"loop 1..3", 9, 1, 3, 1, 7, {1, 2, 3, 1, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_Picture& p = shown(1, "cells.png", 5);
        p.applyEffect(c.code, c.first, c.last, 0, c.interval);
        std::vector<int> seen;
        for (int i = 0; i < c.updates; ++i) {
            const int now = p.effect8Interval > 0 ? p.effect8Pattern : p.pattern;
            if (c.code != 8 || seen.empty() || seen.back() != now) seen.push_back(now);
            p.update();
        }
        EXPECT_EQ(seen, c.patterns);
    }
    // Past the cells: the draw stops at the last cell.
    Game_Picture& p = shown(2, "cells.png", 5);
    p.applyEffect(9, 1, 9, 0, 1);
    updates(p, 7);
    EXPECT_EQ(p.effect8Pattern, 8);
    p.draw(true);
    EXPECT_EQ(p.drawnOpacity, 255);
}

TEST_F(PictureEffects, DrawTakesColourPositionZoomAndOpacity) {
    Game_Picture& p = shown(1);
    // Flash of red +200 over 10 updates at its start: 2 x 2.55 x 100 x 10 / 10.
    p.applyEffect(0, 200, 0, 0, 10);
    EXPECT_EQ(effectTermsOf(p).color[0], 510);
    updates(p, 5);
    EXPECT_EQ(effectTermsOf(p).color[0], 255);
    updates(p, 5);
    EXPECT_EQ(effectTermsOf(p).color[0], 0);
    // Flash period 0: nothing.
    p.applyEffect(0, 200, 0, 0, 0);
    EXPECT_EQ(effectTermsOf(p).color[0], 0);
    // A colour pulse shorter than two updates adds nothing (no middle to divide by).
    p.applyEffect(17, 200, 0, 0, 1);
    EXPECT_EQ(effectTermsOf(p).color[0], 0);

    // Shift over 4 updates, halfway.
    p.applyEffect(2, 20, -8, 0, 4);
    updates(p, 2);
    EXPECT_EQ(effectTermsOf(p).offsetX, 10);
    EXPECT_EQ(effectTermsOf(p).offsetY, -4);
    updates(p, 2);
    p.draw(false);
    EXPECT_EQ(p.drawnX1, 30);
    EXPECT_EQ(p.drawnY1, 2);

    // Zoom about (0, 0) to 200 %: every coordinate doubles.
    p.applyEffect(25, 0, 0, 0, 0);
    p.applyEffect(4, 0, 0, 200, 0);
    p.draw(false);
    EXPECT_EQ(p.drawnX1, 20);
    EXPECT_EQ(p.drawnX2, 36);

    // Multiplier and pulse scale the zoom pairs; angle and opacity offsets add.
    p.applyEffect(25, 0, 0, 0, 0);
    p.applyEffect(12, 200, 50, 0, 0);
    p.applyEffect(13, 900, 0, 0, 0);
    p.applyEffect(14, -55, 0, 0, 0);
    p.update();
    PictureFrame f = pictureFrameOf(p);
    applyFrameEffects(p, f);
    EXPECT_DOUBLE_EQ(f.zoomX, 200);
    EXPECT_DOUBLE_EQ(f.zoomY, 50);
    EXPECT_EQ(f.angle, 900);
    EXPECT_EQ(f.opacity, 200);

    // Code 25 resets every effect.
    p.applyEffect(25, 0, 0, 0, 0);
    p.update();
    f = pictureFrameOf(p);
    applyFrameEffects(p, f);
    EXPECT_DOUBLE_EQ(f.zoomX, 100);
    EXPECT_EQ(f.angle, 0);
    EXPECT_EQ(f.opacity, 255);
}

TEST_F(PictureEffects, TurningOffsetFollowsTheAngle) {
    PictureShowValues v = showValues("img.png", 20, 20);
    v.angle = 900;
    showOne(1, v);
    Game_Picture& p = picture(1);
    p.applyEffect(11, 10, 0, 0, 0);
    p.update();
    PictureFrame f = pictureFrameOf(p);
    applyFrameEffects(p, f);
    // Turned a quarter: the offset (10, 0) points down.
    EXPECT_EQ(f.posX, 20);
    EXPECT_EQ(f.posY, 30);
}

TEST_F(PictureEffects, CopyAndMove) {
    shown(5);
    shown(11);
    picture(5).applyEffect(0, 200, 0, 0, 30);
    applyPictureEffectInRange(10, 12, 15, 5, 0, 0, 0);
    std::vector<std::int32_t> numbers;
    for (const Game_Picture& p : livePictureList().pictures) numbers.push_back(p.number);
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{5, 10, 11, 11, 12}));
    const auto& list = livePictureList().pictures;
    EXPECT_FALSE(list[2].erased);
    EXPECT_EQ(list[2].effect0FramesLeft, 30);   // the copy carries the effects
    EXPECT_TRUE(list[3].erased);                // the old 11, dropped at the end of the frame
    updateAllPictures();
    EXPECT_EQ(livePictureList().pictures.size(), 4u);

    // Move of 5 to 5..5: the copy stays, the erased source goes.
    applyPictureEffectInRange(5, 5, 16, 5, 0, 0, 0);
    updateAllPictures();
    EXPECT_FALSE(picture(5).erased);
    EXPECT_EQ(livePictureList().pictures.size(), 4u);

    // A missing source does nothing; a huge range stops at the list's cap with the warning.
    applyPictureEffectInRange(20, 30, 15, 77, 0, 0, 0);
    EXPECT_EQ(livePictureList().pictures.size(), 4u);
    applyPictureEffectInRange(INT32_MIN, INT32_MAX, 15, 5, 0, 0, 0);
    EXPECT_EQ(livePictureList().pictures.size(), kMaxPictures);
    EXPECT_EQ(reports, 1);
}

TEST_F(PictureEffects, MaskFlagsOverTheWholeRange) {
    shown(-3);
    shown(4);
    applyPictureEffectInRange(-2147483647, 2147483646, 1001, 0, 0, 0, 0);
    EXPECT_EQ(picture(-3).maskMode, 1);
    EXPECT_EQ(picture(4).maskMode, 1);
    applyPictureEffectInRange(0, 10, 1002, 0, 0, 0, 0);
    EXPECT_EQ(picture(-3).maskMode, 1);
    EXPECT_EQ(picture(4).maskMode, 0);
}

TEST_F(PictureEffects, MovieVolume) {
    EXPECT_EQ(movieVolumeOf(100, 100), 10000);
    EXPECT_EQ(movieVolumeOf(0, 100), 0);
    EXPECT_EQ(movieVolumeOf(50, 100), 10000 - 125000 / 100);
    EXPECT_EQ(movieVolumeOf(INT32_MAX, 100), 10000);
    EXPECT_EQ(movieVolumeOf(INT32_MIN, 100), 0);
}

}  // namespace
