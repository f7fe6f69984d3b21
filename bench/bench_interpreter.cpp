// The event interpreter's run loop: uncompiled map-event lines (a counted loop of variable
// operations and a condition), and the start of an Auto map event.

#include <benchmark/benchmark.h>

#include <vector>

#include "events/event_interpreter.h"
#include "events/game_variables.h"
#include "gamedata/database_load.h"
#include "goal.h"
#include "map/game_map.h"
#include "shell/run_state.h"
#include "shell/system_state.h"
#include "support/command_list_builder.h"

namespace {

using Code = EventCommandCode;
using support::CommandListBuilder;
using support::variableFlags;

constexpr std::int32_t kRounds = 1000000;
constexpr std::int32_t kAutoPageLines = 1000;

double linesPerSecond = 0;
double autoStartNs = 0;

constexpr std::int32_t var(std::int32_t n) { return 2000000 + n; }

void buildGame() {
    SystemDatabase.tables.assign(24, DbTable{});
    SystemDatabase.typeDefs.assign(24, DbTypeDef{});
    SystemDatabase.tables[14].records.resize(100);
    SystemDatabase.tables[15].records.resize(1);
    resetLiveVariables();
    installVariableServices();
    installMapVariableEffects();
    resetRunState();
    liveRunState().scene = SceneMap;
}

// LoopCount of kRounds read from variable 0 around a 10-line body: four variable operations
// with literal and variable operands, a condition with its case line, body line and branch
// end, a comment and the loop end.
std::vector<EventCommand> countedLoop() {
    CommandListBuilder list;
    list.add(Code::LoopCount, {var(0)});
    list.indent(1);
    list.add(Code::VariableOperation, {var(1), var(1), 1, variableFlags(0, 0)});
    list.add(Code::VariableOperation, {var(2), var(1), 0, variableFlags(1, 0)});
    list.add(Code::VariableOperation, {var(3), var(1), 3, variableFlags(0, 2)});
    list.add(Code::VariableOperation, {var(4), 1, 0, variableFlags(2, 0)});
    list.add(Code::NumberCondition, {1, var(1), 500000, 0x00});
    list.add(Code::CaseLabel, {1});
    list.indent(2).add(Code::VariableOperation, {var(5), 1, 0, variableFlags(1, 0)});
    list.indent(1).add(Code::BranchEnd);
    list.add(Code::Comment, {}, {"counted"});
    list.indent(0).add(Code::LoopEnd);
    return list.build();
}

void BM_UncompiledMapEventLines(benchmark::State& state) {
    buildGame();
    const SharedCommandList list = std::make_shared<const CommandList>(countedLoop());
    Game_RunState& run = liveRunState();
    std::int64_t lines = 0;
    for (auto _ : state) {
        liveVariables().normalVariable(var(0))[0] = kRounds;
        EventInterpreter in;
        in.runOwnCommands(list);
        in.pc = 0;
        // Frames of up to the step limit each; the update would move on one line after each.
        while (!in.idle()) {
            run.stepCount = 0;
            if (in.runCommands()) ++in.pc;
            lines += run.stepCount;
        }
    }
    state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UncompiledMapEventLines)->Unit(benchmark::kMillisecond);

void BM_AutoEventStart(benchmark::State& state) {
    buildGame();
    Game_Map& map = liveMap();
    map = Game_Map();
    map.mapId = 1;
    MapEventData event;
    event.id = 1;
    event.pages[0].trigger = static_cast<std::uint8_t>(EventTrigger::Auto);
    event.pages[0].conditionOps = {0, 0, 0, 0};
    CommandListBuilder page;
    for (std::int32_t i = 1; i < kAutoPageLines; ++i) page.add(Code::VariableOperation, {var(1), i, 0, variableFlags(0, 0)});
    event.pages[0].commands = page.build();
    map.data.events.push_back(event);
    map.setupEvents();
    EventInterpreter& in = liveSystemState().mainInterpreter;
    in.reset(true);
    for (auto _ : state) {
        in.startNextEvent();
        benchmark::DoNotOptimize(in.currentCommand());
    }
    map = Game_Map();
}
BENCHMARK(BM_AutoEventStart);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.benchmark_name() == "BM_UncompiledMapEventLines") linesPerSecond = run.counters.at("lines");
            if (run.benchmark_name() == "BM_AutoEventStart") autoStartNs = run.GetAdjustedCPUTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("uncompiled map-event lines", linesPerSecond / 1e6, "Mlines/s", ">=", 150);
    printGoal("auto event start", autoStartNs, "ns", "<", 200);
    benchmark::Shutdown();
    return 0;
}
