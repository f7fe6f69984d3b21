/*
 * Checks the panorama and fog layers through the live state that the game itself would set. A test
 * writes a setting text and raises the changed flag, and the layer's load call reads the name,
 * speeds and parallax out of it. update() then works out the draw offset in eighths of a pixel,
 * and draw() paints the image into the back buffer. Settings, map, zoom and frame step are global,
 * so the fixture restores them after each test.
 */
#include <gtest/gtest.h>

#include "map/game_map.h"
#include "map/panorama_fog.h"
#include "system/system_state.h"
#include "tile_sheets.h"
#include "variables/variable_effects.h"

namespace {

using maptest::writeSheet;

// Every pixel of the sky tells where in the image it came from.
std::uint32_t skyColour(int x, int y) {
    // Doubling keeps 128 columns and 96 rows distinct within one byte each (127 gives 254), so one
    // pixel names its source: (10, 5) gives 0xFF140A40. The fixed blue keeps the sky apart from
    // the cleared black screen.
    return 0xFF000000u | static_cast<std::uint32_t>((x * 2 % 256) << 16 | (y * 2 % 256) << 8 | 0x40);
}

class PanoramaFogTest : public maptest::TileSheets {
protected:
    void SetUp() override {
        // The base goes first: it starts the kit and sets the data folder that the sheets below
        // are found in.
        TileSheets::SetUp();
        savedSystem_ = liveSystemState();
        // The zoom is kept apart from the rest of the map, which is simply cleared, and is put
        // back after clear() in TearDown.
        savedMap_ = liveMap().zoom;
        liveMap().clear();
        liveMap().width = 100;
        liveMap().height = 100;
        // The sky is exactly as large as the default 128 x 96 screen; the small image covers only
        // a corner of it.
        writeSheet(dataFolder() / "sky.png", 128, 96, skyColour);
        writeSheet(dataFolder() / "small.png", 32, 32, skyColour);
    }
    void TearDown() override {
        // The cast assigns only the SystemStateFields part, which is all that was saved.
        static_cast<SystemStateFields&>(liveSystemState()) = savedSystem_;
        liveMap().clear();
        liveMap().zoom = savedMap_;
        TileSheets::TearDown();
    }

    // The panorama given by a setting text, as an event or the map set-up writes it.
    static void setPanoramaText(PanoramaLayer& layer, const std::string& text) {
        liveSystemState().panoramaFileName = text;
        // The flag is raised before the load, as for a setting changed in play; the load lowers it
        // again.
        liveRunState().panoramaChanged = 1;
        layer.loadFromMapSetting();
    }
    static void setFogText(FogLayer& layer, const std::string& text) {
        liveSystemState().fogFileName = text;
        liveRunState().fogChanged = 1;
        layer.loadFromMapSetting();
    }

