#include "gamedata/archive_reader.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "gamedata/archive_find.h"
#include "gamedata/archive_slow_steps.h"
#include "gamedata/archive_source.h"
#include "kit/kit_core.h"
#include "kit/movie/movie.h"

namespace {

constexpr std::string_view kDefaultExtension = "DXA";
constexpr std::string_view kTooManyFilesMessage = "同時に開けるファイルの数が限界を超えました\n";
constexpr std::string_view kNoMemoryMessage = "ファイルの情報を格納するメモリの確保に失敗しました\n";

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// The path from the root with "/" separators, "." and empty elements dropped and ".." applied,
// as Windows makes a path absolute before comparing it.
std::string absolutePath(std::string_view path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty() || text.front() != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return {};
        text = std::string(cwd) + "/" + text;
    }
    std::vector<std::string_view> parts;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) (out += '/') += part;
    if (!text.empty() && text.back() == '/' && !out.empty()) out += '/';
    return out.empty() ? "/" : out;
}

// A game whose movies lie in an archive gets the movie module opened ahead, as one whose movies
// lie in its folder does (the kit's loading rule, kit/movie/movie.h): the names are looked at once,
// when the archive's table has been read. Single-byte names are matched in their search form
// (upper-cased, as the rule ignores case); wider ones are decoded first.
void prepareMoviesAmong(const ArchiveTable& table) {
    if (!kitLooksForMovies()) return;
    const bool singleBytes = archiveCodeUnitBytes(table.codePage()) == 1;
    bool holdsMovie = false;
    table.forEachFile([&](const ArchiveLocated& file) {
        const auto name = holdsMovie ? std::nullopt : table.name(file.entry.nameOffset);
        if (!name) return;
        if (singleBytes) {
            holdsMovie = kitIsMoviePath(archiveSearchFormText(*name));
        } else {
            const std::string_view written(reinterpret_cast<const char*>(name->written.data()), name->written.size());
            holdsMovie = kitIsMoviePath(decodeArchiveName(written, table.codePage()));
        }
    });
    if (holdsMovie) kitPrepareMovieModule();
}

}  // namespace

struct DataArchiveReader::State {
    mutable std::mutex lock;
    std::vector<std::shared_ptr<OpenArchive>> archives;
    int openFiles = 0;
    std::string extension;
    std::optional<std::string> keyString;
    int priority = 0;
    // The folder prefix (upper-cased) and archive path of the last archive a lookup found.
    std::string lastHitPrefix;
    std::string lastHitArchive;

    std::string effectiveExtension() const { return extension.empty() ? std::string(kDefaultExtension) : extension; }
    std::string effectiveKeyString() const { return keyString.value_or(std::string(kDefaultArchiveKeyString)); }

    // Takes the archives nobody holds out of the table. The caller lets them go once the lock is
    // released: deleting one closes its file and gives back its memory image.
    [[nodiscard]] std::vector<std::shared_ptr<OpenArchive>> takeUnused() {
        std::vector<std::shared_ptr<OpenArchive>> unused;
        std::erase_if(archives, [&](auto& a) {
            if (a->useCount > 0) return false;
            unused.push_back(std::move(a));
            return true;
        });
        return unused;
    }

    std::shared_ptr<OpenArchive>* findOpen(const std::string& identity) {
        for (auto& a : archives)
            if (a->identity == identity) return &a;
        return nullptr;
    }

    static void giveBack(OpenArchive& archive) {
        if (archive.useCount > 0) --archive.useCount;
    }
};

