#include "app/map_scene.h"

#include <algorithm>
#include <array>

#include "events/common_event_optimizer.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "kit/graphics.h"
#include "kit/input.h"
#include "kit/kit_core.h"
#include "kit/timing.h"
#include "map/game_map.h"
#include "map/player_setup.h"
#include "net/download_job.h"
#include "picture/picture_list.h"
#include "save/save_manager.h"
#include "system/frame_counter.h"
#include "base/debug_log.h"
#include "app/debug_window.h"
#include "app/function_keys.h"
#include "base/game_folders.h"
#include "system/input_state.h"
#include "system/replay_log.h"
#include "app/restart_block.h"
#include "system/run_state.h"
#include "system/screen_effects.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "app/title_info.h"
#include "system/transitions.h"
#include "sound/sound_hooks.h"
#include "sound/sound_manager.h"
#include "text/text_resources.h"
#include "system/event_interpreter.h"
#include "map/game_event.h"

std::vector<std::string>* mapFrameTrace = nullptr;

namespace {

constexpr std::int32_t kDataVersionNewOrder = 230;
constexpr std::int32_t kMapFrameCounterPeriod = 10000000;

void trace(const char* step) {
    if (mapFrameTrace) mapFrameTrace->emplace_back(step);
}

// Unless all three tone channels brighten, darken the drawing by the negative ones.
void applyToneDarkening(const Game_SystemState& system) {
    const auto& tone = system.tone.current;
    if (tone[0] > 0 && tone[1] > 0 && tone[2] > 0) return;
    auto channel = [](int c) { return c < 0 ? 255 + c : 255; };
    kitSetDrawBrightness(channel(tone[0]), channel(tone[1]), channel(tone[2]));
}

int configuredFilterMode() { return gameSettings().signedByte(kDrawFilterSetting); }

std::int32_t sceneClampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The view position that puts the player's cell centre at the middle of the view plus the
// player's screen offset, kept inside a map that does not loop (0 when the map is narrower).
std::int32_t centredDisplay(std::int32_t half, std::int32_t viewPixels, std::int32_t offset, std::int32_t tiles,
                            bool loops) {
    const std::int64_t tile = startupState().tileSize;
    const std::int64_t target = (std::int64_t{half} * 2 + 2) * tile - 2 * std::int64_t{viewPixels} - 4 * std::int64_t{offset};
    if (loops) return sceneClampToInt32(target);
    const std::int64_t limit = (tiles * tile - viewPixels) * 4;
    return sceneClampToInt32(std::max<std::int64_t>(0, std::min(target, limit)));
}

}  // namespace

MapScene::MapScene() {
    drawQueue.setTileSize(startupState().tileSize);
    ::messageWindow = &messageWindow;
    ::choiceWindow = &choiceWindow;
    pacer.lastFrameStartUs = kitGetTimeUs();
    createSprites();
}

MapScene::~MapScene() {
    ::messageWindow = nullptr;
    ::choiceWindow = nullptr;
    if (activePanoramaLayer == &panorama) activePanoramaLayer = nullptr;
    if (activeFogLayer == &fog) activeFogLayer = nullptr;
}

void MapScene::createSprites() {
    Game_Player& player = livePlayer();
    Game_Map& map = liveMap();
    playerSprite = CharacterSprite(player);
    player.overlaysChanged = 1;
    followerSprites.resize(kFollowerCount);
    for (std::size_t k = 0; k < followerSprites.size() && k < player.followers.size(); ++k) {
        followerSprites[k] = CharacterSprite(player.followers[k]);
        player.followers[k].overlaysChanged = 1;
    }
    eventSprites.clear();
    eventSprites.reserve(map.events.size());
    for (Game_Event& event : map.events) eventSprites.emplace_back(event);
    bindSprites();
    tilemap = Tilemap(map);
    panorama = PanoramaLayer();
    fog = FogLayer();
    activePanoramaLayer = &panorama;
    activeFogLayer = &fog;
    liveSystemState().fogValue = 0;   // the fog's parallax divisor
}

