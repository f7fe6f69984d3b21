// zoka-player: plays a game made with the editor.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/program_restart.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "base/fatal_error.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "kit/kit_core.h"

namespace {

// What the program ends with when it could not start: a failed start-up, and a restart whose
// new start could not be made.
constexpr int kFailedStartStatus = 1;

// The running executable started anew in this process, with the first argument it was given
// and the tokens it was started with. The game has been shut down by then (its saves written),
// so when the executable cannot be started again the program can only end; it ends as a failed
// start does, told in a box and on stderr and with a failed start's status, so that whoever
// started the game does not read the failure as the game's normal end.
[[noreturn]] void startAgain(const std::string& firstArgument) {
    std::vector<std::string> arguments{firstArgument};
    const auto& tokens = startupRecord().commandTokens;
    arguments.insert(arguments.end(), tokens.begin(), tokens.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    const std::string reason = std::strerror(errno);
    const std::string message =
        formatText(translateText("再起動に失敗しました。\r\n実行ファイルをもう一度起動できませんでした（%s）。"), reason.c_str());
    std::fprintf(stderr, "zoka-player: %s\n", message.c_str());
    kitShowMessageBox(translateText("エラー"), message, KitMessageBox::Ok);
    std::exit(kFailedStartStatus);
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
    return result == 0 ? 0 : kFailedStartStatus;
}
