// The variable store: scripts read and write normal variables and database cells by id many
// times a frame.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "gamedata/database_load.h"
#include "goal.h"
#include "support/database_writer.h"
#include "variables/game_variables.h"

namespace {

constexpr int kNormalVariables = 10000;
constexpr int kTypes = 20;
constexpr int kRecords = 1000;
// The position in this list is the item number that databaseIds() puts into a cell id, so its
// length and order decide which cells are touched.
const std::vector<std::int32_t> kKinds = {1000, 1001, 1002, 1003, 2000, 1004, 1005, 1006, 1007, 2001};

// A system database whose type 14 gives 10000 normal variables, and a user database of 20
// types x 1000 records x 10 items.
void buildGame() {
    // The library may call a benchmark function several times, so the game is built once per
    // process. Values written by one benchmark stay in the store for the next.
    if (!UserDatabase.tables.empty() && UserDatabase.tables.size() == kTypes) return;
    SystemDatabase.tables.assign(24, DbTable{});
    SystemDatabase.typeDefs.assign(24, DbTypeDef{});
    SystemDatabase.tables[14].records.resize(kNormalVariables);
    UserDatabase.tables.clear();
    UserDatabase.typeDefs.clear();
    for (int t = 0; t < kTypes; ++t) {
        auto type = support::sampleType("type" + std::to_string(t), kKinds, kRecords);
        UserDatabase.tables.push_back(std::move(type.table));
        UserDatabase.typeDefs.push_back(std::move(type.def));
    }
    // Comes last, when both databases have their final sizes, so that whatever the new store takes
    // from them is complete.
    liveVariables() = Game_Variables();
}

// A few hundred ids spread over the store, as a frame of scripts touches them.
constexpr std::size_t kWorkingIds = 256;
// The fixed seed gives the same ids in each call, so the read and write benchmarks touch the same
// variables. Ids may repeat. A draw of 12345 becomes kVarNumberSet + 2345.
std::vector<VariableId> normalIds() {
    std::mt19937 random(3);
    std::vector<VariableId> ids;
    for (std::size_t k = 0; k < kWorkingIds; ++k)
        ids.push_back(kVarNumberSet + static_cast<VariableId>(random() % kNormalVariables));
    return ids;
}

// Packs type, record and item into one number: type 3, record 45, item 2 becomes kVarUserDb +
// 3004502. Record and item together stay below 100000, so they never run into the type.
std::vector<VariableId> databaseIds() {
    std::mt19937 random(5);
    std::vector<VariableId> ids;
    while (ids.size() < kWorkingIds) {
        const auto item = random() % kKinds.size();
        // Only number items are kept, since BM_WriteDatabaseCell stores an integer in each cell.
        // Without one such kind in kKinds the loop would not end.
        if (!isNumberKind(kKinds[item])) continue;
        ids.push_back(kVarUserDb + static_cast<VariableId>(random() % kTypes) * 1000000 +
                      static_cast<VariableId>(random() % kRecords) * 100 + static_cast<VariableId>(item));
    }
    return ids;
}

double normalReadNs = 0, normalWriteNs = 0, cellReadNs = 0, cellWriteNs = 0;

void BM_ReadNormalVariable(benchmark::State& state) {
    buildGame();
    Game_Variables& store = liveVariables();
    const auto ids = normalIds();
    std::size_t next = 0;
    // The index wraps, so step 256 uses ids[0] again. DoNotOptimize keeps the compiler from
    // dropping a read whose value is not used.
    for (auto _ : state) benchmark::DoNotOptimize(store.getVariable(ids[next++ % kWorkingIds]));
}
BENCHMARK(BM_ReadNormalVariable);

void BM_WriteNormalVariable(benchmark::State& state) {
    buildGame();
    Game_Variables& store = liveVariables();
    const auto ids = normalIds();
    std::size_t next = 0;
    for (auto _ : state) {
        // The value grows with each step, so coming back to an id 256 writes later stores a
        // different number.
        store.setVariable(ids[next % kWorkingIds], static_cast<std::int32_t>(next));
        ++next;
    }
    benchmark::DoNotOptimize(store.numberSets[0].data());
}
BENCHMARK(BM_WriteNormalVariable);

void BM_ReadDatabaseCell(benchmark::State& state) {
    buildGame();
    Game_Variables& store = liveVariables();
    const auto ids = databaseIds();
    std::size_t next = 0;
    for (auto _ : state) benchmark::DoNotOptimize(store.getVariable(ids[next++ % kWorkingIds]));
}
BENCHMARK(BM_ReadDatabaseCell);

void BM_WriteDatabaseCell(benchmark::State& state) {
    buildGame();
    Game_Variables& store = liveVariables();
    const auto ids = databaseIds();
    std::size_t next = 0;
    for (auto _ : state) {
        store.setVariable(ids[next % kWorkingIds], static_cast<std::int32_t>(next));
        ++next;
    }
}
BENCHMARK(BM_WriteDatabaseCell);

// Each read or write is one thread's work: measured by that thread's processor time, so that
// other programs sharing the machine do not count.
class GoalReporter : public PlainConsoleReporter {
public:
    // Prints the table as usual, then picks out the figures main() needs. The time is in
    // nanoseconds because no benchmark here sets another unit. With repetitions the last one
    // stays, as the names of aggregates carry a suffix and do not match.
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const double ns = run.GetAdjustedCPUTime();
            if (run.benchmark_name() == "BM_ReadNormalVariable") normalReadNs = ns;
            if (run.benchmark_name() == "BM_WriteNormalVariable") normalWriteNs = ns;
            if (run.benchmark_name() == "BM_ReadDatabaseCell") cellReadNs = ns;
            if (run.benchmark_name() == "BM_WriteDatabaseCell") cellWriteNs = ns;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("normal variable read by id", normalReadNs, "ns", "<", 3);
    printGoal("normal variable write by id", normalWriteNs, "ns", "<", 3);
    printGoal("database cell read by id", cellReadNs, "ns", "<", 20);
    printGoal("database cell write by id", cellWriteNs, "ns", "<", 20);
    benchmark::Shutdown();
    return 0;
}
