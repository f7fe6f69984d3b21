#pragma once
// The program's one archive reader and its settings, made before the first data file is
// opened. Start-up calls setUseArchive(1), setArchiveExtension, setArchiveKeyString and
// setArchivePriority(0) in that order, later pre-loads archives within the memory budget, and
// shutdown releases them and closes the rest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DataArchiveReader;

DataArchiveReader& dataArchiveReader();

// Extension of archive files without its dot ("zoka"); empty or 64 characters and more give
// the default.
void setArchiveExtension(std::string_view extension);
// The archive key string (at most 63 bytes are used), or none for the default key string.
void setArchiveKeyString(std::optional<std::string_view> keyString);
// 0: archives first, then plain files; 1: plain files first.
void setArchivePriority(int priority);
// 1 makes the kit's file layer read through the reader, 0 plain files only. The kit starts
// with plain files, so start-up's early setUseArchive(1) is what turns archives on.
void setUseArchive(int use);

// The asynchronous flag is accepted for its callers' sake; loading always finishes first.
int preloadArchive(std::string_view archivePath, int async);
int releaseArchive(std::string_view archivePath);
// At the end of the program: every archive is closed whatever its use count.
void closeAllArchives();

// 60% of the available physical memory, capped at 3,145,728,000 bytes.
std::uint64_t archivePreloadBudget(std::uint64_t availablePhysical);
// Archives of 128 MiB and more are read from their file instead.
inline constexpr std::uint64_t kMaxPreloadArchiveBytes = 134217728;

// The archive that stands for the whole data folder: the data folder with its closing "/"
// replaced by "." and the extension ("Data/" gives "Data.zoka" in the program folder). Only
// the closing separator is replaced: on Linux a "-f" folder holds "/" between its folders too.
// An absolute data folder is not put under the program folder.
std::string singleDataArchivePath(std::string_view programFolder, std::string_view dataFolder,
                                  std::string_view extension);

// Pre-loads the game's archives: the single archive beside the data folder when it exists
// (its size within the budget), otherwise every "*.<extension>" file inside the data folder,
// each taken from the budget in the order listed. Returns the paths pre-loaded, for
// releasePreloadedArchives at shutdown.
std::vector<std::string> preloadDataArchives(std::string_view singleArchivePath, std::string_view dataFolderPath,
                                             std::string_view extension, std::uint64_t budget);
void releasePreloadedArchives(const std::vector<std::string>& paths);
