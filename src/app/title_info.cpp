/*
 * Keeps the window title in step with the running game and measures the draw rate it shows. Each
 * updateTitleInfo call counts as one draw; a notice about a changed window scale comes first and
 * can hold the title for a while, after which infoMode and test play choose between the plain,
 * frame rate and detailed titles. The shared TitleInfoState remembers what was last shown, so that
 * titles are rewritten when needed, and setting lastInfoMode to -1 is how the notice forces a
 * fresh one.
 */
#include "app/title_info.h"

#include <algorithm>

#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/input.h"
#include "kit/kit_core.h"
#include "kit/timing.h"
#include "picture/picture_cache.h"
#include "picture/picture_list.h"
#include "sound/sound_manager.h"
#include "system/event_interpreter.h"
#include "system/frame_counter.h"
#include "system/game_ini.h"
#include "system/input_state.h"
#include "system/replay_log.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/cell_image_cache.h"

namespace {

constexpr std::int32_t kScaleNoticeMs = 3500;
constexpr int kMaxBarSigns = 21;

// The titles built below all pass through here, which keeps titlesSet in step with the real
// changes.
void setTitle(TitleInfoState& state, const std::string& title) {
    kitSetWindowTitle(title);
    ++state.titlesSet;
}

const char* onOff(std::int32_t value) { return value == 1 ? "ON" : "OFF"; }

// Returns true while the notice keeps the title (the rest of the update is skipped).
bool scaleNotice(TitleInfoState& state, std::int32_t now, std::int32_t infoMode) {
    const double scale = kitGetWindowScale();
    // A further change of scale during the notice restarts its time.
    if (scale != state.lastWindowScale) {
        state.scaleNoticeUntil = now + kScaleNoticeMs;
        state.lastWindowScale = scale;
    }
    if (now < state.scaleNoticeUntil && scale != 1.0) {
        // lastInfoMode stands still while the notice holds the title, because updateTitleInfo
        // returns early; a difference therefore means the mode changed in the meantime.
        if (infoMode != state.lastInfoMode) {   // the player changed the title: the notice ends
            state.scaleNoticeUntil = now;
            state.scaleNoticeSeconds = -1;
            return false;
        }
        // Whole seconds, rounded down: 3500 ms left shows 3, and from 999 ms down it is 0. The
        // notice thus holds the title for about 2.5 seconds, and the title is rewritten when the
        // number changes rather than on each draw.
        const std::int32_t seconds = (state.scaleNoticeUntil - now) / 1000;
        if (seconds != state.scaleNoticeSeconds) {
            state.scaleNoticeSeconds = seconds;
            setTitle(state, formatText(translateText("画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで %d 秒]"),
                                       seconds));
        }
        if (seconds > 0) return true;
        // No mode is -1 in the checks that follow, so the normal title replaces the notice within
        // this same update.
        state.lastInfoMode = -1;
        return false;
    }
    // Reached once the time is over or the scale is back at 1.0. If a countdown was left standing,
    // it is cleared and the normal title is forced back.
    if (state.scaleNoticeSeconds != 0) {
        state.scaleNoticeSeconds = 0;
        state.lastInfoMode = -1;
    }
    return false;
}

void plainTitle(TitleInfoState& state, Game_RunState& run) {
    const GameSettingsData& settings = gameSettings();
    const char* soft = playerSettings().softModeFlag >= 1 ? translateText("【ソフトウェアモード】") : "";
    if (run.cursorClipAllowed == 1)
        setTitle(state, formatText(translateText("%s%s 　%s　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]"),
                                   settings.gameTitle().c_str(), settings.titleSuffix().c_str(), soft,
                                   onOff(run.cursorClipOn)));
    else
        setTitle(state, formatText(translateText("%s%s 　%s　 F4:画面変更 / F8:情報変更"), settings.gameTitle().c_str(),
                                   settings.titleSuffix().c_str(), soft));
    // Turns a request of -10 into the ordinary mode 0. Otherwise the title would be set again on
    // every update.
    run.infoMode = 0;
}

const char* speedText(std::int32_t speedMode) {
    if (speedMode == 0) return translateText("高スペック用/なめらか");
    if (speedMode == 1) return translateText("中スペック用/ノーマル");
    return translateText("低スペック用/ガクガク");
}

void frameRateTitle(TitleInfoState& state, const Game_RunState& run, std::int32_t speedMode) {
    const std::int32_t loopRate = countFrames(false);
    // Setting the title is skipped while mode, both rates and speed mode are unchanged. The mode
    // is part of the test so that entering this mode, or the end of the notice, writes the title
    // even with equal rates.
    if (run.infoMode == state.lastInfoMode && state.drawRate == state.lastDrawsPerSecond &&
        loopRate == state.lastLoopRate && speedMode == state.lastSpeedMode)
        return;
    state.lastDrawsPerSecond = state.drawRate;
    state.lastLoopRate = loopRate;
    state.lastSpeedMode = speedMode;
    if (run.cursorClipAllowed == 1)
        setTitle(state, formatText(translateText("[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更 / F9:カーソルロック[%s]"),
                                   state.drawRate, loopRate, speedText(speedMode), onOff(run.cursorClipOn)));
    else
        setTitle(state, formatText(translateText("[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更"), state.drawRate,
                                   loopRate, speedText(speedMode)));
}

void detailedTitle(TitleInfoState& state, const Game_RunState& run, std::int32_t speedMode, int mouseX, int mouseY) {
    const std::int64_t drawUs = run.timings[5];
    const char* skip = speedMode == 0 ? "NoSkip" : speedMode == 1 ? "Skipx2" : "Skipx3";
    // The mouse position is divided by this to get from the enlarged screen to the game's own
    // pixels; the lower bound of 1 rules out a division by zero.
    const int scale = std::max(1, startupState().screenScale);
    // A ring of the latest step counts. The title shows the largest of them, so a short peak stays
    // readable until it is overwritten. 12345 steps appear as 12.3k.
    state.stepHistory[static_cast<std::size_t>(state.stepHistoryIndex)] = run.stepCount;
    state.stepHistoryIndex = (state.stepHistoryIndex + 1) % static_cast<int>(state.stepHistory.size());
    std::int32_t steps = 0;
    for (std::int32_t k : state.stepHistory) steps = std::max(steps, k);
    std::int64_t eventUs = 0;
    // The slowest of the first five timings is shown, not their sum; entry 5 is the draw time used
    // above.
    for (int i = 0; i < 5; ++i) eventUs = std::max(eventUs, run.timings[static_cast<std::size_t>(i)]);
    setTitle(state, formatText(translateText("FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s"),
                               state.drawRate, static_cast<long long>(drawUs / 1000),
                               static_cast<long long>(drawUs % 1000 / 100), skip, countFrames(false), mouseX / scale,
                               mouseY / scale, kitCountImages(), steps / 1000, steps % 1000 / 100,
                               eventTimeText(eventUs).c_str()));
}

}  // namespace