void MapScene::resetWindows() {
    messageWindow.setup();
    choiceWindow.loadGraphics();
    kitCreateMaskLayer();
    kitEnableMaskLayer(0);
}

void runMapScene(MapScene& scene) { scene.runGameLoop(); }

void MapScene::runGameLoop() {
    Game_RunState& run = liveRunState();
    Game_SystemState& system = liveSystemState();
    const int frameStep = std::max(1, startupState().frameStep);
    pacer.enter(kitGetTimeMs(), frameStep);
    createSprites();
    // A hat held (or stuck) as the scene starts gives no direction until it reads centred once.
    InputState& input = inputState();
    kitPumpMessages();
    input.povSeenCentred = 1;
    kitPumpMessages();
    KitPadState pad;
    if (kitGetPadDirectInputState(1, &pad) == 0 && pad.pov[0] != -1) input.povSeenCentred = 0;

    while (kitPumpMessages() == 0) {
        bool spin = false;
        const std::int32_t waitMs = pacer.pace(kitGetTimeMs(), system.framesPerSecond, run.waitDebtMs, spin);
        if (waitMs > 0) kitWait(waitMs);
        while (spin && kitPumpMessages() == 0 && !pacer.spinDone(kitGetTimeUs())) {
        }
        pacer.startFrameNow(system.speedFactor);
        if (pacer.presentPending) kitPresentFrame();
        pollInput();
        ReplaySession& replay = replaySession();
        if (replay.playing && replay.ended) {
            replay.playing = replay.ended = false;
            run.scene = SceneReturnToTitle;
            stopSoundLeavingGameLoop();
            messageWindow.close();
            choiceWindow.close();
            return;
        }
        std::copy_backward(run.timings.begin(), run.timings.begin() + 4, run.timings.begin() + 5);
        run.timings[0] = kitGetTimeUs();
        updateFrame();
        if (run.scene == SceneQuit) return;
        handleFunctionKeys();
        countFrames(true);
        if (run.scene != SceneMap) {
            messageWindow.close();
            choiceWindow.close();
            stopSoundLeavingGameLoop();
            return;
        }
        pacer.applyReplaySpeed(replay.playing, input.confirmLive != 0, input.subLive != 0);
        if (replay.playing && input.cancelLive) replay.ended = true;
    }
}

void MapScene::updateFrame() {
    Game_RunState& run = liveRunState();
    Game_SystemState& system = liveSystemState();
    Game_Map& map = liveMap();
    run.frameStartUs = kitGetTimeUs();
    // A load applied last frame kept the main interpreter it ran in until now.
    releaseRetiredInterpreters();
    if (map.mapId == -1) performTransfer();
    if (run.scene == SceneQuit) return;
    if (run.returningToTitle != 0) finishReturnToTitle();
    system.sysVar28 = (system.sysVar28 + 1) % kMapFrameCounterPeriod;
    if (run.tilesetChanged) {
        run.tilesetChanged = 0;
        map.refreshStepVerdicts();
        tilemap.setup();
        if (system.tileDrawMode == 1) tilemap.loadImages();
    }
    if (startupState().gameDataVersion > kDataVersionNewOrder) updateNewerOrder();
    else updateOlderOrder();
    if (stopCheck()) return;
    trace("flushDirtySaves");
    flushDirtySaves();
    run.timings[0] = kitGetTimeUs() - run.timings[0];
    // Divided towards zero: a view at -3 quarter pixels draws from pixel 0.
    tilemap.originX = map.displayX / 4;
    tilemap.originY = map.displayY / 4;
    if (characterGraphicsChanged) {
        bindSprites();
        for (CharacterSprite& sprite : eventSprites) sprite.updateBitmap();
    }
    pacer.presentPending = 0;
    if (!pacer.drawThisFrame || run.screenHeld) return;
    drawFrame();
    characterGraphicsChanged = 0;
}

