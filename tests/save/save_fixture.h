/*
 * Gives each test a temporary program folder with the sample game in it and loads that game into
 * the process-wide live objects. The suite starts and stops the kit once, while SetUp and TearDown
 * run around each test. SetUp points the folders at the temporary copy before loading, because the
 * load paths are built from them. The live objects outlast a test, so they are overwritten at the
 * start, and the folders, hooks and language are put back at the end. Derived fixtures call this
 * SetUp first and then add their own data.
 */
#pragma once
// The sample game in a fresh program folder, its databases and common events loaded, a fresh
// live game and save manager, a headless kit, and the save code's clock, free-space query and
// reports in the test's hands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/restart_block.h"
#include "base/game_folders.h"
#include "base/save_stream.h"
#include "catalogue/translate.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "gamedata/game_settings.h"
#include "kit/kit_core.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "picture/picture_list.h"
#include "save/save_manager.h"
#include "support/sample_game.h"
#include "support/save_file_frame.h"
#include "support/temp_folder.h"
#include "system/replay_log.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "variables/game_variables.h"

struct SaveReport {
    std::string line1, line2, line3;
};

inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Game_Picture makePicture(std::int32_t number, std::string fileName) {
    Game_Picture picture;
    picture.number = number;
    picture.fileName = std::move(fileName);
    return picture;
}

class SaveGame : public testing::Test {
protected:
    static void SetUpTestSuite() {
        kitSetScreenMode(320, 240, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    static void TearDownTestSuite() { kitShutdown(); }

    void SetUp() override {
        // Copied before the first assertion: gtest runs TearDown even after a fatal failure here,
        // and TearDown writes these copies back.
        savedFolders = gameFolders();
        savedHooks = saveSystemHooks();
        savedLanguage = SystemLanguage;
        support::writeSampleGame(folder.path / "Data");
        GameFolders& folders = gameFolders();
        folders.programFolder = folder.path.string() + "/";
        folders.dataFolder = "Data/";
        folders.dataFolderPath = folders.programFolder + "Data/";
        ASSERT_NE(loadGameSettings(folders.dataFolderPath + "BasicData/Game.dat", false), 0);
        SystemLanguage = 0;
        commonEventList().clear();
        loadCommonEventFile(folders.dataFolderPath + "BasicData/CommonEvent.dat");
        loadDatabases(folders.dataFolderPath, false);
        // Type 14 of the system database sizes the normal variables: twenty of them, so that a
        // fresh game (a new slot) has variables to write.
        SystemDatabase.tables.resize(24);
        SystemDatabase.typeDefs.resize(24);
        SystemDatabase.tables[14].records.resize(20);
        // Linked after the resizes above, since growing the tables may move them and the links
        // have to meet the final layout.
        linkDatabases();
        buildDatabaseNameMaps();
        resetRunState();
        liveRunState().scene = SceneMap;
        liveSystemState() = Game_SystemState();
        liveVariables() = Game_Variables();
        // The assignment above replaced the whole object, pointer included, so the link to the
        // live system state has to be set again.
        liveVariables().system = &liveSystemState();
        livePlayer() = Game_Player();
        livePictureList().clear(false);
        liveMap() = Game_Map();
        liveSaveManager() = Game_SaveManager();
        replaySession() = ReplaySession{};
        SaveSystemHooks& hooks = saveSystemHooks();
        // The lambdas read the members at each call, so a test can change clock or available
        // halfway through and the next save sees it.
        hooks.clockSeconds = [this] { return clock; };
        hooks.availableBytes = [this](const std::string&) { return available; };
        hooks.report = [this](std::string a, std::string b, std::string c) {
            reports.push_back({std::move(a), std::move(b), std::move(c)});
        };
    }
    void TearDown() override {
        liveSaveManager() = Game_SaveManager();
        releaseRetiredInterpreters();
        // The test's hooks capture this fixture, so they must be gone before it is destroyed.
        saveSystemHooks() = savedHooks;
        gameFolders() = savedFolders;
        SystemLanguage = savedLanguage;
        resetRunState();
    }

    std::filesystem::path pathOf(const std::string& relative) const { return folder.path / relative; }
    // The manager's tables are keyed by this exact string, program folder with its trailing slash
    // plus relative name, so lookups use it rather than pathOf.
    std::string fullName(const std::string& relative) const { return gameFolders().programFolder + relative; }

    support::TempFolder folder;
    std::uint32_t clock = 1700000000;
    std::int64_t available = std::int64_t{1} << 40;
    std::vector<SaveReport> reports;
    GameFolders savedFolders;
    SaveSystemHooks savedHooks;
    int savedLanguage = 0;
};