TitleInfoState& titleInfoState() {
    static TitleInfoState state;
    return state;
}

// startAfterKit fills these in before the main loop begins.
TitleInfoHooks& titleInfoHooks() {
    static TitleInfoHooks hooks;
    return hooks;
}

// Gives milliseconds with one decimal, followed by a bar that grows more slowly as the time rises.
// Negative times count as 0 and have no bar.
std::string eventTimeText(std::int64_t microseconds) {
    const std::int64_t t = std::max<std::int64_t>(microseconds, 0);
    std::string text = formatText("%lld.%lldms", static_cast<long long>(t / 1000), static_cast<long long>(t % 1000 / 100));
    int signs = 0;
    for (std::int64_t m = 0; m < t / 1000 && signs < kMaxBarSigns; ++m) {
        // One stroke for each of the first 10 ms, then a block at 12, 15, 18, 21 and 24, then a
        // star at every multiple of 5 from 30. 20400 microseconds give "20.4ms" with ten strokes
        // and three blocks. The limit of 21 signs is reached at the star for 55, which also ends
        // the loop early for very long times.
        const char* sign = m < 10                         ? "|"
                           : m < 26 && m % 3 == 0         ? "■"
                           : m >= 26 && m % 5 == 0        ? "★"
                                                          : nullptr;
        if (!sign) continue;
        text += sign;
        ++signs;
    }
    return text;
}

// Counts 60 frames to the second, so 3600 make a minute and 216000 an hour: 5000 frames give
// 00:01:23.
std::string replayClockText(std::int32_t frames) {
    const std::int32_t f = std::max(frames, 0);
    return formatText("%.2i:%.2i:%.2i", f / 216000, f % 216000 / 3600, f % 3600 / 60);
}

void updateTitleInfo() {
    TitleInfoState& state = titleInfoState();
    Game_RunState& run = liveRunState();
    Game_SystemState& system = liveSystemState();
    const std::int32_t now = kitGetTimeMs();
    // Counted before the notice can return, so draws made during it are included.
    ++state.drawCountThisSecond;
    if (!state.secondStarted) {
        state.secondStarted = true;
        state.drawCountSecondStart = now;
    }
    // While the notice holds the title, the rest is skipped as well, including the replay clock
    // and the debug overlay.
    if (scaleNotice(state, now, run.infoMode)) return;
    // The rate is the number of updates in a window of at least 1000 ms, and it keeps its old
    // value until the next window closes.
    if (now - state.drawCountSecondStart >= 1000) {
        state.drawRate = state.drawCountThisSecond;
        state.drawCountThisSecond = 0;
        state.drawCountSecondStart = now;
    }
    const ReplaySession& replay = replaySession();
    if (replay.playing)
        kitDrawTextFormatted(530, 460, kitMakeColor(235, 235, 255), "%s", replayClockText(replay.log.framesPlayed).c_str());
    int mouseX = 0, mouseY = 0;
    kitGetMousePosition(&mouseX, &mouseY);
    const bool testPlay = startupState().testPlay;
    // Mode 0 writes its title once, on entering the mode; -10 asks for it again even if it is
    // already showing.
    if ((run.infoMode == 0 && state.lastInfoMode != 0) || run.infoMode == -10) {
        plainTitle(state, run);
    } else if (run.infoMode == 1 && !testPlay) {
        frameRateTitle(state, run, system.speedMode);
    } else if (run.infoMode == 1 && state.drawCountThisSecond % 5 == 0) {
        detailedTitle(state, run, system.speedMode, mouseX, mouseY);
    }
    if (testPlay && inputState().functionKeyHeld[8]) drawDebugOverlay();
    system.drawsPerSecond = state.drawRate;
    // Has to stay last: the branches above compare with the previous value, and plainTitle may
    // have changed infoMode.
    state.lastInfoMode = run.infoMode;
}
