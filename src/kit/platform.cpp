#include "kit/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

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
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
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

bool writeFileAtomically(std::string_view path, std::span<const std::uint8_t> bytes, int* failure) {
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
    std::string temp = folder + ".zoka-write-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        if (failure) *failure = errno != 0 ? errno : EIO;
        return false;
    }
    bool ok = writeAll(fd, bytes) || fail(errno);
    ok = ok && (::fsync(fd) == 0 || fail(errno));
    ok = (::fchmod(fd, 0644) == 0 || fail(errno)) && ok;
    ok = (::close(fd) == 0 || fail(errno)) && ok;
    if (ok) ok = ::rename(temp.c_str(), target->c_str()) == 0 || fail(errno);
    if (!ok) ::unlink(temp.c_str());
    // The rename is only durable once the folder's entry is on disk: without this a crash
    // right after the write could bring back the old file, or no file at all.
    if (ok) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = dir >= 0 || fail(errno);
        if (dir >= 0) {
            ok = ::fsync(dir) == 0 || fail(errno);
            ::close(dir);
        }
    }
    kitForgetFolderListings();
    if (failure) *failure = ok ? 0 : error;
    return ok;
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
