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

double jobSeconds = 0, curlSeconds = 0, pollNs = 0;

void BM_DownloadJob(benchmark::State& state) {
    Place& p = place();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!startDownload({p.url(), "dl/"})) state.SkipWithError("busy");
        while (downloadJob().busy) {
            pollDownload();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        if (downloadStatus()[5] != 1) state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_DownloadJob)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CurlCommand(benchmark::State& state) {
    Place& p = place();
    const std::string command =
        "curl -s -o " + (p.game / "curl.bin").string() + " -w '%{time_total}' '" + p.url() + "'";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        double seconds = 0;
        if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) state.SkipWithError("curl failed");
        if (pipe) ::pclose(pipe);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_CurlCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
            const double seconds = run.GetAdjustedRealTime() / 1e3;   // reported in ms
            if (run.benchmark_name().starts_with("BM_DownloadJob")) jobSeconds = seconds;
            if (run.benchmark_name().starts_with("BM_CurlCommand")) curlSeconds = seconds;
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
    printGoal("download throughput", jobSeconds > 0 ? curlSeconds / jobSeconds : 0, "x curl", ">=", 0.8);
    printGoal("pollDownload during a transfer", pollNs, "ns", "<", 1000);
    benchmark::Shutdown();
    return 0;
}
