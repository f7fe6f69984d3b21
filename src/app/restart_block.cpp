/*
 * Brings the whole game back to its state before the first map by replacing the global live
 * records one after another. runRestartBlock drives the sequence: screen resources go first, then
 * settings, common events, sound and databases are renewed, and only then are the game records
 * rebuilt from them. The order carries dependencies, since the sound list counts need the system
 * database and the tilesets need the new map record. Unreadable common events stop the sequence
 * before any game record is replaced.
 */
#include "app/restart_block.h"

#include <algorithm>

#include "app/map_scene.h"
#include "app/startup.h"
#include "app/startup_choices.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "events/common_event_names.h"
#include "events/common_event_optimizer.h"
#include "gamedata/common_event.h"
#include "gamedata/database_files.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "gamedata/game_settings.h"
#include "gamedata/tileset.h"
#include "kit/files.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "map/game_map.h"
#include "map/player_setup.h"
#include "picture/picture_list.h"
#include "save/save_manager.h"
#include "sound/sound_manager.h"
#include "system/game_ini.h"
#include "system/input_state.h"
#include "system/replay_log.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "system/transitions.h"
#include "text/text_resources.h"
#include "variables/game_variables.h"

namespace {

constexpr std::int32_t kStartPositionType = 7;

// Pumping the messages here lets the window respond between the long loading steps.
void showStep(int step) {
    kitSetWindowTitle(startupTitle(step, gameSettings(), playerSettings().softModeFlag >= 1));
    kitPumpMessages();
}

// resetWindows comes last because it sets up the window graphics and mask layer anew, after the
// old graphics have been released.
void releaseScreenResources(MapScene& scene) {
    releaseGameGraphics();
    kitDeleteAllSoftImages();
    liveScreenMask().clear();
    livePictureList().clear(true);
    scene.resetWindows();
}

// Game.dat from the data folder, else from the program folder (with the missing-file message).
void rereadGameSettings() {
    const GameFolders& folders = gameFolders();
    if (loadGameSettings(folders.dataFolderPath + "BasicData/Game.dat", false) == 0)
        loadGameSettings(folders.programFolder + "Game.dat", true);
    const GameSettingsData& settings = gameSettings();
    kitSetDrawFilterMode(settings.signedByte(kDrawFilterSetting));
    kitSetRunWhenInactive(settings.signedByte(kRunWhileInactiveSetting));
    kitShowMouseCursor(liveSystemState().mouseCursorVisible);
}

}  // namespace

// Both name indexes and the list are emptied before reading, so after a failure the earlier events
// are gone and the caller cannot carry on with them. The names are rebuilt only once the file has
// loaded.
bool reloadCommonEvents() {
    commonFileIndexByName().clear();
    commonEventIndexByName().clear();
    commonEventList().clear();
    const std::string path = gameFolders().dataFolderPath + std::string(kCommonEventFileName);
    if (loadCommonEventFile(path) == 0) {
        // The reader is silent about a file of the wrong version or cut short; the game ends
        // here, so the player is told why. (A missing file has had this message already.)
        if (kitGetFileSize(path) >= 0)
            kitShowMessageBox(translateText("読み込みエラー"), translateText("コモンイベントデータの読み込みに失敗しました"));
        return false;
    }
    rebuildCommonEventNames();
    return true;
}

namespace {

// The old manager gets its requests with id -1 and three updates before it is overwritten. The
// assignment replaces the object in place, so the reference stays valid and the last two calls act
// on the new manager.
void resetSound() {
    Game_SoundManager& sound = liveSoundManager();
    for (int kind = 0; kind < kSoundKindCount; ++kind) sound.play(kind, -1, 0, 0, -1);
    for (int i = 0; i < 3; ++i) sound.update();
    sound = Game_SoundManager();
    sound.sizeTables();
    sound.update();
}

void rebuildGameRecords() {
    const GameFolders& folders = gameFolders();
    makeScreenGraphs(liveRunState());
    replaceLiveRunState();
    // Has to follow replaceLiveRunState, because the counts are written into the run state and
    // would be lost with the old one.
    setSoundListCounts();
    // Emptied and read again from the data folder, so that values changed during the previous game
    // do not carry over.
    ChangeableDatabase = Game_Database();
    loadDatabaseFiles(ChangeableDatabase, folders.dataFolderPath, kChangeableDatabaseName);
    liveVariables() = Game_Variables();
    liveSystemState() = Game_SystemState();
    replaceLivePlayer(gameSettings());
    liveMap() = Game_Map();
    livePictureList() = Game_PictureList();
    resetInputState();
    Game_Variables& variables = liveVariables();
    // The fresh variables object must be given the system state before the system variables below
    // are written.
    variables.system = &liveSystemState();
    // The message and choice window layouts start unset.
    for (std::int32_t n = 1; n <= 4; ++n) variables.writeSystemVariable(n, -1);
}

// The first map and the start position (tiles) come from record 0 of system database type 7.
void prepareStartTransfer() {
    Game_RunState& run = liveRunState();
    run.scene = SceneMap;
    liveMap().mapId = -1;
    run.transferPending = 0;
    run.transferRequest[0] = SystemDatabase.getNumber(kStartPositionType, 0, 0);
    // The database holds whole tiles while the transfer counts in half tiles: a start at tile 10
    // is stored as 20.
    run.transferRequest[1] = SystemDatabase.getNumber(kStartPositionType, 0, 1) * 2;
    run.transferRequest[2] = SystemDatabase.getNumber(kStartPositionType, 0, 2) * 2;
}

}  // namespace

void setSoundListCounts() {
    Game_RunState& run = liveRunState();
    for (std::size_t kind = 0; kind < 3; ++kind) {
        // Kinds 0 to 2 correspond to database types 1 to 3. The system database must be loaded by
        // now; a list of 30 records leaves a count of 20.
        const std::int32_t records = SystemDatabase.recordCount(static_cast<std::int32_t>(kind) + 1);
        // A missing list (count -1) gives -11: no spare row exists for it.
        run.soundListCounts[kind] = records - kSpareSoundRecords;
        run.soundNameSlots[kind] = 0;
    }
}

bool runRestartBlock(MapScene& scene) {
    releaseScreenResources(scene);
    rereadGameSettings();
    if (!reloadCommonEvents()) return false;
    showStep(2);
    resetSound();
    restartReplay(replaySession());
    StartupRecord& record = startupRecord();
    // Only the first run outside test play uses the databases as they already are. Any reload must
    // come before rebuildGameRecords, which reads the sound list counts from them.
    if (!record.firstRun || startupState().testPlay) loadDatabases(gameFolders().dataFolderPath, false);
    record.firstRun = false;
    reloadFontsAndIcons();
    rebuildGameRecords();
    applySpeedSetting();
    liveSaveManager() = Game_SaveManager();
    prepareStartTransfer();
    // Repeated for the new run state, since the call in rebuildGameRecords came before the
    // replacement.
    makeScreenGraphs(liveRunState());
    // Loaded only now because rebuildGameRecords assigns a new Game_Map, which would discard
    // tilesets read earlier.
    loadTilesetFile(liveMap().tilesets, gameFolders().dataFolderPath + std::string(kTilesetFileName));
    if (startupState().testPlay) {
        buildDatabaseNameMaps();
        liveRunState().infoMode = 1;
    } else {
        liveRunState().infoMode = -10;
    }
    showStep(3);
    optimizeCommonEvents();
    showStep(4);
    liveSystemState().mainInterpreter.reset(true);
    linkDatabases();
    return true;
}
