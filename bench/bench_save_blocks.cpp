// The map, player and picture sections of a save: a 500 x 500 map with 1,000 events, the player
// with five followers and 1,000 pictures, written (measuring and writing pass) and read back
// into the running game. The cells, 3 MB, move in bulk.
//
// The running map's read normally starts with setup of the saved map id, which reads the map
// file; that is the map file reader's cost, measured with the map scene. Here the saved id is
// -1, so the read is the section's own work.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/save_stream.h"
#include "fresh_process.h"
#include "goal.h"
#include "kit/kit_core.h"
#include "kit/png_writer.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "picture/picture_cache.h"
#include "picture/picture_list.h"
#include "save/save_manager.h"
#include "system/run_state.h"
#include "system/startup_state.h"

namespace {

constexpr int kMapSide = 500;
constexpr int kEvents = 1000;
constexpr int kPictures = 1000;

std::filesystem::path folder;

void buildGame() {
    static bool built = false;
    if (built) return;
    built = true;
    kitSetScreenMode(640, 480, 32, 60);
    kitInitialize();
    startupState().tileSize = 32;
    liveRunState().scene = SceneMap;
    folder = std::filesystem::path(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") /
             ("zoka-bench-save-blocks-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "Picture");
    gameFolders().dataFolderPath = folder.string() + "/";
    writePngFile(KitSurface(16, 16, 0xFF336699), (folder / "Picture" / "p.png").string());

    Game_Map& map = liveMap();
    map.mapId = -1;
    map.width = map.data.header.width = kMapSide;
    map.height = map.data.header.height = kMapSide;
    map.data.resizeLayers();
    for (int x = 0; x < kMapSide; ++x)
        for (int y = 0; y < kMapSide; ++y) map.data.layers[0][x][y] = (x * 7 + y) % 64;
    map.tileAttributes.assign(2000, 0x10);
    map.events.resize(kEvents);
    for (int i = 0; i < kEvents; ++i) {
        map.events[static_cast<std::size_t>(i)].id = i;
        map.events[static_cast<std::size_t>(i)].setGraphic("CharaChip/npc.png");
    }
    Game_Player& player = livePlayer();
    player.followers.resize(kFollowerCount);
    player.moveHistory.assign(100, 2);

    Game_PictureList& pictures = livePictureList();
    pictures.pictures.resize(kPictures);
    for (int i = 0; i < kPictures; ++i) {
        Game_Picture& p = pictures.pictures[static_cast<std::size_t>(i)];
        p.number = i + 1;
        p.fileName = "Picture/p.png";
    }
    pictures.rebuildIndex();
}

void writeSections(SaveStream& out) {
    liveMap().writeSave(out);
    livePlayer().writeSave(out);
    out.writeI16(static_cast<std::int16_t>(livePictureList().pictures.size()));
    for (const Game_Picture& p : livePictureList().pictures) p.writeSave(out);
}

std::vector<std::uint8_t> encode() {
    SaveStream out;
    out.beginWrite(true);
    writeSections(out);
    out.beginWrite(false, static_cast<std::size_t>(out.position));
    writeSections(out);
    return std::move(out.buffer);
}

// Saves and loads come a few times a run, the first in a process that has written or read no
// save before: each write or read is measured in a fresh process of its own that builds the
// game first (not measured).
bool sectionsStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() != 1) return false;
    buildGame();
    bool ok = false;
    if (arguments[0] == "write") {
        clock.start();
        ok = !encode().empty();
    } else if (arguments[0] == "read") {
        // With the saved id -1 no map file gives the events, so the read would warn that the map
        // has fewer events than the save and wait on that box: a load of a real save sets the
        // map up first and has no such warning. Reports are off so the read is its own work.
        errorReportHooks().active = [] { return false; };
        const std::vector<std::uint8_t> bytes = encode();
        SaveStream in;
        clock.start();
        in.beginRead(bytes);
        in.version = kSaveVersion;
        in.isUtf8 = 1;
        ok = liveMap().readSave(in, true) && livePlayer().readSave(in) && livePictureList().readSave(in, true);
    }
    clock.stop();
    livePictureList().clear(true);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    kitShutdown();
    return ok;
}
const bool sectionsRegistered = registerFreshStep("sections", sectionsStep);

std::vector<FreshRun> writes, reads;

void BM_WriteSections(benchmark::State& state) {
    timeFreshRuns(state, [] { return runFreshStep("sections", {"write"}); }, writes);
}
BENCHMARK(BM_WriteSections)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

void BM_ReadSectionsIntoTheRunningGame(benchmark::State& state) {
    timeFreshRuns(state, [] { return runFreshStep("sections", {"read"}); }, reads);
}
BENCHMARK(BM_ReadSectionsIntoTheRunningGame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    PlainConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Wall time of each fresh step, median of the runs.
    printGoal("map, player and picture sections written, 500x500 map, 1000 events, 1000 pictures",
              medianMillis(writes), "ms", "<", 4);
    printGoal("the same sections read into the running game", medianMillis(reads), "ms", "<", 4);
    benchmark::Shutdown();
    return 0;
}
