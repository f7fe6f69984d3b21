#include "shell/program_restart.h"

#include <filesystem>
#include <system_error>

#include "kit/platform.h"
#include "shell/run_state.h"
#include "shell/shutdown.h"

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
