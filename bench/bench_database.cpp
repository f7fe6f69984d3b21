// Databases: loading a large one at start (and at every return to the title), and the cell
// reads that scripts make many times a frame, by number and by name.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "gamedata/database_files.h"
#include "gamedata/database_load.h"
#include "fresh_process.h"
#include "gamedata/database_name_maps.h"
#include "goal.h"
#include "support/database_writer.h"
#include "support/temp_folder.h"

namespace {

constexpr int kTypes = 100;
constexpr int kRecords = 10000;
// 20 items: 16 numbers and 4 strings, interleaved.
const std::vector<std::int32_t> kKinds = {1000, 1001, 1002, 1003, 2000, 1004, 1005, 1006, 1007, 2001,
                                          1008, 1009, 1010, 1011, 2002, 1012, 1013, 1014, 1015, 2003};

struct BenchDatabase {
    support::TempFolder folder;
    std::string dataFolder;
    BenchDatabase() {
        std::vector<DbTable> tables;
        std::vector<DbTypeDef> defs;
        for (int t = 0; t < kTypes; ++t) {
            auto type = support::sampleType("type" + std::to_string(t), kKinds, kRecords);
            tables.push_back(std::move(type.table));
            defs.push_back(std::move(type.def));
        }
        support::writeDatabaseFiles(folder.path, kUserDatabaseName, tables, defs);
        dataFolder = folder.path.string() + "/";
    }
};

BenchDatabase& benchDatabase() {
    static BenchDatabase database;
    return database;
}

// The cells a game's scripts read over and over, frame after frame: a few hundred, spread over
// the whole database. The read is what is measured, not a trip to memory for a cell no script
// has touched for a long time.
constexpr std::size_t kWorkingCells = 256;
struct Cell {
    std::int32_t t, d, i;
};
std::vector<Cell> randomNumericCells() {
    std::mt19937 random(7);
    std::vector<Cell> cells;
    while (cells.size() < kWorkingCells) {
        const Cell cell{static_cast<std::int32_t>(random() % kTypes), static_cast<std::int32_t>(random() % kRecords),
                        static_cast<std::int32_t>(random() % kKinds.size())};
        if (isNumberKind(kKinds[static_cast<std::size_t>(cell.i)])) cells.push_back(cell);
    }
    return cells;
}

double cellNs = 0;
double namedCellNs = 0;

// A game loads its databases once at start, in a process that has read nothing before: each
// load is measured in a fresh process of its own, the files in the page cache.
bool loadDatabaseStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    Game_Database db;
    clock.start();
    return arguments.size() == 1 && loadDatabaseFiles(db, arguments[0], kUserDatabaseName);
}
const bool loadDatabaseRegistered = registerFreshStep("load-database", loadDatabaseStep);

std::vector<FreshRun> loads;

void BM_LoadDatabase(benchmark::State& state) {
    const std::string folder = benchDatabase().dataFolder;
    timeFreshRuns(state, [&] { return runFreshStep("load-database", {folder}); }, loads);
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void loadUserDatabase() {
    if (!UserDatabase.tables.empty()) return;
    loadDatabaseFiles(UserDatabase, benchDatabase().dataFolder, kUserDatabaseName);
    buildDatabaseNameMaps();
}

void BM_CellByNumber(benchmark::State& state) {
    loadUserDatabase();
    const auto cells = randomNumericCells();
    std::size_t next = 0;
    for (auto _ : state) {
        const Cell& cell = cells[next++ % kWorkingCells];
        benchmark::DoNotOptimize(UserDatabase.getNumber(cell.t, cell.d, cell.i));
    }
}
BENCHMARK(BM_CellByNumber);

void BM_CellByName(benchmark::State& state) {
    loadUserDatabase();
    struct NamedCell {
        std::string type, record, item;
    };
    std::vector<NamedCell> names;
    for (const Cell& cell : randomNumericCells())
        names.push_back({"type" + std::to_string(cell.t), "name" + std::to_string(cell.d), "item" + std::to_string(cell.i)});
    constexpr std::size_t kUser = 2;  // the name maps' selector of the user database
    std::size_t next = 0;
    for (auto _ : state) {
        const NamedCell& cell = names[next++ % kWorkingCells];
        const std::int32_t t = findDatabaseName(databaseNameMaps[kUser], cell.type);
        const std::int32_t d = findDatabaseName(databaseDataNameMaps[kUser][static_cast<std::size_t>(t)], cell.record);
        const std::int32_t i = findDatabaseName(databaseItemNameMaps[kUser][static_cast<std::size_t>(t)], cell.item);
        benchmark::DoNotOptimize(UserDatabase.getNumber(t, d, i));
    }
}
BENCHMARK(BM_CellByName);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A cell read is one thread's work, measured by that thread's processor time, so that
            // other programs sharing the machine do not count.
            const double perIteration = run.GetAdjustedCPUTime();
            if (run.benchmark_name() == "BM_CellByNumber") cellNs = perIteration;
            if (run.benchmark_name() == "BM_CellByName") namedCellNs = perIteration;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The load runs on several threads: its time is the wall clock, the median of the fresh loads.
    printGoal("load database of 100 types x 10000 records x 20 items", medianMillis(loads), "ms", "<", 100);
    printGoal("cell read by type, record and item", cellNs, "ns", "<", 10);
    printGoal("cell read by names through the name maps", namedCellNs, "ns", "<", 100);
    benchmark::Shutdown();
    return 0;
}
