// The map's passability query, one tile-only frame of the map scene, one frame with 200
// characters, the set-up of a large map, the panorama and fog, a tile-image frame and the
// extended variable operation's character and map-cell queries.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/map_scene.h"
#include "base/game_folders.h"
#include "fresh_process.h"
#include "gamedata/database_files.h"
#include "gamedata/database_load.h"
#include "goal.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "map/panorama_fog.h"
#include "map/tilemap.h"
#include "support/command_list_builder.h"
#include "support/database_writer.h"
#include "support/image_writer.h"
#include "support/map_writer.h"
#include "support/temp_folder.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/cell_image_cache.h"
#include "variables/game_variables.h"
#include "variables/variable_effects.h"

namespace {

// Measures the map code: passability queries, whole frames, panorama and fog, map set-up and
// interpreter lines that query the map. The frame benchmarks write a small game folder, start the
// kit, put a generated map into the global live map and time a loop; afterwards they empty the
// globals they filled, so that the next benchmark does not inherit them. Map set-up is timed in
// child processes instead, which main must recognise before it does anything else. GoalReporter
// gathers the CPU times here by benchmark name, and main prints them against the goals once all
// runs are over.
std::map<std::string, double> cpuTime;   // per benchmark, in its unit

constexpr int kTile = 32;

// Three layers: ground everywhere, walls and quarter blocks on layer 1, bridges (PassLower) and
// roofs on layer 2.
MapData largeMap(int width, int height) {
    MapData data;
    data.header.width = width;
    data.header.height = height;
    data.resizeLayers();
    // The fixed seed gives the same map in every run and every process, so times can be compared.
    std::mt19937 random(7);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            auto& l0 = data.layers[0][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
            auto& l1 = data.layers[1][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
            auto& l2 = data.layers[2][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
            // Cells such as (0,0), (1,2) and (2,1) get the autotile value, the other two thirds
            // the plain tile 1.
            l0 = (x + y) % 3 == 0 ? 2 * kAutotileUnit + 1234 : 1;
            // One draw decides both upper layers, so no cell is filled on both: 0 and 1 put tile 2
            // or 3 on layer 1, 2 and 3 put tile 4 or 5 on layer 2, and 4 to 9 leave both empty.
            const unsigned r = random() % 10;
            l1 = r == 0 ? 2 : r == 1 ? 3 : kEmptyChip;
            l2 = r == 2 ? 4 : r == 3 ? 5 : kEmptyChip;
        }
    return data;
}

// The attributes that go with largeMap's tiles. Tile n has its entry at 32 + n, so wall tile 2 is
// at 34; ground tile 1 keeps 0.
std::vector<std::int32_t> largeAttributes() {
    std::vector<std::int32_t> attributes(64, 0);
    attributes[32 + 2] = static_cast<std::int32_t>(kAllEdges);
    attributes[32 + 3] = static_cast<std::int32_t>(QuarterBlock | 0x9);
    attributes[32 + 4] = static_cast<std::int32_t>(PassLower);
    attributes[32 + 5] = static_cast<std::int32_t>(Above);
    return attributes;
}

// Builds a map in memory, without a map file or database, by filling the fields directly. Tags get
// as many entries as there are attributes.
Game_Map mapFromData(MapData data) {
    Game_Map map;
    map.mapId = 1;
    // The sizes are read before the data is moved away two lines further down.
    map.width = data.header.width;
    map.height = data.header.height;
    map.data = std::move(data);
    map.tileAttributes = largeAttributes();
    map.tileTags.assign(64, 0);
    // Comes after the sizes, cells and attributes are in place. Code that changes an attribute
    // later has to call it again, as addScreenCharacters does.
    map.rebuildAttributePlanes();
    return map;
}

struct Query {
    std::int32_t x, y, direction, stepSize;
};

// Asks a constant map a million prepared questions per iteration. The queries are drawn before the
// loop, so the random generator is not timed, and the fixed seed repeats them in every run.
void BM_IsPassable(benchmark::State& state) {
    const Game_Map map = mapFromData(largeMap(500, 500));
    std::mt19937 random(11);
    // Both ends are included: x runs from -1 to 1000 and y, less one, from -2 to 999. Some queries
    // therefore lie outside the map and take in its edge handling.
    std::uniform_int_distribution<std::int32_t> coordinate(-1, 1000);
    const std::int32_t directions[4] = {2, 4, 6, 8};
    std::vector<Query> queries(1000000);
    for (Query& q : queries) q = {coordinate(random), coordinate(random) - 1, directions[random() % 4], 1 + static_cast<std::int32_t>(random() % 2)};
    for (auto _ : state) {
        int passable = 0;
        for (const Query& q : queries) passable += map.isPassable(q.x, q.y, q.direction, 0, q.stepSize);
        // The sum of the answers is handed over so that the compiler cannot drop the calls.
        benchmark::DoNotOptimize(passable);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(queries.size()));
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// An opaque RGBA picture (colour type 6) with a different value at most positions. The channels
// wrap at 256: at x = 100 red is 300 - 256 = 44.
std::vector<std::uint8_t> sheetPng(int width, int height) {
    support::PngLayout png;
    png.width = width;
    png.height = height;
    png.colorType = 6;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            png.rows.insert(png.rows.end(), {static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5),
                                             static_cast<std::uint8_t>(x ^ y), 255});
    return support::writePng(png);
}

// The game folder of the frame and set-up benchmarks: the sheets, a map file and a system
// database naming it.
struct BenchGame {
    support::TempFolder folder;
    BenchGame() {
        writeFile(folder.path / "base.png", sheetPng(8 * kTile, 8 * kTile));
        writeFile(folder.path / "water.png", sheetPng(3 * kTile, 5 * kTile));
        writeFile(folder.path / "big.mps", support::writeMapFile(largeMap(500, 500)));
        // Record 1 names the map file, matching the id 1 that mapSetupStep passes to setup.
        support::SampleType maps = support::sampleType("Maps", {2000, 1000, 1001, 1002}, 2);
        maps.table.records[1].strings = {"big.mps"};
        maps.table.records[1].numbers = {0, 0, 0};
        support::writeDatabaseFiles(folder.path / "BasicData", "SysDataBase", {maps.table}, {maps.def});
        // Set before the load, which takes it as an argument. The closing slash is needed where
        // names are appended directly to the folder.
        gameFolders().dataFolderPath = folder.path.string() + "/";
        loadDatabaseFiles(SystemDatabase, gameFolders().dataFolderPath, "BasicData/SysDataBase");
    }
};

// Screen and tile values go in before the kit is initialised. The scene is set last, after
// resetRunState, so that the reset cannot undo it.
void startKit(int width, int height) {
    StartupState& s = startupState();
    s.screenWidth = width;
    s.screenHeight = height;
    s.screenScale = 1;
    s.tileSize = kTile;
    s.gameDataVersion = 231;
    kitSetScreenMode(width, height, 32, 60);
    kitInitialize();
    resetRunState();
    liveRunState().scene = SceneMap;
}

void BM_TileFrame(benchmark::State& state) {
    BenchGame game;
    startKit(1280, 960);
    Game_Map map = mapFromData(largeMap(100, 100));
    map.baseTileImage = "base.png";
    map.autotileImages[0] = "water.png";
    liveMap() = std::move(map);
    {
        // The inner block ends the scene's life before the live map is replaced and the kit shut
        // down.
        MapScene scene;
        scene.createSprites();   // images cached before timing
        scene.pacer.drawThisFrame = 1;
        for (auto _ : state) {
            // Put back before every frame, so that each iteration draws the same part of the map
            // wherever the last update left the display.
            liveMap().displayX = 4 * 640;
            liveMap().displayY = 4 * 480;
            scene.updateFrame();
        }
    }
    liveMap() = Game_Map();
    // The cached images are let go while the kit is still running, hence before kitShutdown.
    releaseCellImages();
    kitShutdown();
}

// A character sheet of 6 x 4 cells of 32 x 48 pixels and its shadow, named by the system
// database's type 9.
void writeCharacterFiles(const std::filesystem::path& folder) {
    writeFile(folder / "walker.png", sheetPng(6 * 32, 4 * 48));
    writeFile(folder / "shadow.png", sheetPng(6 * 32, 4 * 48));
    std::vector<DbTable> tables;
    std::vector<DbTypeDef> defs;
    // Types 0 to 8 are only there so that the shadow's type gets index 9.
    for (int t = 0; t <= 9; ++t) {
        support::SampleType type = support::sampleType("Type" + std::to_string(t), {2000, 1000, 1001, 1002}, 2);
        type.table.records[0].strings = {t == 9 ? "shadow.png" : ""};
        type.table.records[0].numbers = {0, 0, 0};
        tables.push_back(type.table);
        defs.push_back(type.def);
    }
    support::writeDatabaseFiles(folder / "BasicData", "SysDataBase", tables, defs);
    // Replaces the database that BenchGame loaded. It reads from the folder path which BenchGame's
    // constructor set, so that object must exist first and `folder` must be its folder.
    loadDatabaseFiles(SystemDatabase, gameFolders().dataFolderPath, "BasicData/SysDataBase");
}

// 200 characters on the screen: every other one walks, every fourth stands on a bush tile.
void addScreenCharacters(Game_Map& map) {
    // A tile number that largeMap does not use, so its attribute, at 32 + 6 = 38, changes no other
    // cell.
    constexpr std::int32_t kBushTile = 6;
    map.tileAttributes[32 + kBushTile] = static_cast<std::int32_t>(Bush);
    map.rebuildAttributePlanes();
    std::mt19937 random(9);
    map.events.reserve(200);
    for (int i = 0; i < 200; ++i) {
        // Chosen to fall on the screen: the display starts at pixel 640, 480, which is tile 20, 15
        // at 32 pixels, and shows 1280 / 32 = 40 columns and 960 / 32 = 30 rows. Columns run from
        // 20 to 59 and rows from 15 to 43.
        const std::int32_t tileX = 20 + static_cast<std::int32_t>(random() % 40);
        const std::int32_t tileY = 15 + static_cast<std::int32_t>(random() % 29);
        if (i % 4 == 0) {
            map.setCell(0, tileX, tileY, kBushTile);
        }
        // The map data gets an entry with the same id and in the same place as the live event
        // added next.
        map.data.events.emplace_back().id = i + 1;
        Game_Event& e = map.events.emplace_back();
        e.id = i + 1;
        e.setGraphic("walker.png");
        e.through = 1;   // walkers pass each other and the walls: they keep walking
        e.moveTo(tileX, tileY, 0);
    }
}

void BM_CharacterFrame(benchmark::State& state) {
    BenchGame game;
    startKit(1280, 960);
    writeCharacterFiles(game.folder.path);
    Game_Map map = mapFromData(largeMap(100, 100));
    map.baseTileImage = "base.png";
    map.autotileImages[0] = "water.png";
    liveMap() = std::move(map);
    addScreenCharacters(liveMap());
    {
        MapScene scene;
        scene.createSprites();   // images cached before timing
        scene.pacer.drawThisFrame = 1;
        for (auto _ : state) {
            std::vector<Game_Event>& events = liveMap().events;
            // Steps by two, so 100 of the 200 characters walk. A new step begins only when the
            // last has ended, and this motion is timed as part of the frame.
            for (std::size_t i = 0; i < events.size(); i += 2) {
                if (!events[i].isMoving()) events[i].moveRandom();
                events[i].updateMotion();
            }
            liveMap().displayX = 4 * 640;
            liveMap().displayY = 4 * 480;
            scene.updateFrame();
        }
    }
    liveMap() = Game_Map();
    releaseCellImages();
    kitShutdown();
}

// A map is set up at every transfer; the first, at the start of a game, in a process that has
// read no map before. Each setup is measured in a fresh process of its own, the game's files
// written by this one and so in the page cache.
bool mapSetupStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    // The one argument is the game folder written by the parent process.
    if (arguments.size() != 1) return false;
    gameFolders().dataFolderPath = arguments[0] + "/";
    // A child process shares none of its parent's globals, so folder path and database are set up
    // again here, before the clock starts. Only map.setup is timed.
    loadDatabaseFiles(SystemDatabase, gameFolders().dataFolderPath, "BasicData/SysDataBase");
    startKit(640, 480);
    Game_Map map;
    clock.start();
    const bool ready = map.setup(1);
    clock.stop();
    kitShutdown();
    // The width is that of the map written by BenchGame; a set-up that ends without it counts as
    // failed, not as a fast run.
    return ready && map.width == 500;
}
// Exists for its initialiser, which registers the step before main runs, so that
// runFreshStepIfAsked can find it in the child.
const bool mapSetupRegistered = registerFreshStep("map-setup", mapSetupStep);

std::vector<FreshRun> mapSetups;

void BM_Setup(benchmark::State& state) {
    // Lives until the last child has finished, since the children read its files.
    BenchGame game;
    const std::string folder = game.folder.path.string();
    timeFreshRuns(state, [&] { return runFreshStep("map-setup", {folder}); }, mapSetups);
}

// A sky and a mist the size of the screen, drawn after one scroll step each.
void BM_PanoramaFog(benchmark::State& state) {
    BenchGame game;
    startKit(1280, 960);
    writeFile(game.folder.path / "sky.png", sheetPng(1280, 960));
    writeFile(game.folder.path / "mist.png", sheetPng(1280, 960));
    liveMap() = mapFromData(largeMap(100, 100));
    Game_SystemState& system = liveSystemState();
    system.fogOpacity = 128;
    {
        PanoramaLayer panorama;
        FogLayer fog;
        // File name and three numbers, one to a line. loadFromMapSetting takes no arguments, so
        // the setting and its changed flag are placed in the live state before the call; the fog
        // below works the same way.
        system.panoramaFileName = "sky.png\n3\n1\n2";
        liveRunState().panoramaChanged = 1;
        panorama.loadFromMapSetting();
        system.fogFileName = "mist.png\n-5\n2\n1";
        liveRunState().fogChanged = 1;
        fog.loadFromMapSetting();
        for (auto _ : state) {
            panorama.update();
            fog.update();
            panorama.draw();
            fog.draw();
        }
    }
    liveSystemState() = Game_SystemState();
    liveMap() = Game_Map();
    releaseCellImages();
    kitShutdown();
}

// A tile-image frame at zoom 50, the widest window: one chip on every other cell of layer 0,
// the other cells and layers empty.
void BM_TileImageFrame(benchmark::State& state) {
    BenchGame game;
    startKit(1280, 960);
    writeFile(game.folder.path / "chip.png", sheetPng(kTile, kTile));
    MapData data;
    data.header.width = data.header.height = 200;
    data.resizeLayers();
    // A chequerboard: (0,0) and (1,1) are filled, (0,1) and (1,0) are not.
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 200; ++y)
            if ((x + y) % 2 == 0) data.layers[0][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = 1;
    liveMap() = mapFromData(std::move(data));
    Game_SystemState& system = liveSystemState();
    system.tileDrawMode = 1;
    // Cell value 1 finds its chip at 1 + 33 = 34, so each list below needs 35 entries for that
    // index to exist.
    const std::size_t chip = 1 + 33;
    system.chipImageNames.assign(chip + 1, "");
    system.chipImageNames[chip] = "chip.png";
    system.chipOffsetX.assign(chip + 1, 0);
    system.chipOffsetY.assign(chip + 1, 0);
    system.chipFrameCounts.assign(chip + 1, 1);
    system.chipFrameWaits.assign(chip + 1, 1);
    Game_Map& map = liveMap();
    // At 50 percent a 32-pixel tile covers 16 pixels, so about 80 by 60 cells fit the screen. The
    // centre is the middle of 1280 x 960.
    map.zoom.percent = 50;
    map.zoom.centreX = 640;
    map.zoom.centreY = 480;
    {
        Tilemap tilemap(map);
        for (auto _ : state) {
            tilemap.originX = 50 * kTile;
            tilemap.originY = 50 * kTile;
            // Marks the window as not computed, so that every iteration pays for working it out,
            // as a new frame would.
            visibleCellWindow().startColumn = kWindowNotComputed;
            tilemap.draw(0, -1);
            // Read only after the first draw, because the window was marked as not computed just
            // before it.
            const VisibleCellWindow window = visibleCellWindow();
            // Layer 1 is drawn row by row. Window rows count from the origin, which is 50 tiles
            // down, so row 3 is map row 53; endRow itself is left out.
            for (std::int32_t row = window.startRow; row < window.endRow; ++row) tilemap.draw(1, 50 + row);
            tilemap.draw(2, -1);
        }
    }
    liveSystemState() = Game_SystemState();
    liveMap() = Game_Map();
    releaseCellImages();
    kitShutdown();
}

constexpr int kQueryLines = 1000;

// One interpreter update running kQueryLines extended variable operations of one source kind
// (1 characters, 2 map cells), queries and positions varied, into normal variable 0.
void runVariablePlusLines(benchmark::State& state, std::int32_t kind) {
    startupState().tileSize = kTile;
    // A database made in memory, with 24 types so that index 14 exists and can be given its 100
    // records.
    SystemDatabase.tables.assign(24, DbTable{});
    SystemDatabase.typeDefs.assign(24, DbTypeDef{});
    SystemDatabase.tables[14].records.resize(100);
    resetLiveVariables();
    // The interpreter runs lines only in the map scene; set here so the benchmark also runs alone.
    resetRunState();
    liveRunState().scene = SceneMap;
    installVariableServices();
    installMapVariableEffects();
    liveMap() = mapFromData(largeMap(500, 500));
    livePlayer() = Game_Player();
    livePlayer().moveTo(40, 30, 0);
    std::mt19937 random(5);
    support::CommandListBuilder lines;
    for (int i = 0; i < kQueryLines; ++i) {
        const std::int32_t query = static_cast<std::int32_t>(random() % (kind == 1 ? 12 : 11));
        // The kind sits from bit 12 up and a map-cell query from bit 16: kind 2 with query 5 gives
        // 0x52100. A character query leaves those upper bits 0 and travels as the fourth argument
        // instead.
        const std::int32_t flags = (kind << 12) | (1 << 8) | (kind == 2 ? query << 16 : 0);
        if (kind == 1) lines.add(EventCommandCode::VariableOperationPlus, {2000000, flags, -2, query});
        else
            lines.add(EventCommandCode::VariableOperationPlus,
                      {2000000, flags, static_cast<std::int32_t>(random() % 500), static_cast<std::int32_t>(random() % 500)});
    }
    const SharedCommandList list = std::make_shared<const CommandList>(lines.build());
    EventInterpreter in;
    for (auto _ : state) {
        in.runOwnCommands(list);
        // Position and step count go back to zero, so each iteration runs the whole list from its
        // first line and the count does not add up over iterations.
        in.pc = 0;
        liveRunState().stepCount = 0;
        in.update();
    }
    state.SetItemsProcessed(state.iterations() * kQueryLines);
    liveMap() = Game_Map();
    livePlayer() = Game_Player();
    // The installed services and effects are global too, and are taken out again with the map,
    // player, variables and database.
    interpreterServices() = InterpreterServices{};
    variableEffects() = VariableEffects{};
    resetLiveVariables();
    SystemDatabase = Game_Database();
}

void BM_VariablePlusCharacter(benchmark::State& state) { runVariablePlusLines(state, 1); }
void BM_VariablePlusMapCell(benchmark::State& state) { runVariablePlusLines(state, 2); }

BENCHMARK(BM_IsPassable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterFrame)->Unit(benchmark::kMillisecond);
// Each iteration costs a whole process, so their number is fixed at nine, and the time is the one
// supplied by the benchmark, not the library's own measurement.
BENCHMARK(BM_Setup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(BM_PanoramaFog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileImageFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VariablePlusCharacter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VariablePlusMapCell)->Unit(benchmark::kMicrosecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        // Stored in the benchmark's own unit, so main has to know whether a figure is in
        // milliseconds or microseconds. When a name is reported again, the later run replaces the
        // earlier.
        for (const Run& run : runs) cpuTime[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a backend already chosen in the environment.
    setenv("ZOKA_KIT_BACKEND", "headless", 0);
    // Comes before the SIMD runs and the library's start, so that a child process does its one
    // step and leaves with that step's code.
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    if (const auto code = runEachSimdLevel(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A million queries per iteration, timed in milliseconds: ms x 1e6 ns / 1e6 queries.
    printGoal("Game_Map::isPassable, 500x500 map", cpuTime["BM_IsPassable"], "ns/query", "<", 5);
    // A benchmark left out by a filter has no entry in cpuTime, and the lookup then yields 0.
    printGoal("map-scene frame 1280x960, 3 tile layers", cpuTime["BM_TileFrame"], "ms", "<", 1);
    printGoal("Game_Map::setup 500x500", medianMillis(mapSetups), "ms", "<", 5);
    printGoal("map-scene frame 1280x960, 3 tile layers + 200 characters", cpuTime["BM_CharacterFrame"], "ms", "<",
              1.5);
    printGoal("panorama and fog drawn 1280x960, zoom 100", cpuTime["BM_PanoramaFog"], "ms", "<", 0.5);
    printGoal("tile-image frame 1280x960, zoom 50, half the cells empty", cpuTime["BM_TileImageFrame"], "ms", "<", 2);
    // kQueryLines lines per iteration, timed in microseconds: us x 1000 ns / lines.
    printGoal("extended variable operation, character query", cpuTime["BM_VariablePlusCharacter"] * 1000 / kQueryLines,
              "ns/line", "<", 50);
    // With 1000 lines an update of 40 us comes to 40 ns a line.
    printGoal("extended variable operation, map-cell query", cpuTime["BM_VariablePlusMapCell"] * 1000 / kQueryLines,
              "ns/line", "<", 50);
    benchmark::Shutdown();
    return 0;
}
