#include "app/startup.h"

#include <filesystem>
#include <system_error>

#include "app/debug_window.h"
#include "app/function_keys.h"
#include "app/graphics_restore.h"
#include "app/main_loop.h"
#include "app/map_scene.h"
#include "app/program_restart.h"
#include "app/restart_block.h"
#include "app/startup_choices.h"
#include "app/title_info.h"
#include "base/error_log.h"
#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "events/common_event_optimizer.h"
#include "gamedata/archive_settings.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "gamedata/game_settings.h"
#include "kit/files.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/midi.h"
#include "kit/movie/movie.h"
#include "kit/platform.h"
#include "kit/sound.h"
#include "kit/timing.h"
#include "kit/tool_window.h"
#include "map/game_map.h"
#include "map/panorama_fog.h"
#include "net/download_job.h"
#include "save/save_manager.h"
#include "sound/midi_player.h"
#include "sound/sound_hooks.h"
#include "system/command_line.h"
#include "system/event_interpreter.h"
#include "system/game_ini.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/font_cache.h"
#include "variables/game_variables.h"
#include "variables/variable_effects.h"

namespace {

constexpr std::string_view kStartFailureMarker = "Game_PosErrorStop.txt";
constexpr int kFirstKeyEnableByte = 22;
constexpr int kLastKeyEnableByte = 31;
constexpr int kMinimumSettingByteValue = 4;
constexpr int kStartupPauses = 11;
constexpr int kStartupPauseMs = 16;
// The device the MIDI player opens when Game.dat byte 6 is set (else -1).
constexpr int kMidiDeviceSetting = 6;
constexpr std::int32_t kMidiDefaultDevice = -1100;

void logInTestPlay(const char* key) {
    if (startupState().testPlay) kitLogLine(translateText(key));
}

void changeDirectory(const std::string& folder) {
    std::error_code error;
    std::filesystem::current_path(folder, error);
}

void fixFolders(const CommandLine& line) {
    GameFolders& folders = gameFolders();
    folders.programFolder = gameFolderFor(startFolder(), line.dataFolder);
    setProgramFolder(folders.programFolder);
    folders.dataFolder = line.dataFolder;
    folders.dataFolderPath = joinDataFolderPath(folders.programFolder, folders.dataFolder);
    changeDirectory(folders.programFolder);
    if (line.testPlay && fileExists(folders.programFolder + std::string(kStartFailureMarker)))
        startupState().startupFlags |= 1;
}

bool configureArchives() {
    setUseArchive(1);
    applyDownloadedData(gameFolders().dataFolderPath);
    const DataArchiveDecision decision = decideDataArchive(gameFolders());
    if (!decision.ok) {
        kitShowMessageBox("Error!", decision.failureText);
        return false;
    }
    setArchiveExtension(gameFolders().archiveExtension.substr(1));
    setArchiveKeyString(decision.keyString);
    setArchivePriority(0);
    return true;
}

void readGameSettings() {
    const std::string path = gameFolders().dataFolderPath + "BasicData/Game.dat";
    // A missing file is reported by the reader itself. A damaged one goes to the error report,
    // which stays silent until a game runs, so it is told here: the game starts on with the
    // settings read so far and the defaults.
    if (loadGameSettings(path, true) == 0 && kitGetFileSize(path) >= 0)
        kitShowMessageBox(translateText("読み込みエラー"),
                          translateText("基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"));
    GameSettingsData& settings = gameSettings();
    kitSetLoadSeparateAlpha(0);
    kitUseOldVolumeCurve(settings.gameDataVersion() <= 210 ? 1 : 0);
    kitSetRunWhenInactive(1);
    midiLibrary().enabled = 1;
    if (settings.bytes.size() <= static_cast<std::size_t>(kLastKeyEnableByte))
        settings.bytes.resize(kLastKeyEnableByte + 1, 0);
    for (int index : {15, 16})
        if (settings.signedByte(index) < kMinimumSettingByteValue)
            settings.bytes[static_cast<std::size_t>(index)] = kMinimumSettingByteValue;
    logInTestPlay("ゲーム基本情報ファイル読み込み完了\n");
}

void chooseScreen() {
    GameSettingsData& settings = gameSettings();
    const ScreenChoice screen = chooseScreenSize(settings);
    for (int index = kFirstKeyEnableByte; index <= kLastKeyEnableByte; ++index)
        settings.bytes[static_cast<std::size_t>(index)] = 1;
    StartupState& state = startupState();
    state.screenWidth = screen.width;
    state.screenHeight = screen.height;
    state.screenScale = screen.scale;
    state.tileSize = screen.tileSize;
    state.gameDataVersion = settings.gameDataVersion();
    // This platform's desktops are 32-bit, so neither the 16-bit mode nor the 24-bit window
    // refusal applies.
    kitSetScreenMode(screen.width, screen.height, 32, 60);
    kitAllowWindowResize(1, 1);
    kitSetFullScreenFilter(settings.drawFilterSetting() == 1 ? 0 : 1, 0);
    state.frameStep = frameStepFor(settings);
}

// Game.ini and the display and window mode it asks for. Returns the settings' Start value.
std::int32_t readPlayerSettings() {
    std::int32_t start = 0, softMode = 0, windowMode = 1, soundMode = 3, frameSkip = 0;
    readGameIni(start, softMode, windowMode, soundMode, frameSkip);
    startupRecord().gameIniRead = true;
    // The live speed mode is what every later write of Game.ini keeps, so it takes the player's
    // setting now: a start that fails before the game runs must not write the default back.
    applySpeedSetting();
    PlayerSettings& settings = playerSettings();
    kitSelectDisplay(settings.displayNumber > 0 ? settings.displayNumber - 1 : -1);
    kitSetFullScreen(settings.windowModeFlag != 1);
    if (settings.oldDirectXUse == 1) kitSelectGraphicsBackend(1);
    return start;
}

void warnAboutFailedStart() {
    playerSettings().windowModeFlag = 1;
    kitSetFullScreen(false);
    kitShowMessageBox(translateText("起動中です、初期化処理を行っています"),
                      translateText("前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。"));
}

// Games that play MIDI music need the MIDI player; without a usable soundfont they run on
// without MIDI, after telling the player what is missing and where it was looked for (the
// answer to the box changes nothing).
void loadMidiPlayer() {
    MidiLibrary& library = midiLibrary();
    if (!library.loaded && !loadMidiLibrary()) {
        kitShowMessageBox(translateText("初期化失敗"),
                          formatText(translateText("General MIDI のサウンドフォント（.sf2）が見つかりませんでした。\r\n探したフォルダ: %s\r\n環境変数 ZOKA_SOUNDFONT でサウンドフォントのファイルを指定できます。\r\nMIDI再生なしで起動します。"),
                                     kitMidiSoundfontFolder().c_str()),
                          KitMessageBox::OkCancel);
        library.enabled = 0;
        return;
    }
    midiOpenDevice(midiPlayer(), gameSettings().byte(kMidiDeviceSetting) != 0 ? kMidiDefaultDevice : -1);
}

void showStartupStep(int step) {
    kitSetWindowTitle(startupTitle(step, gameSettings(), playerSettings().softModeFlag >= 1));
    kitPumpMessages();
}

bool startKit() {
    if (playerSettings().softModeFlag == 1) {
        kitUseHardwareRendering(0);
        kitAllowDirect3D11(0);
        kitAllowPaletteImages(0);
    } else {
        // Start=1 stays in the file if the kit's start crashes, so the next start can warn; the
        // settings beside it stay the player's.
        writeGameIni(1, liveSystemState().speedMode);
    }
    kitSetWindowStyle(7);
    kitSetWindowTitle(startupTitle(-1, gameSettings(), false));
    kitSetWindowScale(1.0);
    if (kitInitialize() == -1) {
        kitShowMessageBox(translateText("エラー"),
                          translateText("起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。"));
        writeGameIni(0, liveSystemState().speedMode);
        return false;
    }
    showStartupStep(0);
    for (int i = 0; i < kStartupPauses; ++i) kitWait(kStartupPauseMs);
    return true;
}

// Font files of the program folder, then of the data folder; the names are kept relative to
// the program folder, as shutdown removes them.
void registerPrivateFonts() {
    StartupRecord& record = startupRecord();
    record.privateFontFiles.clear();
    const GameFolders& folders = gameFolders();
    auto registerIn = [&](const std::string& folder, const std::string& prefix) {
        for (const char* pattern : {"*.ttf", "*.ttc"}) {
            const auto resolved = kitResolvePath(folder.empty() ? "." : folder);
            if (!resolved) return;
            std::error_code error;
            for (std::filesystem::directory_iterator it(*resolved, error), end; !error && it != end;
                 it.increment(error)) {
                const std::string name = it->path().filename().string();
                if (!it->is_regular_file(error) || !kitWildcardMatch(pattern, name)) continue;
                if (kitAddPrivateFont(it->path().string()) == 0) record.privateFontFiles.push_back(prefix + name);
            }
        }
    };
    registerIn(folders.programFolder, "");
    registerIn(folders.dataFolderPath, folders.dataFolder);
}

void preloadArchives() {
    const GameFolders& folders = gameFolders();
    const std::string extension = folders.archiveExtension.substr(1);
    startupRecord().preloadedArchives = preloadDataArchives(
        singleDataArchivePath(folders.programFolder, folders.dataFolder, extension), folders.dataFolderPath, extension,
        archivePreloadBudget(memoryFigures().availablePhysical));
}

// Everything up to the kit and the window.
bool startUpToKit(const CommandLine& line) {
    startupState().testPlay = line.testPlay;
    kitEnableLog(line.testPlay ? 1 : 0);
    kitSetCharCodeFormat(65001);
    SystemLanguage = localeIsJapanese() ? 0 : 1;
    logInTestPlay("Main 初期化開始\n");
    kitUseDirectInput(1);
    kitSetWindowIcon(100);
    kitUseHardwareRendering(1);
    fixFolders(line);
    if (!configureArchives()) return false;
    kitPrepareMoviesFor(gameFolders().dataFolderPath);
    readGameSettings();
    chooseScreen();
    liveSystemState().reset();
    const std::int32_t start = readPlayerSettings();
    if (start == 1) warnAboutFailedStart();
    return startKit();
}

void startAfterKit(const CommandLine& line) {
    ErrorReportHooks& hooks = errorReportHooks();
    hooks.flushDirtySaves = flushDirtySaves;
    hooks.handleFunctionKeys = [] { handleFunctionKeys(true); };
    hooks.refreshDebugWindow = refreshDebugWindow;
    titleInfoHooks().runningParallelCommonEvents = runningParallelCommonEvents;
    installVariableServices();
    installMapVariableEffects();
    installPanoramaFogVariableEffects();
    installSoundVariableEffects();
    installDownloadVariableEffects();
    installFontVariableEffects();
    variableEffects().reloadGraphics = reloadGraphicResources;
    interpreterServices().restartProgram = restartProgram;
    saveSystemHooks().reloadCommonEvents = [] {
        if (reloadCommonEvents()) optimizeCommonEvents();
    };
    // The window-scale variable is limited by the room a window has on the desktop.
    variableEffects().desktopSize = [](int& width, int& height) { kitGetFullScreenClientSize(&width, &height); };
    registerPrivateFonts();
    preloadArchives();
    kitUseColorKey(0);
    deleteErrorLog();
    showStartupStep(1);
    // The debug window (Use_Debug_Window) opens only in window mode.
    if (line.debugWindow && playerSettings().windowModeFlag != 0) openDebugWindow();
    if (gameSettings().useMidiLibrary() == 1) loadMidiPlayer();
    writeGameIni(0, liveSystemState().speedMode);
    startupRecord().clipboardText = kitGetClipboardText();
    startupRecord().firstRun = true;
    loadDatabases(gameFolders().dataFolderPath, false);
    buildDatabaseNameMaps();
}

}  // namespace

StartupRecord& startupRecord() {
    static StartupRecord record;
    return record;
}

int gameMain(const std::vector<std::string>& tokens) {
    startupRecord().commandTokens = tokens;   // a restart starts with them again
    const CommandLine line = parseCommandLine(tokens);
    if (!startUpToKit(line)) return -1;
    startAfterKit(line);
    MapScene scene;
    kitSetRestoreCallback(onGraphicsRestored);
    logInTestPlay("タイトル処理開始\n");
    if (!runRestartBlock(scene)) return -1;
    return runMainLoop(scene) ? 0 : -1;
}
