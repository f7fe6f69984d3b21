/*
 * Runs a player as a child process and steers it by signals. The constructor forks and executes
 * it, waitForStop blocks until it stops or ends, and finish lets it go on and collects its exit
 * code. While running_ is set there is a child to wait for; the methods check it first, so a child
 * already collected is not signalled again. Two free functions read memory figures from /proc.
 */
#include "support/player_process.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace support {

namespace {

// Starts from this process's variables and applies the changes in order, so a later one wins; an
// empty value removes the variable.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value.empty()) variables.erase(name);
        else variables[name] = value;
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into texts, which must outlive them unchanged. execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

PlayerProcess::PlayerProcess(const PlayerStart& start, int stopAtFrame) {
    auto changes = start.environment;
    // Put in front, so that the caller's own settings override these.
    changes.insert(changes.begin(), {{"ZOKA_KIT_BACKEND", "headless"},
                                     {"ZOKA_HEADLESS_LOG", "/dev/null"},
                                     {"ZOKA_HEADLESS_STOP_AT", std::to_string(stopAtFrame)}});
    std::vector<std::string> environment = environmentWith(changes);
    std::vector<std::string> arguments{start.executable.string()};
    arguments.insert(arguments.end(), start.arguments.begin(), start.arguments.end());
    // Built before the fork: in a child of a threaded process, allocating could wait on a lock
    // another thread held.
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    const std::string folder = start.folder.string();
    cpu_set_t processors;
    CPU_ZERO(&processors);
    for (int cpu : start.processors)
        if (cpu >= 0 && cpu < CPU_SETSIZE) CPU_SET(cpu, &processors);
    // Taken before the fork, so times measured from here include starting the process.
    startedAt_ = stoppedAt_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A failed step ends the child with 127, through _exit so that the parent's exit handlers
        // and buffers are not run twice. An empty processor list keeps the inherited ones.
        if (!start.processors.empty() && ::sched_setaffinity(0, sizeof processors, &processors) != 0) ::_exit(127);
        if (::chdir(folder.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    running_ = pid_ > 0;
}

PlayerProcess::~PlayerProcess() {
    if (!running_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool PlayerProcess::waitForStop() {
    if (!running_) return false;
    int status = 0;
    // WUNTRACED makes the wait return for a stopped child too, not just an ended one.
    if (::waitpid(pid_, &status, WUNTRACED) != pid_) return false;
    stoppedAt_ = std::chrono::steady_clock::now();
    if (WIFSTOPPED(status)) return true;
    running_ = false;
    return false;
}

int PlayerProcess::finish() {
    if (!running_) return -1;
    ::kill(pid_, SIGCONT);
    int status = 0;
    // A player that restarts itself is the same process, and its new start stops at the frame
    // again: it is let go on each time.
    pid_t ended;
    while ((ended = ::waitpid(pid_, &status, WUNTRACED)) == pid_ && WIFSTOPPED(status)) ::kill(pid_, SIGCONT);
    running_ = false;
    if (ended != pid_) return -1;
    // A player ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file states sizes in kB, so "VmRSS: 2048 kB" gives 2097152. A missing process or field gives
// 0.
std::uint64_t processStatusBytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) != 0) continue;
        std::istringstream value(line.substr(field.size() + 1));
        std::uint64_t kilobytes = 0;
        value >> kilobytes;
        return kilobytes * 1024;
    }
    return 0;
}

std::optional<std::uint64_t> peakResidentGrowth(const std::function<void()>& work) {
    // Writing 5 sets the kernel's peak (VmHWM) back to the present resident size; otherwise an
    // earlier, higher peak would hide what work adds.
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;
    if (!reset) return std::nullopt;
    const std::uint64_t before = processStatusBytes(getpid(), "VmRSS");
    work();
    const std::uint64_t peak = processStatusBytes(getpid(), "VmHWM");
    // The comparison keeps the unsigned difference from wrapping.
    return peak > before ? peak - before : 0;
}

}  // namespace support
