// Start-up of the sample game to its first presented frame, headless, and the resident size of
// the process once it has started.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/shutdown.h"
#include "app/startup.h"
#include "goal.h"
#include "kit/platform.h"
#include "support/sample_game.h"
#include "support/temp_folder.h"

namespace {

std::vector<std::string> sampleGameTokens() {
    static support::TempFolder folder;
    static const bool written = (support::writeSampleGame(folder.path / "Data"), true);
    (void)written;
    return {"-f", (folder.path / "Data").string()};
}

void headlessForOneFrame() {
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_MAX_FRAMES", "1", 1);
    setenv("ZOKA_HEADLESS_LOG", "/dev/null", 1);
}

// The game ends after its first presented frame, so gameMain's time is the start-up plus one
// frame; shutdown is left out of the timing.
void BM_StartupToFirstFrame(benchmark::State& state) {
    headlessForOneFrame();
    const std::vector<std::string> tokens = sampleGameTokens();
    for (auto _ : state) {
        if (gameMain(tokens) != 0) state.SkipWithError("the sample game did not start");
        state.PauseTiming();
        shutdownGame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond);

double residentMegabytesAfterStartup() {
    headlessForOneFrame();
    gameMain(sampleGameTokens());
    const double megabytes = static_cast<double>(memoryFigures().processResident) / (1024.0 * 1024.0);
    shutdownGame();
    return megabytes;
}

class GoalReporter : public PlainConsoleReporter {
public:
    std::map<std::string, double> millis;
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) millis[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const double resident = residentMegabytesAfterStartup();
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("start-up of the sample game to its first frame, headless", reporter.millis["BM_StartupToFirstFrame"],
              "ms", "<", 150);
    printGoal("resident size after start-up", resident, "MB", "<", 64);
    benchmark::Shutdown();
    return 0;
}