    // The back buffer shows the sky wrapped with its top-left corner at (dx, dy).
    void expectWrappedSky(int dx, int dy) const {
        for (int y = 0; y < screenHeight; ++y)
            for (int x = 0; x < screenWidth; ++x) {
                // In C++ the remainder of a negative number is negative, so the size is added
                // before the second remainder. With dx = 5, x = 0 gives -5, then 123, the column
                // that wraps in from the right edge.
                const int ix = ((x - dx) % 128 + 128) % 128, iy = ((y - dy) % 96 + 96) % 96;
                ASSERT_EQ(pixel(x, y), skyColour(ix, iy)) << x << "," << y;
            }
    }

private:
    SystemStateFields savedSystem_;
    MapZoom savedMap_;
};

TEST_F(PanoramaFogTest, SettingTextGivesSpeedsClampedParallaxAndOnlyTheName) {
    PanoramaLayer layer;
    // Line by line: name, horizontal speed, vertical speed, parallax. The parallax of -5000 is
    // held to -999, and the carriage returns must not end up in the name or the numbers.
    setPanoramaText(layer, "sky.png\r\n16\r\n0\r\n-5000\r\n");
    const Game_SystemState& s = liveSystemState();
    EXPECT_EQ(s.panoramaSetting1, 16);
    EXPECT_EQ(s.panoramaSetting2, 0);
    EXPECT_EQ(s.panoramaValue, -999);
    EXPECT_EQ(s.panoramaFileName, "sky.png");
    // -2 stands for an image named by the text, and -1, further down, for no image.
    EXPECT_EQ(s.panoramaImage, -2);
    EXPECT_EQ(layer.loadedNumber, -2);
    EXPECT_EQ(layer.width, 128);
    EXPECT_EQ(layer.height, 96);
    EXPECT_EQ(liveRunState().panoramaChanged, 0);

    // A bare name changes the image only.
    setPanoramaText(layer, "small.png");
    EXPECT_EQ(s.panoramaSetting1, 16);
    EXPECT_EQ(s.panoramaValue, -999);
    EXPECT_EQ(layer.width, 32);

    // An empty name turns the panorama off.
    setPanoramaText(layer, "\n1\n2\n3");
    EXPECT_EQ(s.panoramaImage, -1);
}

TEST_F(PanoramaFogTest, SpeedScalesWithTheFrameStepForThePanoramaAndInverselyForTheFog) {
    struct Case {
        int frameStep;
        int panoramaPerUpdate, fogPerUpdate;   // in 1/8 pixel
    };
    // A speed of 8 moves the panorama 8 * step and the fog 8 / step eighths, so step 2 gives 16
    // and 4.
    for (const Case c : {Case{1, 8, 8}, Case{2, 16, 4}}) {
        startupState().frameStep = c.frameStep;
        PanoramaLayer panorama;
        FogLayer fog;
        setPanoramaText(panorama, "sky.png\n8\n0\n0");
        setFogText(fog, "sky.png\n8\n0\n0");
        panorama.update();
        fog.update();
        // Measuring from the first update leaves any starting offset out of the result.
        const int p0 = panorama.drawX, f0 = fog.drawX;
        panorama.update();
        fog.update();
        EXPECT_EQ(panorama.drawX - p0, c.panoramaPerUpdate) << "step " << c.frameStep;
        EXPECT_EQ(fog.drawX - f0, c.fogPerUpdate) << "step " << c.frameStep;
    }
}

TEST_F(PanoramaFogTest, ParallaxMovesAgainstTheDisplay) {
    struct Case {
        const char* text;
        int shiftInEighths;
    };
    // The display moves 64 pixels, so parallax 2 shifts the image 64 / 2 = 32 pixels the other
    // way, -2 shifts it 32 along with the display, and 0 holds it still.
    for (const Case c : {Case{"sky.png\n0\n0\n2", -32 * 8}, Case{"sky.png\n0\n0\n0", 0}, Case{"sky.png\n0\n0\n-2", 32 * 8}}) {
        liveMap().displayX = 0;
        PanoramaLayer layer;
        setPanoramaText(layer, c.text);
        layer.update();
        const int before = layer.drawX;
        liveMap().displayX = 64 * 4;   // the view moved 64 pixels right
        layer.update();
        const int moved = layer.drawX - before;
        // Offsets may have wrapped by whole image widths, so only the remainder counts: a shift of
        // -256 that shows as 768 differs by 1024, exactly one width in eighths.
        EXPECT_EQ((moved - c.shiftInEighths) % (128 * 8), 0) << c.text << " moved " << moved;
    }
}

TEST_F(PanoramaFogTest, DrawsTheWrappedImageOverTheWholeScreen) {
    PanoramaLayer layer;
    setPanoramaText(layer, "sky.png\n0\n0\n1");
    // Display positions are in quarters of a pixel, so this is 5 pixels right and, below, 7 down.
    liveMap().displayX = 5 * 4;
    liveMap().displayY = 7 * 4;
    layer.update();
    kitClearScreen();
    layer.draw();
    expectWrappedSky(layer.drawX / 8, layer.drawY / 8);
}

// A far-scrolled view with parallax 1 drives the offset far below zero; the image must still
// cover the screen without a band.
TEST_F(PanoramaFogTest, FarScrolledWideMapLeavesNoBand) {
    PanoramaLayer layer;
    setPanoramaText(layer, "sky.png\n0\n0\n1");
    liveMap().displayX = 4 * 32 * 480 + 4 * 13;   // a wide map, scrolled far right
    liveMap().displayY = 4 * 32 * 300 + 4 * 3;
    layer.update();
    // The offset must come back within one image, 0 to 1023 eighths across and 0 to 767 down,
    // however far the view has scrolled.
    EXPECT_GE(layer.drawX, 0);
    EXPECT_LT(layer.drawX, 128 * 8);
    EXPECT_GE(layer.drawY, 0);
    EXPECT_LT(layer.drawY, 96 * 8);
    kitClearScreen();
    layer.draw();
    expectWrappedSky(layer.drawX / 8, layer.drawY / 8);
}

TEST_F(PanoramaFogTest, SmallImageIsReportedOnceAndStillUsed) {
    PanoramaLayer layer;
    liveRunState().lastErrorText.clear();
    setPanoramaText(layer, "small.png\n0\n0\n0");
    // The report has to mention the image's size, 32, which is below the screen's 128 x 96.
    EXPECT_NE(liveRunState().lastErrorText.find("32"), std::string::npos);
    EXPECT_EQ(layer.width, 32);
    liveRunState().lastErrorText.clear();
    layer.update();
    kitClearScreen();
    layer.draw();
    EXPECT_TRUE(liveRunState().lastErrorText.empty()) << "once per text load";
    EXPECT_EQ(pixel(5, 6), skyColour(5, 6));
    EXPECT_EQ(pixel(40, 40), 0xFF000000u) << "only the image's own block is drawn";
}

TEST_F(PanoramaFogTest, MissingImagesAreReportedAndDrawNothing) {
    PanoramaLayer layer;
    liveRunState().lastErrorText.clear();
    setPanoramaText(layer, "nothere.png\n1\n1\n1");
    EXPECT_NE(liveRunState().lastErrorText.find("nothere.png"), std::string::npos);
    EXPECT_EQ(layer.imageIndex, -1);

    // By number: -2 rereads the text; a missing file clears it.
    liveSystemState().panoramaImage = -2;
    liveSystemState().panoramaFileName = "gone.png";
    liveRunState().lastErrorText.clear();
    layer.loadFromDatabase();
    EXPECT_NE(liveRunState().lastErrorText.find("-2"), std::string::npos);
    EXPECT_TRUE(liveSystemState().panoramaFileName.empty());
    EXPECT_EQ(layer.loadedNumber, -2);

    // Names that leave the game folder are refused like missing files.
    setPanoramaText(layer, "../sky.png");
    EXPECT_EQ(layer.imageIndex, -1);
}

TEST_F(PanoramaFogTest, NumberChangesReloadThroughTheActiveLayers) {
    PanoramaLayer panorama;
    FogLayer fog;
    activePanoramaLayer = &panorama;
    activeFogLayer = &fog;
    // The installed effects reach the layers through the two active pointers, so those are set
    // first.
    installPanoramaFogVariableEffects();
    liveSystemState().panoramaFileName = "sky.png";
    liveSystemState().panoramaImage = -2;
    variableEffects().panoramaImageChanged();
    EXPECT_EQ(panorama.loadedNumber, -2);
    EXPECT_EQ(panorama.width, 128);
    liveSystemState().fogImage = -1;
    liveSystemState().fogFileName = "x";
    variableEffects().fogImageChanged();
    EXPECT_EQ(fog.loadedNumber, -1);
    EXPECT_TRUE(liveSystemState().fogFileName.empty());
    // The layers are locals; the global pointers must be cleared before they go out of scope.
    activePanoramaLayer = nullptr;
    activeFogLayer = nullptr;
}

TEST_F(PanoramaFogTest, ZoomStretchesAroundTheCentreAndZeroDrawsNothing) {
    PanoramaLayer layer;
    setPanoramaText(layer, "sky.png\n0\n0\n0");
    layer.update();
    // The expected colours below hold only for an unshifted image.
    ASSERT_EQ(layer.drawX, 0);
    liveMap().zoom.percent = 200;
    liveMap().zoom.centreX = 0;
    liveMap().zoom.centreY = 0;
    kitClearScreen();
    layer.draw();
    // At 200 percent around (0, 0) a source pixel covers two screen pixels each way, so (21, 11)
    // shows (10, 5).
    EXPECT_EQ(pixel(21, 11), skyColour(10, 5));
    EXPECT_EQ(pixel(127, 95), skyColour(63, 47));

    liveMap().zoom.percent = 0;
    kitClearScreen();
    layer.draw();
    EXPECT_EQ(pixel(21, 11), 0xFF000000u);
}

TEST_F(PanoramaFogTest, FogBlendsAtItsOpacity) {
    writeSheet(dataFolder() / "white.png", 128, 96, [](int, int) { return 0xFFFFFFFFu; });
    FogLayer fog;
    liveSystemState().fogBlend = 0;
    liveSystemState().fogOpacity = 128;
    setFogText(fog, "white.png\n0\n0\n0");
    fog.update();
    kitClearScreen();
    fog.draw();
    const std::uint32_t p = pixel(10, 10);
    // White at opacity 128 over black comes to about 128; the margin of 2 allows for rounding.
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 128, 2);
}

}  // namespace
