#pragma once
// One open data archive: its header, decoded header table and key, and where its bytes come
// from (the archive file, read with pread so open files can share it, or the whole file in
// memory with every file's bytes already un-XORed).
//
// Once opened, everything but the use count and identity (the archive reader's, under its lock)
// is fixed or set once, so any number of threads read files from it at the same time.

#include <atomic>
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
    // Safe beside readers and another call: the first image finished is the one kept.
    bool loadIntoMemory();
    // The memory image, or null when the archive is read from its file. Once there it stays
    // until the archive is deleted, so a caller reads it once and goes by that: an image that
    // comes meanwhile must not make bytes read from the file count as un-XORed.
    const std::vector<std::uint8_t>* image() const { return image_.load(std::memory_order_acquire); }

    // Reads stored bytes of the data area at an absolute archive offset: un-XORed from memoryImage
    // (a value image() gave), as stored from the file when it is null. False when they are not
    // all there.
    bool readStored(const std::vector<std::uint8_t>* memoryImage, std::uint64_t offset, std::span<std::uint8_t> into) const;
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
    std::atomic<const std::vector<std::uint8_t>*> image_{nullptr};
    std::unique_ptr<std::vector<std::uint8_t>> ownedImage_;   // image_'s bytes, set by the call that published it
};
