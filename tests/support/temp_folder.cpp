/*
 * Makes a throwaway folder for a test and cleans it up again, with helpers to write files and run
 * shell commands. The destructor undoes only what the constructor managed to do: an empty path
 * means no folder was made, an empty previous_ means the working folder was never changed.
 */
#include "support/temp_folder.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include <string>

namespace support {

TempFolder::TempFolder(bool enter) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zoka-test-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so pattern holds the real folder name once
    // the call succeeds.
    path = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path{};
    if (enter && !path.empty()) {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Steps out before the removal, so the process is not left in a deleted working folder; the
    // error_code overloads report errors without throwing from a destructor.
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

int runShellCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace support
