// Case-insensitive resolution of Windows-style names against the real file system.

#include <dirent.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "kit/files.h"

namespace {

struct FolderListing {
    timespec modified{};
    std::unordered_map<std::string, std::string> byFoldedName;
};

struct ResolverCache {
    std::mutex lock;
    std::unordered_map<std::string, FolderListing> folders;
    // Whole resolved paths by their folded form: a warm lookup is one hash probe.
    std::unordered_map<std::string, std::string> resolved;
};

ResolverCache& cache() {
    static ResolverCache instance;
    return instance;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool readListing(const std::string& folder, FolderListing& listing) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    listing.modified = info.st_mtim;
    listing.byFoldedName.clear();
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Two names that differ only in case: the exact-case lookup below still finds either;
        // the folded entry keeps the first one listed.
        listing.byFoldedName.emplace(kitFoldCase(name), std::move(name));
    }
    closedir(dir);
    return true;
}

// The listing of a folder, re-read when the folder changed since it was cached (or always,
// when refresh is set). Null when the folder cannot be read.
FolderListing* listingOf(ResolverCache& c, const std::string& folder, bool refresh) {
    auto it = c.folders.find(folder);
    if (it != c.folders.end() && !refresh) return &it->second;
    FolderListing fresh;
    if (!readListing(folder, fresh)) {
        if (it != c.folders.end()) c.folders.erase(it);
        return nullptr;
    }
    if (it != c.folders.end() && sameTime(it->second.modified, fresh.modified) && !refresh)
        return &it->second;
    c.resolved.clear();  // a changed folder can make any remembered path wrong
    return &(c.folders[folder] = std::move(fresh));
}

bool folderChanged(const std::string& folder, const FolderListing& listing) {
    struct stat info {};
    return stat(folder.c_str(), &info) != 0 || !sameTime(info.st_mtim, listing.modified);
}

std::optional<std::string> findEntry(ResolverCache& c, const std::string& folder,
                                     const std::string& name) {
    const std::string folded = kitFoldCase(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        FolderListing* listing = listingOf(c, folder, attempt > 0);
        if (!listing) return std::nullopt;
        if (auto it = listing->byFoldedName.find(folded); it != listing->byFoldedName.end()) {
            // Prefer an entry spelled exactly as asked when two differ only in case.
            if (it->second != name) {
                struct stat info {};
                const std::string exact = (folder == "." ? "" : folder + "/") + name;
                if (folder == "/" ? stat(("/" + name).c_str(), &info) == 0
                                  : stat(exact.c_str(), &info) == 0)
                    return name;
            }
            return it->second;
        }
        if (attempt == 0 && !folderChanged(folder, *listing)) return std::nullopt;
    }
    return std::nullopt;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

std::optional<std::string> kitResolvePath(std::string_view path, bool mustExist) {
    std::string normal(path);
    for (char& ch : normal)
        if (ch == '\\') ch = '/';
    if (normal.empty()) return std::nullopt;

    ResolverCache& c = cache();
    std::lock_guard guard(c.lock);
    const std::string key = kitFoldCase(normal);
    if (auto it = c.resolved.find(key); it != c.resolved.end()) return it->second;

    std::string result = normal.front() == '/' ? "/" : "";
    bool anyMissing = false;
    std::size_t start = normal.front() == '/' ? 1 : 0;
    while (start <= normal.size()) {
        std::size_t end = normal.find('/', start);
        if (end == std::string::npos) end = normal.size();
        const std::string part = normal.substr(start, end - start);
        const bool last = end == normal.size();
        start = end + 1;
        if (part.empty()) {
            if (last) break;        // a trailing "/"
            continue;               // "a//b" reads as "a/b", as on Windows
        }
        if (part == "." || part == "..") {
            result = joinPath(result, part);
            continue;
        }
        const std::string folder = result.empty() ? "." : result;
        std::optional<std::string> found = findEntry(c, folder, part);
        if (!found) {
            if (!last || mustExist) return std::nullopt;
            anyMissing = true;
            found = part;
        }
        result = joinPath(result, *found);
    }
    if (!anyMissing) c.resolved.emplace(key, result);
    return result;
}

void kitForgetFolderListings() {
    ResolverCache& c = cache();
    std::lock_guard guard(c.lock);
    c.folders.clear();
    c.resolved.clear();
}
