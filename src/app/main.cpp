// zoka-player: plays a game made with the editor.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/program_restart.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "base/fatal_error.h"
#include "kit/kit_core.h"

namespace {

// The running executable started anew in this process, with the first argument it was given
// and the tokens it was started with. When that fails the program ends as a restart would.
[[noreturn]] void startAgain(const std::string& firstArgument) {
    std::vector<std::string> arguments{firstArgument};
    const auto& tokens = startupRecord().commandTokens;
    arguments.insert(arguments.end(), tokens.begin(), tokens.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // Library code raises fatal errors (a damaged data file, ...) after telling the player;
    // ending the program is left to here.
    setFatalErrorHandler([](const FatalError& error) {
        kitShutdown();
        std::exit(error.exitCode);
    });
    const std::string firstArgument = argc > 0 ? argv[0] : "zoka-player";
    programRestarter() = [firstArgument] { startAgain(firstArgument); };
    const int result = gameMain(std::vector<std::string>(argv + 1, argv + argc));
    shutdownGame();
    return result == 0 ? 0 : 1;
}
