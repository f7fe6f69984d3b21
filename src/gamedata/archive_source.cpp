/*
 * Opens a version 8 archive, decodes its header table, then serves stored bytes by absolute offset
 * from the file or from a memory image. A caller takes image() once, gets the start from
 * storedOffset and passes both to readStored; without an image the bytes of a keyed archive are
 * still XORed and need fileKey. loadIntoMemory may run beside such reads, because it works on a
 * buffer of its own and publishes it only when finished.
 */
#include "gamedata/archive_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

// pread may deliver fewer bytes than asked, so this loops until the span is full, retrying when a
// signal interrupts. End of file before that counts as failure; an empty span succeeds without a
// read.
bool preadAll(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

OpenArchive::~OpenArchive() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<OpenArchive> OpenArchive::open(const std::string& filePath, const std::string& keyString,
                                               LoadError& err) {
    // The private constructor rules out make_unique. From here on every early return closes the
    // descriptor through the destructor.
    std::unique_ptr<OpenArchive> archive(new OpenArchive);
    archive->fd_ = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (archive->fd_ < 0 || fstat(archive->fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        err.fail(0, "cannot open archive");
        return nullptr;
    }
    archive->fileSize_ = static_cast<std::uint64_t>(info.st_size);
    std::uint8_t headerBytes[kArchiveHeaderSize];
    const auto header = archive->fileSize_ >= kArchiveHeaderSize && preadAll(archive->fd_, 0, headerBytes)
                            ? parseArchiveHeader(headerBytes)
                            : std::nullopt;
    if (!header || !header->isReadable()) {
        err.fail(0, "not a version 8 archive");
        return nullptr;
    }
    archive->header_ = *header;
    // The upper bound keeps the subtraction below from wrapping. A table starting exactly at the
    // end of the file passes and hands the decoder no bytes.
    if (header->headTableStart < kArchiveHeaderSize || header->headTableStart > archive->fileSize_) {
        err.fail(16, "header table offset");
        return nullptr;
    }
    archive->keyString_ = keyString;
    try {
        std::vector<std::uint8_t> stored(static_cast<std::size_t>(archive->fileSize_ - header->headTableStart));
        if (!preadAll(archive->fd_, header->headTableStart, stored)) {
            err.fail(static_cast<std::size_t>(header->headTableStart), "header table unreadable");
            return nullptr;
        }
        if (header->hasKey()) xorWithArchiveKey(stored, createArchiveKey(keyString), 0);
        auto decoded = decodeArchiveHeaderTable(stored, *header, err);
        if (!decoded) return nullptr;
        archive->table_ = ArchiveTable::make(std::move(*decoded), *header, err);
    } catch (const std::bad_alloc&) {
        err.fail(0, "header table too large");
        return nullptr;
    }
    // Past this check table_ is filled, which table(), fileKey and loadIntoMemory rely on when
    // they dereference it untested.
    if (!archive->table_) return nullptr;
    return archive;
}

bool OpenArchive::loadIntoMemory() {
    if (image()) return true;
    try {
        auto loaded = std::make_unique<std::vector<std::uint8_t>>(static_cast<std::size_t>(fileSize_));
        if (!preadAll(fd_, 0, *loaded)) return false;
        if (header_.hasKey()) {
            table_->forEachFile([&](const ArchiveLocated& file) {
                const auto start = storedOffset(file.entry);
                const auto length = archiveStoredSize(file.entry, header_.huffmanKB);
                // Leaves out just this file, not the load: subspan needs a range that storedOffset
                // has found to lie inside the archive.
                if (!start || !length || file.entry.size == 0) return;
                xorWithArchiveKey(std::span(*loaded).subspan(static_cast<std::size_t>(*start),
                                                             static_cast<std::size_t>(*length)),
                                  fileKey(file), file.entry.size);
            });
        }
        const std::vector<std::uint8_t>* none = nullptr;
        // Succeeds only while image_ is still null. When two calls race, the loser's buffer is
        // freed on return and the result is still true, since the winner's image is there. Moving
        // the unique_ptr leaves the vector where it is, so the published pointer stays valid.
        if (image_.compare_exchange_strong(none, loaded.get(), std::memory_order_acq_rel)) ownedImage_ = std::move(loaded);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool OpenArchive::readStored(const std::vector<std::uint8_t>* memoryImage, std::uint64_t offset,
                             std::span<std::uint8_t> into) const {
    if (!memoryImage) return readFromFile(offset, into);
    // Compared by subtraction because offset plus size could wrap: in a 1000-byte archive, 20
    // bytes at 990 are refused as only 10 remain.
    if (offset > fileSize_ || into.size() > fileSize_ - offset) return false;
    std::copy_n(memoryImage->data() + offset, into.size(), into.data());
    return true;
}

bool OpenArchive::readFromFile(std::uint64_t offset, std::span<std::uint8_t> into) const {
    if (offset > fileSize_ || into.size() > fileSize_ - offset) return false;
    return preadAll(fd_, offset, into);
}

std::optional<std::uint64_t> OpenArchive::storedOffset(const ArchiveFileEntry& file) const {
    const auto length = archiveStoredSize(file, header_.huffmanKB);
    // This sum may wrap, but it is used only after the tests below rule that out. With 1000 bytes,
    // data starting at 100 and an offset of 850, start is 950: a length of 50 fits, 60 does not.
    const std::uint64_t start = header_.dataStart + file.dataOffset;
    if (!length || header_.dataStart > fileSize_ || file.dataOffset > fileSize_ - header_.dataStart ||
        *length > fileSize_ - start)
        return std::nullopt;
    return start;
}

ArchiveKey OpenArchive::fileKey(const ArchiveLocated& file) const {
    return createArchiveKey(table_->fileKeyString(keyString_, file));
}
