/*
 * Drives the game while the map is shown, one paced frame after another. Each pass of the loop
 * waits for its time slot, presents the picture drawn earlier, polls input, then updates and
 * possibly draws. The update advances the map first, carries out a pending transfer, and then
 * moves on to windows, pictures, sound and timers; drawing stacks the picture layers around the
 * map and the windows. The run state's scene value ties it together: SceneQuit cuts a frame short,
 * and any value other than SceneMap ends the loop.
 */
#include "map/map_scene.h"

#include <array>

#include "events/common_event_optimizer.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/timing.h"
#include "map/game_map.h"
#include "map/player_setup.h"
#include "net/download_job.h"
#include "picture/picture_list.h"
#include "save/save_manager.h"
#include "shell/frame_counter.h"
#include "shell/function_keys.h"
#include "shell/game_folders.h"
#include "shell/input_state.h"
#include "shell/replay_log.h"
#include "shell/restart_block.h"
#include "shell/run_state.h"
#include "shell/screen_effects.h"
#include "shell/startup_state.h"
#include "shell/system_state.h"
#include "shell/transitions.h"
#include "sound/sound_manager.h"
#include "text/text_resources.h"

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kBaseFrameRate = 60;

}  // namespace

// The leading :: picks the global pointers, which share their names with the members. The
// destructor nulls them so that they don't outlive the windows they point at.
MapScene::MapScene() {
    ::messageWindow = &messageWindow;
    ::choiceWindow = &choiceWindow;
}

MapScene::~MapScene() {
    ::messageWindow = nullptr;
    ::choiceWindow = nullptr;
}

void MapScene::resetWindows() {
    choiceWindow.loadGraphics();
    messageWindow.setup();
}

void runMapScene(MapScene& scene) { scene.runGameLoop(); }

void MapScene::waitForFrameTime() {
    // One game frame stands for frameStep frames of 60 Hz.
    const std::int64_t frameUs = kMicrosPerSecond * startupState().frameStep / kBaseFrameRate;
    const std::int64_t now = kitGetTimeUs();
    // Restarting the schedule after falling more than a frame behind prevents a burst of unpaced
    // frames. A smaller delay keeps the old deadline, so the next frame makes up for it.
    if (nextFrameUs_ < 0 || now - nextFrameUs_ > frameUs) nextFrameUs_ = now;   // first frame, or fell behind
    const std::int64_t left = nextFrameUs_ - now;
    // Whole milliseconds are waited and the rest is dropped. The deadline still advances by the
    // exact frame length (16666 microseconds for a frameStep of 1), so the error doesn't build up.
    if (left >= 1000) kitWait(static_cast<int>(left / 1000));
    nextFrameUs_ += frameUs;
}

void MapScene::runGameLoop() {
    Game_RunState& run = liveRunState();
    while (run.scene == SceneMap) {
        waitForFrameTime();
        kitPresentFrame();
        pollInput();
        ReplaySession& replay = replaySession();
        if (replay.playing && replay.ended) {
            replay.playing = replay.ended = false;
            run.scene = SceneReturnToTitle;
            messageWindow.close();
            choiceWindow.close();
            return;
        }
        // Speed modes draw every frame, every second or every fourth; the update runs every frame.
        drawAccumulator_ += liveSystemState().speedFactor;
        // With a speedFactor of 0.25 the sum reaches 1.0 on every fourth frame. Starting at 1.0
        // makes the first frame draw, and resetting to zero discards any excess from factors above
        // 1.
        const bool drawNow = drawAccumulator_ >= 1.0;
        if (drawNow) drawAccumulator_ = 0.0;
        updateFrame(drawNow);
        if (run.scene != SceneQuit) handleFunctionKeys();
        countFrames(true);
        if (kitPumpMessages() != 0) return;
    }
}

void MapScene::finishReturnToTitle() {
    Game_RunState& run = liveRunState();
    choiceWindow.close();
    releaseCellImages();
    choiceWindow.loadGraphics();
    messageWindow.close();
    messageWindow.setup();
    // Cleared here so that updateFrame runs this work once per return to the title.
    run.returningToTitle = 0;
    linkDatabases();
    loadCommonEventFile(gameFolders().dataFolderPath + std::string(kCommonEventFileName));
    optimizeCommonEvents();
    liveSystemState().mainInterpreter.reset(true);
}

void MapScene::transferIfPending() {
    Game_RunState& run = liveRunState();
    Game_Map& map = liveMap();
    // A mapId of -1 means no map has been entered yet, so the request is then followed even
    // without the pending flag.
    if (map.mapId != -1 && run.transferPending == 0) return;
    run.transferPending = 0;
    const std::int32_t target = run.transferRequest[0];
    // A transfer within the current map skips setup and just moves the player and view. If setup
    // fails, neither is moved.
    if (target != map.mapId && !map.setup(target)) return;
    placeLivePlayer(run.transferRequest[1], run.transferRequest[2]);
    map.centreOn(run.transferRequest[1], run.transferRequest[2]);
}

void MapScene::update() {
    Game_RunState& run = liveRunState();
    const int frameStep = startupState().frameStep;
    liveMap().update();
    pollDownload();
    transferIfPending();
    // Setting up a map during the transfer may end the game, in which case the windows, pictures
    // and save flush are skipped.
    if (run.scene == SceneQuit) return;
    choiceWindow.update();
    messageWindow.update();
    updateAllPictures();
    liveSoundManager().update();
    updateScreenTimers(liveSystemState(), frameStep);
    countDownTransition(run, frameStep);
    if (kitIsWindowActive()) clipCursorToWindow(run, -1);
    flushDirtySaves();
}

void MapScene::draw() {
    Game_SystemState& system = liveSystemState();
    Game_RunState& run = liveRunState();
    // While a capture is requested, the transition alone is drawn on a cleared screen.
    if (run.captureRequested != 0) {
        kitClearScreen();
        drawTransition(run);
        return;
    }
    applyScreenFilter(system, 0);
    kitClearScreen();
    if (system.mapDrawEnabled == 1) {
        drawPictureLayer(-2);
        drawPictureLayer(-1);
        std::array<int, 3> brightness = {255, 255, 255};
        applyTone(system, false, false, &brightness);
        kitSetDrawBrightness(brightness[0], brightness[1], brightness[2]);
        liveMap().draw();
    } else {
        kitDrawImage(0, 0, run.spareImage, 0);
    }
    applyTone(system, true, false);
    // Undoes the brightness set for the map, so that the later picture layers and windows are not
    // tinted by it.
    kitSetDrawBrightness(255, 255, 255);
    kitSetBlendMode(kKitBlendNone, 255);
    applyScreenFilter(system, 1);
    if (captureScreen(system, 1) == 1) releasePictureImagesOfFile("<MAP_SCREENSHOT>");
    drawPictureLayer(0);
    messageWindow.draw();
    choiceWindow.draw();
    drawPictureLayer(1);
    drawFlash(system);
    drawTransition(run);
    applyScreenFilter(system, 2);
}

void MapScene::updateFrame(bool drawNow) {
    Game_RunState& run = liveRunState();
    if (run.scene == SceneQuit) return;
    run.loadedThisFrame = 0;
    // A load applied last frame kept the main interpreter it ran in until now.
    releaseRetiredInterpreters();
    // This precedes update, so the frame already runs with the reloaded common events and the
    // reset interpreter.
    if (run.returningToTitle != 0) finishReturnToTitle();
    update();
    if (run.scene == SceneQuit) return;
    // A held screen skips drawing alone; the game state has still advanced.
    if (drawNow && run.screenHeld == 0) draw();
}
