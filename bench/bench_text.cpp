// Message lookups (the window title and test-play overlays translate their labels every frame)
// and legacy-text conversion (every text of an older data file is converted on reading).

#include <benchmark/benchmark.h>

#include <string>

#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "goal.h"

namespace {

// Times label lookup and the conversion of Shift-JIS text to UTF-8, and holds each to a goal. Each
// benchmark leaves its cost per unit in a counter, the reporter copies it into a namespace
// variable, and main prints the goals from those variables, so that must come after the run.
const char* const kKeys[] = {"エラー", "確認", "マップEv %d ", "コモンEv %d ", "行 %d 】", "処理地点:【",
                             "[読]画面サイズＸ", "ボタン15"};

std::string legacyText() {
    // Whole 21-byte pieces are added until 1024 is reached, so the text ends at 49 x 21 = 1029
    // bytes with no two-byte character cut.
    std::string text;
    while (text.size() < 1024) text += "\x82\xB1\x82\xEA\x82\xCD\x83\x65\x83\x58\x83\x67 ABC 123 ";
    return text;
}

double lookupNs = 0;
double convertUs = 0;

void BM_TranslateText(benchmark::State& state) {
    SystemLanguage = 1;
    for (auto _ : state)
        for (const char* key : kKeys) benchmark::DoNotOptimize(translateText(key));
    // Rate and invert together give seconds per lookup: the CPU time divided by iterations x 8
    // keys.
    state.counters["ns_per_lookup"] = benchmark::Counter(static_cast<double>(state.iterations()) * std::size(kKeys),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TranslateText);

void BM_LegacyToUtf8(benchmark::State& state) {
    const std::string text = legacyText();
    for (auto _ : state) benchmark::DoNotOptimize(legacyToUtf8(text, "jpn_jpn.932"));
    state.counters["us_per_kib"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LegacyToUtf8);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The counters arrive in seconds, hence the 1e9 and 1e6; at() throws on a missing
            // counter, so the name is checked first.
            if (run.benchmark_name() == "BM_TranslateText") lookupNs = run.counters.at("ns_per_lookup") * 1e9;
            if (run.benchmark_name() == "BM_LegacyToUtf8") convertUs = run.counters.at("us_per_kib") * 1e6;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("translateText lookup", lookupNs, "ns", "<", 500);
    printGoal("legacyToUtf8 of 1 KiB Shift-JIS text", convertUs, "us", "<", 50);
    benchmark::Shutdown();
    return 0;
}
