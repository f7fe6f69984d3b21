#include "app/program_restart.h"

#include <filesystem>
#include <system_error>

#include "app/shutdown.h"
#include "kit/platform.h"
#include "system/run_state.h"

std::function<void()>& programRestarter() {
    static std::function<void()> restarter;
    return restarter;
}

void restartProgram() {
    // The shutdown stops the download worker before the working folder changes.
    shutdownGame();
    std::error_code error;
    std::filesystem::current_path(startFolder(), error);
    if (const auto& restart = programRestarter()) restart();
    liveRunState().scene = SceneQuit;
}
