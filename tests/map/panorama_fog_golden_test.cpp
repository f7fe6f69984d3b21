// Panorama and fog drawn together over a scrolled view, compared bit for bit with golden frames
// at zoom 100 and 150.

#include <gtest/gtest.h>

#include <filesystem>

#include "kit/kit_state.h"
#include "map/game_map.h"
#include "map/panorama_fog.h"
#include "support/golden_frames.h"
#include "system/system_state.h"
#include "tile_sheets.h"

namespace {

using maptest::writeSheet;


// A sky of bands and a grid, so a shift or a stretch of one pixel shows.
std::uint32_t gridSkyColour(int x, int y) {
    const std::uint32_t band = static_cast<std::uint32_t>(40 + y);
    const bool grid = x % 16 == 0 || y % 16 == 0;
    return 0xFF000000u | (grid ? 0xF0F0F0u : (band << 16 | static_cast<std::uint32_t>(x * 3 % 256) << 8 | 0x90));
}
// Soft mist: white dots whose alpha varies across the image.
std::uint32_t mistColour(int x, int y) {
    const auto alpha = static_cast<std::uint32_t>((x * 5 + y * 7) % 200 + 30);
    return alpha << 24 | 0xE0E8F0u;
}

class PanoramaFogGolden : public maptest::TileSheets {
protected:
    void SetUp() override {
        screenWidth = 160;
        screenHeight = 120;
        TileSheets::SetUp();
        savedSystem_ = liveSystemState();
        liveMap().clear();
        liveMap().width = 40;
        liveMap().height = 30;
        writeSheet(dataFolder() / "sky.png", 192, 144, gridSkyColour);
        writeSheet(dataFolder() / "mist.png", 176, 128, mistColour);
    }
    void TearDown() override {
        static_cast<SystemStateFields&>(liveSystemState()) = savedSystem_;
        liveMap().clear();
        TileSheets::TearDown();
    }

private:
    SystemStateFields savedSystem_;
};

}  // namespace

TEST_F(PanoramaFogGolden, SkyAndMistAtZoom100And150) {
    Game_SystemState& s = liveSystemState();
    s.fogBlend = 0;
    s.fogOpacity = 160;
    struct Case {
        std::int32_t zoom;
        const char* golden;
    };
    for (const Case c : {Case{100, "panorama_fog_zoom100"}, Case{150, "panorama_fog_zoom150"}}) {
        SCOPED_TRACE(c.golden);
        PanoramaLayer panorama;
        FogLayer fog;
        s.panoramaFileName = "sky.png\n3\n0\n2";   // drifts right, parallax 2
        liveRunState().panoramaChanged = 1;
        panorama.loadFromMapSetting();
        s.fogFileName = "mist.png\n-5\n3\n1";
        liveRunState().fogChanged = 1;
        fog.loadFromMapSetting();
        liveMap().displayX = 50 * 4;
        liveMap().displayY = 30 * 4;
        liveMap().zoom.percent = c.zoom;
        liveMap().zoom.centreX = 80;
        liveMap().zoom.centreY = 60;
        for (int frame = 0; frame < 7; ++frame) {
            panorama.update();
            fog.update();
        }
        kitClearScreen();
        panorama.draw();
        fog.draw();
        EXPECT_TRUE(support::matchesGoldenFrame(kitState().backBuffer, support::goldenFolder("map"), c.golden));
    }
}