bool MapScene::stopCheck() const {
    const Game_RunState& run = liveRunState();
    return run.loadedThisFrame != 0 || run.returningToTitle != 0 || run.scene != SceneMap;
}

void MapScene::updateNewerOrder() {
    Game_RunState& run = liveRunState();
    trace("mapUpdate");
    liveMap().update();
    updatePlayer(false, true);
    updatePanoramaAndFog();
    trace("pollDownload");
    pollDownload();
    updateMainInterpreter();
    updateParallelCommonEvents();
    if (stopCheck()) return;
    updatePlayer(true, false);
    if (run.transferPending) performTransfer();
    updateWindowsToTimers();
}

void MapScene::updateOlderOrder() {
    Game_RunState& run = liveRunState();
    trace("mapUpdate");
    liveMap().update();
    updateMainInterpreter();
    updateParallelCommonEvents();
    if (stopCheck()) return;
    updatePlayer(true, true);
    if (run.transferPending) performTransfer();
    updateWindowsToTimers();
    updatePanoramaAndFog();
    trace("pollDownload");
    pollDownload();
}

void MapScene::updateMainInterpreter() {
    trace("mainInterpreter");
    liveSystemState().mainInterpreter.update();
}

// Each running parallel common event after the main interpreter, all of them even once a load,
// a return to the title or the end of the game has been asked for: the frame stops after them.
// An interpreter does not run its lines in the frame of a load or while the game returns to
// the title, so only the end of the game lets the later ones run on in that frame.
void MapScene::updateParallelCommonEvents() {
    trace("parallelCommonEvents");
    // By index: a parallel common event's commands may change which ones run.
    std::vector<ParallelCommonEvent>& parallel = liveMap().parallelCommonEvents;
    for (std::size_t i = 0; i < parallel.size(); ++i) {
        if (parallel[i].interpreters.empty()) continue;
        runParallelCommonEvent(parallel[i].interpreters.front(), parallel[i].index);
    }
}

void MapScene::updatePlayer(bool input, bool motion) {
    trace(input ? (motion ? "playerInputMotion" : "playerInput") : "playerMotion");
    livePlayer().update(input, motion);
}

void MapScene::updatePanoramaAndFog() {
    trace("panoramaFog");
    panorama.update();
    fog.update();
}

// The steps both orders share: windows, pictures, sound, transition counters, the cursor
// clip and the screen timers.
void MapScene::updateWindowsToTimers() {
    trace("windows");
    choiceWindow.update();
    messageWindow.update();
    trace("pictures");
    updateAllPictures();
    trace("sound");
    liveSoundManager().update();
    countDownTransitionFrames();
    if (kitIsWindowActive()) clipCursorToWindow(liveRunState(), -1);
    trace("screenTimers");
    updateScreenTimers(liveSystemState(), startupState().frameStep);
}

void MapScene::countDownTransitionFrames() {
    trace("transitionCounters");
    countDownTransition(liveRunState(), startupState().frameStep);
}

void MapScene::finishReturnToTitle() {
    Game_RunState& run = liveRunState();
    Game_SystemState& system = liveSystemState();
    trace("restart");
    choiceWindow.close();
    run.textEntryActive = 0;
    system.inputWaitState = -1;
    releaseCellImages();
    createSprites();
    choiceWindow.loadGraphics();
    messageWindow.close();
    messageWindow.setup();
    run.returningToTitle = 0;
    run.loadedThisFrame = 0;
    resumeSavedMusic();
    linkDatabases();
    if (commonEventList().empty()) commonEventList().emplace_back().id = 0;
    loadCommonEventFile(gameFolders().dataFolderPath + std::string(kCommonEventFileName));
    optimizeCommonEvents();
    if (run.layersStale) liveMap().reloadLayers(liveMap().mapId);
    system.mainInterpreter.reset(true);
    refreshingAfterLoad = 1;
    liveMap().update();
    refreshingAfterLoad = 0;
    if (run.clearScreenRequest) {
        kitClearScreen();
        kitPresentFrame();
        run.clearScreenRequest = 0;
    }
}

