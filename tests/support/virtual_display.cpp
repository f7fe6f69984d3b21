#include "support/virtual_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/headless_player.h"

namespace support {

bool VirtualDisplay::available() { return runShellCommand("command -v Xvfb >/dev/null") == 0; }

VirtualDisplay::VirtualDisplay(const std::string& screen) {
    int ends[2] = {-1, -1};
    if (folder_.path.empty() || ::pipe2(ends, O_CLOEXEC) != 0) {
        failure_ = "no temporary folder or pipe for the server";
        return;
    }
    const std::string log = (folder_.path / "xvfb.txt").string();
    const int logFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // -displayfd: the server takes the first free display and writes its number there once it
    // accepts clients. No reset when the last client leaves, so a program that connects again
    // finds the server as it left it.
    std::vector<std::string> arguments{"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0", screen,
                                       "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The test program may have threads: only plain system calls until the exec. The server
        // ends with the thread that started it, so a test killed on its time-out leaves none.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        if (logFile >= 0) ::dup2(logFile, STDERR_FILENO);
        ::fcntl(ends[1], F_SETFD, 0);   // the one descriptor of ours the server keeps
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    if (logFile >= 0) ::close(logFile);
    if (pid_ < 0) {
        ::close(ends[0]);
        failure_ = "the server could not be started";
        return;
    }
    // Ends with the number's line, or with the end of the pipe when the server ends without one.
    std::string number;
    for (char c = 0;;) {
        const ssize_t got = ::read(ends[0], &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        number += c;
    }
    ::close(ends[0]);
    if (number.empty()) failure_ = "Xvfb ended without taking a display";
    else name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string VirtualDisplay::environment() const {
    return "DISPLAY=" + name_ + " SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS=unix:path=" +
           (folder_.path / "no-session-bus").string();
}

std::string VirtualDisplay::failure() const { return failure_ + "\n" + readText(folder_.path / "xvfb.txt"); }

}  // namespace support
