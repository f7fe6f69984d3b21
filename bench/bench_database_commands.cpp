// The database command run uncompiled in a map-event list, by numbers and by names, against the
// database layer alone; and the CSV command reading 1,000 records of 20 items, in a fresh process.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "fresh_process.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "goal.h"
#include "map/game_map.h"
#include "support/command_list_builder.h"
#include "support/database_writer.h"
#include "support/temp_folder.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "variables/game_variables.h"

namespace {

using Code = EventCommandCode;

constexpr std::int32_t kItems = 20;
constexpr std::int32_t kRecords = 1000;
// Also the divisor that turns the time of one iteration into time per line in ReportRuns.
constexpr std::int32_t kListLines = 1000;
// Three flag bits, one each for type, record and item, so that a line gives all three by name.
constexpr std::int32_t kByName = 1 << 16 | 1 << 17 | 1 << 18;
constexpr std::int32_t kRead = 1 << 12;

// Set by ReportRuns and printed by main; each stays 0 when its benchmark is filtered out.
double numbersNs = 0, namesNs = 0, layerNs = 0, layerNamesNs = 0;

constexpr std::int32_t var(std::int32_t n) { return 2000000 + n; }

// Rebuilds the whole global state, so each benchmark and the CSV step start alike whatever ran
// before. The databases are filled before buildDatabaseNameMaps(), and the scene is set after
// resetRunState() so that the reset cannot undo it.
void buildGame() {
    SystemDatabase.tables.assign(24, DbTable{});
    SystemDatabase.typeDefs.assign(24, DbTypeDef{});
    SystemDatabase.tables[14].records.resize(100);
    SystemDatabase.tables[15].records.resize(1);
    std::vector<std::int32_t> kinds;
    // Twenty different kinds, 1000 to 1019, all of them number items, so getNumber fits each cell.
    for (std::int32_t i = 0; i < kItems; ++i) kinds.push_back(1000 + i);
    const support::SampleType type = support::sampleType("Monsters", kinds, kRecords);
    ChangeableDatabase = Game_Database();
    // The only type is number 0, which is why the lines, the layer reads and the CSV step all
    // address type 0.
    ChangeableDatabase.tables = {type.table};
    ChangeableDatabase.typeDefs = {type.def};
    UserDatabase = SystemDatabase;
    buildDatabaseNameMaps();
    resetLiveVariables();
    installVariableServices();
    installMapVariableEffects();
    resetRunState();
    liveRunState().scene = SceneMap;
}

// Reads and writes by turns: cell -> variable, variable -> cell, over records and items.
std::vector<EventCommand> databaseLines(bool byNames) {
    support::CommandListBuilder list;
    for (std::int32_t n = 0; n < kListLines; ++n) {
        const std::int32_t record = (n * 7) % kRecords, item = n % kItems;
        const std::int32_t flags = (n % 2 ? 0 : kRead) | (byNames ? kByName : 0);
        std::vector<std::string> names;
        // The names carry the same type, record and item as the numbers, so both variants reach
        // the same cells and differ only in the lookup.
        if (byNames) names = {"", "Monsters", "name" + std::to_string(record), "item" + std::to_string(item)};
        list.add(Code::DatabaseOperation, {0, record, item, flags, var(n % 50)}, names);
    }
    return list.build();
}

void runLines(benchmark::State& state, bool byNames) {
    buildGame();
    // Built once before the timed loop, so neither the list nor its strings are part of the
    // measurement.
    const SharedCommandList list = std::make_shared<const CommandList>(databaseLines(byNames));
    Game_RunState& run = liveRunState();
    EventInterpreter in;
    for (auto _ : state) {
        in.runOwnCommands(list);
        // Each iteration starts again at the first line with a step count of zero; otherwise the
        // steps of earlier iterations would add up.
        in.pc = 0;
        run.stepCount = 0;
        in.runCommands();
    }
    // Makes the reported rate lines per second rather than passes through the list.
    state.SetItemsProcessed(state.iterations() * kListLines);
}

void BM_DatabaseLinesByNumbers(benchmark::State& state) { runLines(state, false); }
BENCHMARK(BM_DatabaseLinesByNumbers);

void BM_DatabaseLinesByNames(benchmark::State& state) { runLines(state, true); }
BENCHMARK(BM_DatabaseLinesByNames);

// The baseline for the command lines: the same record and item pattern, read straight from the
// database without the interpreter, one cell per iteration.
void BM_DatabaseLayerRead(benchmark::State& state) {
    buildGame();
    std::int32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChangeableDatabase.getNumber(0, (n * 7) % kRecords, n % kItems));
        ++n;
    }
}
BENCHMARK(BM_DatabaseLayerRead);

