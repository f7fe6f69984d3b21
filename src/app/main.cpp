// zoka-player: plays a game made with the editor.

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/kit_core.h"
#include "kit/timing.h"
#include "shell/command_line.h"
#include "shell/fatal_error.h"

namespace {

constexpr std::int64_t kFrameUs = 16667;

// Runs frames at 60 a second until the window is closed.
void runIdleLoop() {
    std::int64_t nextFrameUs = kitGetTimeUs();
    while (kitPumpMessages() == 0) {
        kitPresentFrame();
        nextFrameUs += kFrameUs;
        const std::int64_t left = nextFrameUs - kitGetTimeUs();
        if (left > 0 && kitWait(static_cast<int>(left / 1000)) != 0) break;
        if (left < -kFrameUs) nextFrameUs = kitGetTimeUs();  // fell behind: do not try to catch up
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Library code raises fatal errors (a damaged data file, ...) after telling the player;
    // ending the program is left to here.
    setFatalErrorHandler([](const FatalError& error) {
        kitShutdown();
        std::exit(error.exitCode);
    });
    const CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    kitEnableLog(line.testPlay);
    kitSetCharCodeFormat(65001);
    kitSetScreenMode(640, 480, 32, 60);
    kitSetWindowTitle("zoka-player");
    if (kitInitialize() != 0) {
        kitShowMessageBox("zoka-player", "The window could not be opened.");
        return 1;
    }
    runIdleLoop();
    kitShutdown();
    return 0;
}
