// The kit's file layer: open files and searches by handle, through the installed streams.

#include "kit/files.h"
#include "kit/image_store.h"
#include "kit/movie/movie_worker.h"

#include <dirent.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/handle_table.h"

namespace {

// A regular file opened for reading, or nothing.
std::unique_ptr<KitFileStream> openPlain(const std::string& path);

class PlainFileStream final : public KitFileStream {
public:
    PlainFileStream(std::FILE* file, std::int64_t size) : file_(file), size_(size) {}
    ~PlainFileStream() override { std::fclose(file_); }
    // The same file opened again through its descriptor: a description of its own (the
    // position and stdio's buffer are not shared), on the file this one has open.
    std::unique_ptr<KitFileStream> reopen() const override {
        return openPlain("/proc/self/fd/" + std::to_string(fileno(file_)));
    }
    std::int64_t size() const override { return size_; }
    std::int64_t tell() const override { return position_; }
    bool seek(std::int64_t position) override {
        if (position < 0 || position > size_ || fseeko(file_, position, SEEK_SET) != 0) return false;
        position_ = position;
        return true;
    }
    std::size_t read(std::span<std::uint8_t> into) override {
        if (into.size() >= kPartedReadBytes) return readInParts(into);
        const std::size_t got = std::fread(into.data(), 1, into.size(), file_);
        position_ += static_cast<std::int64_t>(got);
        return got;
    }

private:
    // A large read (a whole database file) is split over several threads. The first time a
    // process copies from a cached file page costs the kernel far more than the copy itself, most
    // of all on virtual machines (a 100 MB file: 130 ms in one piece, 55 ms in eight).
    static constexpr std::size_t kPartedReadBytes = std::size_t{8} << 20;
    static constexpr std::size_t kMaxReadParts = 8;

    std::size_t readInParts(std::span<std::uint8_t> into) {
        const std::size_t parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxReadParts);
        const std::size_t partBytes = (into.size() + parts - 1) / parts;
        const auto partOf = [&](std::size_t part) {
            const std::size_t begin = std::min(into.size(), part * partBytes);
            return into.subspan(begin, std::min(partBytes, into.size() - begin));
        };
        std::vector<std::size_t> got(parts, 0);
        const auto readPart = [&](std::size_t part) {
            const std::span<std::uint8_t> bytes = partOf(part);
            got[part] = readAt(bytes, position_ + (bytes.data() - into.data()));
        };
        std::vector<std::thread> helpers;
        for (std::size_t part = 1; part < parts; ++part) {
            try {
                helpers.emplace_back(readPart, part);
            } catch (const std::system_error&) {
                readPart(part);  // no thread to spare: this one reads the part
            }
        }
        readPart(0);
        for (std::thread& helper : helpers) helper.join();
        // What was read in one piece ends at the first short part.
        std::size_t total = 0;
        for (std::size_t part = 0; part < parts; ++part) {
            total += got[part];
            if (got[part] < partOf(part).size()) break;
        }
        position_ += static_cast<std::int64_t>(total);
        // The stdio stream still stands where it was: move it past what was read.
        fseeko(file_, position_, SEEK_SET);
        return total;
    }

