#include "net/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kCopyChunkBytes = 1 << 20;

bool copyContents(int in, int out) {
    std::vector<std::uint8_t> chunk(kCopyChunkBytes);
    for (;;) {
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        if (!writeAll(out, chunk.data(), static_cast<std::size_t>(got))) return false;
    }
}

}  // namespace

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string copyBeside(const std::string& from, const std::string& destination) {
    std::string staged = destination + ".XXXXXX";
    const int out = ::mkostemp(staged.data(), O_CLOEXEC);
    if (out < 0) return {};
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool ok = in >= 0 && copyContents(in, out);
    ok = ok && ::fchmod(out, 0644) == 0 && ::fsync(out) == 0;
    if (in >= 0) ::close(in);
    ok = ::close(out) == 0 && ok;
    if (!ok) {
        ::unlink(staged.c_str());
        return {};
    }
    return staged;
}