void BM_DatabaseLayerReadByNames(benchmark::State& state) {
    buildGame();
    std::vector<std::string> records, items;
    // The names are made beforehand so that the loop times only the lookups and the read, not
    // string building.
    for (std::int32_t r = 0; r < kRecords; ++r) records.push_back("name" + std::to_string(r));
    for (std::int32_t i = 0; i < kItems; ++i) items.push_back("item" + std::to_string(i));
    std::int32_t n = 0;
    for (auto _ : state) {
        // Selector 0 holds the names of the changeable database, as the found numbers are used on
        // it. The type is looked up each time, as a line by names has to, though the record and
        // item maps below are picked directly for type 0.
        const std::int32_t type = findDatabaseName(databaseNameMaps[0], "Monsters");
        const std::int32_t record = findDatabaseName(databaseDataNameMaps[0][0], records[(n * 7) % kRecords]);
        const std::int32_t item = findDatabaseName(databaseItemNameMaps[0][0], items[n % kItems]);
        benchmark::DoNotOptimize(ChangeableDatabase.getNumber(type, record, item));
        ++n;
    }
}
BENCHMARK(BM_DatabaseLayerReadByNames);

// The CSV command is met once a run (a game reads its tables at start or on a menu's first
// opening): each read is measured in a fresh process of its own, from the command to the type
// filled, the file written by this process and so in the page cache.
bool csvReadStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    // The argument count is tested first, so arguments[0] is touched only when it exists. The step
    // then works inside the folder that holds the CSV file.
    if (arguments.size() != 1 || ::chdir(arguments[0].c_str()) != 0) return false;
    buildGame();
    gameFolders().programFolder = arguments[0] + "/";
    support::CommandListBuilder list;
    list.add(Code::DatabaseCsv, {0, 0, 0, 0, kRecords}, {"Monsters.csv"});
    const SharedCommandList lines = std::make_shared<const CommandList>(list.build());
    EventInterpreter in;
    ChangeableDatabase.setRecordCount(0, 1);   // the type grows with the records read
    in.runOwnCommands(lines);
    in.pc = 0;
    liveRunState().stepCount = 0;
    // Only the command itself lies between start and stop; building the game and checking the
    // result stay outside the time.
    clock.start();
    in.runCommands();
    clock.stop();
    // Checks the last cell against the formula that wrote the file: 999 * 100 + 19 = 99919. A read
    // that stops early fails the step instead of passing as a fast one.
    return ChangeableDatabase.getNumber(0, kRecords - 1, kItems - 1) == (kRecords - 1) * 100 + kItems - 1;
}
// Runs during static initialization, so the step is known before main calls runFreshStepIfAsked.
// The name must match the one passed to runFreshStep.
const bool csvReadRegistered = registerFreshStep("csv-read", csvReadStep);

std::vector<FreshRun> csvReads;

void BM_CsvReadOfAThousandRecords(benchmark::State& state) {
    support::TempFolder folder;
    // The file starts with the UTF-8 byte order mark, followed by a row of quoted item names; each
    // row ends in a comma and CRLF.
    std::string csv = "\xEF\xBB\xBF";
    for (std::int32_t i = 0; i < kItems; ++i) csv += "\"item" + std::to_string(i) + "\",";
    csv += "\r\n";
    for (std::int32_t r = 0; r < kRecords; ++r) {
        // Items stay below 100, so each cell has its own value: record 3, item 5 holds 305.
        for (std::int32_t i = 0; i < kItems; ++i) csv += std::to_string(r * 100 + i) + ",";
        csv += "\r\n";
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // first child process opens it. Binary mode keeps the line ends as written.
    std::ofstream(folder.path / "Monsters.csv", std::ios::binary) << csv;
    const std::string path = folder.path.string();
    timeFreshRuns(state, [&] { return runFreshStep("csv-read", {path}); }, csvReads);
}
BENCHMARK(BM_CsvReadOfAThousandRecords)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // One iteration runs the whole list, so 25,000 ns become 25 ns per line. The layer
            // benchmarks read one cell per iteration and use the undivided time.
            const double perLine = run.GetAdjustedCPUTime() / kListLines;
            if (run.benchmark_name() == "BM_DatabaseLinesByNumbers") numbersNs = perLine;
            if (run.benchmark_name() == "BM_DatabaseLinesByNames") namesNs = perLine;
            if (run.benchmark_name() == "BM_DatabaseLayerRead") layerNs = run.GetAdjustedCPUTime();
            if (run.benchmark_name() == "BM_DatabaseLayerReadByNames") layerNamesNs = run.GetAdjustedCPUTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Comes before the benchmark setup: a process started for a fresh step runs just that step and
    // returns its code.
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("uncompiled database line by numbers", numbersNs, "ns/line", "<", 30);
    printGoal("uncompiled database line by names", namesNs, "ns/line", "<", 120);
    printGoal("database layer cell read", layerNs, "ns", "<", 10);
    printGoal("database layer cell read by names", layerNamesNs, "ns", "<", 100);
    // Taken from the collected fresh runs rather than the reporter, since the reads happen in
    // other processes whose CPU time this one does not measure.
    printGoal("CSV read of 1000 records of 20 items", medianMillis(csvReads), "ms", "<", 3);
    benchmark::Shutdown();
    return 0;
}
