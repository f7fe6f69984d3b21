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

#include "base/game_folders.h"
#include "base/save_stream.h"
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

double writeMs = 0, readMs = 0;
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

void BM_WriteSections(benchmark::State& state) {
    buildGame();
    for (auto _ : state) benchmark::DoNotOptimize(encode());
    state.counters["bytes"] = static_cast<double>(encode().size());
}
BENCHMARK(BM_WriteSections)->Unit(benchmark::kMillisecond);

void BM_ReadSectionsIntoTheRunningGame(benchmark::State& state) {
    buildGame();
    const std::vector<std::uint8_t> bytes = encode();
    SaveStream in;
    for (auto _ : state) {
        in.beginRead(bytes);
        in.version = kSaveVersion;
        in.isUtf8 = 1;
        const bool ok = liveMap().readSave(in, true) && livePlayer().readSave(in) && livePictureList().readSave(in, true);
        if (!ok) state.SkipWithError("the sections did not read back");
    }
}
BENCHMARK(BM_ReadSectionsIntoTheRunningGame)->Unit(benchmark::kMillisecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.benchmark_name() == "BM_WriteSections") writeMs = run.GetAdjustedCPUTime();
            if (run.benchmark_name() == "BM_ReadSectionsIntoTheRunningGame") readMs = run.GetAdjustedCPUTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("map, player and picture sections written, 500x500 map, 1000 events, 1000 pictures", writeMs, "ms",
              "<", 4);
    printGoal("the same sections read into the running game", readMs, "ms", "<", 4);
    livePictureList().clear(true);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    kitShutdown();
    benchmark::Shutdown();
    return 0;
}
