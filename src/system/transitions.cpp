/*
 * Fades a captured picture of the screen out over the newly drawn one. prepareTransition or
 * executeTransition takes the capture, countDownTransition lowers the remaining frames, and
 * drawTransition lays the capture over the frame until it ends the transition. In the run record,
 * transitionGraphic is the rule graphic chosen for coming transitions and transition.graphic the
 * one in use. Both may hold the same handle, so they are compared before either is deleted.
 */
#include "system/transitions.h"

#include <algorithm>

#include "base/game_folders.h"
#include "gamedata/database_load.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "system/run_state.h"
#include "system/startup_state.h"

namespace {

constexpr std::int32_t kTransitionGraphicType = 11;
constexpr std::int32_t kReloadTransitionGraphic = -2;
constexpr int kRuleBorderRange = 64;
// Countdowns stop here, far enough below 0 that a late draw still sees the end.
constexpr std::int32_t kCountdownFloor = -10;

// Handles of 0 and below stand for no image. The variable keeps its value, so a caller that goes
// on using it must overwrite it.
void deleteImage(std::int32_t& image) {
    if (image > 0) kitDeleteImage(image);
}

void captureWholeScreen(Game_RunState& run) {
    const StartupState& s = startupState();
    kitCaptureScreenToImage(0, 0, s.screenWidth, s.screenHeight, run.captureImage);
}

// The transition's own rule graphic goes with it unless the record still holds it as the chosen one.
void dropTransitionGraphic(Game_RunState& run) {
    if (run.transition.graphic != run.transitionGraphic) deleteImage(run.transition.graphic);
}

}  // namespace

void makeScreenGraphs(Game_RunState& run) {
    deleteImage(run.captureImage);
    deleteImage(run.spareImage);
    run.captureImage = run.spareImage = 0;
    run.reservedCommonEvent = -1;
    const StartupState& s = startupState();
    // A scale of 0 would divide by zero. At scale 2 a width of 645 becomes 645 / 2 * 2 = 644.
    const int scale = std::max(1, s.screenScale);
    const int width = s.screenWidth / scale * scale, height = s.screenHeight / scale * scale;
    run.captureImage = kitMakeImage(width, height);
    run.spareImage = kitMakeImage(width, height);
}

void releaseRunStateImages(Game_RunState& run) {
    deleteImage(run.captureImage);
    deleteImage(run.spareImage);
    // Has to run while both fields still hold their handles: a shared one is skipped here and
    // deleted once, by the next line.
    dropTransitionGraphic(run);
    deleteImage(run.transitionGraphic);
    run.captureImage = run.spareImage = run.transitionGraphic = 0;
    run.transition.graphic = -1;
}

void replaceLiveRunState() {
    releaseRunStateImages(liveRunState());
    resetRunState();
}

bool prepareTransition(Game_RunState& run) {
    if (run.messageBusy != 0 || run.transitionActive != 0) return false;
    captureWholeScreen(run);
    // Tells executeTransition that the picture is already taken, so it does not capture again.
    run.screenHeld = 1;
    return true;
}

bool executeTransition(Game_RunState& run) {
    if (run.screenHeld == 0 && run.messageBusy == 0 && run.transitionActive == 0) captureWholeScreen(run);
    if (run.transitionActive != 0) return false;
    run.screenHeld = 0;
    run.transitionActive = 1;
    run.transitionCounter = run.transitionFrames;
    // The previous transition's graphic must go before its handle is overwritten below, or nothing
    // would be left to delete it by.
    dropTransitionGraphic(run);
    run.transition.kind = run.transitionPlain;
    run.transition.graphic = run.transitionGraphic;
    run.transition.totalFrames = run.transition.framesLeft = run.transitionFrames;
    return true;
}

namespace {

// Lengths come from save files and may be anything, so the step is taken in 64 bits.
std::int32_t stepDown(std::int32_t counter, int frameStep) {
    return static_cast<std::int32_t>(std::max<std::int64_t>(kCountdownFloor, std::int64_t{counter} - frameStep));
}

}  // namespace

void countDownTransition(Game_RunState& run, int frameStep) {
    run.transitionCounter = stepDown(run.transitionCounter, frameStep);
    run.transition.framesLeft = stepDown(run.transitionCounter, frameStep);
}

void drawTransition(Game_RunState& run) {
    if (run.transitionActive == 0) return;
    kitSetDrawBrightness(255, 255, 255);
    ScreenTransition& t = run.transition;
    // A total of 0 or less (a save can hold one) never runs: it ends on its first draw.
    if (t.framesLeft >= 0 && t.totalFrames > 0) {
        // Strength of the old picture, falling from 255 to 0: 15 of 30 frames left give 15 * 255 /
        // 30 = 127. The minimum keeps it within 255 when framesLeft exceeds the total.
        const int shown = static_cast<int>(std::int64_t{std::min(t.framesLeft, t.totalFrames)} * 255 / t.totalFrames);
        if (t.kind != 0) {
            kitSetBlendMode(kKitBlendAlpha, shown);
            kitDrawImage(0, 0, run.captureImage, 0);
        } else {
            kitSetBlendMode(kKitBlendAlpha, 255);
            kitDrawImageBlended(0, 0, run.captureImage, 0, t.graphic, 255 - shown, kRuleBorderRange);
        }
        kitSetBlendMode(kKitBlendNone, 255);
        return;
    }
    // A requested capture is served once the frames have run out: the same transition starts over
    // at full length from a new picture, with kind and graphic unchanged.
    if (run.captureRequested != 0) {
        run.captureRequested = 0;
        captureWholeScreen(run);
        run.screenHeld = 0;
        run.transitionActive = 1;
        run.transitionCounter = t.framesLeft = t.totalFrames;
        return;
    }
    run.transitionActive = 0;
    t.kind = -1;
    // A graphic replaced during the transition belongs to it alone and goes now; one that is still
    // chosen stays loaded for the next transition.
    if (t.graphic != run.transitionGraphic) {
        deleteImage(t.graphic);
        t.graphic = -1;
    }
}

void loadTransitionGraphic(Game_RunState& run, std::int32_t id, std::int32_t frames, std::uint8_t option) {
    // While the transition record still holds the old graphic, it is just let go here;
    // drawTransition or the next executeTransition deletes it.
    if (run.transitionGraphic != run.transition.graphic && run.transitionGraphic >= 1)
        kitDeleteImage(run.transitionGraphic);
    run.transitionGraphic = 0;
    if (id == kReloadTransitionGraphic) {
        if (!run.transitionGraphicPath.empty()) run.transitionGraphic = kitLoadBlendImage(run.transitionGraphicPath);
        return;
    }
    if (id >= 0) {
        run.transitionGraphicPath =
            gameFolders().dataFolderPath + SystemDatabase.getString(kTransitionGraphicType, id, 0);
        run.transitionGraphic = kitLoadBlendImage(run.transitionGraphicPath);
        run.transitionPlain = 0;
    } else {
        // With the path gone, a later reload with id -2 loads nothing.
        run.transitionGraphicPath.clear();
        run.transitionPlain = 1;
    }
    run.transitionFrames = frames;
    run.transitionOption = option;
}

void clipCursorToWindow(Game_RunState& run, std::int32_t on) {
    if (on != -1) run.cursorClipOn = std::clamp(on, 0, 1);
    // A full screen needs no confining: the wish is kept for when the game is in a window again.
    const bool confine = !kitIsFullScreen() && run.cursorClipOn != 0 && run.cursorClipAllowed != 0;
    kitClipCursor(confine ? 1 : 0);
}
