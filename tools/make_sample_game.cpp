// Writes the sample game that `make run` plays: make-sample-game <folder> makes <folder> a game
// folder, its data in <folder>/Data, where the player started in <folder> looks for them.
// It grows with the runtime: each subsystem that lands adds what shows it off.

#include <cstdio>
#include <exception>
#include <filesystem>

#include "support/sample_game.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample-game <folder>\n");
        return 2;
    }
    try {
        support::writeSampleGame(std::filesystem::path(argv[1]) / "Data");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-sample-game: cannot write %s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
