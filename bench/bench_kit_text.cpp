// Text: drawing and measuring a 40-character Japanese line from a warm glyph cache, as every
// frame of a message does; and, for information, the first line a game draws, in a fresh process
// with the font still to be opened and its glyphs still to be drawn.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "goal.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"

namespace {

// 40 characters, kana and kanji with a little punctuation, as a message line holds them.
constexpr const char* kLine = "今日はいい天気ですね。森の奥に古い塔があると聞きました。一緒に行ってみませんか？";

struct Setup {
    int font = -1;
    Setup() {
        setenv("ZOKA_KIT_BACKEND", "headless", 1);
        kitSetScreenMode(640, 480, 32, 60);
        kitInitialize();
        kitSetFontCacheSize(170);
        font = kitCreateFont("MS Gothic", 22, 5, 34);
        kitDrawTextWithFont(0, 0, kLine, 0xFFFFFF, font, 0);   // warm the glyph cache
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

double drawUs = 0, measureUs = 0;

// The font made and the line drawn once, both measured: what the first message of a game costs.
bool firstLineStep(const std::vector<std::string>&, FreshClock& clock) {
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    kitSetScreenMode(640, 480, 32, 60);
    kitInitialize();
    kitSetFontCacheSize(170);
    clock.start();
    const int font = kitCreateFont("MS Gothic", 22, 5, 34);
    const bool drawn = font > 0 && kitDrawTextWithFont(8, 400, kLine, 0xFFFFFF, font, 0) == 0;
    clock.stop();
    kitShutdown();
    return drawn;
}
const bool firstLineRegistered = registerFreshStep("first-line", firstLineStep);

std::vector<FreshRun> firstLines;

void BM_FirstLineOfAGame(benchmark::State& state) {
    timeFreshRuns(state, [] { return runFreshStep("first-line"); }, firstLines);
}
BENCHMARK(BM_FirstLineOfAGame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_DrawLine(benchmark::State& state) {
    const int font = setup().font;
    for (auto _ : state) benchmark::DoNotOptimize(kitDrawTextWithFont(8, 400, kLine, 0xFFFFFF, font, 0));
}
BENCHMARK(BM_DrawLine)->Unit(benchmark::kMicrosecond);

void BM_DrawEdgedLine(benchmark::State& state) {
    static const int edged = kitCreateFont("MS Gothic", 22, 5, 35, -1, 2);
    for (auto _ : state) benchmark::DoNotOptimize(kitDrawTextWithFont(8, 400, kLine, 0xFFFFFF, edged, 0));
}
BENCHMARK(BM_DrawEdgedLine)->Unit(benchmark::kMicrosecond);

void BM_MeasureLine(benchmark::State& state) {
    const int font = setup().font;
    for (auto _ : state) benchmark::DoNotOptimize(kitGetTextWidthWithFont(kLine, font));
}
BENCHMARK(BM_MeasureLine)->Unit(benchmark::kMicrosecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const double us = run.GetAdjustedRealTime();   // in the benchmark's unit, microseconds
            if (run.benchmark_name() == "BM_DrawLine") drawUs = us;
            if (run.benchmark_name() == "BM_MeasureLine") measureUs = us;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("draw a 40-character Japanese line, 22 px antialiased, warm cache", drawUs, "us", "<", 20);
    printGoal("measure the same line", measureUs, "us", "<", 2);
    std::printf("info: the first line of a game, font made and glyphs drawn, fresh process = %.3g ms\n",
                medianMillis(firstLines));
    benchmark::Shutdown();
    return 0;
}
