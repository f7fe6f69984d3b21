// Reading the largest data files a game loads while the player waits: a map on every transfer,
// CommonEvent.dat at every start and return to the title.

#include <benchmark/benchmark.h>

#include <memory>

#include "goal.h"
#include "gamedata/common_event.h"
#include "gamedata/map_data.h"
#include "support/common_event_writer.h"
#include "support/map_writer.h"

namespace {

struct Goal {
    const char* name;
    const char* what;
    double ms = 0;
};
Goal goals[] = {
    {"BM_ReadMap/utf8", "read 500x500 map with 1000 events, scrambled"},
    {"BM_ReadMap/legacy", "read 500x500 map with 1000 events, scrambled, legacy texts"},
    {"BM_ReadCommonEvents/utf8", "read CommonEvent.dat of 2000 events, 200000 lines, scrambled"},
    {"BM_ReadCommonEvents/legacy", "read CommonEvent.dat of 2000 events, 200000 lines, scrambled, legacy texts"},
};

// 500 x 500 tiles, 1,000 events of two pages of eight lines.
std::vector<std::uint8_t> bigMapFile(bool utf8) {
    return support::writeMapFile(support::sampleMap(500, 500, 1000, 8), {0x66, true, utf8, true, {5, 6, 7}});
}

// 2,000 common events of 100 lines each, every block filled.
std::vector<std::uint8_t> bigCommonEventFile(bool utf8) {
    std::vector<CommonEventData> records;
    for (int i = 0; i < 2000; ++i) records.push_back(support::sampleCommonEvent(i, 100));
    return support::writeCommonEventFile(records, {0xC9, 0x92, 0x90, utf8, true, {5, 6, 7}});
}

// Reading is timed; giving the previous result back to the allocator is not.
template <class Record, class Read>
void timeReads(benchmark::State& state, Read read) {
    for (auto _ : state) {
        auto record = std::make_unique<Record>();
        if (!read(*record)) state.SkipWithError("not read");
        benchmark::DoNotOptimize(record.get());
        state.PauseTiming();
        record.reset();
        state.ResumeTiming();
    }
}

void BM_ReadMap(benchmark::State& state, bool utf8) {
    const auto file = bigMapFile(utf8);
    timeReads<MapData>(state, [&](MapData& map) { return loadMapBytes(map, file, "Map.mps", "Map.mps"); });
}
BENCHMARK_CAPTURE(BM_ReadMap, utf8, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadMap, legacy, false)->Unit(benchmark::kMillisecond);

void BM_ReadCommonEvents(benchmark::State& state, bool utf8) {
    const auto file = bigCommonEventFile(utf8);
    timeReads<CommonEventList>(
        state, [&](CommonEventList& list) { return loadCommonEventBytes(file, "CommonEvent.dat", list) == 1; });
}
BENCHMARK_CAPTURE(BM_ReadCommonEvents, utf8, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadCommonEvents, legacy, false)->Unit(benchmark::kMillisecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            for (Goal& goal : goals)
                if (run.benchmark_name() == goal.name) goal.ms = run.GetAdjustedRealTime();  // the unit is ms
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Goal& goal : goals) printGoal(goal.what, goal.ms, "ms", "<", 30);
    benchmark::Shutdown();
    return 0;
}
