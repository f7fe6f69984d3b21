/*
 * Runs test bodies in forked children under a disk limit, so that the mount or limit ends with the
 * child and the test program keeps its own state. Both runners pass their setup and the body as
 * one function to inChild, which turns the exit status into a ChildOutcome. leftoverTemporaries
 * stands apart and only lists names.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace support {

namespace {

constexpr int kNoNamespace = 77;

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The text goes out in one call because the kernel accepts an id map only once and as a single
    // write.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A mount namespace of this process's own: directly where the process may mount, else inside a
// user namespace that maps its user to root.
bool enterMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        // The ids are read before the unshare, since inside the new user namespace they are
        // unmapped until uid_map is written.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // setgroups has to be denied before gid_map is written, or the kernel refuses that map to
        // an unprivileged process.
        if (!writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    // Private propagation keeps the tmpfs mounted later from appearing in the parent's namespace.
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

ChildOutcome inChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return ChildOutcome::Failed;
    // _exit: the child leaves without the test program's exit handlers and open streams.
    if (child == 0) ::_exit(body());
    int status = 0;
    // A child killed by a signal has no exit status and counts as Failed.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return ChildOutcome::Failed;
    if (WEXITSTATUS(status) == kNoNamespace) return ChildOutcome::Skipped;
    return WEXITSTATUS(status) == 0 ? ChildOutcome::Passed : ChildOutcome::Failed;
}

}  // namespace

ChildOutcome inChildWithTmpfs(const std::filesystem::path& mountPoint, const std::string& size,
                              const std::function<bool()>& body) {
    return inChild([&] {
        if (!enterMountNamespace() || ::mount("none", mountPoint.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            return kNoNamespace;
        return body() ? 0 : 1;
    });
}

ChildOutcome inChildWithFileSizeLimit(rlim_t bytes, const std::function<bool()>& body) {
    return inChild([&] {
        // By default the signal would kill the child before its write could return EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        return body() ? 0 : 1;
    });
}

std::vector<std::string> leftoverTemporaries(const std::filesystem::path& folder, const std::string& prefix) {
    constexpr std::string_view kWritePrefix = ".zoka-write-";
    std::vector<std::string> names;
    // A missing folder sets this and yields an empty list instead of an exception.
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const bool writeTemporary = name.size() == kWritePrefix.size() + 6 && name.starts_with(kWritePrefix);
        // An empty prefix is ruled out first, because every name starts with it.
        if (writeTemporary || (!prefix.empty() && name.starts_with(prefix))) names.push_back(name);
    }
    return names;
}

}  // namespace support
