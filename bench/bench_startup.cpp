// Start-up of the sample game as a user meets it: the player (the release build beside this
// benchmark) started as a process of its own in the sample game's folder, headless, up to its
// first presented frame, where it stops itself and its time and memory are read. Every start is
// a first start in a fresh process: nothing loaded by an earlier start counts. The resident size
// is measured with the soundfont FluidR3_GM.sf2 in place, as scripts/install-deps.sh installs it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/shutdown.h"
#include "app/startup.h"
#include "fresh_process.h"
#include "goal.h"
#include "support/sample_game.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSoundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

const fs::path& sampleGameFolder() {
    static support::TempFolder folder;
    static const bool written = (support::writeSampleGame(folder.path / "Data"), true);
    (void)written;
    return folder.path;
}

// The player finds its soundfont the way a user's does: no override from this environment.
support::PlayerStart sampleGameStart() {
    return {ZOKA_PLAYER_PATH, {}, sampleGameFolder(),
            {{"ZOKA_MAX_FRAMES", "1"}, {"ZOKA_SOUNDFONT", ""}, {"ZOKA_SOUNDFONT_DIR", ""}}};
}

std::vector<FreshRun> starts;

// Resident kilobytes of /proc/<pid>/smaps by what they map: the heap, anonymous memory, and each
// file by name.
std::map<std::string, std::uint64_t> residentByMapping(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, std::uint64_t> kilobytes;
    std::string line, mapping;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "Rss:") {
            std::uint64_t size = 0;
            fields >> size;
            kilobytes[mapping] += size;
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string permissions, offset, device, inode;
            fields >> permissions >> offset >> device >> inode;
            mapping.clear();
            std::getline(fields >> std::ws, mapping);
            if (mapping.empty()) mapping = "[anonymous]";
        }
    }
    return kilobytes;
}

// Where the resident size goes at the first frame: the heap, anonymous memory, the player, the
// shared libraries together and the largest of them.
void printResidentSplit(pid_t pid) {
    const auto kilobytes = residentByMapping(pid);
    std::uint64_t total = 0, libraries = 0, libraryCount = 0;
    std::vector<std::pair<std::uint64_t, std::string>> largest;
    for (const auto& [mapping, size] : kilobytes) {
        total += size;
        if (mapping.find(".so") == std::string::npos) continue;
        libraries += size;
        ++libraryCount;
        largest.emplace_back(size, fs::path(mapping).filename().string());
    }
    std::sort(largest.rbegin(), largest.rend());
    const auto mb = [](std::uint64_t k) { return static_cast<double>(k) / 1024.0; };
    const auto of = [&](const char* mapping) { const auto found = kilobytes.find(mapping); return found == kilobytes.end() ? 0 : found->second; };
    std::printf("resident at the first frame: %.1f MB = heap %.1f + anonymous %.1f + player %.1f + %llu shared "
                "libraries %.1f + other %.1f\n",
                mb(total), mb(of("[heap]")), mb(of("[anonymous]")), mb(of(ZOKA_PLAYER_PATH)),
                static_cast<unsigned long long>(libraryCount), mb(libraries),
                mb(total - of("[heap]") - of("[anonymous]") - of(ZOKA_PLAYER_PATH) - libraries));
    std::printf("largest libraries:");
    for (std::size_t i = 0; i < std::min<std::size_t>(largest.size(), 10); ++i)
        std::printf("%s %s %.1f", i ? "," : "", largest[i].second.c_str(), mb(largest[i].first));
    std::printf(" (MB)\n");
}

// One first start per iteration, timed from the start of the process to its first frame.
void BM_FirstStartToFirstFrame(benchmark::State& state) {
    const support::PlayerStart start = sampleGameStart();
    timeFreshRuns(state, [&] { return runFreshPlayer(start, 1); }, starts);
    if (!starts.empty())
        state.counters["VmHWM_MB"] = static_cast<double>(starts.back().peakResidentBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FirstStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// The same start-up repeated inside this process, where the libraries and the soundfont stay
// loaded after the first time: the start-up's own work, without the loading a first start pays.
// For finding where the time goes; it has no goal.
void BM_RepeatedStartInOneProcess(benchmark::State& state) {
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_MAX_FRAMES", "1", 1);
    setenv("ZOKA_HEADLESS_LOG", "/dev/null", 1);
    const std::vector<std::string> tokens = {"-f", (sampleGameFolder() / "Data").string()};
    for (auto _ : state) {
        if (gameMain(tokens) != 0) state.SkipWithError("the sample game did not start");
        state.PauseTiming();
        shutdownGame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RepeatedStartInOneProcess)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!fs::exists(kSoundfont))
        std::printf("note: %s is missing (scripts/install-deps.sh installs it); the resident size below is "
                    "measured without it\n", kSoundfont);
    runFreshPlayer(sampleGameStart(), 1, printResidentSplit);
    PlainConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A start that never reached its first frame leaves nothing to measure: the goals read
    // "inf" and are missed rather than left out.
    printGoal("start-up of the sample game to its first frame, headless", medianMillis(starts), "ms", "<", 150);
    printGoal("resident size after start-up", medianResidentMegabytes(starts), "MB", "<", 64);
    benchmark::Shutdown();
    return 0;
}
