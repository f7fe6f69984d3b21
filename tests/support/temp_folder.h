#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
// With enter set, it is also the working folder while it lives.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

class TempFolder {
public:
    explicit TempFolder(bool enter = false);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path;

private:
    std::filesystem::path previous_;
};

// Writes bytes to a file, making its folder first when it is missing.
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Runs a shell command (a child process, a tool); its exit code, or -1 when it did not exit.
int runShellCommand(const std::string& command);

}  // namespace support
