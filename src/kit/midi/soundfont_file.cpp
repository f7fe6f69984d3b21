#include "kit/midi/soundfont_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "kit/fresh_pages.h"
#include "kit/midi/midi_steps.h"

namespace {

std::atomic<std::int64_t> bytesRead{0};
std::atomic<std::int64_t> bytesReadDuringMix{0};
thread_local int mixingDepth = 0;

struct MappedFile {
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t pos = 0;
    int fd = -1;
};

// A regular, non-empty file mapped whole and kept open; nothing otherwise (a folder, a device, a
// pipe).
MappedFile* mapFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    void* data = MAP_FAILED;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    return new MappedFile{static_cast<const std::uint8_t*>(data), info.st_size, 0, fd};
}

void unmapFile(MappedFile* file) {
    ::munmap(const_cast<std::uint8_t*>(file->data), static_cast<std::size_t>(file->size));
    ::close(file->fd);
    delete file;
}

// Reads count bytes at offset straight from the page cache; false on an error or a file that
// shrank under us.
bool readAt(int fd, std::uint8_t* buffer, std::int64_t count, std::int64_t offset) {
    while (count > 0) {
        const ssize_t got = ::pread(fd, buffer, static_cast<std::size_t>(count), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer += got;
        count -= got;
        offset += got;
    }
    return true;
}

// Samples are large reads; the preset tables are read in small pieces.
constexpr fluid_long_long_t kLargeRead = 16384;

void* openSoundfont(const char* path) { return mapFile(path); }

// Small reads are copied from the mapping. A sample is read with pread, which copies from the
// page cache without mapping its pages into this process: on a virtual machine each page this
// process touches for the first time costs a fault in the hypervisor, and a sample would touch
// every page twice (the file's and the buffer's).
int readSoundfont(void* buffer, fluid_long_long_t count, void* handle) {
    auto* file = static_cast<MappedFile*>(handle);
    if (count < 0 || file->pos < 0 || count > file->size - file->pos) return FLUID_FAILED;
    kitMidiSteps.reached(KitMidiStep::soundfontRead);
    if (count >= kLargeRead) {
        // The buffer's pages set up ahead, in one call per 2 MB rather than a fault per page; a
        // kernel without the request leaves the copy to fault them in. Not in one call for the
        // whole sample: this thread runs below the game's and would hold the address-space lock
        // across it (fresh_pages.h).
        kitFillFreshPages(buffer, static_cast<std::size_t>(count));
        if (!readAt(file->fd, static_cast<std::uint8_t*>(buffer), count, file->pos)) return FLUID_FAILED;
    } else {
        std::memcpy(buffer, file->data + file->pos, static_cast<std::size_t>(count));
    }
    file->pos += count;
    bytesRead += count;
    if (mixingDepth > 0) bytesReadDuringMix += count;
    return FLUID_OK;
}

int seekSoundfont(void* handle, fluid_long_long_t offset, int origin) {
    auto* file = static_cast<MappedFile*>(handle);
    const std::int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? file->pos : origin == SEEK_END ? file->size : -1;
    if (base < 0 || offset < -base || offset > file->size - base) return FLUID_FAILED;
    file->pos = base + offset;
    return FLUID_OK;
}

fluid_long_long_t tellSoundfont(void* handle) { return static_cast<MappedFile*>(handle)->pos; }

int closeSoundfont(void* handle) {
    unmapFile(static_cast<MappedFile*>(handle));
    return FLUID_OK;
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

// Whether a chunk with this id lies within [from, to), and where its body is.
bool findChunk(const std::uint8_t* data, std::int64_t from, std::int64_t to, const char* id, std::int64_t& body,
               std::int64_t& size) {
    for (std::int64_t at = from; to - at >= 8;) {
        const std::int64_t length = le32(data + at + 4);
        if (length > to - at - 8) return false;
        if (std::memcmp(data + at, id, 4) == 0) {
            body = at + 8;
            size = length;
            return true;
        }
        at += 8 + length + (length & 1);
    }
    return false;
}

bool findList(const std::uint8_t* data, std::int64_t from, std::int64_t to, const char* type, std::int64_t& body,
              std::int64_t& size) {
    for (std::int64_t at = from; to - at >= 12;) {
        const std::int64_t length = le32(data + at + 4);
        if (length > to - at - 8) return false;
        if (std::memcmp(data + at, "LIST", 4) == 0 && length >= 4 && std::memcmp(data + at + 8, type, 4) == 0) {
            body = at + 12;
            size = length - 4;
            return true;
        }
        at += 8 + length + (length & 1);
    }
    return false;
}

}  // namespace

bool kitSoundfontLooksWhole(const std::string& path) {
    MappedFile* file = mapFile(path.c_str());
    if (!file) return false;
    const std::uint8_t* d = file->data;
    bool whole = file->size >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "sfbk", 4) == 0;
    const std::int64_t end = whole ? 8 + static_cast<std::int64_t>(le32(d + 4)) : 0;
    whole = whole && end <= file->size;
    std::int64_t body = 0, size = 0, sampleBody = 0, sampleSize = 0;
    whole = whole && findList(d, 12, end, "INFO", body, size);
    whole = whole && findList(d, 12, end, "pdta", body, size);
    whole = whole && findList(d, 12, end, "sdta", body, size) && findChunk(d, body, body + size, "smpl", sampleBody, sampleSize);
    unmapFile(file);
    return whole;
}

fluid_sfloader_t* kitNewSoundfontLoader(fluid_settings_t* settings) {
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (loader)
        fluid_sfloader_set_callbacks(loader, openSoundfont, readSoundfont, seekSoundfont, tellSoundfont, closeSoundfont);
    return loader;
}

KitSoundfontReads kitSoundfontReads() { return {bytesRead.load(), bytesReadDuringMix.load()}; }

KitMixingScope::KitMixingScope() { ++mixingDepth; }
KitMixingScope::~KitMixingScope() { --mixingDepth; }
