// The sample game's map loaded from its files: the queries on its bridge, counter and trees, and
// the pond drawn at two frames of the water's animation.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/map_scene.h"
#include "base/game_folders.h"
#include "gamedata/database_files.h"
#include "gamedata/database_load.h"
#include "gamedata/tileset.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "map/game_map.h"
#include "map/map_fixture.h"
#include "support/golden_frames.h"
#include "support/sample_game.h"
#include "support/sample_game_map.h"
#include "support/temp_folder.h"
#include "system/run_state.h"
#include "text/cell_image_cache.h"

namespace {


// Writes the sample game into a temporary folder and loads it in dependency order: kit, run state,
// system database, tilesets, then map 0. The saved data folder path is read when the fixture is
// built, before SetUp replaces it.
class SampleMap : public testing::Test {
protected:
    maptest::StartupScope startup;
    support::TempFolder folder;
    std::string savedDataFolder = gameFolders().dataFolderPath;

    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        // The closing slash is needed because file names are appended to this path directly.
        gameFolders().dataFolderPath = (folder.path / "Data").string() + "/";
        kitSetScreenMode(640, 480, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
        resetRunState();
        liveRunState().scene = SceneMap;
        ASSERT_EQ(loadDatabaseFiles(SystemDatabase, gameFolders().dataFolderPath, "BasicData/SysDataBase"), 1);
        // The tilesets live inside the map object, so it is replaced before they are loaded; doing
        // it afterwards would throw them away. setup(0) comes last, once they are in place.
        liveMap() = Game_Map();
        ASSERT_EQ(loadTilesetFile(liveMap().tilesets, gameFolders().dataFolderPath + std::string(kTilesetFileName)), 1);
        ASSERT_TRUE(liveMap().setup(0));
    }
    void TearDown() override {
        liveMap() = Game_Map();
        SystemDatabase = Game_Database();
        // Cell images are released while the kit is still running.
        releaseCellImages();
        resetRunState();
        kitShutdown();
        gameFolders().dataFolderPath = savedDataFolder;
    }
};

}  // namespace

TEST_F(SampleMap, BridgeCounterAndTreesAnswerTheirQueries) {
    const Game_Map& map = liveMap();
    EXPECT_EQ(map.width, support::kSampleFullMapWidth);
    EXPECT_EQ(map.height, support::kSampleFullMapHeight);
    // Half-tile cells: the bridge row 21 lies over the pond; the counter on row 12 at x 30..33.
    EXPECT_FALSE(map.isPassable(2 * 26, 2 * 21 - 1, 6, 0, 1)) << "the water under the bridge closes the step";
    // A tile (x, y) is asked for at half-tile (2x, 2y - 1), so the counter tile (31, 12) becomes
    // (62, 23).
    EXPECT_TRUE(map.isCounter(2 * 31, 2 * 12 - 1));
    EXPECT_FALSE(map.isCounter(2 * 10, 2 * 7));
    EXPECT_TRUE(map.isCellPassable(2 * 31, 2 * 4)) << "a tree top lets the cell test look through to the grass";
    EXPECT_TRUE(map.isPassable(2 * 31, 2 * 4 - 1, 2, 0, 1));
    EXPECT_FALSE(map.isCellPassable(2 * 31, 2 * 5)) << "the trunk";
    EXPECT_EQ(map.terrainTag(2 * 21, 2 * 26 - 1), 1) << "the bush patch";
}

TEST_F(SampleMap, ThePondAnimates) {
    MapScene scene;
    scene.createSprites();
    Game_Map& map = liveMap();
    // Quarter pixels again: tile (20, 15) goes to the top-left corner, and the 20 x 15 tiles of
    // the screen then take in the bridge at column 26, row 21.
    map.displayX = 20 * 32 * 4;
    map.displayY = 15 * 32 * 4;
    struct Case { std::int32_t frameCounter; const char* golden; };
    // Counters 0 and 20 fall into the first and second frame of the water.
    for (const Case c : {Case{0, "sample_pond_frame0"}, Case{20, "sample_pond_frame1"}}) {
        SCOPED_TRACE(c.golden);
        map.frameCounter = c.frameCounter;
        // Set before each update so that this frame is drawn and the back buffer is not left from
        // the case before.
        scene.pacer.drawThisFrame = 1;
        scene.updateFrame();
        EXPECT_TRUE(support::matchesGoldenFrame(kitState().backBuffer, support::goldenFolder("map"), c.golden));
    }
}
