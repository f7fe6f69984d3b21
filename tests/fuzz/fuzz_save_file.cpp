// Whole save files, which players can edit, loaded into a snapshot as a slot read would: every
// count and length must stay inside the bytes, and no damage may crash or allocate beyond them.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/fatal_error.h"
#include "base/game_folders.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "save/save_manager.h"
#include "support/sample_game.h"
#include "support/temp_folder.h"
#include "system/run_state.h"
#include "system/system_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The sample game gives the title the files are checked against and the changeable
    // database's definitions the loader reads.
    // A folder of this run's own: fuzzers of two checkouts may run at once.
    static support::TempFolder scratch;
    const std::filesystem::path folder = scratch.path;
    support::writeSampleGame(folder / "Data");
    GameFolders& folders = gameFolders();
    folders.programFolder = folder.string() + "/";
    folders.dataFolderPath = folders.programFolder + "Data/";
    loadGameSettings(folders.dataFolderPath + "BasicData/Game.dat", false);
    loadCommonEventFile(folders.dataFolderPath + "BasicData/CommonEvent.dat");
    loadDatabases(folders.dataFolderPath, false);
    liveRunState().scene = SceneReturnToTitle;   // reports are dropped
    saveSystemHooks().report = nullptr;
    setFatalErrorHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Game_SaveManager manager;
    const std::string name = gameFolders().programFolder + "Save/Fuzz.sav";
    if (manager.loadSaveFileBytes(name, std::vector<std::uint8_t>(data, data + size)) == SaveLoadOutcome::Loaded) {
        // What was read must write back.
        encodeSaveFile(manager.snapshotFor(name), 0);
    }
    takePendingFatalError();
    return 0;
}
