#pragma once
// One measured step in a fresh process: what a player meets once per run (opening the game's
// files, the first map, the first save) costs what it costs in a process that has done nothing
// before it, with a fresh allocator and untouched memory, not what a warm loop shows after the
// first turn has paid for the page faults, the allocator's growth and the caches.
//
// A benchmark program registers its steps by name and starts itself again as a child that runs
// one step and reports it:
//
//     bool loadDatabaseStep(const std::vector<std::string>& arguments, FreshClock& clock) {
//         ...preparation, not measured...
//         clock.start();
//         ...the step...
//         return ok;      // the clock stops here unless the step stopped it
//     }
//     const bool registered = registerFreshStep("load-database", loadDatabaseStep);
//
//     int main(int argc, char** argv) {
//         if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
//         ...
//     }
//
// and each iteration of the benchmark runs runFreshStep("load-database", {folder}). Files the
// parent wrote before are in the page cache: a step measures a warm page cache unless it says
// otherwise.

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/player_process.h"

// What one fresh run measured.
struct FreshRun {
    bool ok = false;
    std::string error;                 // why it failed, when it did
    double seconds = 0;                // the step, from clock.start() to its end
    std::uint64_t residentBytes = 0;   // the process's resident size at the step's end
    std::uint64_t peakResidentBytes = 0;
    std::uint64_t residentBeforeBytes = 0;   // at clock.start()
    // Where the step's time went: processor time in the program and in the kernel, and the page
    // faults it took (the first touch of fresh memory, or of a file's pages).
    double userSeconds = 0, systemSeconds = 0;
    std::uint64_t pageFaults = 0;
};

// Marks the measured part of a step. Without start(), the whole step is measured.
class FreshClock {
public:
    FreshClock();
    void start();
    void stop();
    bool stopped() const { return stopped_; }
    FreshRun result() const;

private:
    std::chrono::steady_clock::time_point startedAt_, stoppedAt_;
    std::uint64_t residentBefore_ = 0, resident_ = 0, peakResident_ = 0;
    double userSeconds_ = 0, systemSeconds_ = 0;
    std::uint64_t pageFaults_ = 0;
    bool stopped_ = false;
};

using FreshStep = std::function<bool(const std::vector<std::string>& arguments, FreshClock& clock)>;

// Registers a step under a name; returns true so that it can initialise a namespace-scope constant.
bool registerFreshStep(std::string name, FreshStep step);

// In the child: runs the step its command line names and returns the process's exit code; in
// any other start, returns nothing and the program goes on as a benchmark.
std::optional<int> runFreshStepIfAsked(int argc, char** argv);

// Starts this program again as a child that runs the registered step once, and waits for it.
FreshRun runFreshStep(std::string_view step, const std::vector<std::string>& arguments = {});

// The same in a child forked from this process, for a step that needs what this process has
// built and can live with its allocator and memory: cheaper than a new start, less fresh.
FreshRun runForkedStep(const std::function<bool(FreshClock& clock)>& step);

// Another program started fresh (the player), headless, measured from its start to the frame
// where it stops itself; atStop sees it stopped there, before it is let go to its end. A run
// whose program does not reach the frame or does not end cleanly fails.
FreshRun runFreshPlayer(const support::PlayerStart& start, int stopAtFrame,
                        const std::function<void(pid_t)>& atStop = {});

// One fresh run per iteration of a benchmark registered with UseManualTime(): its time is the
// iteration's time, its resident size, processor times and page faults counters, and every run is kept in `runs`. The first
// failed run ends the benchmark with its error.
void timeFreshRuns(benchmark::State& state, const std::function<FreshRun()>& run, std::vector<FreshRun>& runs);

// A drawing benchmark measured at every SIMD level the processor runs (kit/cpu_dispatch.h), in
// main() after runFreshStepIfAsked and before benchmark::Initialize:
//
//     if (const auto code = runEachSimdLevel(argc, argv)) return *code;
//
// Without ZOKA_MAX_SIMD, it starts the program again with the same arguments once per level,
// ZOKA_MAX_SIMD set to it, lets each print its table and goals, says which levels the processor
// lacks, and returns the exit code (1 when a run failed). With ZOKA_MAX_SIMD set, as in those
// runs, it returns nothing and the program measures that one level, every goal line naming it
// ("goal: ... [avx2] = ..."): a level is fixed once per process, and the references (pixman) are
// measured in the same process so that each ratio compares like with like.
std::optional<int> runEachSimdLevel(int argc, char** argv);

double median(std::vector<double> values);
// The median step time in milliseconds and resident size in megabytes of the runs; infinity
// when there are none, so that a goal with nothing measured reads as missed.
double medianMillis(const std::vector<FreshRun>& runs);
double medianResidentMegabytes(const std::vector<FreshRun>& runs);
