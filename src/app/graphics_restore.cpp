/*
 * Rebuilds the images the game keeps, and rereads the game data during test play. Both image entry
 * points share one routine and differ only in the mode it hands to the cell image and picture
 * reloads. The data reload works on the live map, system state and common event list, and finishes
 * by setting the current map up again. Its variant with a notice also raises flags that the map
 * scene acts on in its next frame.
 */
#include "app/graphics_restore.h"

#include <filesystem>
#include <system_error>

#include "app/restart_block.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "events/common_event_names.h"
#include "events/common_event_optimizer.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "gamedata/tileset.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "map/game_map.h"
#include "picture/picture_cache.h"
#include "sound/sound_manager.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "system/transitions.h"
#include "text/cell_image_cache.h"
#include "text/icon_list.h"
#include "text/message_windows.h"

namespace {

void restoreGraphics(int mode) {
    std::error_code error;
    // With the error_code argument a failed folder change raises no exception, and the loads below
    // still run.
    if (!gameFolders().programFolder.empty()) std::filesystem::current_path(gameFolders().programFolder, error);
    if (::choiceWindow) ::choiceWindow->loadGraphics();
    if (::messageWindow) ::messageWindow->setup();
    reloadCellImages(mode);
    loadIconList();
    reloadPictureGraphics(mode);
    Game_RunState& run = liveRunState();
    makeScreenGraphs(run);
    loadTransitionGraphic(run, -2, 0, 0);
    // The map scene's next updateFrame sees this flag, refreshes the step verdicts and sets the
    // tilemap up again.
    run.tilesetChanged = 1;
}

void drawReloadNotice() {
    const StartupState& s = startupState();
    const int scale = std::max(1, s.screenScale);
    kitSetDrawTarget(kKitBackBuffer);
    kitSetBlendMode(kKitBlendAlpha, 180);
    kitSetDefaultFontSize(10);
    // Integer division drops the remainder, so a width of 641 at scale 2 covers 640 pixels.
    kitDrawShapeRect(0, 0, s.screenWidth / scale * scale, s.screenHeight / scale * scale, kitMakeColor(0, 0, 0), 1);
    kitSetBlendMode(kKitBlendAlpha, 255);
    static const struct {
        int y;
        const char* text;
    } kLines[] = {
        {150, "【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）"},
        {168, "・マップファイル"},
        {186, "・タイルセット設定"},
        {204, "・ユーザデータベース・システムデータベース"},
        {222, "・コモンイベント"},
        {249, "以上のファイルを最新版に更新しています。"},
        {294, "※可変データベースは更新されませんのでご注意下さい。"},
    };
    for (const auto& line : kLines) kitDrawText(50, line.y, translateText(line.text), kitMakeColor(200, 200, 255), 0);
    kitSetBlendMode(kKitBlendNone, 255);
}

}  // namespace

void onGraphicsRestored() { restoreGraphics(0); }

void reloadGraphicResources() { restoreGraphics(1); }

void reloadTestPlayDataWithNotice() {
    drawReloadNotice();
    // Presented before the reload starts, so that the notice is on screen while the files are
    // read.
    kitPresentFrame();
    reloadTestPlayData();
    // Undoes the size 10 that the notice set as default.
    kitSetDefaultFontSize(liveSystemState().messageFontSize);
    Game_RunState& run = liveRunState();
    // Makes the next updateFrame run finishReturnToTitle, which makes the sprites and windows
    // anew; run.scene stays as it is, so play goes on in the map scene.
    run.returningToTitle = 1;
    run.keyValue = 1;
}

void reloadTestPlayData() {
    Game_Map& map = liveMap();
    // Taken before map.setup and put back at the end, so the view survives the setup.
    const std::int32_t displayX = map.displayX, displayY = map.displayY;
    commonFileIndexByName().clear();
    commonEventIndexByName().clear();
    CommonEventList& commons = commonEventList();
    if (commons.empty()) resizeCommonEventList(commons, 1);
    const std::string dataFolder = gameFolders().dataFolderPath;
    loadCommonEventFile(dataFolder + std::string(kCommonEventFileName));
    // A file that could not be read leaves no list behind; the game goes on with one empty
    // common event rather than none.
    if (commons.empty()) resizeCommonEventList(commons, 1);
    rebuildCommonEventNames();
    liveSystemState().panoramaImage = -1;
    loadDatabases(dataFolder, true);
    buildDatabaseNameMaps();
    optimizeCommonEvents();
    loadTilesetFile(map.tilesets, dataFolder + std::string(kTilesetFileName));
    liveSoundManager().reset();
    // The map's setup below makes the parallel common events again from the list just read.
    map.parallelCommonEvents.clear();
    liveSystemState().mainInterpreter.reset(true);
    linkDatabases();
    // With mapId at -1 no setup is tried, and a failed setup starts no map sound.
    if (map.mapId >= 0 && map.setup(map.mapId)) map.autoplaySound();
    map.displayX = displayX;
    map.displayY = displayY;
}