    // Reads at an offset without moving the stream; short only at the end of the file or on error.
    std::size_t readAt(std::span<std::uint8_t> into, std::int64_t offset) {
        std::size_t done = 0;
        while (done < into.size()) {
            const ssize_t n = ::pread(fileno(file_), into.data() + done, into.size() - done,
                                      static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    std::FILE* file_;
    std::int64_t size_;
    std::int64_t position_ = 0;
};

class ListFinder final : public KitFileFinder {
public:
    explicit ListFinder(std::vector<KitFindData> entries) : entries_(std::move(entries)) {}
    std::optional<KitFindData> next() override {
        if (index_ >= entries_.size()) return std::nullopt;
        return entries_[index_++];
    }

private:
    std::vector<KitFindData> entries_;
    std::size_t index_ = 0;
};

std::unique_ptr<KitFileStream> openPlain(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return std::make_unique<PlainFileStream>(file, static_cast<std::int64_t>(info.st_size));
}

class PlainFileStreams final : public KitFileStreams {
public:
    std::unique_ptr<KitFileStream> open(std::string_view path) override {
        if (auto resolved = kitResolvePath(path)) {
            if (auto stream = openPlain(*resolved)) return stream;
            // A remembered spelling can go stale when a file is replaced by one spelled
            // differently; look once more with fresh listings.
            kitForgetFolderListings();
            if (auto again = kitResolvePath(path)) return openPlain(*again);
        }
        return nullptr;
    }

    std::unique_ptr<KitFileFinder> find(std::string_view pattern) override {
        std::string normal(pattern);
        std::replace(normal.begin(), normal.end(), '\\', '/');
        const std::size_t slash = normal.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : normal.substr(0, slash + 1);
        const std::string namePattern = slash == std::string::npos ? normal : normal.substr(slash + 1);
        const auto resolved = kitResolvePath(folder);
        if (!resolved) return nullptr;
        std::vector<KitFindData> entries = list(*resolved, namePattern);
        if (entries.empty()) return nullptr;
        return std::make_unique<ListFinder>(std::move(entries));
    }

private:
    // Matching entries in the order an NTFS folder lists them: by name with letters compared
    // as capitals (so "_" sorts after the letters). The "." and ".." entries are left out.
    static std::vector<KitFindData> list(const std::string& folder, const std::string& pattern) {
        std::vector<KitFindData> entries;
        DIR* dir = opendir(folder.c_str());
        if (!dir) return entries;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == ".." || !kitWildcardMatch(pattern, name)) continue;
            struct stat info {};
            const std::string full = folder + (folder.ends_with('/') ? "" : "/") + name;
            if (stat(full.c_str(), &info) != 0) continue;
            entries.push_back({name, S_ISDIR(info.st_mode), S_ISDIR(info.st_mode) ? 0 : info.st_size});
        }
        closedir(dir);
        auto capitals = [](const std::string& name) {
            std::string key = kitFoldCase(name);
            for (char& c : key)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            return key;
        };
        std::sort(entries.begin(), entries.end(), [&](const KitFindData& a, const KitFindData& b) {
            return capitals(a.name) < capitals(b.name);
        });
        return entries;
    }
};

// An open file or search. Its own lock keeps one call at a time on its position; the layer's
// lock is never held while a stream reads, opens or lists.
template <class T>
struct Entry {
    std::mutex lock;
    std::unique_ptr<T> object;
    explicit Entry(std::unique_ptr<T> o) : object(std::move(o)) {}
};

// The layer's lock guards its tables and the installed stream table only, and is held for
// nothing else: a read of one file (a movie's thread at batch priority reading a large block, a
// loader reading a database) must never hold up another thread's call on another file, least of
// all the game's thread. Opens and searches run outside it too (resolving a name can list a
// folder), counted so that a stream table is replaced only once no call is inside it.
struct FileLayer {
    std::mutex lock;
    std::condition_variable idle;
    KitFileStreams* streams = nullptr;
    int callsInStreams = 0;
    HandleTable<std::shared_ptr<Entry<KitFileStream>>> files;
    HandleTable<std::shared_ptr<Entry<KitFileFinder>>> searches;

    KitFileStreams& active() { return streams ? *streams : kitPlainFileStreams(); }
};

FileLayer& layer() {
    static FileLayer instance;
    return instance;
}

// The installed stream table, held for one call made outside the layer's lock.
class StreamsInUse {
public:
    explicit StreamsInUse(FileLayer& l) : layer_(l) {
        std::lock_guard guard(l.lock);
        ++l.callsInStreams;
        streams_ = &l.active();
    }
    ~StreamsInUse() {
        std::lock_guard guard(layer_.lock);
        if (--layer_.callsInStreams == 0) layer_.idle.notify_all();
    }
    StreamsInUse(const StreamsInUse&) = delete;
    StreamsInUse& operator=(const StreamsInUse&) = delete;
    KitFileStreams* operator->() const { return streams_; }

private:
    FileLayer& layer_;
    KitFileStreams* streams_;
};

template <class T>
std::shared_ptr<Entry<T>> entryOf(FileLayer& l, HandleTable<std::shared_ptr<Entry<T>>>& table, int handle) {
    std::lock_guard guard(l.lock);
    auto* slot = table.get(handle);
    return slot ? *slot : nullptr;
}

// Runs call(stream) on an open file under that file's own lock; fallback for an unknown handle.
template <class R, class F>
R withStream(int file, R fallback, F&& call) {
    FileLayer& l = layer();
    const auto entry = entryOf(l, l.files, file);
    if (!entry) return fallback;
    std::lock_guard guard(entry->lock);
    return call(*entry->object);
}

template <class T>
bool removeEntry(FileLayer& l, HandleTable<std::shared_ptr<Entry<T>>>& table, int handle) {
    std::shared_ptr<Entry<T>> removed;   // closed after the layer's lock is let go (closing may take a reader's lock)
    std::lock_guard guard(l.lock);
    auto* slot = table.get(handle);
    if (!slot) return false;
    removed = std::move(*slot);
    table.remove(handle);
    return true;
}

}  // namespace

KitFileStreams& kitPlainFileStreams() {
    static PlainFileStreams instance;
    return instance;
}

void kitSetFileStreams(KitFileStreams* streams) {
    // A movie worker stopped with its image may still be reading the frame it had begun through
    // a stream of the provider being replaced, and a movie's frames may still be being counted:
    // they end first, so no stream outlives what it reads. (Outside the layer's lock, which
    // their reads take.)
    kitFinishMovieWorkers();
    kitFinishMovieCounts();
    FileLayer& l = layer();
    std::unique_lock guard(l.lock);
    l.idle.wait(guard, [&] { return l.callsInStreams == 0; });
    l.streams = streams;
}

namespace {
// The handle of a newly opened stream, 0 when there is none or the table is full.
int addFile(std::unique_ptr<KitFileStream> stream) {
    if (!stream) return 0;
    FileLayer& l = layer();
    auto entry = std::make_shared<Entry<KitFileStream>>(std::move(stream));
    std::lock_guard guard(l.lock);
    const int handle = l.files.add(std::move(entry));
    return handle < 0 ? 0 : handle;
}
}  // namespace

