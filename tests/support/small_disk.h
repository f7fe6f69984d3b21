#pragma once
// Write faults without touching the machine's disks: a child process gets a mount namespace of
// its own in which a small tmpfs stands for a disk (a full one, or another file system than the
// folder beside it), or a limit on the size of the files it writes (a write cut off part way).

#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>

namespace support {

// What a child reported: its checks held, failed, or the system gave it no mount namespace.
enum class ChildOutcome { Passed, Failed, Skipped };

// Runs `body` in a child process with a tmpfs of `size` ("64k", "1m") mounted at mountPoint (an
// existing folder, whose own entries the mount hides); the body's result becomes the outcome.
ChildOutcome inChildWithTmpfs(const std::filesystem::path& mountPoint, const std::string& size,
                              const std::function<bool()>& body);

// Runs `body` in a child process whose files may not grow past `bytes`: a write beyond fails with
// EFBIG (SIGXFSZ is ignored), as a full disk fails it with ENOSPC.
ChildOutcome inChildWithFileSizeLimit(rlim_t bytes, const std::function<bool()>& body);

// The entries of a folder (not its subfolders') whose names start with `prefix` or that are
// the temporary files of the program's writes (".zoka-write-" and six characters).
std::vector<std::string> leftoverTemporaries(const std::filesystem::path& folder, const std::string& prefix = {});

}  // namespace support
