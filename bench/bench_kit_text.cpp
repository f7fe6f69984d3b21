// Text: drawing and measuring a 40-character Japanese line from a warm glyph cache.

#include <benchmark/benchmark.h>

#include <cstdlib>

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
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("draw a 40-character Japanese line, 22 px antialiased, warm cache", drawUs, "us", "<", 20);
    printGoal("measure the same line", measureUs, "us", "<", 2);
    benchmark::Shutdown();
    return 0;
}