int kitOpenFile(std::string_view path) { return addFile(StreamsInUse(layer())->open(path)); }

int kitReopenFile(int file) {
    return addFile(withStream(file, std::unique_ptr<KitFileStream>{}, [](KitFileStream& s) { return s.reopen(); }));
}

int kitCloseFile(int file) {
    FileLayer& l = layer();
    return removeEntry(l, l.files, file) ? 0 : -1;
}

std::int64_t kitGetFileSize(std::string_view path) {
    auto stream = StreamsInUse(layer())->open(path);
    return stream ? stream->size() : -1;
}

std::int64_t kitGetOpenFileSize(int file) {
    return withStream(file, std::int64_t{-1}, [](KitFileStream& s) { return s.size(); });
}

std::int64_t kitReadFile(void* buffer, std::int64_t size, int file) {
    if (size < 0 || (size > 0 && !buffer)) return -1;
    return withStream(file, std::int64_t{-1}, [&](KitFileStream& s) {
        return static_cast<std::int64_t>(s.read({static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(size)}));
    });
}

int kitSeekFile(int file, std::int64_t offset, int origin) {
    if (origin < 0 || origin > 2) return -1;
    return withStream(file, -1, [&](KitFileStream& s) {
        const std::int64_t base = origin == 1 ? s.tell() : origin == 2 ? s.size() : 0;
        // An offset that overflows lands at the far end of the range; the stream clamps or refuses it.
        std::int64_t target = 0;
        if (__builtin_add_overflow(base, offset, &target))
            target = offset < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        return s.seek(target) ? 0 : -1;
    });
}

std::int64_t kitTellFile(int file) {
    return withStream(file, std::int64_t{-1}, [](KitFileStream& s) { return s.tell(); });
}

int kitEndOfFile(int file) {
    return withStream(file, -1, [](KitFileStream& s) { return s.endOfFile() ? 1 : 0; });
}

int kitCountOpenFiles() {
    FileLayer& l = layer();
    std::lock_guard guard(l.lock);
    return l.files.count();
}

int kitFindFirstFile(std::string_view pattern, KitFindData* out) {
    FileLayer& l = layer();
    auto finder = StreamsInUse(l)->find(pattern);
    if (!finder) return -1;
    auto first = finder->next();
    if (!first) return -1;
    if (out) *out = std::move(*first);
    auto entry = std::make_shared<Entry<KitFileFinder>>(std::move(finder));
    std::lock_guard guard(l.lock);
    return l.searches.add(std::move(entry));
}

int kitFindNextFile(int search, KitFindData* out) {
    FileLayer& l = layer();
    const auto entry = entryOf(l, l.searches, search);
    if (!entry) return -1;
    std::lock_guard guard(entry->lock);
    auto next = entry->object->next();
    if (!next) return -1;
    if (out) *out = std::move(*next);
    return 0;
}

int kitFindClose(int search) {
    FileLayer& l = layer();
    return removeEntry(l, l.searches, search) ? 0 : -1;
}

namespace {

// Asks for huge pages over the whole 2 MiB pages of a buffer not yet written. A large data file
// (a database runs to a hundred megabytes) taken in 4 KiB pages costs tens of thousands of page
// faults, each dearer than the bytes it brings, and on virtual machines far dearer. Only a hint:
// where huge pages are not available the buffer takes ordinary ones.
void adviseHugePages(std::uint8_t* data, std::size_t size) {
    constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePageBytes - 1);
    if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace

void kitVisitFolderFiles(const std::string& folder, bool (*wanted)(std::string_view name),
                         const std::function<bool(const std::string& path)>& found) {
    constexpr int kMaxDepth = 8, kMaxEntries = 20000;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
    for (int seen = 0; !error && it != end && seen < kMaxEntries; it.increment(error), ++seen) {
        if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
        if (wanted(it->path().filename().string()) && !it->is_directory(error) && !found(it->path().string())) return;
    }
}

bool kitFolderHoldsFile(const std::string& folder, bool (*wanted)(std::string_view name)) {
    bool held = false;
    kitVisitFolderFiles(folder, wanted, [&held](const std::string&) {
        held = true;
        return false;
    });
    return held;
}

std::optional<std::vector<std::uint8_t>> kitReadWholeFile(std::string_view path) {
    const int file = kitOpenFile(path);
    if (file == 0) return std::nullopt;
    const std::int64_t size = kitGetOpenFileSize(file);
    std::optional<std::vector<std::uint8_t>> bytes;
    if (size >= 0) {
        bytes.emplace();
        bytes->reserve(static_cast<std::size_t>(size));
        adviseHugePages(bytes->data(), bytes->capacity());
        bytes->resize(static_cast<std::size_t>(size));
        if (kitReadFile(bytes->data(), size, file) != size) bytes.reset();
    }
    kitCloseFile(file);
    return bytes;
}
