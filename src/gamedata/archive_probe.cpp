#include "gamedata/archive_probe.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "kit/files.h"

ArchiveHeaderProbe probeArchiveHeader(std::string_view path) {
    ArchiveHeaderProbe probe;
    const auto resolved = kitResolvePath(path);
    if (!resolved) return probe;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(resolved->c_str(), "rb"), &std::fclose);
    struct stat info {};
    // A folder opens on Linux but is no file to read a header from.
    if (!file || fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return probe;
    probe.opened = true;
    std::uint8_t bytes[kArchiveHeaderSize];
    // Only a whole header counts: a short read leaves the rest of the buffer undefined.
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, file.get());
    if (got == sizeof bytes) probe.header = parseArchiveHeader(bytes);
    return probe;
}
