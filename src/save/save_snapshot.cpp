// A save file's snapshot: building, copying and moving it, filling it from the live game, and
// reading a file's sections into it or, for an applied load, into the running game.

#include <memory>
#include <utility>
#include <vector>

#include "base/game_folders.h"
#include "base/save_stream.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "save/save_manager.h"
#include "sound/sound_manager.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/transitions.h"
#include "text/text_resources.h"
#include "variables/game_variables.h"

namespace {

std::vector<std::unique_ptr<EventInterpreter>>& retiredInterpreters() {
    static std::vector<std::unique_ptr<EventInterpreter>> retired;
    return retired;
}

// The running save command lies inside the live main interpreter or one of its children:
// replacing the system record would free it under its own feet. The old main interpreter moves
// to the heap (its children's addresses, and the run state's running reference, move with it)
// and lives until the frame's interpreters have returned.
void retireMainInterpreter(Game_SystemState& system) {
    retiredInterpreters().push_back(std::make_unique<EventInterpreter>(std::move(system.mainInterpreter)));
}

void resetLiveGameForLoad() {
    Game_SoundManager& sound = liveSoundManager();
    sound.play(kSoundBgm, -1, 0, 0, -1);
    sound.play(kSoundBgs, -1, 0, 0, -1);
    Game_RunState& run = liveRunState();
    releaseGameGraphics();
    // The map scene rebuilds its windows, images and music at its next frame.
    run.returningToTitle = 1;
    reloadFontsAndIcons();

    Game_SystemState& system = liveSystemState();
    retireMainInterpreter(system);
    system = Game_SystemState();
    liveVariables() = Game_Variables();
    livePlayer() = Game_Player();
    livePictureList().clear(true);
    ChangeableDatabase = Game_Database();
    if (const auto& reload = saveSystemHooks().reloadCommonEvents; startupState().testPlay && reload) reload();
    applySpeedSetting();
    // Queued sound effects are dropped, not stopped.
    sound.soundEffects.clear();
    loadDatabases(gameFolders().dataFolderPath, false);
    buildDatabaseNameMaps();
    linkDatabases();
}

bool readLiveSections(SaveStream& stream, PreparedMap* savedMap) {
    Game_SystemState& system = liveSystemState();
    Game_Variables& variables = liveVariables();
    bool ok = liveMap().readSave(stream, true, savedMap) && system.readSave(stream, true) &&
              variables.readSave(stream, true);
    variables.system = &system;
    ok = ok && livePlayer().readSave(stream) && livePictureList().readSave(stream, true) &&
         ChangeableDatabase.readSave(gameFolders().dataFolderPath);
    if (!ok) return false;

    liveMap().needsRefresh = 1;
    // System value 36 is the shadow number the player is to have.
    Game_Player& player = livePlayer();
    if (player.hitRange.empty()) player.hitRange.resize(1);
    player.hitRange[0] = static_cast<std::uint8_t>(system.partySetting & 0xFF);
    // Each saved face goes back to its font slot (a face not installed falls back as ever).
    const std::vector<std::string> faces = system.fontSlotFaces;
    for (std::size_t slot = 0; slot < faces.size(); ++slot) setFontSlot(static_cast<int>(slot), faces[slot]);
    Game_RunState& run = liveRunState();
    loadTransitionGraphic(run, system.transitionGraphicId, system.transitionFrames, system.transitionFlag);
    if (!startupState().testPlay) run.infoMode = -10;
    return readReplayLog(replaySession().log, stream);
}

}  // namespace

void releaseRetiredInterpreters() {
    retiredInterpreters().clear();
}

Game_SaveSnapshot::Game_SaveSnapshot() {
    bindVariables();
    system.fileSynced = 0;
}

Game_SaveSnapshot::Game_SaveSnapshot(const Game_SaveSnapshot& other)
    : map(other.map),
      system(other.system),
      variables(other.variables),
      player(other.player),
      pictures(other.pictures),
      database(other.database),
      replayLog(other.replayLog) {
    bindVariables();
}

Game_SaveSnapshot::Game_SaveSnapshot(Game_SaveSnapshot&& other) noexcept
    : map(std::move(other.map)),
      system(std::move(other.system)),
      variables(std::move(other.variables)),
      player(std::move(other.player)),
      pictures(std::move(other.pictures)),
      database(std::move(other.database)),
      replayLog(std::move(other.replayLog)) {
    bindVariables();
    other.bindVariables();
}

Game_SaveSnapshot& Game_SaveSnapshot::operator=(const Game_SaveSnapshot& other) {
    if (this == &other) return *this;
    map = other.map;
    system = other.system;
    variables = other.variables;
    player = other.player;
    pictures = other.pictures;
    database = other.database;
    replayLog = other.replayLog;
    bindVariables();
    return *this;
}

Game_SaveSnapshot& Game_SaveSnapshot::operator=(Game_SaveSnapshot&& other) noexcept {
    if (this == &other) return *this;
    map = std::move(other.map);
    system = std::move(other.system);
    variables = std::move(other.variables);
    player = std::move(other.player);
    pictures = std::move(other.pictures);
    database = std::move(other.database);
    replayLog = std::move(other.replayLog);
    bindVariables();
    other.bindVariables();
    return *this;
}

void Game_SaveSnapshot::copyFromLiveGame() {
    variables = liveVariables();
    system = liveSystemState();
    map = liveMap();
    player = livePlayer();
    pictures = livePictureList();
    database = ChangeableDatabase;
    bindVariables();
}

void Game_SaveSnapshot::resetToDefaults() {
    map = Game_Map();
    variables = Game_Variables();
    player = Game_Player();
    system = Game_SystemState();
    pictures = Game_PictureList();
    database = Game_Database();
    bindVariables();
}

bool Game_SaveSnapshot::readSections(bool apply, PreparedMap* savedMap) {
    SaveStream& stream = saveStream();
    if (apply) {
        resetLiveGameForLoad();
        return readLiveSections(stream, savedMap);
    }
    // A reader that fails stops the load: what follows would be read from the middle of the
    // failed section, and garbage can pass the one-byte checksum.
    return map.readSave(stream, false) && system.readSave(stream, false) && variables.readSave(stream, false) &&
           player.readSave(stream) && pictures.readSave(stream, false) &&
           database.readSave(gameFolders().dataFolderPath) && readReplayLog(replayLog, stream);
}
