#include "app/main_loop.h"

#include "app/map_scene.h"
#include "app/restart_block.h"
#include "kit/kit_core.h"
#include "system/run_state.h"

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
