#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
// With enter set, it is also the working folder while it lives.

#include <filesystem>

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

}  // namespace support
