/*
 * Acts on the function keys: window size and full screen, speed, info display, return to title,
 * screenshot and the test-play tools. handleFunctionKeys tests them in a fixed order, some of them
 * together with a byte of Game.dat or a player setting. Results go into the shared run state,
 * system state and player settings; a change of scene is just noted there for others to carry out.
 * Two flags outlive a call: one for a reload asked for inside a command, one for a full screen to
 * be restored after a Windows key.
 */
#include "app/function_keys.h"

#include <algorithm>

#include "catalogue/translate.h"
#include "gamedata/game_settings.h"
#include "base/text_format.h"
#include "kit/font.h"
#include "kit/timing.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/tool_window.h"
#include "net/download_job.h"
#include "picture/picture_list.h"
#include "base/debug_log.h"
#include "app/debug_window.h"
#include "base/error_report.h"
#include "base/game_folders.h"
#include "system/game_ini.h"
#include "app/graphics_restore.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "app/shown_text_copy.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "app/test_play_viewers.h"
#include "system/transitions.h"
#include "text/text_resources.h"

namespace {

// Game.dat bytes that enable the keys.
constexpr int kWindowSizeKeyEnabled = 22;
constexpr int kSpeedKeyEnabled = 23;
constexpr int kInfoKeyEnabled = 24;
constexpr int kScreenKeyEnabled = 25;
constexpr int kResetKeyEnabled = 26;
constexpr int kScreenshotKeyEnabled = 27;
constexpr int kProgramIcon = 100;
constexpr int kMaximisableStyle = 2;
constexpr int kFramedStyle = 7;

constexpr std::int32_t kReasonResetKey = 1;

bool pressed(int functionKey) { return inputState().functionKeyPressed[functionKey] != 0; }
bool enabled(int settingByte) { return gameSettings().byte(settingByte) != 0; }

void cycleSpeedMode() {
    Game_SystemState& system = liveSystemState();
    const std::int32_t mode = nextSpeedMode(system.speedMode);
    // The mode is kept in the live state and in the player settings, and the factor is derived
    // from it, so all three change together. nextSpeedMode returns 0 to 2, which keeps the table
    // index in range.
    system.speedMode = mode;
    playerSettings().frameSkip = mode;
    system.speedFactor = static_cast<float>(kSpeedFactors[static_cast<std::size_t>(mode)]);
}

// The screen goes black at once, so the player sees the key taken while the title is rebuilt.
void showBlackScreen() {
    const StartupState& s = startupState();
    const int scale = std::max(1, s.screenScale);
    kitSetDrawTarget(kKitBackBuffer);
    kitSetBlendMode(kKitBlendNone, 255);
    kitDrawShapeRect(0, 0, s.screenWidth / scale * scale, s.screenHeight / scale * scale, kitMakeColor(0, 0, 0), 1);
    kitPresentFrame();
}

// Drops what the game had loaded and then asks for the change of scene; the title itself is not
// built here. The black frame comes first, so it is on screen while the releases run.
void returnToTitle() {
    titleReturnReason = kReasonResetKey;
    showBlackScreen();
    abortDownload();
    releaseCellImages();
    fontCache().reset();
    livePictureList().clear(true);
    loadIconList();
    Game_RunState& run = liveRunState();
    run.scene = SceneReturnToTitle;
    run.returningToTitle = 1;
}

// Each scale change goes first to a value 0.001 larger and then to the exact one, so the window
// always sees a change.
void setWholeScale(double scale) {
    kitSetWindowStyle(kFramedStyle);
    kitSetWindowScale(scale + 0.001);
    kitSetWindowStyle(kFramedStyle);
    kitSetWindowScale(scale);
}

// A window whose top lies above row 0 is moved down to it, keeping its column; a failed position
// query leaves it alone.
void keepTopOnDesktop() {
    int x = 0, y = 0;
    if (kitGetMainWindowPosition(&x, &y) == 0 && y < 0) kitSetWindowPosition(x, 0);
}

void restoreScaleOneWindow() {
    kitSetWindowMaximized(false);
    setWholeScale(1.0);
    kitSetWindowIcon(kProgramIcon);
}

void maximiseWindow() {
    kitSetWindowStyle(kMaximisableStyle);
    kitSetWindowMaximized(true);
}

// F4: a window grows one whole scale while the desktop holds it, is maximised when it does not,
// and a maximised window goes back to scale 1.
void stepWindowSize() {
    const StartupState& s = startupState();
    if (playerSettings().windowModeFlag != 1) {
        kitSetWindowScale(1.0);
        keepTopOnDesktop();
    } else {
        // The 0.01 keeps a scale of 1.999 from being cut to 1. A 640 by 480 game at scale 1 on a
        // 1920 by 1080 desktop needs 1286.4 by 964.8 for the next step and gets scale 2; scale 3
        // would need 1926.4, so the next press maximises and the one after returns to 1.
        const int scale = static_cast<int>(kitGetWindowScale() + 0.01);
        int desktopWidth = 0, desktopHeight = 0;
        kitGetDisplayBounds(nullptr, nullptr, &desktopWidth, &desktopHeight);
        if (kitIsWindowMaximized()) {
            restoreScaleOneWindow();
            keepTopOnDesktop();
        } else if (desktopWidth >= s.screenWidth * (scale + 1.01) && desktopHeight >= s.screenHeight * (scale + 1.01)) {
            kitSetWindowMaximized(false);
            setWholeScale(scale + 1.0);
            kitSetWindowIcon(kProgramIcon);
            keepTopOnDesktop();
        } else {
            maximiseWindow();
        }
        kitShowMouseCursor(liveSystemState().mouseCursorVisible);
    }
    clipCursorToWindow(liveRunState(), -1);
}

// F11 (Shift+F11 in test play): the screen alternates between a scale-1 window and a maximised
// one; a full screen becomes the window.
void toggleScreen() {
    PlayerSettings& player = playerSettings();
    if (player.windowModeFlag <= 0) {
        kitSetFullScreen(false);
        kitSetDrawTarget(kKitBackBuffer);
        reloadGraphicResources();
        kitShowMouseCursor(liveSystemState().mouseCursorVisible);
        restoreScaleOneWindow();
    } else if (kitIsWindowMaximized()) {
        restoreScaleOneWindow();
    } else {
        maximiseWindow();
    }
    // Each branch above ends in a window, framed or maximised, so the mode is set to window
    // whichever ran.
    player.windowModeFlag = 1;
}

// After a Windows key took the player out of a full screen, the next active frame restores it.
void restoreAfterWindowsKey() {
    // Tested before the flag is set below, so the restore waits for a later call, when the game's
    // window is active again.
    if (fullScreenRestorePending == 1 && kitIsWindowActive() && playerSettings().windowModeFlag == 0) {
        kitSetWindowScale(1.0);
        reloadGraphicResources();
        kitShowMouseCursor(liveSystemState().mouseCursorVisible);
        fullScreenRestorePending = 0;
    }
    if (inputState().winKeyPressed) fullScreenRestorePending = 1;
}

void drawScreenshotNotice(const std::string& fileName) {
    const StartupState& s = startupState();
    const int scale = std::max(1, s.screenScale);
    const int viewWidth = s.screenWidth / scale, viewHeight = s.screenHeight / scale;
    const int font = kitCreateFont("", 12);
    const std::string notice = translateText("スクリーンショットを撮影しました");
    const int noticeWidth = kitGetTextWidthWithFont(notice, font), nameWidth = kitGetTextWidthWithFont(fileName, font);
    kitSetDrawTarget(kKitBackBuffer);
    kitSetBlendMode(kKitBlendAlpha, 180);
    kitDrawShapeRect(0, static_cast<int>(0.4 * viewHeight * scale), viewWidth * scale,
                     static_cast<int>(0.6 * viewHeight * scale), kitMakeColor(0, 0, 0), 1);
    kitSetBlendMode(kKitBlendNone, 255);
    // With 16-pixel tiles the texts move up by 10 rows at scale 1 or 20 at scale 2. A 480-row
    // screen at scale 2 has its band from 192 to 288 and the two texts at 228 and 252, less the 20
    // of lift.
    const int lift = s.tileSize == 16 ? (scale == 1 ? -10 : scale == 2 ? -20 : 0) : 0;
    const std::uint32_t white = kitMakeColor(255, 255, 255);
    kitDrawTextWithFont(viewWidth / 2 * scale - noticeWidth / 2, lift + static_cast<int>(viewHeight / 2.1) * scale,
                        notice, white, font);
    kitDrawTextWithFont(viewWidth / 2 * scale - nameWidth / 2, lift + static_cast<int>(viewHeight / 1.9) * scale,
                        fileName, white, font);
    kitDeleteFont(font);
}

// The shown frame goes to "ScreenShot_<date>_<time>.png" in the game folder (written through a
// temporary file); the game stands still under a notice until a key is pressed.
void takeScreenshot() {
    const StartupState& s = startupState();
    kitSetWindowTitle(translateText("スクリーンショット撮影中です、しばらくお待ち下さい"));
    const std::string fileName = screenshotFileName(std::time(nullptr));
    const int image = kitMakeScreenImage(s.screenWidth, s.screenHeight, 0);
    const int previousTarget = kitGetDrawTarget();
    kitSetDrawTarget(kKitBackBuffer);
    // Taken before the notice is drawn, so the notice is not in the picture.
    kitCaptureScreenToImage(0, 0, s.screenWidth, s.screenHeight, image);
    const bool saved = kitSaveImagePng(image, 0, 0, s.screenWidth, s.screenHeight,
                                       gameFolders().programFolder + fileName, 6) == 0;
    kitDeleteImage(image);
    Game_RunState& run = liveRunState();
    if (!saved) {
        // A file that was not written is never announced as taken.
        reportError(translateText("スクリーンショットの保存に失敗しました."), fileName, "");
    } else {
        drawScreenshotNotice(fileName);
        kitPresentFrame();
        // A nonzero result from the wait ends the game instead of resuming it.
        if (kitWaitForKey() != 0) run.scene = SceneQuit;
    }
    kitSetDrawTarget(previousTarget);
    run.infoMode = -10;
}

bool screenshotWanted() {
    return kitIsWindowActive() && playerSettings().screenShotFlag != 0 && enabled(kScreenshotKeyEnabled) &&
           inputState().screenshotKeyHeld != 0;
}

}  // namespace

