#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/graphics_restore.h"
#include "app/restart_block.h"
#include "base/game_folders.h"
#include "events/common_event_names.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "map/game_map.h"
#include "support/common_event_writer.h"
#include "support/sample_game.h"
#include "support/temp_folder.h"
#include "system/system_state.h"

// F11 in test play reads the common events, the user and system databases and the tileset
// file again; the changeable database, which the game has been changing, stays as it is.
TEST(TestPlayReload, RereadsTheDataButKeepsTheChangeableDatabase) {
    support::TempFolder folder;
    support::writeSampleGame(folder.path / "Data");
    const std::string saved = gameFolders().dataFolderPath;
    gameFolders().dataFolderPath = (folder.path / "Data").string() + "/";
    loadDatabases(gameFolders().dataFolderPath, false);
    linkDatabases();
    ASSERT_EQ(loadCommonEventFile(gameFolders().dataFolderPath + std::string(kCommonEventFileName)), 1);
    const std::size_t commonsBefore = commonEventList().size();
    const std::int32_t userBefore = UserDatabase.recordCount(0);
    ASSERT_GT(ChangeableDatabase.recordCount(0), 0);
    ChangeableDatabase.tables[0].records[0].numbers[0] = 777;   // changed by the game

    CommonEventData extra;
    extra.name = "Added while testing";
    extra.trigger = 0x10 | static_cast<std::uint8_t>(CommonEventTrigger::Parallel);
    std::vector<CommonEventData> commons(commonEventList().begin(), commonEventList().end());
    extra.id = static_cast<std::int32_t>(commons.size());
    commons.push_back(extra);
    const auto bytes = support::writeCommonEventFile(commons);
    std::ofstream(folder.path / "Data" / "BasicData" / "CommonEvent.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    // A parallel common event of the old list, and a panorama number set by the game.
    liveMap() = Game_Map();
    liveMap().mapId = 0;
    liveMap().parallelCommonEvents.push_back(ParallelCommonEvent{99, {}});
    liveSystemState().panoramaImage = 3;

    reloadTestPlayData();
    EXPECT_EQ(liveMap().mapId, 0);
    std::vector<std::int32_t> parallel;
    for (const ParallelCommonEvent& entry : liveMap().parallelCommonEvents) parallel.push_back(entry.index);
    EXPECT_EQ(std::count(parallel.begin(), parallel.end(), 99), 0) << "the old interpreters are gone";
    EXPECT_EQ(std::count(parallel.begin(), parallel.end(), extra.id), 1) << "made again from the new list";
    EXPECT_EQ(liveSystemState().panoramaImage, 0) << "the game's number gives way to the map's own (the sky)";
    EXPECT_EQ(commonEventList().size(), commonsBefore + 1);
    EXPECT_EQ(commonEventIndexByName().count("Added while testing"), 1u);
    EXPECT_EQ(UserDatabase.recordCount(0), userBefore);
    EXPECT_EQ(ChangeableDatabase.tables[0].records[0].numbers[0], 777);
    EXPECT_EQ(UserDatabase.changeableDb, &ChangeableDatabase);

    // A CommonEvent.dat that cannot be read leaves one empty common event, not none.
    std::filesystem::remove(folder.path / "Data" / "BasicData" / "CommonEvent.dat");
    reloadTestPlayData();
    EXPECT_FALSE(commonEventList().empty());
    gameFolders().dataFolderPath = saved;
    commonEventList().clear();
    liveMap() = Game_Map();
}
