// zoka-player: plays a game made with the editor.

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/kit_core.h"
#include "shell/fatal_error.h"
#include "shell/shutdown.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    // Library code raises fatal errors (a damaged data file, ...) after telling the player;
    // ending the program is left to here.
    setFatalErrorHandler([](const FatalError& error) {
        kitShutdown();
        std::exit(error.exitCode);
    });
    const int result = gameMain(std::vector<std::string>(argv + 1, argv + argc));
    shutdownGame();
    return result == 0 ? 0 : 1;
}
