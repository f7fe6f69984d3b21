/*
 * Puts plain functions in front of one DataArchiveReader and picks at start-up which archives to
 * hold in memory. setUseArchive plugs the reader into the kit's file layer or takes it out; the
 * other setters, pre-loads and releases reach the reader either way. preloadDataArchives lists the
 * data folder only when the single archive is absent, and the paths it returns are the holds
 * releasePreloadedArchives gives back.
 */
#include "gamedata/archive_settings.h"

#include <algorithm>

#include "gamedata/archive_reader.h"
#include "kit/files.h"
#include "kit/kit_core.h"

namespace {

bool useArchive = false;

// The three conditions a file must meet to be pre-loaded.
bool fitsPreload(std::int64_t size, std::uint64_t budget) {
    // Both limits are strict: a file of exactly 134217728 bytes, or one exactly as large as the
    // budget, is refused.
    return size > 0 && static_cast<std::uint64_t>(size) < kMaxPreloadArchiveBytes &&
           budget > static_cast<std::uint64_t>(size);
}

std::string withSlash(std::string_view folder) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
    return out;
}

}  // namespace

DataArchiveReader& dataArchiveReader() {
    static DataArchiveReader reader;
    return reader;
}

void setArchiveExtension(std::string_view extension) { dataArchiveReader().setExtension(extension); }

void setArchiveKeyString(std::optional<std::string_view> keyString) { dataArchiveReader().setKeyString(keyString); }

void setArchivePriority(int priority) { dataArchiveReader().setPriority(priority); }

void setUseArchive(int use) {
    const bool on = use != 0;
    if (on == useArchive) return;
    useArchive = on;
    kitSetFileStreams(on ? &dataArchiveReader() : nullptr);
}

int preloadArchive(std::string_view archivePath, int /*async*/) { return dataArchiveReader().preload(archivePath); }

int releaseArchive(std::string_view archivePath) { return dataArchiveReader().release(archivePath); }

void closeAllArchives() { dataArchiveReader().closeAll(); }

std::uint64_t archivePreloadBudget(std::uint64_t availablePhysical) {
    constexpr std::uint64_t kCap = 3145728000ull;
    // 4,000,000,000 free bytes give 2,400,000,000; 8,000,000,000 would give 4,800,000,000 and are
    // cut to the cap.
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(static_cast<double>(availablePhysical) * 0.6), kCap);
}

std::string singleDataArchivePath(std::string_view programFolder, std::string_view dataFolder,
                                  std::string_view extension) {
    std::string folder(dataFolder);
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    if (folder == "/" || folder == "\\") folder.clear();   // an empty data folder: the program folder's own archive
    // Tested after the clearing above, so "/" gives the program folder plus ".zoka", while
    // "/srv/Data/" gives "/srv/Data.zoka". The program folder is joined as it stands and must
    // bring its own closing separator.
    const bool absolute = !folder.empty() && (folder.front() == '/' || folder.front() == '\\');
    return (absolute ? std::string() : std::string(programFolder)) + folder + "." + std::string(extension);
}

std::vector<std::string> preloadDataArchives(std::string_view singleArchivePath, std::string_view dataFolderPath,
                                             std::string_view extension, std::uint64_t budget) {
    std::vector<std::string> loaded;
    if (kitResolvePath(singleArchivePath)) {
        // The single archive is not taken from the budget: nothing else is loaded after it.
        if (fitsPreload(kitGetFileSize(singleArchivePath), budget) && preloadArchive(singleArchivePath, 0) >= 0)
            loaded.emplace_back(singleArchivePath);
        return loaded;
    }
    const std::string folder = withSlash(dataFolderPath);
    KitFindData found;
    const int search = kitFindFirstFile(folder + "*." + std::string(extension), &found);
    if (search < 0) return loaded;
    // Names are gathered and the search closed before the first archive loads.
    std::vector<std::string> names;
    do {
        if (!found.isFolder) names.push_back(found.name);
    } while (kitFindNextFile(search, &found) == 0);
    kitFindClose(search);
    for (const std::string& name : names) {
        const std::string path = folder + name;
        const std::int64_t size = kitGetFileSize(path);
        // A file that does not fit is passed over and the loop goes on: with 100 MB left, files of
        // 60, 50 and 30 MB load the first and third.
        if (!fitsPreload(size, budget)) continue;
        budget -= static_cast<std::uint64_t>(size);
        if (preloadArchive(path, 0) >= 0) loaded.push_back(path);
        kitPumpMessages();
    }
    return loaded;
}

void releasePreloadedArchives(const std::vector<std::string>& paths) {
    // Each path stands for one hold, so a list should be passed here once.
    for (const std::string& path : paths) releaseArchive(path);
}
