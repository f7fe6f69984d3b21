/*
 * Turns pressed function keys into changes of the shared game state. handleFunctionKeys checks
 * each key separately against its settings, so several can act in one call. The reset key blacks
 * the screen, clears downloads and graphics, then requests the title through the run state.
 */
#include "shell/function_keys.h"

#include <algorithm>

#include "gamedata/game_settings.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "net/download_job.h"
#include "picture/picture_list.h"
#include "shell/game_ini.h"
#include "shell/input_state.h"
#include "shell/run_state.h"
#include "shell/shown_text_copy.h"
#include "shell/startup_state.h"
#include "shell/system_state.h"
#include "text/text_resources.h"

std::int32_t titleReturnReason = 0;

namespace {

// Game.dat bytes that enable the keys.
constexpr int kSpeedKeyEnabled = 23;
constexpr int kInfoKeyEnabled = 24;
constexpr int kResetKeyEnabled = 26;

constexpr std::int32_t kReasonResetKey = 1;

bool pressed(int functionKey) { return inputState().functionKeyPressed[functionKey] != 0; }
bool enabled(int settingByte) { return gameSettings().byte(settingByte) != 0; }

void cycleSpeedMode() {
    Game_SystemState& system = liveSystemState();
    const std::int32_t mode = nextSpeedMode(system.speedMode);
    system.speedMode = mode;
    // The mode goes to the player settings as well, so both records agree.
    playerSettings().frameSkip = mode;
    system.speedFactor = static_cast<float>(kSpeedFactors[static_cast<std::size_t>(mode)]);
}

// The screen goes black at once, so the player sees the key taken while the title is rebuilt.
void showBlackScreen() {
    // At least 1, because the rectangle's size is divided by it; width 641 at scale 2 gives 640, a
    // whole multiple.
    const StartupState& s = startupState();
    const int scale = std::max(1, s.screenScale);
    kitSetDrawTarget(kKitBackBuffer);
    kitSetBlendMode(kKitBlendNone, 255);
    kitDrawShapeRect(0, 0, s.screenWidth / scale * scale, s.screenHeight / scale * scale, kitMakeColor(0, 0, 0), 1);
    kitPresentFrame();
}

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

}  // namespace

// Steps 0, 1, 2, 0. The clamp keeps negative input a valid index into kSpeedFactors: -5 gives -4 %
// 3 = -1, raised to 0.
std::int32_t nextSpeedMode(std::int32_t mode) { return std::clamp((mode + 1) % 3, 0, 2); }

// Alternates 0 and 1; a negative mode keeps its sign at first: -10 gives -1, then 0.
std::int32_t nextInfoMode(std::int32_t infoMode) { return (infoMode + 1) % 2; }

int handleFunctionKeys() {
    if (pressed(2) && playerSettings().selectedTextToClipBoardF2 == 1) copyShownTextToClipboard();
    if (pressed(5) && enabled(kSpeedKeyEnabled)) cycleSpeedMode();
    if (pressed(8) && enabled(kInfoKeyEnabled)) liveRunState().infoMode = nextInfoMode(liveRunState().infoMode);
    if (pressed(12) && playerSettings().f12Reset != 0 && enabled(kResetKeyEnabled)) returnToTitle();
    return -1;
}