namespace {

using State = DataArchiveReader::State;

// What one call goes by, read under the lock at its start.
struct Settings {
    std::string extension;
    std::string keyString;
    int priority = 0;
};

Settings settingsOf(const State& s) {
    return {s.effectiveExtension(), s.effectiveKeyString(), s.priority};
}

void letGo(State& s, OpenArchive& archive) {
    std::lock_guard guard(s.lock);
    State::giveBack(archive);
}

// The archive at this absolute path with one more hold on it, opening it when needed. The lock
// is held only to look in the table and to add to it. Two threads opening the same archive at
// once each read its table, rather than one waiting for the other (which may be a thread below
// the game's priority); the first to add it is kept and the other's copy dropped.
std::shared_ptr<OpenArchive> acquire(State& s, const std::string& archivePath, bool intoMemory, const Settings& settings) {
    const std::string identity = upperAscii(archivePath);
    std::shared_ptr<OpenArchive> archive;
    {
        std::lock_guard guard(s.lock);
        if (auto* open = s.findOpen(identity)) {
            archive = *open;
            ++archive->useCount;
        }
    }
    if (!archive) {
        const auto filePath = kitResolvePath(archivePath);
        if (!filePath) return nullptr;
        LoadError err;
        std::shared_ptr<OpenArchive> opened = OpenArchive::open(*filePath, settings.keyString, err);
        if (!opened) return nullptr;
        archiveSlowSteps.reached(ArchiveSlowStep::table);
        std::vector<std::shared_ptr<OpenArchive>> closed;   // let go after the lock, as opened is when not kept
        bool added = false;
        {
            std::lock_guard guard(s.lock);
            if (auto* open = s.findOpen(identity)) {
                archive = *open;
                ++archive->useCount;
            } else if (s.effectiveKeyString() != settings.keyString) {
                // The key changed while the table was read: this call goes by the key it began
                // with, as it would have had it run before the change, but the next finds the
                // archive opened with the new one.
                opened->useCount = 1;
                archive = opened;
            } else if (s.archives.size() < static_cast<std::size_t>(kMaxOpenArchives) || !(closed = s.takeUnused()).empty()) {
                opened->identity = identity;
                opened->useCount = 1;
                s.archives.push_back(opened);
                archive = opened;
                added = true;
            } else {
                return nullptr;
            }
        }
        if (added) prepareMoviesAmong(archive->table());
    }
    if (intoMemory && !archive->image()) {
        // An archive opened on demand before its pre-load gets its memory image now; files
        // already open from it keep reading from the file.
        archiveSlowSteps.reached(ArchiveSlowStep::image);
        if (!archive->loadIntoMemory()) {
            letGo(s, *archive);
            return nullptr;
        }
    }
    return archive;
}

struct ArchiveRoute {
    std::shared_ptr<OpenArchive> archive;
    std::string inside;   // the path inside the archive, program text
};

// Finds the archive a path lies in: the last hit's folder first, then each folder prefix of
// the path from the shortest; the first prefix with an archive beside it wins.
std::optional<ArchiveRoute> resolveArchivePath(State& s, std::string_view path, const Settings& settings) {
    const std::string absolute = absolutePath(path);
    if (absolute.size() < 2) return std::nullopt;
    const std::string upper = upperAscii(absolute);
    std::string lastHitPrefix, lastHitArchive;
    {
        std::lock_guard guard(s.lock);
        lastHitPrefix = s.lastHitPrefix;
        lastHitArchive = s.lastHitArchive;
    }
    if (!lastHitPrefix.empty() && upper.size() > lastHitPrefix.size() + 1 && upper.starts_with(lastHitPrefix) &&
        upper[lastHitPrefix.size()] == '/') {
        if (auto archive = acquire(s, lastHitArchive, false, settings))
            return ArchiveRoute{std::move(archive), absolute.substr(lastHitPrefix.size() + 1)};
    }
    const std::string suffix = std::string(".").append(settings.extension);
    for (std::size_t slash = absolute.find('/', 1); slash != std::string::npos; slash = absolute.find('/', slash + 1)) {
        if (slash + 1 >= absolute.size()) break;   // the path names a folder, not a file
        const std::string prefix = absolute.substr(0, slash);
        const std::string archivePath = prefix + suffix;
        if (auto archive = acquire(s, archivePath, false, settings)) {
            std::lock_guard guard(s.lock);
            s.lastHitPrefix = upperAscii(prefix);
            s.lastHitArchive = archivePath;
            return ArchiveRoute{std::move(archive), absolute.substr(slash + 1)};
        }
    }
    return std::nullopt;
}

class ArchiveFileStream final : public KitFileStream {
public:
    ArchiveFileStream(std::shared_ptr<State> state, std::shared_ptr<OpenArchive> archive, ArchiveFileEntry entry,
                      std::uint64_t start, std::optional<ArchiveKey> key, std::vector<std::uint8_t> decoded,
                      const std::vector<std::uint8_t>* image)
        : state_(std::move(state)), archive_(std::move(archive)), entry_(entry), start_(start), key_(key),
          decoded_(std::move(decoded)), image_(image) {}

    ~ArchiveFileStream() override {
        std::lock_guard guard(state_->lock);
        --state_->openFiles;
        State::giveBack(*archive_);
    }

