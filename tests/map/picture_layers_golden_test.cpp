// A whole map-scene frame with one picture in each of the four picture layers, compared bit for
// bit with tests/map/golden/picture_layers.png: the layer below the map shows only through a
// transparent tile; the next lies over the ground but under a roof of the upper tile pass; the
// layer below the windows covers the roof but not the choice window; the layer above the
// windows covers the window; and the flash lies over everything.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "map/game_map.h"
#include "map/game_character.h"
#include "map/map_fixture.h"
#include "app/map_scene.h"
#include "picture/picture_list.h"
#include "system/system_state.h"
#include "support/golden_frames.h"
#include "text/font_cache.h"
#include "text/text_settings.h"
#include "text/window_requests.h"
#include "tile_sheets.h"

namespace {

using maptest::writeSheet;


DbTable stringsAndNumbers(const std::vector<std::pair<std::string, int>>& records) {
    DbTable table;
    table.itemKinds = {2000, 1000};
    table.records.clear();
    for (const auto& [text, number] : records) table.records.push_back(DbRecord{{number}, {text}, {}});
    return table;
}

class PictureLayersFrame : public maptest::TileSheets {
protected:
    void SetUp() override {
        screenWidth = 160;
        screenHeight = 120;
        TileSheets::SetUp();
        savedSystem_ = liveSystemState();
        savedSettings_ = gameSettings();
        startupState().frameStep = 1;
        startupState().gameDataVersion = 300;
        // A 12 x 12 window skin of 4-pixel cells: an opaque blue body in a light frame, and
        // the pictures: plain squares of one colour each.
        writeSheet(dataFolder() / "skin.png", 12, 12, [](int x, int y) {
            return x == 0 || y == 0 || x == 11 || y == 11 ? 0xFFE0E0F0u : 0xFF203080u;
        });
        writeSheet(dataFolder() / "cursor.png", 12, 24, [](int, int) { return 0u; });
        writeSheet(dataFolder() / "wait.png", 8, 16, [](int, int) { return 0u; });
        // Tiles: 1 and 2 two greys of a checkerboard, 3 wholly transparent, 4 a dark roof.
        writeSheet(dataFolder() / "ground.png", 8 * kTile, 8 * kTile, [](int x, int y) {
            const int tile = y / kTile * 8 + x / kTile;
            return tile == 4 ? 0xFF304030u : tile == 3 ? 0u : tile == 1 ? 0xFF707070u : 0xFF909090u;
        });
        writeSheet(dataFolder() / "red.png", 40, 40, [](int, int) { return 0xFFE02020u; });
        writeSheet(dataFolder() / "green.png", 40, 40, [](int, int) { return 0xFF20C040u; });
        writeSheet(dataFolder() / "yellow.png", 40, 40, [](int, int) { return 0xFFF0E020u; });
        writeSheet(dataFolder() / "white.png", 40, 40, [](int, int) { return 0xFFF8F8F8u; });
        SystemDatabase.tables.resize(13);
        SystemDatabase.typeDefs.resize(13);
        SystemDatabase.tables[10] = stringsAndNumbers({{"wait.png", 2}, {"skin.png", 0}, {"cursor.png", 2}});
        if (gameSettings().bytes.size() < 20) gameSettings().bytes.resize(20);
        gameSettings().bytes[14] = 1;
        selectDefaultFonts();
        for (std::string& face : fontCache().slotFaces) face = "MS Gothic";
        fontCache().textScale = 100;
        liveSystemState().messageFontSize = 12;
        startDelaySetting(liveSystemState()) = 0;
        messageSpeedSetting(liveSystemState()) = 1000;
        choiceXSetting(liveSystemState()) = 100;
        choiceYSetting(liveSystemState()) = 40;

        liveMap() = maptest::blankMap(5, 4);
        liveMap().baseTileImage = "ground.png";
        liveMap().tileAttributes.assign(128, 0);
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 4; ++y) liveMap().setCell(0, x, y, (x + y) % 2 ? 1 : 2);
        liveMap().setCell(0, 0, 2, 3);   // a transparent tile
        // A roof drawn in the upper pass, over layer -1 and under layer 0.
        liveMap().tileAttributes[4 + kBaseTileAttributeOffset] = Above;
        liveMap().rebuildAttributePlanes();
        liveMap().setCell(1, 1, 1, 4);
        liveMap().setCell(1, 2, 1, 4);
        livePlayer() = Game_Player();
        livePictureList().clear(true);
        scene_ = std::make_unique<MapScene>();
        scene_->choiceWindow.loadGraphics();
    }
    void TearDown() override {
        scene_.reset();
        livePictureList().clear(true);
        fontCache().reset();
        SystemDatabase = Game_Database();
        gameSettings() = savedSettings_;
        static_cast<SystemStateFields&>(liveSystemState()) = savedSystem_;
        liveMap() = Game_Map();
        TileSheets::TearDown();
    }
    static void show(std::int32_t number, const char* name, int x, int y) {
        PictureShowValues v;
        v.name = name, v.x = x, v.y = y;
        showPicturesInRange(number, number, v, false);
    }
    MapScene& scene() { return *scene_; }

private:
    std::unique_ptr<MapScene> scene_;
    SystemStateFields savedSystem_;
    GameSettingsData savedSettings_;
};

}  // namespace

TEST_F(PictureLayersFrame, EachLayerAmongMapWindowsAndFlash) {
    // Each picture but the first reaches from the map into the choice window at the top.
    show(-100000, "red.png", 0, 56);       // below the tiles: seen only through the transparent tile
    show(-5, "green.png", 10, 20);         // over the tiles, under the window
    show(5, "yellow.png", 60, 20);         // over the tiles, under the window
    show(100000, "white.png", 110, 20);    // over the window, under the flash
    // A choice of two blank lines: the skinned window and its cursor, no glyphs.
    Game_RunState& run = liveRunState();
    run.choiceText = "  \n  \n";
    choiceCount(run) = 2;
    choiceCancelIndex(run) = -1;
    Game_SystemState& system = liveSystemState();
    system.tone.flash = {255, 0, 0};   // red, a quarter strong by the drawn frame
    system.tone.flashLeft = 22;
    system.tone.flashLength = 40;
    for (int i = 0; i < 12; ++i) scene().updateFrame();
    ASSERT_EQ(scene().choiceWindow.alpha, 255);
    ASSERT_GT(system.tone.flashLeft, 0);
    EXPECT_TRUE(support::matchesGoldenFrame(kitState().backBuffer, support::goldenFolder("map"), "picture_layers"));
}
