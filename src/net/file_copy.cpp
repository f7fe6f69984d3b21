/*
 * Loops on write until the buffer is used up, leaving the descriptor open.
 */
#include "net/file_copy.h"

#include <unistd.h>

#include <cerrno>

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        // Zero also counts as failure, since retrying without progress could loop forever.
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}
