// The event interpreter's run loop: uncompiled map-event lines (a counted loop of variable
// operations and a condition), and the start of an Auto map event. Then the common-event
// speed-up pass: the same loop compiled as a common event, the pass itself over a large set of
// freshly read common events (and, without a goal, rerun over lists it has rewritten), and a
// common-event call with arguments and a return value.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "events/common_event_optimizer.h"
#include "fresh_process.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "goal.h"
#include "map/game_map.h"
#include "support/command_list_builder.h"
#include "support/common_event_writer.h"
#include "support/temp_folder.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/system_state.h"
#include "variables/game_variables.h"
#include "variables/variable_effects.h"

namespace {

using Code = EventCommandCode;
using support::CommandListBuilder;
using support::variableFlags;

constexpr std::int32_t kRounds = 1000000;
constexpr std::int32_t kAutoPageLines = 1000;

double linesPerSecond = 0;
double autoStartNs = 0;
double compiledLinesPerSecond = 0;
double callNs = 0;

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

void BM_CompiledCommonEventLines(benchmark::State& state) {
    buildGame();
    resizeCommonEventList(commonEventList(), 1);
    commonEventList()[0].commands = countedLoop();
    resetLiveVariables();
    optimizeCommonEvents();
    Game_RunState& run = liveRunState();
    std::int64_t lines = 0;
    for (auto _ : state) {
        liveVariables().normalVariable(var(0))[0] = kRounds;
        EventInterpreter in;
        in.startCommonEvent(0, -1);
        while (!in.idle()) {
            run.stepCount = 0;
            if (in.runCommands()) ++in.pc;
            lines += run.stepCount;
        }
    }
    state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompiledCommonEventLines)->Unit(benchmark::kMillisecond);

constexpr std::int32_t kPassEvents = 2000;

// 100 lines of conditions, arithmetic, counted and endless loops, labels and jumps, database
// lines and comments.
std::vector<EventCommand> mixedCommonEvent(std::int32_t index) {
    CommandListBuilder list;
    list.add(Code::Label, {}, {"top"});
    list.add(Code::Comment, {}, {"event"});
    list.add(Code::Comment, {}, {"mixed lines"});
    while (true) {
        list.indent(0);
        list.add(Code::LoopCount, {3});
        list.indent(1).add(Code::VariableOperation, {var(index % 90), var(1), 2, variableFlags(1, 0)});
        list.add(Code::NumberCondition, {2, var(2), 5, 0x10, var(3), var(4), 2});
        list.add(Code::CaseLabel, {1});
        list.indent(2).add(Code::VariableOperation, {1600001, 1600000, 3, variableFlags(0, 2)});
        list.indent(1).add(Code::CaseLabel, {2});
        list.indent(2).add(Code::LoopBreak);
        list.indent(1).add(Code::ElseLabel, {0});
        list.indent(2).add(Code::DatabaseOperation, {0, var(5), 0, (2 << 8), var(6)});
        list.indent(1).add(Code::BranchEnd);
        list.add(Code::DatabaseOperation, {0, 1, 0, (2 << 8) | (1 << 12), var(7)});
        list.add(Code::LoopStart);
        list.indent(2).add(Code::LoopContinue);
        list.indent(1).add(Code::LoopEnd);
        list.add(Code::JumpToLabel, {}, {"top"});
        list.indent(0).add(Code::LoopEnd);
        list.add(Code::Comment, {}, {"done"});
        if (list.buildUnterminated().size() > 80) break;
    }
    while (list.buildUnterminated().size() < 99) list.add(Code::VariableOperation, {var(8), 1, 0, variableFlags(1, 0)});
    return list.build();
}

// The databases and variables the pass compiles the mixed lists against.
void buildPassGame() {
    buildGame();
    UserDatabase.tables.assign(1, DbTable{});
    UserDatabase.tables[0].itemKinds = {1000};
    UserDatabase.tables[0].records.assign(10, DbRecord{{0}, {}, {}});
    UserDatabase.typeDefs.assign(1, DbTypeDef{});
    resizeCommonEventList(commonEventList(), 1);
    resetLiveVariables();
}

// CommonEvent.dat holding kPassEvents mixed common events.
std::vector<std::uint8_t> mixedCommonEventFile() {
    std::vector<CommonEventData> records(static_cast<std::size_t>(kPassEvents));
    for (std::int32_t i = 0; i < kPassEvents; ++i) {
        records[static_cast<std::size_t>(i)].id = i;
        records[static_cast<std::size_t>(i)].commands = mixedCommonEvent(i);
    }
    return support::writeCommonEventFile(records);
}

// The pass as a player meets it: once, right after the common events are read. Each run is a
// fresh process: it reads CommonEvent.dat as a start or a reload reads it, its line records
// laid out in a fresh heap as the reader lays them out and nothing compiled yet, and times the
// first pass over them.
bool firstPassStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    buildPassGame();
    if (arguments.size() != 1 || loadCommonEventFile(arguments[0]) != 1) return false;
    clock.start();
    optimizeCommonEvents();
    return true;
}
const bool firstPassRegistered = registerFreshStep("first-pass", firstPassStep);

