#pragma once
// The player started as a process of its own and watched from outside, headless, up to the frame
// where it stops itself (ZOKA_HEADLESS_STOP_AT), then let go on to its end: what a user's first
// start costs, with nothing the watching process loaded or cached counting.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct PlayerStart {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::filesystem::path folder;   // where it is started
    // Set in its environment, over what this process has; a variable given an empty value is
    // removed instead.
    std::vector<std::pair<std::string, std::string>> environment;
    // The processors it is confined to from its start, as taskset does; empty: any.
    std::vector<int> processors;
};

class PlayerProcess {
public:
    // Starts it headless, stopping at frame stopAtFrame, its log to /dev/null.
    PlayerProcess(const PlayerStart& start, int stopAtFrame);
    ~PlayerProcess();   // a player still running is killed
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    // Waits until it stops at the frame; false when it ended (or could not start) before.
    bool waitForStop();
    // The time from the start to the stop.
    std::chrono::nanoseconds startToStop() const { return stoppedAt_ - startedAt_; }
    pid_t pid() const { return pid_; }
    // Lets it go on (again at every later stop) and waits for its end: its exit code, or -1 when
    // it did not exit by itself.
    int finish();

private:
    pid_t pid_ = -1;
    bool running_ = false;
    std::chrono::steady_clock::time_point startedAt_, stoppedAt_;
};

// A field of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
std::uint64_t processStatusBytes(pid_t pid, const std::string& field);

// How far this process's peak resident size rose while work ran, in bytes: the peak is reset
// first (clear_refs 5), so only the pages work itself touched count. Nothing when the peak
// cannot be reset.
std::optional<std::uint64_t> peakResidentGrowth(const std::function<void()>& work);

}  // namespace support
