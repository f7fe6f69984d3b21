// Writes the sample game that `make run` plays: make-sample-game <folder> makes <folder> a game
// folder, its data in <folder>/Data, where the player started in <folder> looks for them.
// It grows with the runtime: each subsystem that lands adds what shows it off.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "support/sample_game.h"

namespace {

constexpr const char* kUsage =
    "usage: make-sample-game <folder>\n"
    "Writes the sample game into <folder>/Data (the folder is made when missing); start the\n"
    "player in <folder> to play it.\n";

}  // namespace

int main(int argc, char** argv) {
    const std::string_view folder = argc == 2 ? argv[1] : "";
    if (folder == "--help" || folder == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || folder.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A folder name like an option is almost always a mistyped option: nothing is written.
    if (folder.front() == '-') {
        std::fprintf(stderr, "make-sample-game: %s looks like an option, not a folder name (write ./%s for a folder)\n",
                     argv[1], argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        support::writeSampleGame(std::filesystem::path(folder) / "Data");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-sample-game: cannot write %s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