// The saved BGM and BGS start again with a 20-frame fade; one saved as played by file name goes
// back into its list's first spare row first.
void MapScene::resumeSavedMusic() { restoreSavedMusic(); }

void MapScene::performTransfer() {
    Game_RunState& run = liveRunState();
    Game_Map& map = liveMap();
    trace("transfer");
    bool mapChanged = false;
    run.transferPending = 0;
    const std::int32_t target = run.transferRequest[0];
    if (target != map.mapId) {
        liveSoundManager().releaseUnused(false);
        if (!map.setup(target)) return;
        mapChanged = true;
        map.autoplaySound();
    }
    const std::int32_t x = run.transferRequest[1], y = run.transferRequest[2];
    Game_Player& player = livePlayer();
    player.moveTo(x, y, 1);
    const StartupState& s = startupState();
    const Game_SystemState& system = liveSystemState();
    const int scale = std::max(1, s.screenScale);
    map.displayX = centredDisplay(x, s.screenWidth / scale, system.screenCenterOffsetX, map.width, map.loopX != 0);
    map.displayY = centredDisplay(y, s.screenHeight / scale, system.screenCenterOffsetY, map.height, map.loopY != 0);
    // The player arrives at rest: a transfer made mid-step must not show the step on the new
    // map, and the shadow is applied anew there.
    if (player.walkAnime || player.stepAnime) player.pattern = player.originalPattern;
    player.prelockDirection = 0;
    player.animCounter = 0.0;
    player.loadedShadowNumber = -1;
    map.needsRefresh = 1;
    map.update();
    if (mapChanged) {
        releaseCellImages();
        createSprites();
    }
    player.gatherFollowers();
}

void MapScene::drawFrame() {
    Game_SystemState& system = liveSystemState();
    Game_RunState& run = liveRunState();
    const StartupState& s = startupState();
    pacer.presentPending = 1;
    const std::int64_t drawStart = kitGetTimeUs();
    applyScreenFilter(system, 0);
    kitClearScreenRect(0, 0, s.screenWidth, s.screenHeight);
    pacer.speedAccumulator = 0.0f;
    kitSetDrawFilterMode(0);
    if (run.captureRequested != 0) {
        drawTransition(run);
    } else {
        applyToneDarkening(system);
        if (system.mapDrawEnabled == 1) {
            drawMap();
        } else {
            kitSetBlendMode(kKitBlendNone, 255);
            kitDrawImage(0, 0, run.spareImage, 0);
        }
        applyTone(system, true, false);
        kitSetDrawBrightness(255, 255, 255);
        kitSetDrawFilterMode(configuredFilterMode());
        // A one-pixel additive rectangle of black: it changes no pixel but flushes the draw
        // state the tone left, as the game's drawing has always done here.
        kitSetBlendMode(kKitBlendAdd, 255);
        kitDrawShapeRect(0, 0, 1, 1, kitMakeColor(0, 0, 0), 1);
        kitSetBlendMode(kKitBlendNone, 255);
        applyScreenFilter(system, 1);
        if (captureScreen(system, 1) == 1) releasePictureImagesOfFile("<MAP_SCREENSHOT>");
        drawPictureLayer(0);
        kitSetDrawBrightness(255, 255, 255);
        messageWindow.draw();
        choiceWindow.draw();
        drawPictureLayer(1);
        kitSetDrawFilterMode(0);
        drawFlash(system);
        drawTransition(run);
        drawStringInputs();
    }
    updateTitleInfo();
    applyScreenFilter(system, 2);
    if (debugLog().changed) refreshDebugWindow();
    run.timings[5] = kitGetTimeUs() - drawStart;
}

