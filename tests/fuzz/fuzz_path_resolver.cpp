// Names from game data reach the path resolver and the wildcard matcher unchecked.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/files.h"

namespace {

// Builds the tree once per process and makes it the current folder, so relative paths start there;
// the process id in the folder name keeps parallel runs apart.
void makeTree() {
    static bool made = false;
    if (made) return;
    made = true;
    const auto root = std::filesystem::temp_directory_path() / ("zoka-fuzz-paths-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "Data" / "BasicData");
    std::filesystem::create_directories(root / "Data" / "Picture");
    std::ofstream(root / "Data" / "BasicData" / "Game.dat") << "x";
    std::ofstream(root / "Data" / "Picture" / "Title.png") << "x";
    std::filesystem::current_path(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    makeTree();
    // The length is passed explicitly because the input has no terminator and may hold zero bytes.
    const std::string text(reinterpret_cast<const char*>(data), size);
    kitResolvePath(text, true);
    kitResolvePath(text, false);
    // Only the first bar splits: "a*|b|c" passes "a*" and "b|c", and input without a bar skips the
    // matcher.
    const std::size_t split = text.find('|');
    if (split != std::string::npos) kitWildcardMatch(text.substr(0, split), text.substr(split + 1));
    kitFoldCase(text);
    KitFindData found;
    const int search = kitFindFirstFile(text, &found);
    // Only a positive handle is walked, until a nonzero result, and then closed.
    if (search > 0) {
        while (kitFindNextFile(search, &found) == 0) {
        }
        kitFindClose(search);
    }
    return 0;
}
