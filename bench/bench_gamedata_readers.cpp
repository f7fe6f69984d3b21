// Reading the largest data files a game loads while the player waits: a map on every transfer,
// CommonEvent.dat at every start and return to the title. A player meets the first of these
// reads in a process that has read nothing before, so each read is measured in a fresh process
// of its own, from the file in the page cache to the record ready.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fresh_process.h"
#include "goal.h"
#include "gamedata/common_event.h"
#include "gamedata/map_data.h"
#include "support/common_event_writer.h"
#include "support/map_writer.h"
#include "support/temp_folder.h"

namespace {

struct Goal {
    const char* name;
    const char* what;
    std::vector<FreshRun> runs;
};
Goal goals[] = {
    {"BM_ReadMap/utf8", "read 500x500 map with 1000 events, scrambled", {}},
    {"BM_ReadMap/legacy", "read 500x500 map with 1000 events, scrambled, legacy texts", {}},
    {"BM_ReadCommonEvents/utf8", "read CommonEvent.dat of 2000 events, 200000 lines, scrambled", {}},
    {"BM_ReadCommonEvents/legacy",
     "read CommonEvent.dat of 2000 events, 200000 lines, scrambled, legacy texts", {}},
};

Goal& goal(std::string_view name) {
    for (Goal& g : goals)
        if (name == g.name) return g;
    return goals[0];
}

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

// The four files, written once by the benchmark process; the steps' processes read them.
const std::filesystem::path& dataFolder() {
    static support::TempFolder folder;
    static const bool written = [] {
        const auto write = [](const std::string& name, const std::vector<std::uint8_t>& bytes) {
            std::ofstream(folder.path / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        };
        write("utf8.mps", bigMapFile(true));
        write("legacy.mps", bigMapFile(false));
        write("utf8.dat", bigCommonEventFile(true));
        write("legacy.dat", bigCommonEventFile(false));
        return true;
    }();
    (void)written;
    return folder.path;
}

// Arguments: the folder and the file's name in it.
bool readMapStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() != 2) return false;
    auto map = std::make_unique<MapData>();
    clock.start();
    const bool read = loadMapFile(*map, arguments[1], arguments[0] + "/");
    clock.stop();
    return read && map->header.width == 500;
}
const bool readMapRegistered = registerFreshStep("read-map", readMapStep);

bool readCommonEventsStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() != 2) return false;
    auto list = std::make_unique<CommonEventList>();
    clock.start();
    const bool read = loadCommonEventFile(arguments[0] + "/" + arguments[1], *list) == 1;
    clock.stop();
    return read && list->size() >= 2000;
}
const bool readCommonEventsRegistered = registerFreshStep("read-common-events", readCommonEventsStep);

void BM_ReadMap(benchmark::State& state, bool utf8) {
    const std::vector<std::string> arguments = {dataFolder().string(), utf8 ? "utf8.mps" : "legacy.mps"};
    timeFreshRuns(state, [&] { return runFreshStep("read-map", arguments); },
                  goal(utf8 ? "BM_ReadMap/utf8" : "BM_ReadMap/legacy").runs);
}
BENCHMARK_CAPTURE(BM_ReadMap, utf8, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK_CAPTURE(BM_ReadMap, legacy, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

void BM_ReadCommonEvents(benchmark::State& state, bool utf8) {
    const std::vector<std::string> arguments = {dataFolder().string(), utf8 ? "utf8.dat" : "legacy.dat"};
    timeFreshRuns(state, [&] { return runFreshStep("read-common-events", arguments); },
                  goal(utf8 ? "BM_ReadCommonEvents/utf8" : "BM_ReadCommonEvents/legacy").runs);
}
BENCHMARK_CAPTURE(BM_ReadCommonEvents, utf8, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK_CAPTURE(BM_ReadCommonEvents, legacy, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    PlainConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Goal& g : goals) printGoal(g.what, medianMillis(g.runs), "ms", "<", 30);
    benchmark::Shutdown();
    return 0;
}