// The open text entry is drawn from the interpreter whose call chain holds it: the main one,
// then the first interpreter of every map event and of every parallel common event.
void MapScene::drawStringInputs() {
    liveSystemState().mainInterpreter.drawStringInput();
    Game_Map& map = liveMap();
    for (Game_Event& event : map.events)
        if (!event.interpreters.empty()) event.interpreters.front().drawStringInput();
    for (ParallelCommonEvent& common : map.parallelCommonEvents)
        if (!common.interpreters.empty()) common.interpreters.front().drawStringInput();
}

void MapScene::drawMap() {
    Game_SystemState& system = liveSystemState();
    const Game_Map& map = liveMap();
    trace("drawMap");
    applyToneDarkening(system);
    panorama.draw();
    drawPictureLayer(-2);
    if (liveScreenMask().active == 1) kitEnableMaskLayer(0);
    applyToneDarkening(system);
    if (system.sysVar122 == 1) kitSetDrawFilterMode(kKitFilterAnisotropic);
    visibleCellWindow().startColumn = kWindowNotComputed;
    tilemap.draw(0, -1);
    kitSetDrawFilterMode(configuredFilterMode());
    drawPictureLayer(-1);
    kitSetDrawFilterMode(0);
    if (system.sysVar122 == 1) kitSetDrawFilterMode(kKitFilterBilinear);
    applyToneDarkening(system);
    bindSprites();
    drawQueue.build();
    std::array<int, 3> out = {255, 255, 255};
    applyTone(system, false, false, &out);
    const std::int32_t tile = startupState().tileSize;
    const std::int64_t mapPixelHeight = std::int64_t{tile} * map.height;
    std::int64_t rowPos = 0;
    if (mapPixelHeight > 0 && tile > 0) {
        rowPos = (map.displayY / 4) % mapPixelHeight;
        if (system.tileDrawMode == 0 && rowPos < 0) rowPos += mapPixelHeight;
        if (system.tileDrawMode == 1) {
            const double last = (map.height - static_cast<double>(startupState().screenHeight) / tile) * tile;
            while (static_cast<double>(rowPos) > last) rowPos -= mapPixelHeight;
        }
    }
    for (;;) {
        kitSetDrawBrightness(out[0], out[1], out[2]);
        const std::int32_t code = drawQueue.next(static_cast<std::int32_t>(rowPos));
        if (code == kQueueEnd) break;
        drawQueueItem(code);
    }
    tilemap.draw(2, -1);
    fog.draw();
}

void MapScene::drawQueueItem(std::int32_t code) {
    if (code >= 0) {
        if (static_cast<std::size_t>(code) < eventSprites.size()) eventSprites[static_cast<std::size_t>(code)].draw();
    } else if (code == kQueuePlayer) {
        playerSprite.draw();
    } else if (code <= kQueueFirstFollower && code > kQueueFirstFollower - kFollowerCount) {
        const auto k = static_cast<std::size_t>(kQueueFirstFollower - code);
        if (k < followerSprites.size()) followerSprites[k].draw();
    } else if (code <= -20) {
        tilemap.draw(1, kQueueRowBase - code);
    }
}

// The player, its followers and the map's events can be replaced whole (a new game, a load, a
// restart) while the sprites stay: each sprite is pointed at the character now in its slot, and
// the character back at its sprite. A map whose event list changed length gets sprites for
// new events.
void MapScene::bindSprites() {
    Game_Player& player = livePlayer();
    playerSprite.character = &player;
    player.sprite = &playerSprite;
    for (std::size_t k = 0; k < followerSprites.size(); ++k) {
        if (k >= player.followers.size()) {
            followerSprites[k].character = nullptr;
            continue;
        }
        followerSprites[k].character = &player.followers[k];
        player.followers[k].sprite = &followerSprites[k];
    }
    std::vector<Game_Event>& events = liveMap().events;
    if (eventSprites.size() > events.size()) eventSprites.resize(events.size());
    for (std::size_t i = eventSprites.size(); i < events.size(); ++i) eventSprites.emplace_back(events[i]);
    for (std::size_t i = 0; i < events.size(); ++i) {
        eventSprites[i].character = &events[i];
        events[i].sprite = &eventSprites[i];
    }
}
