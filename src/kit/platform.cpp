#include "kit/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/files.h"

namespace {

std::uint32_t randState = 1;
std::string gameFolder;   // empty until start-up names it

std::string currentFolder() {
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    if (error || folder.empty()) return "./";
    return folder.back() == '/' ? folder : folder + "/";
}

const std::string& startFolderTaken() {
    static const std::string folder = currentFolder();
    return folder;
}
// Taken while the program starts, before anything can change the working folder.
[[maybe_unused]] const bool startFolderTakenEarly = !startFolderTaken().empty();

// A name for writing: its folders must exist (found whatever their case); the file itself
// keeps an existing entry's spelling, or the spelling asked for.
std::optional<std::string> writablePath(std::string_view path) {
    return kitResolvePath(path, /*mustExist=*/false);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

constexpr std::string_view kTempPrefix = ".zoka-write-";
// mkstemp's six characters after the prefix.
constexpr std::size_t kTempNameSize = kTempPrefix.size() + 6;

// A temporary file left by a write that did not finish (its process was killed between the
// temporary file and the rename) is removed by the next write into its folder. A running write
// holds an exclusive flock on its temporary file from just after making it until its rename is
// done, so a file whose lock can be taken belongs to no running write, in this process or
// another (flock locks belong to the open file, not the process, so a second open in the same
// process is refused too). The lock alone leaves the moment between mkstemp and flock, so a file
// modified within the last minute is also left alone; a write that runs longer keeps its lock.
// Without a lock (a file system that refuses flock) nothing is removed.
constexpr std::time_t kStaleSeconds = 60;
// Each folder is looked through at most once in that time, so that a game writing a file every
// frame does not list its folder every frame. Folders are told apart by their absolute names: a
// relative name means another folder once the working folder changes.
std::mutex cleanedMutex;
std::map<std::string, std::chrono::steady_clock::time_point> lastCleaned;

bool isTempName(std::string_view name) {
    return name.size() == kTempNameSize && name.starts_with(kTempPrefix);
}

bool takeStaleTemp(int dir, const char* name, std::time_t now, const char* mark) {
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat opened {}, named {};
    bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && now - opened.st_mtime > kStaleSeconds &&
                 (!mark || ::fgetxattr(fd, mark, nullptr, 0) >= 0) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // The name must still be the file locked: another cleaner may have removed it meanwhile
    // and a new write taken the name.
    stale = stale && ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino;
    if (stale) stale = ::unlinkat(dir, name, 0) == 0;
    ::close(fd);
    return stale;
}

// Whether the folder was looked through for the files of this mark (none: the writes' own
// temporary files) within the last minute; if not, it counts as looked through now.
bool cleanedLately(const std::string& folder, const char* mark) {
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(folder, error).string();
    if (error) return false;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(cleanedMutex);
    auto [last, added] = lastCleaned.try_emplace(mark ? absolute + '\n' + mark : absolute, now);
    if (!added && now - last->second < std::chrono::seconds(kStaleSeconds)) return true;
    last->second = now;
    return false;
}

void removeStaleFiles(const std::string& folder, bool (*isLeftover)(std::string_view), const char* mark) {
    if (cleanedLately(folder, mark)) return;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    const std::time_t wallNow = std::time(nullptr);
    bool removed = false;
    while (const dirent* entry = ::readdir(listing))
        if (isLeftover(entry->d_name)) removed = takeStaleTemp(::dirfd(listing), entry->d_name, wallNow, mark) || removed;
    ::closedir(listing);
    if (removed) kitForgetFolderListings();
}

void removeStaleTemps(const std::string& folder) { removeStaleFiles(folder, isTempName, nullptr); }

int realFolderSync(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    const int error = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    return error;
}

std::function<int(const std::string&)> folderSync = realFolderSync;

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing would be retried for ever.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void crtSrand(std::uint32_t seed) { randState = seed; }

int crtRand() {
    randState = randState * 214013u + 2531011u;
    return static_cast<int>((randState >> 16) & 0x7FFF);
}

std::string startFolder() { return startFolderTaken(); }

std::string fromStartFolder(std::string_view path) {
    if (path.empty() || path.starts_with('/')) return std::string(path);
    return startFolder() + std::string(path);
}

std::string programFolder() { return gameFolder.empty() ? startFolder() : gameFolder; }

void setProgramFolder(std::string_view folder) {
    gameFolder = std::string(folder);
    if (!gameFolder.empty() && gameFolder.back() != '/') gameFolder += '/';
}

bool localeIsJapanese() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::string_view(value).starts_with("ja");
    }
    return false;
}

MemoryFigures memoryFigures() {
    MemoryFigures figures;
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        figures.totalPhysical = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
        figures.availablePhysical =
            (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
    }
    // Free memory alone leaves out the page cache the system would give up on demand, which
    // Windows counts as available; the kernel's own estimate includes it.
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        std::uint64_t kib = 0;
        if (key == "MemAvailable:" && meminfo >> kib) {
            figures.availablePhysical = kib * 1024;
            break;
        }
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0, resident = 0;
    if (statm >> pages >> resident)
        figures.processResident = resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return figures;
}

