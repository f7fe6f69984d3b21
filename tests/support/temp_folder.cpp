#include "support/temp_folder.h"

#include <stdlib.h>

#include <string>

namespace support {

TempFolder::TempFolder(bool enter) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zoka-test-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path{};
    if (enter && !path.empty()) {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

}  // namespace support
