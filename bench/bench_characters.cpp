// Map characters: 200 walking characters updated each frame on a large map, and the draw queue
// of 200 characters on screen.

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>

#include "goal.h"
#include "map/character_draw_queue.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "system/startup_state.h"

namespace {

// Filled by GoalReporter::ReportRuns while the benchmarks run and read by main afterwards. A
// benchmark that did not run has no entry, so operator[] gives 0 for it.
std::map<std::string, double> cpuTime;   // per benchmark, in its unit

constexpr int kCharacters = 200;

// The header gets its dimensions before resizeLayers(), which is passed none itself, and the tile
// tables are filled before rebuildAttributePlanes().
Game_Map blankMap(int width, int height) {
    Game_Map map;
    map.mapId = 1;
    map.data.header.width = width;
    map.data.header.height = height;
    map.data.resizeLayers();
    map.width = width;
    map.height = height;
    map.tileAttributes.assign(64, 0);
    map.tileTags.assign(64, 0);
    map.rebuildAttributePlanes();
    return map;
}

// Events with graphics spread over a square of the map (side in tiles), each at rest.
void addEvents(Game_Map& map, int side, std::uint32_t seed) {
    // The fixed seed gives the same positions on each call, so repeated runs measure the same
    // scene.
    std::mt19937 random(seed);
    for (int i = 0; i < kCharacters; ++i) {
        Game_Event& e = map.events.emplace_back();
        e.id = i + 1;
        e.setGraphic("walker.png");
        e.cellHeight = 48;
        e.stepSize = 2;
        // Positions count two steps to a tile, so they are always even: a draw of 7 gives x = 14
        // and realX = 896.
        e.x = 2 * static_cast<std::int32_t>(random() % static_cast<unsigned>(side));
        e.y = 2 * static_cast<std::int32_t>(random() % static_cast<unsigned>(side));
        e.realX = e.x * 64;
        e.realY = e.y * 64;
        // Of the 200 events, 20 pass through and 8 draw above; i = 0, 50, 100 and 150 do both.
        e.through = i % 10 == 0;
        e.drawAbove = i % 25 == 0;
    }
}

void BM_UpdateCharacters(benchmark::State& state) {
    startupState().tileSize = 32;
    liveMap() = blankMap(500, 500);
    addEvents(liveMap(), 500, 3);
    for (auto _ : state) {
        for (Game_Event& e : liveMap().events) {
            e.updateMotion();
            // A character that has finished its step is sent on at once, so the frames do not
            // settle into updating idle characters.
            if (!e.isMoving()) e.moveRandom();
        }
    }
    liveMap() = Game_Map();
}

void BM_DrawQueue(benchmark::State& state) {
    StartupState& s = startupState();
    s.tileSize = 32;
    s.screenWidth = 1280;
    s.screenHeight = 960;
    liveMap() = blankMap(100, 100);
    addEvents(liveMap(), 30, 5);   // all within the 40 x 30 tile view
    CharacterDrawQueue queue;
    queue.setTileSize(32);
    for (auto _ : state) {
        queue.build();
        std::int64_t sum = 0;
        // Drains the whole queue; the sum handed to DoNotOptimize keeps the compiler from dropping
        // the reads.
        for (std::int32_t code = queue.next(0); code != kQueueEnd; code = queue.next(0)) sum += code;
        benchmark::DoNotOptimize(sum);
    }
    liveMap() = Game_Map();
}

BENCHMARK(BM_UpdateCharacters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawQueue)->Unit(benchmark::kMicrosecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        // The adjusted time is per iteration in the benchmark's own unit, microseconds for both,
        // which the labels in main rely on.
        for (const Run& run : runs) cpuTime[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The key must equal the reported benchmark name; adding an argument or Iterations() to the
    // registration would extend that name and leave this lookup at 0.
    printGoal("200 characters updated", cpuTime["BM_UpdateCharacters"], "us/frame", "<", 20);
    printGoal("draw queue, 200 characters", cpuTime["BM_DrawQueue"], "us", "<", 10);
    benchmark::Shutdown();
    return 0;
}
