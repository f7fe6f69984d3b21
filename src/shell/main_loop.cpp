#include "shell/main_loop.h"

#include "kit/kit_core.h"
#include "map/map_scene.h"
#include "shell/restart_block.h"
#include "shell/run_state.h"

namespace {

// The scene table: only SceneMap has work of its own; SceneReturnToTitle's entry does nothing.
void runScene(MapScene& scene, std::int32_t id) {
    if (id == SceneMap) runMapScene(scene);
}

}  // namespace

bool runMainLoop(MapScene& scene) {
    Game_RunState& run = liveRunState();
    while (kitPumpMessages() == 0) {
        runScene(scene, run.scene);
        if (run.scene == SceneReturnToTitle) {
            run.returningToTitle = 1;
            if (!runRestartBlock(scene)) return false;
        } else if (run.scene == SceneQuit) {
            break;
        }
    }
    return true;
}
