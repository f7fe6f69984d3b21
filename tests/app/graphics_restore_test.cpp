// After the screen mode changes every image is made anew (mode 1) or reloaded in place
// (mode 0): the next frame must look exactly as the last one did.

#include "app/graphics_restore.h"

#include "kit/graphics.h"
#include "picture/picture_fixture.h"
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