std::vector<FreshRun> firstPasses;

void BM_OptimizeCommonEvents(benchmark::State& state) {
    buildPassGame();
    support::TempFolder folder;
    const std::string path = (folder.path / "CommonEvent.dat").string();
    {
        const std::vector<std::uint8_t> file = mixedCommonEventFile();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                    static_cast<std::streamsize>(file.size()));
    }
    timeFreshRuns(state, [&] { return runFreshStep("first-pass", {path}); }, firstPasses);
    UserDatabase = Game_Database();
}
BENCHMARK(BM_OptimizeCommonEvents)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// A rerun over lists the pass has already rewritten (".common" files added to a running game):
// every condition, variable operation and database line is compiled again. No goal; it shows
// what the pass costs over records already in the cache.
void BM_RerunOverCompiledCommonEvents(benchmark::State& state) {
    buildPassGame();
    loadCommonEventBytes(mixedCommonEventFile(), kCommonEventFileName, commonEventList());
    optimizeCommonEvents();
    for (auto _ : state) optimizeCommonEvents();
    resizeCommonEventList(commonEventList(), 1);
    UserDatabase = Game_Database();
}
BENCHMARK(BM_RerunOverCompiledCommonEvents)->Unit(benchmark::kMillisecond);

constexpr std::int32_t kCallLines = 1000;

void BM_CallCommonEvent(benchmark::State& state) {
    buildGame();
    CommonEventList& events = commonEventList();
    resizeCommonEventList(events, 2);
    CommandListBuilder callee;
    callee.add(Code::VariableOperation, {1600002, 1600000, 1600001, variableFlags(0, 0)});
    events[1].commands = callee.build();
    events[1].resultSlot = 2;
    CommandListBuilder caller;
    for (std::int32_t i = 0; i < kCallLines; ++i)
        caller.add(Code::CallCommonEvent, {500001, 2 | (1 << 24), var(1), 5, var(2)});
    events[0].commands = caller.build();
    resetLiveVariables();
    optimizeCommonEvents();
    Game_RunState& run = liveRunState();
    EventInterpreter in;
    for (auto _ : state) {
        in.startCommonEvent(0, -1);
        run.stepCount = 0;
        in.update();
    }
    state.SetItemsProcessed(state.iterations() * kCallLines);
    resizeCommonEventList(events, 1);
}
BENCHMARK(BM_CallCommonEvent)->Unit(benchmark::kMicrosecond);

// A damaged looping event that calls a common event the game does not have, outside test play:
// every call fails, quietly, and the loop runs to the frame's step limit. One frame of it.
double missingCallFrameMs = 0;

void BM_MissingCommonEventCallFrame(benchmark::State& state) {
    buildGame();
    CommonEventList& events = commonEventList();
    resizeCommonEventList(events, 1);
    CommandListBuilder looping;
    looping.add(Code::LoopStart).indent(1).add(Code::CallCommonEvent, {500099, 0}).indent(0).add(Code::LoopEnd);
    events[0].commands = looping.build();
    resetLiveVariables();
    optimizeCommonEvents();
    // The step limit's own report, once a frame, is not what is measured.
    variableEffects().report = [](const std::string&, const std::string&, const std::string&) {};
    Game_RunState& run = liveRunState();
    EventInterpreter in;
    in.startCommonEvent(0, -1);
    for (auto _ : state) {
        run.stepCount = 0;
        in.waitFrames = 0;
        in.update();
    }
    variableEffects().report = nullptr;
    resizeCommonEventList(events, 1);
}
BENCHMARK(BM_MissingCommonEventCallFrame)->Unit(benchmark::kMillisecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.benchmark_name() == "BM_UncompiledMapEventLines") linesPerSecond = run.counters.at("lines");
            if (run.benchmark_name() == "BM_AutoEventStart") autoStartNs = run.GetAdjustedCPUTime();
            if (run.benchmark_name() == "BM_CompiledCommonEventLines") compiledLinesPerSecond = run.counters.at("lines");
            if (run.benchmark_name() == "BM_CallCommonEvent") callNs = run.GetAdjustedCPUTime() * 1000 / kCallLines;
            if (run.benchmark_name() == "BM_MissingCommonEventCallFrame") missingCallFrameMs = run.GetAdjustedCPUTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("uncompiled map-event lines", linesPerSecond / 1e6, "Mlines/s", ">=", 150);
    printGoal("auto event start", autoStartNs, "ns", "<", 200);
    printGoal("compiled common-event lines", compiledLinesPerSecond / 1e6, "Mlines/s", ">=", 300);
    std::printf("compiled common-event lines: %.2f ms per 5000000 lines\n",
                compiledLinesPerSecond > 0 ? 5e6 / compiledLinesPerSecond * 1000 : 0.0);
    printGoal("speed-up pass, 2000 common events of 100 lines", medianMillis(firstPasses), "ms", "<", 10);
    printGoal("common-event call with two arguments and a return value", callNs, "ns", "<", 200);
    printGoal("a frame of a loop calling a missing common event, at the step limit", missingCallFrameMs, "ms", "<", 80);
    benchmark::Shutdown();
    return 0;
}