bool fileExists(std::string_view path) {
    const auto resolved = kitResolvePath(path);
    struct stat info {};
    return resolved && stat(resolved->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool folderExists(std::string_view path) {
    const auto resolved = kitResolvePath(path);
    struct stat info {};
    return resolved && stat(resolved->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool renameFileNoReplace(std::string_view from, std::string_view to) {
    const auto source = kitResolvePath(from);
    const auto target = writablePath(to);
    if (!source || !target) return false;
    // Unlike rename, this never replaces an existing target, and it moves folders too.
    bool moved = ::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // Some file systems (FAT and exFAT sticks, many network shares) cannot refuse an existing
        // target themselves, nor give a file a second name: look first, then rename.
        struct stat info {};
        moved = ::lstat(target->c_str(), &info) != 0 && errno == ENOENT &&
                std::rename(source->c_str(), target->c_str()) == 0;
    }
    kitForgetFolderListings();
    return moved;
}

bool copyFile(std::string_view from, std::string_view to, bool failIfExists) {
    const auto source = kitResolvePath(from);
    const auto target = writablePath(to);
    if (!source || !target) return false;
    struct stat info {};
    if (failIfExists && stat(target->c_str(), &info) == 0) return false;
    std::ifstream in(*source, std::ios::binary);
    if (!in) return false;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return in.good() || in.eof() ? writeFileAtomically(*target, bytes) : false;
}

void removeStaleWriteTemporaries(const std::string& folder) { removeStaleTemps(folder.empty() ? "./" : folder); }

void removeStaleMarkedFiles(const std::string& folder, bool (*isLeftover)(std::string_view name), const char* mark) {
    removeStaleFiles(folder.empty() ? "./" : folder, isLeftover, mark);
}

bool removeFile(std::string_view path) {
    const auto resolved = kitResolvePath(path);
    if (!resolved || ::unlink(resolved->c_str()) != 0) return false;
    kitForgetFolderListings();
    return true;
}

bool createFolder(std::string_view path) {
    const auto resolved = writablePath(path);
    if (!resolved || ::mkdir(resolved->c_str(), 0755) != 0) return false;
    kitForgetFolderListings();
    return true;
}

bool removeFolder(std::string_view path) {
    const auto resolved = kitResolvePath(path);
    if (!resolved || ::rmdir(resolved->c_str()) != 0) return false;
    kitForgetFolderListings();
    return true;
}

namespace {

// The one way every file is written: a temporary file of the target's folder, filled by `fill`
// (false with errno set on a failure), flushed, renamed over the target when `mayRename` agrees
// and the folder flushed. Every step that fails removes the temporary file before anything
// else, so only a process killed part way leaves one, which the next write into the folder
// removes (removeStaleTemps).
bool writeThroughTemporary(std::string_view path, const std::function<bool(int fd)>& fill,
                           const std::function<bool()>& mayRename, int* failure) {
    int error = 0;
    const auto fail = [&](int code) {
        if (error == 0) error = code != 0 ? code : EIO;
        return false;
    };
    const auto target = writablePath(path);
    if (!target) {
        if (failure) *failure = ENOENT;
        return false;
    }
    const std::string folder = folderOf(*target);
    removeStaleTemps(folder);
    std::string temp = folder + std::string(kTempPrefix) + "XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (failure) *failure = errno != 0 ? errno : EIO;
        return false;
    }
    // Held until the rename is done: it tells the cleaning of other writes that this temporary
    // file is in use. A file system without flock still writes.
    ::flock(fd, LOCK_EX | LOCK_NB);
    bool ok = fill(fd) || fail(errno);
    ok = ok && (::fsync(fd) == 0 || fail(errno));
    ok = (::fchmod(fd, 0644) == 0 || fail(errno)) && ok;
    if (ok && mayRename && !mayRename()) ok = fail(ECANCELED);
    // The file is renamed while still open, so that it stays locked for as long as it has its
    // temporary name; the fsync above has already reported whatever the close could.
    if (ok) ok = ::rename(temp.c_str(), target->c_str()) == 0 || fail(errno);
    if (!ok) ::unlink(temp.c_str());
    ::close(fd);
    // The rename is only durable once the folder's entry is on disk: without this a crash
    // right after the write could bring back the old file, or no file at all. The write has
    // happened once renamed, though, so a folder that cannot be opened or synced (a file system
    // without folder sync, a folder the player may write but not read) does not make it fail.
    if (ok) folderSync(folder);
    kitForgetFolderListings();
    if (failure) *failure = ok ? 0 : error;
    return ok;
}

constexpr std::size_t kCopyChunkBytes = 1 << 20;

// Everything the descriptor `in` gives, to `out`; false with errno set when a read or a write
// fails.
bool copyContents(int in, int out, std::vector<std::uint8_t>& chunk) {
    for (;;) {
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!writeAll(out, std::span(chunk.data(), static_cast<std::size_t>(got)))) return false;
    }
}

}  // namespace

bool writeFileAtomically(std::string_view path, std::span<const std::uint8_t> bytes, int* failure) {
    return writeThroughTemporary(path, [&](int fd) { return writeAll(fd, bytes); }, {}, failure);
}

bool copyFileAtomically(std::string_view from, std::string_view to, const std::function<bool()>& mayRename,
                        int* failure) {
    // Taken before anything is opened or made, so that running out of memory leaves nothing.
    std::vector<std::uint8_t> chunk(kCopyChunkBytes);
    const int in = ::open(std::string(from).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        if (failure) *failure = errno != 0 ? errno : EIO;
        return false;
    }
    const bool copied =
        writeThroughTemporary(to, [&](int out) { return copyContents(in, out, chunk); }, mayRename, failure);
    ::close(in);
    return copied;
}

void kitSetFolderSyncForTests(std::function<int(const std::string& folder)> sync) {
    folderSync = sync ? std::move(sync) : realFolderSync;
}

bool writeFileAtomically(std::string_view path, std::string_view text, int* failure) {
    return writeFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), failure);
}

std::string toCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}
