#pragma once
// The decoded header table of a data archive: the name table at 0, the file table and the
// directory table at the offsets the header gives. Every entry is read on demand and checked
// against the table's bytes, so a damaged table gives "not found", never a read outside it.
// Walks up and down the directory tree are bounded in depth and never revisit a directory,
// so entries that point back to an ancestor or to themselves cannot make them loop.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/archive_format.h"
#include "gamedata/archive_names.h"

inline constexpr std::uint64_t kArchiveDirectoryAttribute = 0x10;
inline constexpr std::size_t kArchiveFileEntrySize = 72;
inline constexpr std::size_t kArchiveDirectoryEntrySize = 32;
// Deeper than any path Windows can name.
inline constexpr int kMaxArchiveDepth = 256;

struct ArchiveFileEntry {
    std::uint64_t entryOffset = 0;   // where this entry sits in the file table
    std::uint64_t nameOffset = 0;
    std::uint64_t attributes = 0;
    std::uint64_t creationTime = 0;
    std::uint64_t lastAccessTime = 0;
    std::uint64_t lastWriteTime = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t size = 0;
    std::uint64_t lzSize = kArchiveNotCompressed;
    std::uint64_t huffmanSize = kArchiveNotCompressed;

    bool isDirectory() const { return (attributes & kArchiveDirectoryAttribute) != 0; }
    bool isLzCompressed() const { return lzSize != kArchiveNotCompressed; }
    bool isHuffmanCompressed() const { return huffmanSize != kArchiveNotCompressed; }
    bool isCompressed() const { return isLzCompressed() || isHuffmanCompressed(); }
};

struct ArchiveDirectoryEntry {
    std::uint64_t offset = 0;        // where this entry sits in the directory table
    std::uint64_t ownEntry = 0;
    std::uint64_t parent = kArchiveNotCompressed;   // all ones for the root
    std::uint64_t entryCount = 0;
    std::uint64_t firstEntry = 0;

    bool isRoot() const { return parent == ~std::uint64_t{0}; }
};

struct ArchiveName {
    std::uint16_t units = 0;
    std::uint16_t parity = 0;
    std::span<const std::uint8_t> searchForm;   // 4 x units bytes
    std::span<const std::uint8_t> written;      // 4 x units bytes
};

// The search form up to its first zero byte.
std::string_view archiveSearchFormText(const ArchiveName& name);

// A file or directory entry together with the directory that lists it.
struct ArchiveLocated {
    ArchiveFileEntry entry;
    std::uint64_t directoryOffset = 0;
};

class ArchiveTable {
public:
    // Checks that the three tables lie inside the decoded bytes and that the root exists.
    static std::optional<ArchiveTable> make(std::vector<std::uint8_t> bytes, const ArchiveHeader& header,
                                            LoadError& err);

    int codePage() const { return codePage_; }
    std::optional<ArchiveFileEntry> fileEntry(std::uint64_t offset) const;
    std::optional<ArchiveDirectoryEntry> directory(std::uint64_t offset) const;
    std::optional<ArchiveName> name(std::uint64_t nameOffset) const;
    // Entry i of a directory; nothing when it lies outside the file table.
    std::optional<ArchiveFileEntry> entryOf(const ArchiveDirectoryEntry& dir, std::uint64_t i) const;
    // The directory entry a directory's file entry points to.
    std::optional<ArchiveDirectoryEntry> directoryOf(const ArchiveFileEntry& entry) const;

    // Path lookup from the root: elements split at "\" or "/", "." stays, ".." goes up. The
    // path is program text (UTF-8); each element is compared in the archive's encoding.
    std::optional<ArchiveLocated> findFile(std::string_view path) const;
    std::optional<ArchiveDirectoryEntry> findDirectory(std::string_view path) const;
    // The entry in dir whose search form equals the name's, of the wanted kind.
    std::optional<ArchiveFileEntry> findIn(const ArchiveDirectoryEntry& dir, const ArchiveSearchName& name,
                                           bool wantDirectory) const;

    // The string a file's key is derived from: the archive key string, the file's search-form
    // name, then the search-form names of its directories up to (not including) the root.
    std::string fileKeyString(std::string_view archiveKeyString, const ArchiveLocated& file) const;

    // Calls visit for every file (not directory) reachable from the root, each once.
    void forEachFile(const std::function<void(const ArchiveLocated&)>& visit) const;

private:
    std::optional<ArchiveDirectoryEntry> walkDirectories(std::span<const std::string_view> elements) const;

    std::vector<std::uint8_t> bytes_;
    std::uint64_t fileTable_ = 0;
    std::uint64_t directoryTable_ = 0;
    int codePage_ = 932;
};
