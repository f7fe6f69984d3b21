// Save files: a whole save and an applied load of a game of about 270 KB, encoding and decoding
// alone, a single value read from a loaded slot, and the once-a-frame flush with nothing to do.
// The game folder lies on a memory file system; the on-disk save is printed for information.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/restart_block.h"
#include "base/game_folders.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "gamedata/game_settings.h"
#include "goal.h"
#include "kit/kit_core.h"
#include "map/game_map.h"
#include "picture/picture_list.h"
#include "save/save_manager.h"
#include "support/sample_game.h"
#include "system/run_state.h"
#include "system/system_state.h"
#include "variables/game_variables.h"

namespace {

constexpr int kNormalVariables = 10000;
constexpr int kStrings = 1000;
constexpr int kMaps = 5;
constexpr int kEventsPerMap = 100;
constexpr int kPictures = 100;
constexpr const char* kSlot = "Save/SaveData";

double saveMs = 0, diskSaveMs = 0, loadMs = 0, encodeMs = 0, decodeMs = 0, readNs = 0, flushNs = 0;

std::filesystem::path gameFolder(const std::filesystem::path& base) {
    return base / ("zoka-bench-save-" + std::to_string(getpid()));
}

void useFolder(const std::filesystem::path& folder) {
    GameFolders& folders = gameFolders();
    folders.programFolder = folder.string() + "/";
    folders.dataFolder = "Data/";
    folders.dataFolderPath = folders.programFolder + "Data/";
}

// The sample game with 10,000 variables, 1,000 strings of 200 bytes, the self variables of 5
// maps x 100 events and 100 pictures.
void buildGame() {
    static bool built = false;
    if (built) return;
    built = true;
    kitSetScreenMode(640, 480, 32, 60);
    kitInitialize();
    const std::filesystem::path folder = gameFolder(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    support::writeSampleGame(folder / "Data");
    useFolder(folder);
    loadGameSettings(gameFolders().dataFolderPath + "BasicData/Game.dat", false);
    loadCommonEventFile(gameFolders().dataFolderPath + "BasicData/CommonEvent.dat");
    loadDatabases(gameFolders().dataFolderPath, false);
    linkDatabases();
    buildDatabaseNameMaps();
    SystemDatabase.tables.resize(24);
    SystemDatabase.typeDefs.resize(24);
    SystemDatabase.tables[14].records.resize(kNormalVariables);
    liveRunState().scene = SceneMap;
    saveSystemHooks().report = nullptr;
    liveVariables() = Game_Variables();
    Game_Variables& v = liveVariables();
    v.system = &liveSystemState();
    for (int i = 0; i < kNormalVariables; ++i) v.setVariable(kVarNumberSet + i, i * 7);
    v.strings.assign(kStrings, std::string(200, 's'));
    v.mapSelfNumbers.assign(kMaps, std::vector<std::vector<std::int32_t>>(kEventsPerMap, std::vector<std::int32_t>(10, 3)));
    Game_PictureList& pictures = livePictureList();
    pictures.pictures.resize(kPictures);
    for (int i = 0; i < kPictures; ++i) {
        pictures.pictures[static_cast<std::size_t>(i)].number = i + 1;
        pictures.pictures[static_cast<std::size_t>(i)].fileName = "Picture/p" + std::to_string(i) + ".png";
    }
    pictures.rebuildIndex();
    saveGameToFile(1, kSlot);
}

void BM_SaveGame(benchmark::State& state) {
    buildGame();
    for (auto _ : state) benchmark::DoNotOptimize(saveGameToFile(1, kSlot));
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(gameFolders().programFolder + "Save/SaveData01.sav"));
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveGameOnDisk(benchmark::State& state) {
    buildGame();
    const GameFolders memory = gameFolders();
    const std::filesystem::path disk = gameFolder(std::filesystem::temp_directory_path());
    std::filesystem::create_directories(disk);
    useFolder(disk);
    gameFolders().dataFolderPath = memory.dataFolderPath;
    for (auto _ : state) benchmark::DoNotOptimize(saveGameToFile(1, kSlot));
    gameFolders() = memory;
    std::filesystem::remove_all(disk);
}
BENCHMARK(BM_SaveGameOnDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AppliedLoad(benchmark::State& state) {
    buildGame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(liveSaveManager().loadSaveFile(1, true, false, kSlot));
        releaseRetiredInterpreters();
    }
}
BENCHMARK(BM_AppliedLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Encode(benchmark::State& state) {
    buildGame();
    Game_SaveSnapshot snapshot;
    snapshot.copyFromLiveGame();
    for (auto _ : state) benchmark::DoNotOptimize(encodeSaveFile(snapshot, 1));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
    buildGame();
    Game_SaveSnapshot snapshot;
    snapshot.copyFromLiveGame();
    const std::vector<std::uint8_t> file = encodeSaveFile(snapshot, 1);
    Game_SaveManager manager;
    const std::string name = gameFolders().programFolder + "Save/Decoded.sav";
    for (auto _ : state) benchmark::DoNotOptimize(manager.loadSaveFileBytes(name, file));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_ReadSlotVariable(benchmark::State& state) {
    buildGame();
    readSaveSlotVariable(1, kVarNumberSet + 5, kSlot);
    for (auto _ : state) benchmark::DoNotOptimize(readSaveSlotVariable(1, kVarNumberSet + 5, kSlot));
}
BENCHMARK(BM_ReadSlotVariable);

void BM_IdleFlush(benchmark::State& state) {
    buildGame();
    for (auto _ : state) benchmark::DoNotOptimize(flushDirtySaves());
}
BENCHMARK(BM_IdleFlush);

// Whole saves and loads include the kernel's work (writes, fsync, rename): measured in real
// time. The in-memory steps are one thread's work: its processor time.
class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const double real = run.GetAdjustedRealTime();
            const double cpu = run.GetAdjustedCPUTime();
            if (name.rfind("BM_SaveGameOnDisk", 0) == 0) diskSaveMs = real;
            else if (name.rfind("BM_SaveGame", 0) == 0) saveMs = real;
            if (name.rfind("BM_AppliedLoad", 0) == 0) loadMs = real;
            if (name == "BM_Encode") encodeMs = cpu;
            if (name == "BM_Decode") decodeMs = cpu;
            if (name == "BM_ReadSlotVariable") readNs = cpu;
            if (name == "BM_IdleFlush") flushNs = cpu;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("information: the same save on the temporary folder's disk = %.3g ms\n", diskSaveMs);
    printGoal("saveGameToFile, 270 KB game, fsync and rename on tmpfs", saveMs, "ms", "<", 5);
    printGoal("applied load, scratch and apply passes, databases re-read", loadMs, "ms", "<", 5);
    printGoal("encoding a 270 KB snapshot in memory", encodeMs, "ms", "<", 0.5);
    printGoal("decoding a 270 KB file in memory", decodeMs, "ms", "<", 0.5);
    printGoal("readSaveSlotVariable on a loaded slot", readNs, "ns", "<", 200);
    printGoal("flushDirtySaves with nothing dirty", flushNs, "ns", "<", 5);
    std::error_code ignored;
    std::filesystem::remove_all(gameFolders().programFolder, ignored);
    kitShutdown();
    benchmark::Shutdown();
    return 0;
}
