// After the screen mode changes every image is made anew (mode 1) or reloaded in place
// (mode 0): the next frame must look exactly as the last one did.

#include "app/graphics_restore.h"

#include "base/save_stream.h"
#include "kit/graphics.h"
#include "picture/picture_fixture.h"
#include "support/image_writer.h"
#include "support/save_section.h"
#include "system/game_ini.h"
#include "system/screen_effects.h"
#include "text/cell_image_cache.h"

namespace {

class GraphicsRestore : public PictureTest {
protected:
    KitSurface frame() {
        kitSetDrawTarget(kKitBackBuffer);
        kitDrawShapeRect(0, 0, kWidth, kHeight, kitMakeColor(90, 90, 100), 1);
        for (int layer : {-2, -1, 0, 1}) drawPictureLayer(layer);
        const std::vector<int>* cells = cellImageCache().entry(cellImageCache().names.begin()->second);
        if (cells && cells->size() > 2) kitDrawImage(40, 30, (*cells)[2], 1);
        return kitState().backBuffer;
    }
};

KitSurface stripes(int w, int h) {
    KitSurface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.at(x, y) = x % 4 < 2 ? 0xFFE04020u : 0x8020A0F0u;
    return s;
}

}  // namespace

TEST_F(GraphicsRestore, AFrameIsTheSameAfterEitherMode) {
    writeImage("img.png", stripes(16, 12));
    writeImage("cells.png", stripes(16, 16));
    showOne(1, showValues("img.png", 3, 4));
    PictureShowValues zoomed = showValues("img.png", 20, 10);
    zoomed.zoomX = 150, zoomed.angle = 30;
    showOne(2, zoomed);
    ASSERT_TRUE(loadCellImage("cells.png", 2, 2, 0));
    updateAllPictures();
    const KitSurface before = frame();

    reloadGraphicResources();
    updateAllPictures();
    EXPECT_EQ(frame().pixels, before.pixels);
    const int images = kitCountImages();
    reloadGraphicResources();
    EXPECT_EQ(kitCountImages(), images);   // made anew, not piled up

    onGraphicsRestored();
    updateAllPictures();
    EXPECT_EQ(frame().pixels, before.pixels);
    EXPECT_EQ(liveRunState().tilesetChanged, 1);
    releaseCellImages();
}

namespace {

// Filtered pictures of every kind, in hardware and software drawing: a one-cell picture with
// one filter, one with two filters whose order matters, a divided picture, a cut-out and a
// screen capture.
class FilteredRestore : public PictureTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        savedSoft_ = playerSettings().softModeFlag;
        playerSettings().softModeFlag = GetParam();
    }
    void TearDown() override {
        playerSettings().softModeFlag = savedSoft_;
        PictureTest::TearDown();
    }
    // What the capture reads: the same screen each time it is taken.
    static void drawBackground() {
        kitSetDrawTarget(kKitBackBuffer);
        kitClearScreen();
        kitDrawShapeRect(0, 0, kWidth / 2, kHeight, kitMakeColor(200, 40, 90), 1);
        kitDrawShapeRect(kWidth / 2, 0, kWidth, kHeight / 2, kitMakeColor(30, 150, 220), 1);
    }
    static KitSurface frame() {
        drawBackground();
        for (int layer : {-2, -1, 0, 1}) drawPictureLayer(layer);
        return kitState().backBuffer;
    }
    int savedSoft_ = 0;
};

TEST_P(FilteredRestore, FiltersAreAppliedAgainInOrderWheneverTheImageIsMadeAnew) {
    reloadGraphicResources();   // the run state's screens, which a running game has made already
    writeImage("img.png", stripes(16, 12));
    writeImage("cells.png", support::shadedQuadrants(24, 16));
    showOne(1, showValues("img.png", 0, 0));
    picture(1).applyEffect(24, 0, 0, 0, 0);   // inverted
    showOne(2, showValues("img.png", 18, 0));
    picture(2).applyEffect(26, 0, 255, 0, 128);   // levels squeezed to 0..128, then inverted:
    picture(2).applyEffect(24, 0, 0, 0, 0);       // the other order would give 0..128
    PictureShowValues divided = showValues("cells.png", 36, 0);
    divided.columns = 2, divided.rows = 2, divided.pattern = 3;
    showOne(3, divided);
    picture(3).applyEffect(21, 120, 0, 0, 0);   // hue turned
    // A cut-out keeps the size of its cut, not of the image's cells, when it gets its image anew.
    showOne(5, showValues("<CUT/X4-12/Y2-10>cells.png", 40, 26));
    picture(5).applyEffect(22, 200, 50, 0, 0);   // hue set
    drawBackground();
    PictureShowValues capture = showValues("<SCREENSHOT>", 0, 20);
    capture.zoomX = capture.zoomY = 25;
    showOne(4, capture);
    picture(4).applyEffect(24, 0, 0, 0, 0);
    updateAllPictures();
    const KitSurface before = frame();
    const int images = kitCountImages();
    EXPECT_NE(before.at(1, 1), stripes(16, 12).at(1, 1));   // the filters show

    auto expectUnchanged = [&](const char* step) {
        SCOPED_TRACE(step);
        updateAllPictures();
        EXPECT_TRUE(frame().pixels == before.pixels);
        EXPECT_EQ(kitCountImages(), images);
        EXPECT_EQ(picture(2).filters.size(), 2u);
        for (std::int32_t n : {1, 2, 3, 4, 5}) EXPECT_NE(picture(n).filterGraph, -1) << n;
    };
    reloadGraphicResources();
    expectUnchanged("screen mode changed");
    reloadGraphicResources();
    expectUnchanged("changed again");
    onGraphicsRestored();
    expectUnchanged("graphics restored");

    // The capture is taken again from the same screen; the file dropped and loaded again.
    Game_SystemState& system = liveSystemState();
    updateScreenTimers(system, 1);
    system.captures.recaptureRequested[1] = 1;
    drawBackground();
    ASSERT_EQ(captureScreen(system, 2), 1);
    releasePictureImagesOfFile("<SCREENSHOT>");
    expectUnchanged("capture retaken");
    releasePictureImagesOfFile("IMG.PNG");
    expectUnchanged("file reloaded");

    // A save of this state loads back to the same frame (a capture is not saved).
    picture(4).eraseNow();
    updateAllPictures();
    const KitSurface saved = frame();
    const std::vector<std::uint8_t> section = support::writtenSection([](SaveStream& out) {
        const auto& pictures = livePictureList().pictures;
        out.writeI16(static_cast<std::int16_t>(pictures.size()));
        for (const Game_Picture& p : pictures) p.writeSave(out);
    });
    SaveStream in = support::sectionReader(section, 139, true);
    kitDeleteAllImages(0);   // as a load does
    livePictureList().clear(true);
    ASSERT_TRUE(livePictureList().readSave(in, true));
    updateAllPictures();
    EXPECT_TRUE(frame().pixels == saved.pixels);
}

INSTANTIATE_TEST_SUITE_P(DrawingModes, FilteredRestore, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) { return info.param ? "Software" : "Hardware"; });

}  // namespace