    std::int64_t size() const override { return static_cast<std::int64_t>(entry_.size); }
    std::int64_t tell() const override { return static_cast<std::int64_t>(position_); }
    bool seek(std::int64_t position) override {
        position_ = static_cast<std::uint64_t>(std::clamp<std::int64_t>(position, 0, size()));
        endOfFile_ = false;
        return true;
    }
    std::size_t read(std::span<std::uint8_t> into) override {
        if (position_ >= entry_.size) {
            endOfFile_ = true;
            return 0;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), entry_.size - position_));
        if (entry_.isCompressed()) {
            std::copy_n(decoded_.data() + position_, n, into.data());
        } else if (image_) {
            std::copy_n(image_->data() + start_ + position_, n, into.data());
        } else {
            if (!archive_->readFromFile(start_ + position_, into.first(n))) return 0;
            if (key_) xorWithArchiveKey(into.first(n), *key_, entry_.size + position_);
        }
        position_ += n;
        return n;
    }
    bool endOfFile() const override { return endOfFile_; }

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<OpenArchive> archive_;
    ArchiveFileEntry entry_;
    std::uint64_t start_;
    std::optional<ArchiveKey> key_;
    std::vector<std::uint8_t> decoded_;
    const std::vector<std::uint8_t>* image_;
    std::uint64_t position_ = 0;
    bool endOfFile_ = false;
};

// A plain file opened through the reader: it counts in the open-file table like any other.
class CountedPlainStream final : public KitFileStream {
public:
    CountedPlainStream(std::shared_ptr<State> state, std::unique_ptr<KitFileStream> inner)
        : state_(std::move(state)), inner_(std::move(inner)) {}
    ~CountedPlainStream() override {
        inner_.reset();
        std::lock_guard guard(state_->lock);
        --state_->openFiles;
    }
    std::int64_t size() const override { return inner_->size(); }
    std::int64_t tell() const override { return inner_->tell(); }
    bool seek(std::int64_t position) override { return inner_->seek(position); }
    std::size_t read(std::span<std::uint8_t> into) override { return inner_->read(into); }
    bool endOfFile() const override { return inner_->endOfFile(); }

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<KitFileStream> inner_;
};

// Opens the file inside the archive: compressed files are decoded whole now, the others are
// read on demand. Null when the entry is missing or damaged. Runs without the lock: the table
// and the bytes are the archive's fixed ones, and its image is read once, so that a pre-load
// finishing meanwhile cannot leave bytes read from the file un-XORed twice.
std::unique_ptr<KitFileStream> openArchiveStream(const std::shared_ptr<State>& state,
                                                 const std::shared_ptr<OpenArchive>& archive,
                                                 const std::string& inside) {
    const auto located = archive->table().findFile(inside);
    if (!located) return nullptr;
    const ArchiveFileEntry& entry = located->entry;
    const auto start = archive->storedOffset(entry);
    const auto storedSize = archiveStoredSize(entry, archive->header().huffmanKB);
    if (!start || !storedSize) return nullptr;
    const std::vector<std::uint8_t>* image = archive->image();
    std::optional<ArchiveKey> key;
    if (archive->header().hasKey() && !image) key = archive->fileKey(*located);
    std::vector<std::uint8_t> decoded;
    if (entry.isCompressed() && entry.size > 0) {
        if (!archiveSizesPlausible(entry, *storedSize)) return nullptr;
        std::vector<std::uint8_t> stored(static_cast<std::size_t>(*storedSize));
        if (!archive->readStored(image, *start, stored)) return nullptr;
        archiveSlowSteps.reached(ArchiveSlowStep::entry);
        if (key) xorWithArchiveKey(stored, *key, entry.size);
        decoded.resize(static_cast<std::size_t>(entry.size));
        if (!decodeArchiveFileData(stored, entry, archive->header().huffmanKB, decoded)) return nullptr;
    }
    return std::make_unique<ArchiveFileStream>(state, archive, entry, *start, key, std::move(decoded), image);
}

std::unique_ptr<KitFileStream> openThroughArchive(const std::shared_ptr<State>& state, std::string_view path,
                                                  const Settings& settings) {
    auto route = resolveArchivePath(*state, path, settings);
    if (!route) return nullptr;
    std::unique_ptr<KitFileStream> stream;
    try {
        stream = openArchiveStream(state, route->archive, route->inside);
    } catch (const std::bad_alloc&) {
        letGo(*state, *route->archive);
        throw;
    }
    if (!stream) letGo(*state, *route->archive);
    return stream;
}

std::unique_ptr<KitFileStream> openPlain(const std::shared_ptr<State>& state, std::string_view path) {
    auto inner = kitPlainFileStreams().open(path);
    if (!inner) return nullptr;
    return std::make_unique<CountedPlainStream>(state, std::move(inner));
}

}  // namespace

DataArchiveReader::DataArchiveReader() : state_(std::make_shared<State>()) {}

DataArchiveReader::~DataArchiveReader() { closeAll(); }

