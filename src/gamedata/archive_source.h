#pragma once
// One open data archive: its header, decoded header table and key, and where its bytes come
// from (the archive file, read with pread so open files can share it, or the whole file in
// memory with every file's bytes already un-XORed).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gamedata/archive_format.h"
#include "gamedata/archive_table.h"

class OpenArchive {
public:
    // Reads and checks the header, derives the archive key from keyString and decodes the
    // header table. Nothing when the file is missing, unreadable or not a version-8 archive.
    static std::unique_ptr<OpenArchive> open(const std::string& filePath, const std::string& keyString,
                                             LoadError& err);
    ~OpenArchive();
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    // Reads the whole archive into memory and un-XORs each file's stored bytes in place with
    // its own key, so later reads are plain copies. False when the file cannot be read whole.
    bool loadIntoMemory();
    // The memory image, or null when the archive is read from its file.
    const std::vector<std::uint8_t>* image() const { return image_.get(); }

    // Reads stored bytes of the data area at an absolute archive offset: un-XORed when they
    // come from the image, as stored otherwise. False when they are not all there.
    bool readStored(std::uint64_t offset, std::span<std::uint8_t> into) const;
    // Reads the bytes as stored in the archive file, even once the archive has an image: a
    // file opened before the pre-load un-XORs what it reads itself.
    bool readFromFile(std::uint64_t offset, std::span<std::uint8_t> into) const;

    // Where a file's stored bytes start in the archive, or nothing when they do not lie
    // inside it.
    std::optional<std::uint64_t> storedOffset(const ArchiveFileEntry& file) const;
    // The key of one file, derived from the archive key string and its names.
    ArchiveKey fileKey(const ArchiveLocated& file) const;

    const ArchiveHeader& header() const { return header_; }
    const ArchiveTable& table() const { return *table_; }
    std::uint64_t fileSize() const { return fileSize_; }

    int useCount = 0;
    std::string identity;   // the absolute path as asked, upper-cased

private:
    OpenArchive() = default;

    int fd_ = -1;
    std::uint64_t fileSize_ = 0;
    ArchiveHeader header_;
    std::optional<ArchiveTable> table_;
    std::string keyString_;
    std::unique_ptr<std::vector<std::uint8_t>> image_;
};
