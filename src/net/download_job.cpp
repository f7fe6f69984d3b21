#include "net/download_job.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "kit/files.h"

namespace fs = std::filesystem;

DownloadJob& downloadJob() {
    static DownloadJob job;
    return job;
}

std::array<std::int32_t, 6>& downloadStatus() {
    static std::array<std::int32_t, 6> status{};
    return status;
}

void pollDownload() {
    DownloadJob& job = downloadJob();
    if (!job.busy) return;
    // No worker runs yet: a job marked busy has ended.
    job.busy = false;
    if (job.waitFlag) *job.waitFlag = 0;
    job.waitFlag = nullptr;
}

void abortDownload() {
    DownloadJob& job = downloadJob();
    if (!job.busy) return;
    job.busy = false;
    if (job.waitFlag) *job.waitFlag = 0;
    job.waitFlag = nullptr;
    downloadStatus().fill(-1);
}

namespace {

// Moves one file over its place in the target, creating the folders on the way.
bool moveFileOver(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (error) return false;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) return false;
    fs::remove(from, error);
    return !error;
}

}  // namespace

bool applyDownloadedData(std::string_view programFolder) {
    const fs::path target(programFolder);
    const fs::path source = target / kDownloadedDataFolder;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(source, error))) return true;
    bool allMoved = true;
    std::vector<fs::path> folders;
    for (fs::recursive_directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        const fs::path relative = it->path().lexically_relative(source);
        if (fs::is_directory(status)) {
            folders.push_back(it->path());
        } else if (fs::is_regular_file(status)) {
            allMoved = moveFileOver(it->path(), target / relative) && allMoved;
        } else {
            allMoved = false;   // links and devices stay where they are
        }
    }
    if (error) allMoved = false;
    // Deepest folders first, so each is empty when its turn comes.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) fs::remove(*it, error);
    fs::remove(source, error);
    kitForgetFolderListings();
    return allMoved && !error;
}
