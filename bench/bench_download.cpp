// The download job fetching a 64 MiB file from a loopback server, against the curl command
// line fetching the same file; and the cost of the per-frame poll while a transfer runs.
// The game folder lies in /dev/shm when there is one, so the disk's flush speed does not decide.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "base/game_folders.h"
#include "alternating_rounds.h"
#include "goal.h"
#include "net/download_job.h"
#include "support/http_test_server.h"
#include "system/game_ini.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFileBytes = 64LL << 20;

fs::path makeFolder(const char* name) {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

struct Place {
    fs::path work = makeFolder("zoka-bench-certs");
    fs::path files = makeFolder("zoka-bench-files");
    fs::path game = makeFolder("zoka-bench-game");
    support::HttpTestServer* server = nullptr;

    Place() {
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
        std::ofstream out(files / "big.bin", std::ios::binary);
        for (std::int64_t i = 0; i < kFileBytes / static_cast<std::int64_t>(block.size()); ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        const fs::path script = fs::path(ZOKA_SOURCE_DIR) / "tests/net/http_test_server.py";
        server = new support::HttpTestServer(script, work, files);
        gameFolders().programFolder = game.string() + "/";
        playerSettings().proxy = "NO";
        downloadJob().pacing = DownloadPacing{0, 0, {0, 0, 0, 0}};
    }
    ~Place() {
        delete server;
        for (const fs::path& p : {work, files, game}) fs::remove_all(p);
    }
    std::string url() const { return "http://localhost:" + std::to_string(server->httpPort) + "/files/big.bin"; }
};

Place& place() {
    static Place instance;
    return instance;
}

double pollNs = 0;

// The job and curl fetch the file in turns, which of them first alternating (alternating_rounds.h),
// so that a slow stretch of the machine or the loopback falls on both; each transfer is timed by
// the wall clock, curl's by its own report, and the goal is the median of the turns' ratios.
AlternatingRounds curlAgainstJob;
bool transferFailed = false;

double jobTransferSeconds() {
    Place& p = place();
    const auto start = std::chrono::steady_clock::now();
    if (!startDownload({p.url(), "dl/"})) transferFailed = true;
    while (downloadJob().busy) {
        pollDownload();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (downloadStatus()[5] != 1) transferFailed = true;
    return took.count();
}

double curlTransferSeconds() {
    Place& p = place();
    const std::string command =
        "curl -s -o " + (p.game / "curl.bin").string() + " -w '%{time_total}' '" + p.url() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    double seconds = 0;
    if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) transferFailed = true;
    if (pipe) ::pclose(pipe);
    return seconds;
}

void BM_DownloadJob_AgainstCurl(benchmark::State& state) {
    AlternatingRoundsOptions options;
    options.unitsPerRound = 1;
    timeAlternatingRounds(state, selfTimedUnits(curlTransferSeconds), selfTimedUnits(jobTransferSeconds),
                          curlAgainstJob, "curl", "job", options);
    if (transferFailed) state.SkipWithError("a transfer failed");
}
BENCHMARK(BM_DownloadJob_AgainstCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

void BM_PollDuringTransfer(benchmark::State& state) {
    Place& p = place();
    const std::string slow = "http://localhost:" + std::to_string(p.server->httpPort) + "/slow/s.bin";
    if (!startDownload({slow, ""})) state.SkipWithError("busy");
    for (auto _ : state) pollDownload();
    abortDownload();
    joinStoppedDownloads();
}
BENCHMARK(BM_PollDuringTransfer)->Unit(benchmark::kNanosecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.benchmark_name() == "BM_PollDuringTransfer") pollNs = run.GetAdjustedRealTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!place().server->running()) {
        std::fprintf(stderr, "the loopback server (python3) did not start\n");
        return 1;
    }
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!curlAgainstJob.first.empty()) {
        std::printf("info: download of 64 MiB: %zu turns, job %.0f ms, curl %.0f ms; ratio quartiles %.3g-%.3g\n",
                    curlAgainstJob.first.size(), curlAgainstJob.secondSeconds() * 1e3,
                    curlAgainstJob.firstSeconds() * 1e3, curlAgainstJob.lowerRatio(), curlAgainstJob.upperRatio());
        printGoal("download throughput", curlAgainstJob.ratio(), "x curl", ">=", 0.8);
    }
    printGoal("pollDownload during a transfer", pollNs, "ns", "<", 1000);
    benchmark::Shutdown();
    return 0;
}
