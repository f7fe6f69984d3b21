// The short commands the run loop carries out: the debug text, transitions, the return to the
// title and the end, the frozen map view, waits, reserved events, tiles and tilesets, and the
// screen shake.

#include <algorithm>
#include <limits>

#include "base/debug_log.h"
#include "base/error_report.h"
#include "catalogue/translate.h"
#include "events/chip_number.h"
#include "gamedata/game_settings.h"
#include "kit/graphics.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "system/transitions.h"
#include "variables/variable_effects.h"

namespace {

constexpr std::int32_t kRestoreTileAttributes = -1000000;
constexpr std::int32_t kRelativeCommonEvent = 600000;
constexpr std::int32_t kRelativeCommonEventBase = 600100;
constexpr std::int32_t kReservedCommonEvent = 500000;
constexpr std::int32_t kTitleReturnByCommand = 2;
constexpr int kNewestOldChipDataVersion = 229;   // data of version 230 and up counts chips anew

void captureWholeScreenInto(std::int32_t image) {
    const StartupState& s = startupState();
    kitCaptureScreenToImage(0, 0, s.screenWidth, s.screenHeight, image, 1);
}

}  // namespace

void EventInterpreter::cmdClearDebugText() {
    DebugLog& log = debugLog();
    if (!log.open) return;
    log.text.clear();
    log.changed = true;
}

void EventInterpreter::cmdSynthVoice() {
    reportVariableError(translateText("【合成音声】＜エラー＞ ZOKA RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
                        translateText("この処理は実行されません。"), describeRunLocation());
}

void EventInterpreter::cmdTransitionSettings() {
    Game_SystemState& system = liveSystemState();
    system.transitionGraphicId = argument(1);
    const auto* line = currentCommand();
    system.transitionFrames = line && line->arguments.size() >= 4 ? readNumber(argument(3)) : (argument(2) & 0xFFFF);
    system.transitionFlag = (argument(2) >> 16) & 1;
    loadTransitionGraphic(liveRunState(), system.transitionGraphicId, system.transitionFrames, system.transitionFlag);
}

bool EventInterpreter::cmdPrepareTransition() { return prepareTransition(liveRunState()); }

void EventInterpreter::cmdReturnToTitle() {
    liveRunState().scene = SceneReturnToTitle;
    titleReturnReason = kTitleReturnByCommand;
    endEvent();
}

void EventInterpreter::cmdEndGame() {
    liveRunState().scene = SceneQuit;
    endEvent();
}

// While frozen the scene draws the captured screen instead of the live map.
void EventInterpreter::cmdFreezeMapView(bool freeze) {
    liveSystemState().mapDrawEnabled = freeze ? 0 : 1;
    if (freeze) captureWholeScreenInto(liveRunState().spareImage);
}

// The number is read twice when it is not negative: a random operand draws twice.
void EventInterpreter::cmdWait() {
    waitFrames = readNumber(argument(1)) < 0 ? 0 : readNumber(argument(1));
}

void EventInterpreter::cmdReserveEvent() {
    std::int64_t v = readNumber(argument(1));
    if (v >= kRelativeCommonEvent) {
        // Relative to the running common event, kept inside the list (an empty list gives 0,
        // which the start then drops).
        const std::int64_t count = static_cast<std::int64_t>(commonEventList().size());
        const std::int64_t index = std::max<std::int64_t>(0, std::min(commonEventId + v - kRelativeCommonEventBase, count - 1));
        v = kReservedCommonEvent + index;
    }
    if (v >= kReservedCommonEvent) {
        liveRunState().reservedCommonEvent = static_cast<std::int32_t>(v % kReservedCommonEvent);
        return;
    }
    Game_Event* event = liveMap().findEvent(static_cast<std::int32_t>(v));
    if (!event) return;
    const std::int32_t page = readNumber(argument(2));
    if (page < static_cast<std::int64_t>(event->data.pages.size()) && event->hasCommands() && event->eraseTimer == -1)
        event->startRequested = 1;
}

void EventInterpreter::cmdSetTileAttribute() {
    Game_Map& map = liveMap();
    liveRunState().tilesetChanged = 1;
    if (argument(1) == kRestoreTileAttributes) {
        map.tileAttributes = map.baseTileAttributes;
        return;
    }
    std::int64_t index = readNumber(argument(1));
    if (argument(1) < kVarLiteralLimit) {
        index = convertChipNumber(static_cast<std::int32_t>(index));
    } else if ((startupState().gameDataVersion <= kNewestOldChipDataVersion || !gameDataTextIsUtf8) && index >= 16) {
        index += 16;   // older data numbered the autotiles without the 16 added later
    }
    if (liveSystemState().tileDrawMode == 1) ++index;
    if (index >= 0 && index < static_cast<std::int64_t>(map.tileAttributes.size()))
        map.tileAttributes[static_cast<std::size_t>(index)] = argument(2);
}

void EventInterpreter::cmdChangeTileset() {
    Game_Map& map = liveMap();
    const std::int32_t t = readNumber(argument(1));
    if (t < 0 || static_cast<std::size_t>(t) >= map.tilesets.tilesets.size()) return;
    map.tileset = map.tilesets.tilesets[static_cast<std::size_t>(t)];
    map.baseTileImage = map.tileset.imageNames[0];
    for (std::size_t i = 0; i < 31; ++i) map.autotileImages[i] = map.tileset.imageNames[i + 1];
    map.tileAttributes = map.tileset.tileAttributes;
    map.baseTileAttributes = map.tileAttributes;
    map.tileTags.assign(map.tileset.tileTags.begin(), map.tileset.tileTags.end());
    // Events drawn as a tile take it from the new tileset's sheet, and the tile-image draw
    // rebuilds its table of empty cells.
    characterGraphicsChanged = 1;
    Game_RunState& run = liveRunState();
    run.tilesetChanged = 1;
    if (liveSystemState().tileDrawMode == 1) run.mapCellsChanged = 1;
}

// Kind 0 shakes x, kind 1 y, kind 2 stops both; strength and speed are powers of two.
void EventInterpreter::cmdShakeScreen() {
    const std::int32_t setting = argument(1);
    const std::int32_t kind = (setting >> 8) & 0x0F;
    std::array<ShakeAxis, 2>& shake = liveMap().shake;
    if (kind == 2) {
        shake[0].framesLeft = shake[1].framesLeft = 0;
        return;
    }
    if (kind > 1) return;
    const std::int64_t frames = std::int64_t{readNumber(argument(2))} + 1;
    ShakeAxis& axis = shake[static_cast<std::size_t>(kind)];
    axis.power = 1 << (setting & 0x0F);
    axis.speed = 1 << ((setting >> 4) & 0x0F);
    axis.direction = 1;
    axis.framesLeft = static_cast<std::int32_t>(std::min<std::int64_t>(frames, std::numeric_limits<std::int32_t>::max()));
}
