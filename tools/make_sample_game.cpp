// Writes the sample game folder that `make run` plays: make-sample-game <folder>.
// It grows with the runtime: each subsystem that lands adds what shows it off.

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample-game <folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::error_code error;
    std::filesystem::create_directories(root / "BasicData", error);
    if (error) {
        std::fprintf(stderr, "make-sample-game: cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    return 0;
}