std::unique_ptr<KitFileStream> DataArchiveReader::open(std::string_view path) {
    Settings settings;
    bool full = false;
    {
        std::lock_guard guard(state_->lock);
        // The stream to be takes its place in the count now, so that opens running side by side
        // cannot pass the limit together; one that fails gives it back.
        full = state_->openFiles >= kMaxOpenArchiveFiles;
        if (!full) {
            ++state_->openFiles;
            settings = settingsOf(*state_);
        }
    }
    if (full) {
        kitLogLine(kTooManyFilesMessage);
        return nullptr;
    }
    std::unique_ptr<KitFileStream> stream;
    try {
        if (settings.priority == 0) {
            stream = openThroughArchive(state_, path, settings);
            if (!stream) stream = openPlain(state_, path);
        } else {
            stream = openPlain(state_, path);
            if (!stream) stream = openThroughArchive(state_, path, settings);
        }
    } catch (const std::bad_alloc&) {
        kitLogLine(kNoMemoryMessage);
    }
    if (!stream) {
        std::lock_guard guard(state_->lock);
        --state_->openFiles;
    }
    return stream;
}

std::unique_ptr<KitFileFinder> DataArchiveReader::find(std::string_view pattern) {
    Settings settings;
    {
        std::lock_guard guard(state_->lock);
        settings = settingsOf(*state_);
    }
    const auto findInArchive = [&]() -> std::unique_ptr<KitFileFinder> {
        auto route = resolveArchivePath(*state_, pattern, settings);
        if (!route) return nullptr;
        std::vector<KitFindData> entries;
        try {
            entries = listArchiveEntries(route->archive->table(), route->inside);
        } catch (const std::bad_alloc&) {
            letGo(*state_, *route->archive);
            throw;
        }
        if (entries.empty()) {
            letGo(*state_, *route->archive);
            return nullptr;
        }
        // The search holds the archive until it is closed.
        return makeArchiveFinder(std::move(entries), [state = state_, archive = route->archive] { letGo(*state, *archive); });
    };
    try {
        if (settings.priority == 0) {
            if (auto found = findInArchive()) return found;
            return kitPlainFileStreams().find(pattern);
        }
        if (auto found = kitPlainFileStreams().find(pattern)) return found;
        return findInArchive();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void DataArchiveReader::setExtension(std::string_view extension) {
    std::lock_guard guard(state_->lock);
    state_->extension = extension.size() < 64 ? std::string(extension) : std::string();
    state_->lastHitPrefix.clear();
}

void DataArchiveReader::setKeyString(std::optional<std::string_view> keyString) {
    std::vector<std::shared_ptr<OpenArchive>> closed;   // let go after the lock
    std::lock_guard guard(state_->lock);
    const std::string before = state_->effectiveKeyString();
    if (keyString) state_->keyString = std::string(keyString->substr(0, kMaxArchiveKeyStringBytes));
    else state_->keyString.reset();
    // Archives kept open from before were decoded with the old key: nobody holds them, so the
    // next lookup opens them again with the new one.
    if (state_->effectiveKeyString() != before) {
        closed = state_->takeUnused();
        state_->lastHitPrefix.clear();
    }
}

void DataArchiveReader::setPriority(int priority) {
    std::lock_guard guard(state_->lock);
    state_->priority = priority == 1 ? 1 : 0;
}

int DataArchiveReader::preload(std::string_view archivePath) {
    Settings settings;
    {
        std::lock_guard guard(state_->lock);
        settings = settingsOf(*state_);
    }
    try {
        return acquire(*state_, absolutePath(archivePath), true, settings) ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int DataArchiveReader::release(std::string_view archivePath) {
    const std::string identity = upperAscii(absolutePath(archivePath));
    std::vector<std::shared_ptr<OpenArchive>> closed;   // let go after the lock
    std::lock_guard guard(state_->lock);
    if (auto* open = state_->findOpen(identity)) State::giveBack(**open);
    closed = state_->takeUnused();
    return 0;
}

void DataArchiveReader::closeAll() {
    std::vector<std::shared_ptr<OpenArchive>> closed;   // let go after the lock
    std::lock_guard guard(state_->lock);
    closed.swap(state_->archives);
    state_->lastHitPrefix.clear();
}

int DataArchiveReader::openArchiveCount() const {
    std::lock_guard guard(state_->lock);
    return static_cast<int>(state_->archives.size());
}

int DataArchiveReader::openFileCount() const {
    std::lock_guard guard(state_->lock);
    return state_->openFiles;
}

bool DataArchiveReader::isPreloaded(std::string_view archivePath) const {
    const std::string identity = upperAscii(absolutePath(archivePath));
    std::lock_guard guard(state_->lock);
    auto* open = state_->findOpen(identity);
    return open && (*open)->image();
}

bool isArchiveStream(const KitFileStream& stream) {
    return dynamic_cast<const ArchiveFileStream*>(&stream) != nullptr;
}
