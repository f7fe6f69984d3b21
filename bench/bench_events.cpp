// Map events on a large map: one map update with 1,000 events moving by their types, the page
// selection of 1,000 events, and the map-cell command filling 100 x 100 autotile cells of a
// laid-out map.

#include <benchmark/benchmark.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "goal.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "system/event_interpreter.h"
#include "system/game_random.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "variables/game_variables.h"

namespace {

std::map<std::string, double> cpuTime;   // per benchmark, in its unit

constexpr int kSize = 500;
constexpr int kEvents = 1000;

MoveCommand step(std::uint8_t code, std::vector<std::int32_t> arguments = {}) {
    MoveCommand c;
    c.code = code;
    c.arguments = std::move(arguments);
    return c;
}

EventPageData standingPage(EventTrigger trigger) {
    EventPageData p;
    p.trigger = static_cast<std::uint8_t>(trigger);
    p.conditionOps = {0, 0, 0, 0};
    p.graphicName = "e.png";
    p.route.moveFrequency = 1;
    p.route.moveSpeed = 4;
    return p;
}

// A third wander, a third walk a square on their own routes, a third stand with Auto pages
// whose lists are empty (they ask to start every frame and never do).
void placeEvents(Game_Map& map) {
    for (int i = 0; i < kEvents; ++i) {
        MapEventData record;
        record.id = i + 1;
        record.x = (i * 37) % kSize;
        record.y = (i * 53) % kSize;
        EventPageData p = standingPage(EventTrigger::ActionKey);
        if (i % 3 == 0) {
            p.route.moveType = 2;
        } else if (i % 3 == 1) {
            p.route.moveType = 1;
            p.route.routeFlags = 0x1 | 0x2;
            p.route.commands = {step(0), step(1), step(3), step(2), step(47, {2})};
        } else {
            p = standingPage(EventTrigger::Auto);
            p.commands.clear();
        }
        record.pages = {p};
        map.data.events.push_back(std::move(record));
    }
    map.setupEvents();
}

Game_Map largeMap() {
    Game_Map map;
    map.mapId = 1;
    map.data.header.width = kSize;
    map.data.header.height = kSize;
    map.data.resizeLayers();
    map.width = kSize;
    map.height = kSize;
    map.tileAttributes.assign(64, 0);
    map.tileTags.assign(64, 0);
    map.rebuildAttributePlanes();
    return map;
}

void startGame() {
    StartupState& s = startupState();
    s.tileSize = 32;
    s.frameStep = 1;
    s.gameDataVersion = 231;
    gameSettings().bytes.assign(32, 0);
    gameSettings().bytes[2] = 4;
    resetRunState();
    liveRunState().scene = SceneMap;
    liveSystemState() = Game_SystemState();
    // Type 14 of the system database sizes the normal variables.
    SystemDatabase = Game_Database();
    SystemDatabase.kind = 2;
    SystemDatabase.tables.assign(24, DbTable{});
    SystemDatabase.typeDefs.assign(24, DbTypeDef{});
    SystemDatabase.tables[14].records.resize(100);
    resetLiveVariables();
    installVariableServices();
    livePlayer() = Game_Player();
    gameRandom(kRandomSet, 99);
}

void BM_MapUpdate(benchmark::State& state) {
    startGame();
    liveMap() = largeMap();
    placeEvents(liveMap());
    for (int i = 0; i < 200; ++i) liveMap().update();   // into a steady state
    for (auto _ : state) liveMap().update();
    liveMap() = Game_Map();
}

void BM_MapRefresh(benchmark::State& state) {
    startGame();
    liveMap() = largeMap();
    for (int i = 0; i < kEvents; ++i) {
        MapEventData record;
        record.id = i + 1;
        record.x = i % kSize;
        record.y = i / kSize;
        EventPageData p = standingPage(EventTrigger::ActionKey);
        // All four hold while variable 1 is 1.
        p.conditionOps = {0x21, 0x11, 0x31, 0x51};
        p.leftOperands = {2000001, 2000002, 2000005, 2000003};
        p.rightOperands = {1, 0, 2000004, 7};
        record.pages = {standingPage(EventTrigger::ActionKey), p};
        liveMap().data.events.push_back(std::move(record));
    }
    liveMap().setupEvents();
    std::int32_t flip = 0;
    std::int64_t pageChanges = 0;
    for (auto _ : state) {
        // Variable 1 alternates so that every event changes its page each time.
        liveVariables().setVariable(2000001, flip ^= 1);
        liveMap().refresh();
        pageChanges += liveMap().events.back().pageIndex == flip;
    }
    state.counters["page changes"] = static_cast<double>(pageChanges) / static_cast<double>(state.iterations());
    liveMap() = Game_Map();
}

// A map laid out as a game has it: ground of eight tiles with water (an autotile) on layer 1,
// trees and rocks on a fifth of the cells of layer 2 and roofs here and there on layer 3, over
// a tileset of 20 rows with walls, bridges and tiles drawn above.
Game_Map laidOutMap() {
    Game_Map map = largeMap();
    map.tileAttributes.assign(kBaseTileAttributeOffset + 8 * 20, 0);
    for (std::size_t i = 0; i < map.tileAttributes.size(); ++i) {
        static constexpr std::int32_t kKinds[] = {0, 0, kAllEdges, PassLower, Above, EdgeLeft | EdgeTop, 0};
        map.tileAttributes[i] = kKinds[i % std::size(kKinds)];
    }
    map.tileTags.assign(map.tileAttributes.size(), 0);
    auto& layers = map.data.layers;
    for (int x = 0; x < kSize; ++x)
        for (int y = 0; y < kSize; ++y) {
            const bool water = (x / 25 + y / 40) % 6 == 0;
            layers[0][x][y] = water ? 3 * kAutotileUnit + 4444 : (x / 3 + y / 5) % 8;
            layers[1][x][y] = (x * 31 + y * 17) % 5 == 0 ? 40 + x % 4 : kEmptyChip;
            layers[2][x][y] = (x / 7 + y / 9) % 13 == 0 ? 60 : kEmptyChip;
        }
    map.rebuildAttributePlanes();
    return map;
}

// The command fills 100 x 100 cells of layer 2 with autotile 3 and, the next time, with
// autotile 5, so that every run changes every cell and shapes the border anew.
void BM_MapCells(benchmark::State& state) {
    startGame();
    liveMap() = laidOutMap();
    EventInterpreter in;
    EventCommand first, second;
    first.arguments = {242, 2, 200, 200, 100, 100, 3};
    second.arguments = {242, 2, 200, 200, 100, 100, 5};
    in.runOwnCommands({first, second, EventCommand{}});
    std::int32_t line = 0;
    for (auto _ : state) {
        in.currentCommandIndex = line;
        line ^= 1;
        benchmark::DoNotOptimize(in.cmdSetMapCells());
    }
    liveMap() = Game_Map();
}

BENCHMARK(BM_MapUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapCells)->Unit(benchmark::kMicrosecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) cpuTime[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("ZOKA_KIT_BACKEND", "headless", 0);
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("map update, 1000 events", cpuTime["BM_MapUpdate"], "us/frame", "<", 100);
    printGoal("map refresh, 1000 events", cpuTime["BM_MapRefresh"], "us", "<", 50);
    printGoal("map-cell command 100x100", cpuTime["BM_MapCells"], "us", "<", 100);
    return 0;
}
