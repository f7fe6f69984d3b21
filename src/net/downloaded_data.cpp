// Data a game downloaded into "_NetDownloadData" inside its data folder replaces the data
// folder's files at the next start, before anything of the game is read.

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "kit/files.h"
#include "kit/platform.h"
#include "net/download_job.h"

namespace fs = std::filesystem;

namespace {

// An existing entry of the same name in another letter case is the one replaced.
fs::path targetOf(const fs::path& folder, const fs::path& name) {
    const std::string wanted = (folder / name).string();
    return fs::path(kitResolvePath(wanted, false).value_or(wanted));
}

// Renamed over its target, which replaces it whole and needs no room on the disk (the
// download flushed the file when it finished). Only where the two lie on different file
// systems, copied beside the target and renamed over it, so the target is never half written;
// then the downloaded copy is removed.
bool moveFileOver(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    if (!copyFileAtomically(from.string(), to.string())) return false;
    std::error_code error;
    fs::remove(from, error);
    return true;
}

// Moves the entries of one folder; false at the first one that cannot be moved. Names
// starting with "." and links stay where they are. A copy across file systems that an earlier
// start's end cut off left its temporary file in the destination folder; it goes first, by the
// rule every write follows (only one no running write owns, untouched for a minute).
bool mergeFolderTree(const fs::path& source, const fs::path& destination) {
    removeStaleWriteTemporaries(destination.string());
    std::error_code error;
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        if (name.string().starts_with('.')) continue;
        const fs::file_status status = it->symlink_status(error);
        if (error) return false;
        const fs::path target = targetOf(destination, name);
        if (fs::is_directory(status)) {
            const fs::file_status existing = fs::symlink_status(target, error);
            if (!fs::exists(existing)) fs::create_directory(target, error);
            else if (!fs::is_directory(existing)) return false;   // a file or link where a folder goes
            if (error || !mergeFolderTree(it->path(), target)) return false;
            fs::remove(it->path(), error);   // only when emptied
            error.clear();
        } else if (fs::is_regular_file(status)) {
            if (!moveFileOver(it->path(), target)) return false;
        }
    }
    return !error;
}

}  // namespace

bool applyDownloadedData(std::string_view dataFolderPath) {
    fs::path destination(dataFolderPath);
    if (!destination.has_filename()) destination = destination.parent_path();
    const fs::path source = destination / kDownloadedDataFolder;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(source, error))) return true;
    const bool moved = mergeFolderTree(source, destination);
    kitForgetFolderListings();
    fs::remove(source, error);   // stays when something is left in it, for the next start
    return moved && !fs::exists(fs::symlink_status(source, error));
}
