// Case-insensitive resolution of Windows-style names against the real file system.

#include <dirent.h>
#include <sys/stat.h>

#include <ctime>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/files.h"

namespace {

// A folder's names, with the folder's modification time when they were read. That time tells
// whether the folder changed since, but only where the file system stamps it finer than the gap
// between two changes: many stamp at a clock tick (some milliseconds), FAT at two seconds, and
// network shares by their own clock. So a listing read less than kRacyListing after the
// folder's stamp is "racy": a file made in the same tick may be missing from it while the stamp
// stays the same, and a name it lacks is looked up afresh.
struct FolderListing {
    timespec modified{};
    bool racy = false;
    std::unordered_map<std::string, std::string> byFoldedName;
};

constexpr long long kRacyListingNanos = 3'000'000'000;

// Resolved paths by their folded form, in one open-addressed table: a warm lookup touches one
// slot and one entry, where a node-based map would chase three pointers.
class ResolvedPaths {
public:
    const char* find(std::uint64_t hash, std::string_view key, std::size_t& length) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = hash & mask(); slots_[i] != 0; i = (i + 1) & mask()) {
            const Entry& e = entries_[slots_[i] - 1];
            if (e.hash == hash && std::string_view(e.text).substr(0, e.keyLength) == key) {
                length = e.text.size() - e.keyLength;
                return e.text.data() + e.keyLength;
            }
        }
        return nullptr;
    }

    void insert(std::uint64_t hash, std::string_view key, std::string_view value) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        entries_.push_back({hash, std::string(key) + std::string(value), key.size()});
        place(hash, static_cast<std::uint32_t>(entries_.size()));
    }

    void clear() {
        entries_.clear();
        slots_.clear();
    }

private:
    struct Entry {
        std::uint64_t hash;
        std::string text;        // the key followed by the resolved path
        std::size_t keyLength;
    };

    std::size_t mask() const { return slots_.size() - 1; }

    void place(std::uint64_t hash, std::uint32_t entryPlusOne) {
        std::size_t i = hash & mask();
        while (slots_[i] != 0) i = (i + 1) & mask();
        slots_[i] = entryPlusOne;
    }

    void grow() {
        slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0);
        for (std::uint32_t n = 0; n < entries_.size(); ++n) place(entries_[n].hash, n + 1);
    }

    std::vector<std::uint32_t> slots_;
    std::vector<Entry> entries_;
};

// The lock guards the tables only: folders are listed and entries looked at (stat) with it let
// go, so that a thread resolving a name in a large or slow folder (a movie's thread at batch
// priority reopening its file) never holds up another thread's lookups. generation counts the
// changes that make remembered paths wrong, so that a path resolved across one is not remembered.
struct ResolverCache {
    std::mutex lock;
    std::unordered_map<std::string, FolderListing> folders;
    ResolvedPaths resolved;
    std::uint64_t generation = 0;

    void forgetResolved() {
        resolved.clear();
        ++generation;
    }
};

ResolverCache& cache() {
    static ResolverCache instance;
    return instance;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

long long nanosOf(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool readListing(const std::string& folder, FolderListing& listing) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    listing.modified = info.st_mtim;
    // A stamp ahead of this clock (a share's own clock) is racy too.
    listing.racy = nanosOf(now) - nanosOf(info.st_mtim) < kRacyListingNanos;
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
// when refresh is set). Null when the folder cannot be read. The folder is read with the lock
// let go; the pointer is good while the lock is held.
FolderListing* listingOf(ResolverCache& c, std::unique_lock<std::mutex>& guard, const std::string& folder, bool refresh) {
    if (!refresh) {
        if (auto it = c.folders.find(folder); it != c.folders.end()) return &it->second;
    }
    FolderListing fresh;
    guard.unlock();
    const bool read = readListing(folder, fresh);
    guard.lock();
    auto it = c.folders.find(folder);
    if (!read) {
        if (it != c.folders.end()) {
            c.folders.erase(it);
            c.forgetResolved();
        }
        return nullptr;
    }
    if (it != c.folders.end() && sameTime(it->second.modified, fresh.modified) && !refresh) return &it->second;
    c.forgetResolved();   // a changed folder can make any remembered path wrong
    return &(c.folders[folder] = std::move(fresh));
}

// Whether a name missing from a listing with these stamps may have been added since it was read.
bool folderMayHaveChanged(const std::string& folder, const timespec& modified, bool racy) {
    if (racy) return true;
    struct stat info {};
    return stat(folder.c_str(), &info) != 0 || !sameTime(info.st_mtim, modified);
}

std::optional<std::string> findEntry(ResolverCache& c, std::unique_lock<std::mutex>& guard, const std::string& folder,
                                     const std::string& name) {
    const std::string folded = kitFoldCase(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        FolderListing* listing = listingOf(c, guard, folder, attempt > 0);
        if (!listing) return std::nullopt;
        if (auto it = listing->byFoldedName.find(folded); it != listing->byFoldedName.end()) {
            std::string spelled = it->second;
            // Prefer an entry spelled exactly as asked when two differ only in case.
            if (spelled != name) {
                struct stat info {};
                const std::string exact = folder == "/" ? "/" + name : (folder == "." ? "" : folder + "/") + name;
                guard.unlock();
                const bool exists = stat(exact.c_str(), &info) == 0;
                guard.lock();
                if (exists) return name;
            }
            return spelled;
        }
        if (attempt == 0) {
            const timespec modified = listing->modified;
            const bool racy = listing->racy;
            guard.unlock();
            const bool changed = folderMayHaveChanged(folder, modified, racy);
            guard.lock();
            if (!changed) return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The key a path is remembered under: "\" as "/", letters folded. Built into a reused buffer,
// since a warm lookup should cost one pass over the name and one hash probe.
// Returns the key's hash (FNV-1a).
std::uint64_t buildKey(std::string_view path, std::string& key) {
    key.resize(path.size());
    std::size_t n = 0;
    for (; n < path.size(); ++n) {
        const auto c = static_cast<unsigned char>(path[n]);
        if (c >= 0x80) break;
        key[n] = c == '\\' ? '/' : static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (n < path.size()) {
        key.resize(n);
        std::string rest = kitFoldCase(path.substr(n));
        for (char& ch : rest)
            if (ch == '\\') ch = '/';
        key += rest;
    }
    std::uint64_t hash = 14695981039346656037ull;
    for (const char ch : key) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
    return hash;
}

}  // namespace

std::optional<std::string> kitResolvePath(std::string_view path, bool mustExist) {
    if (path.empty()) return std::nullopt;
    thread_local std::string key;
    const std::uint64_t hash = buildKey(path, key);
    ResolverCache& c = cache();
    std::unique_lock guard(c.lock);
    std::size_t length = 0;
    if (const char* known = c.resolved.find(hash, key, length)) return std::string(known, length);
    const std::uint64_t generation = c.generation;

    std::string normal(path);
    for (char& ch : normal)
        if (ch == '\\') ch = '/';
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
        std::optional<std::string> found = findEntry(c, guard, folder, part);
        if (!found) {
            if (!last || mustExist) return std::nullopt;
            anyMissing = true;
            found = part;
        }
        result = joinPath(result, *found);
    }
    // Remembered only when no folder changed meanwhile (its listing read by this thread or another).
    if (!anyMissing && c.generation == generation) c.resolved.insert(hash, key, result);
    return result;
}

void kitForgetFolderListings() {
    ResolverCache& c = cache();
    std::lock_guard guard(c.lock);
    c.folders.clear();
    c.forgetResolved();
}
