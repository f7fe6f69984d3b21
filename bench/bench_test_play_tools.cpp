// The test-play tools on the headless kit: the title-bar update of a frame that changes
// nothing and of one that builds the detailed line, the debug window's refresh with a full
// tail, appending a line to the debug text, and the F8 overlay over a busy game. The headless
// log is a regular file, as in the end-to-end runs, so a new title costs its real write.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/debug_window.h"
#include "app/title_info.h"
#include "base/debug_log.h"
#include "goal.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "picture/picture_cache.h"
#include "picture/picture_list.h"
#include "sound/sound_manager.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/startup_state.h"

namespace {

std::map<std::string, double> nanoseconds;

const std::filesystem::path& logFile() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zoka-bench-title-log-" + std::to_string(getpid()) + ".txt");
    return path;
}

void startKit() {
    static const bool started = [] {
        setenv("ZOKA_KIT_BACKEND", "headless", 1);
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        setenv("ZOKA_HEADLESS_LOG", logFile().c_str(), 1);
        kitSetScreenMode(640, 480, 32, 60);
        return kitInitialize() == 0;
    }();
    (void)started;
}

void BM_TitleUnchanged(benchmark::State& state) {
    startKit();
    startupState().testPlay = false;
    liveRunState().infoMode = 0;
    updateTitleInfo();
    for (auto _ : state) updateTitleInfo();
}

// The same line each time: the kit skips an unchanged title, so this is the building alone.
void BM_TitleDetailedBuildOnly(benchmark::State& state) {
    startKit();
    startupState().testPlay = true;
    liveRunState().infoMode = 1;
    liveRunState().timings = {1200, 35000, 800, 0, 0, 4100, 0, 0, 0, 0};
    // The set-up stores stay in the timed loop: pausing the timer costs more than they do.
    for (auto _ : state) {
        titleInfoState().drawCountThisSecond = 4;
        updateTitleInfo();
    }
    startupState().testPlay = false;
}

void BM_TitleDetailed(benchmark::State& state) {
    startKit();
    startupState().testPlay = true;
    liveRunState().infoMode = 1;
    liveRunState().timings = {1200, 35000, 800, 0, 0, 4100, 0, 0, 0, 0};
    for (auto _ : state) {
        titleInfoState().drawCountThisSecond = 4;   // the next update is a fifth one
        liveRunState().stepCount += 100;   // a new line each time, so the title is set
        updateTitleInfo();
    }
    startupState().testPlay = false;
}

void BM_RefreshDebugWindow(benchmark::State& state) {
    startKit();
    openDebugWindow();
    std::string line = "DebugText: 変数の値 = 12345 / Map001 Ev3 line 12 and some more words\r\n";
    while (debugLog().text.size() < 100000) appendDebugLog(line);
    for (auto _ : state) {
        debugLog().changed = true;
        refreshDebugWindow();
    }
    closeDebugWindow();
}

void BM_AppendDebugLog(benchmark::State& state) {
    const std::string line(98, 'a');
    const std::string text = line + "\r\n";
    for (auto _ : state) {
        appendDebugLog(text);
        if (debugLog().text.size() > (1u << 24)) debugLog().text.clear();
    }
    debugLog().text.clear();
}

void BM_Overlay(benchmark::State& state) {
    startKit();
    startupState().testPlay = true;
    startupState().screenWidth = 640;
    startupState().screenHeight = 480;
    auto& pictures = livePictureList().pictures;
    pictures.clear();
    for (int n = 1; n <= 1000; ++n) {
        Game_Picture p;
        p.number = n;
        pictures.push_back(p);
    }
    PictureImageCache& cache = pictureImageCache();
    cache.entryNames.clear();
    for (int i = 0; i < 300; ++i) cache.entryNames.push_back("Picture/image_" + std::to_string(i) + ".png");
    Game_SoundManager& sound = liveSoundManager();
    for (auto& handles : sound.handles)
        for (int id = 0; id < 34; ++id) handles[id] = 1;
    for (auto _ : state) drawDebugOverlay();
    pictures.clear();
    cache.entryNames.clear();
    for (auto& handles : sound.handles) handles.clear();
    startupState().testPlay = false;
}

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) nanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
};

}  // namespace

BENCHMARK(BM_TitleUnchanged)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TitleDetailed)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TitleDetailedBuildOnly)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RefreshDebugWindow)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_AppendDebugLog)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Overlay)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("updateTitleInfo, nothing changed", nanoseconds["BM_TitleUnchanged"], "ns", "<", 300.0);
    printGoal("updateTitleInfo building the detailed line", nanoseconds["BM_TitleDetailed"] / 1000.0, "us", "<", 5.0);
    std::printf("shares: building the line %.3g us, setting the title (the headless log write) %.3g us\n",
                nanoseconds["BM_TitleDetailedBuildOnly"] / 1000.0,
                (nanoseconds["BM_TitleDetailed"] - nanoseconds["BM_TitleDetailedBuildOnly"]) / 1000.0);
    printGoal("refreshDebugWindow with a 2000-byte tail", nanoseconds["BM_RefreshDebugWindow"] / 1e6, "ms", "<", 1.0);
    printGoal("appendDebugLog of a 100-byte line", nanoseconds["BM_AppendDebugLog"], "ns", "<", 200.0);
    printGoal("F8 overlay: 1000 pictures, 300 images, 100 sounds at 640x480", nanoseconds["BM_Overlay"] / 1e6, "ms",
              "<", 2.0);
    kitShutdown();
    std::filesystem::remove(logFile());
    benchmark::Shutdown();
    return 0;
}
