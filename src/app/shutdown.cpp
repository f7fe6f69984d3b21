#include "app/shutdown.h"

#include <filesystem>
#include <system_error>

#include "gamedata/archive_settings.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/timing.h"
#include "net/download_job.h"
#include "save/save_manager.h"
#include "base/debug_log.h"
#include "app/debug_window.h"
#include "base/game_folders.h"
#include "system/game_ini.h"
#include "app/startup.h"
#include "system/system_state.h"
#include "kit/sound.h"
#include "sound/midi_player.h"

namespace {

constexpr int kFinalPauseMs = 100;

}  // namespace

void shutdownGame() {
    StartupRecord& record = startupRecord();
    if (debugLog().open) closeDebugWindow();
    abortDownload();
    joinStoppedDownloads();
    // Slot values written in the frame that quit are still waiting for the frame's end.
    flushDirtySaves();
    releasePreloadedArchives(record.preloadedArchives);
    record.preloadedArchives.clear();
    kitDeleteMaskLayer();
    kitDeleteAllImages(0);
    kitDeleteAllSoftImages();
    kitDeleteAllFonts();
    kitDeleteAllSounds(0);
    if (midiLibrary().enabled == 1) {
        midiStop();
        midiClearList(midiPlayer());
    }
    // A start that failed before Game.ini was read would otherwise replace the player's
    // settings with the defaults.
    if (record.gameIniRead) writeGameIni(0, liveSystemState().speedMode);
    if (kitIsInitialized()) kitWait(kFinalPauseMs);
    std::error_code error;
    if (!gameFolders().programFolder.empty()) std::filesystem::current_path(gameFolders().programFolder, error);
    for (const std::string& font : record.privateFontFiles) kitRemovePrivateFont(font);
    record.privateFontFiles.clear();
    closeAllArchives();
    kitShutdown();
}