std::int32_t fullScreenRestorePending = 0;

namespace {
// Carries an F11 press made inside a command over to the first call outside one, so the game data
// is not reloaded in the middle of that command.
bool testPlayReloadPending = false;
}

// The fields of std::tm need offsets: years count from 1900 and months from 0, so month 2 and day
// 5 give 0305. Names go down to the second, so two shots within one second share a name.
std::string screenshotFileName(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return formatText("ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec);
}

// Goes 0, 1, 2 and back to 0. The clamp turns the negative remainder of a negative mode into 0, so
// the result can index the speed table.
std::int32_t nextSpeedMode(std::int32_t mode) { return std::clamp((mode + 1) % 3, 0, 2); }

std::int32_t nextInfoMode(std::int32_t infoMode) { return (infoMode + 1) % 2; }

int handleFunctionKeys(bool insideCommand) {
    const bool testPlay = startupState().testPlay;
    if (pressed(2) && playerSettings().selectedTextToClipBoardF2 == 1) copyShownTextToClipboard();
    if (testPlay && pressed(3)) {
        if (debugLog().open) closeDebugWindow();
        else openDebugWindow();
    }
    if (pressed(4) && enabled(kWindowSizeKeyEnabled)) stepWindowSize();
    if (pressed(5) && enabled(kSpeedKeyEnabled)) cycleSpeedMode();
    if (pressed(8) && enabled(kInfoKeyEnabled)) liveRunState().infoMode = nextInfoMode(liveRunState().infoMode);
    if (testPlay && pressed(7)) runPictureListViewer();
    // F9 serves two purposes: it flips the cursor clip between 0 and 1 where that is allowed, and
    // in test play it also opens the variable viewer.
    if (pressed(9)) {
        Game_RunState& run = liveRunState();
        if (run.cursorClipAllowed != 0) {
            clipCursorToWindow(run, 1 - run.cursorClipOn);
            run.infoMode = -10;
        }
        if (testPlay) runVariableViewer(true);
    }
    // In test play F11 alone reloads the game data (a test-play tool); Shift+F11 switches.
    if (pressed(11) && (testPlay ? inputState().shiftHeld != 0 : enabled(kScreenKeyEnabled))) toggleScreen();
    if (pressed(11) && testPlay && inputState().shiftHeld == 0) testPlayReloadPending = true;
    if (testPlayReloadPending && !insideCommand) {
        testPlayReloadPending = false;
        reloadTestPlayDataWithNotice();
    }
    if (pressed(12) && playerSettings().f12Reset != 0 && enabled(kResetKeyEnabled)) returnToTitle();
    restoreAfterWindowsKey();
    // Comes last because it holds the game until a key is pressed and may set the scene to quit,
    // which an F12 in the same call would otherwise overwrite.
    if (screenshotWanted()) takeScreenshot();
    return -1;
}
