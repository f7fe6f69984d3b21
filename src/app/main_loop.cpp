#include "app/main_loop.h"

#include <cstdio>
#include <new>
#include <string>

#include "app/map_scene.h"
#include "app/restart_block.h"
#include "base/error_log.h"
#include "base/error_report.h"
#include "base/game_folders.h"
#include "catalogue/translate.h"
#include "kit/kit_core.h"
#include "kit/midi.h"
#include "system/run_state.h"

namespace {

// The scene table: only SceneMap has work of its own; SceneReturnToTitle's entry does nothing.
void runScene(MapScene& scene, std::int32_t id) {
    if (id == SceneMap) runMapScene(scene);
}

// What the player is told when memory ran out in a frame. The frame stopped part way, so the
// game cannot go on safely; the game ends through the normal shutdown instead of the runtime
// aborting without a word. The failed request was a large one as a rule, so the small
// allocations the message needs still succeed.
void reportOutOfMemory() {
    const std::string message = translateText("メモリが確保できなかったため、ゲームを終了します");
    std::fprintf(stderr, "zoka-player: %s\n", message.c_str());
    appendErrorLogLines({message, describeRunLocation(), kErrorLogSeparator});
    kitShowMessageBox(translateText("エラー"), message, KitMessageBox::Ok);
}

}  // namespace

bool runUnlessMemoryRunsOut(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
        return false;
    }
}

bool runMainLoop(MapScene& scene) {
    Game_RunState& run = liveRunState();
    int scenesRun = 0;
    while (kitPumpMessages() == 0) {
        if (!runUnlessMemoryRunsOut([&] { runScene(scene, run.scene); })) return false;
        // Once the first frame is shown, a game whose data folder holds a MIDI file has the
        // synthesizer made in the background, so that its first MIDI song need not wait for the
        // soundfont; the start-up is that of a game without MIDI.
        if (++scenesRun == 2) kitMidiPrepareFor(gameFolders().dataFolderPath);
        if (run.scene == SceneReturnToTitle) {
            run.returningToTitle = 1;
            if (!runRestartBlock(scene)) return false;
        } else if (run.scene == SceneQuit) {
            return run.stoppedOnError == 0;
        }
    }
    return true;
}
