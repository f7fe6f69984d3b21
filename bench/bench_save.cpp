// Save files: a whole save and an applied load of a game of about 270 KB, encoding and decoding
// alone (each the first of its run, in a fresh process), a single value read from a loaded slot,
// and the once-a-frame flush with nothing to do.
// The game folder lies on a memory file system; the on-disk save is printed for information.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/restart_block.h"
#include "base/game_folders.h"
#include "fresh_process.h"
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

double diskSaveMs = 0, readNs = 0, flushNs = 0;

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
// maps x 100 events and 100 pictures, its files in the folder.
void setUpGame(const std::filesystem::path& folder) {
    kitSetScreenMode(640, 480, 32, 60);
    kitInitialize();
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
}

// The game written once into a memory file system, set up in this process, and saved once so
// that a load has its file.
void buildGame() {
    static bool built = false;
    if (built) return;
    built = true;
    const std::filesystem::path folder = gameFolder(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    support::writeSampleGame(folder / "Data");
    setUpGame(folder);
    saveGameToFile(1, kSlot);
}

// A game is saved and loaded a few times a run, the first time in a process that has written or
// read no save before: each of these steps is measured in a fresh process of its own that sets
// the game up (not measured) and then saves, loads, encodes or decodes once. Arguments: the game
// folder and the step.
bool saveStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() != 2) return false;
    setUpGame(arguments[0]);
    const std::string& what = arguments[1];
    bool ok = false;
    if (what == "save") {
        clock.start();
        ok = saveGameToFile(1, kSlot);
    } else if (what == "load") {
        clock.start();
        ok = liveSaveManager().loadSaveFile(1, true, false, kSlot);
        releaseRetiredInterpreters();
    } else if (what == "encode") {
        Game_SaveSnapshot snapshot;
        snapshot.copyFromLiveGame();
        clock.start();
        ok = !encodeSaveFile(snapshot, 1).empty();
    } else if (what == "decode") {
        std::vector<std::uint8_t> file;
        {
            Game_SaveSnapshot snapshot;
            snapshot.copyFromLiveGame();
            file = encodeSaveFile(snapshot, 1);
        }
        Game_SaveManager manager;
        const std::string name = gameFolders().programFolder + "Save/Decoded.sav";
        clock.start();
        manager.loadSaveFileBytes(name, std::move(file));
        ok = true;
    }
    clock.stop();
    kitShutdown();
    return ok;
}
const bool saveStepRegistered = registerFreshStep("save", saveStep);

std::vector<FreshRun> saves, loads, encodes, decodes;

void timeFreshSaveStep(benchmark::State& state, const char* what, std::vector<FreshRun>& runs) {
    buildGame();
    const std::string folder = gameFolders().programFolder;
    timeFreshRuns(state, [&] { return runFreshStep("save", {folder, what}); }, runs);
}

void BM_SaveGame(benchmark::State& state) {
    timeFreshSaveStep(state, "save", saves);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(gameFolders().programFolder + "Save/SaveData01.sav"));
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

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

void BM_AppliedLoad(benchmark::State& state) { timeFreshSaveStep(state, "load", loads); }
BENCHMARK(BM_AppliedLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

void BM_Encode(benchmark::State& state) { timeFreshSaveStep(state, "encode", encodes); }
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

void BM_Decode(benchmark::State& state) { timeFreshSaveStep(state, "decode", decodes); }
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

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

// The on-disk save includes the kernel's work (writes, fsync, rename): measured in real time.
// The repeated reads are one thread's work: its processor time.
class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const double real = run.GetAdjustedRealTime();
            const double cpu = run.GetAdjustedCPUTime();
            if (name.rfind("BM_SaveGameOnDisk", 0) == 0) diskSaveMs = real;
            if (name == "BM_ReadSlotVariable") readNs = cpu;
            if (name == "BM_IdleFlush") flushNs = cpu;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("information: the same save on the temporary folder's disk = %.3g ms\n", diskSaveMs);
    // The whole save and load include the kernel's work (writes, fsync, rename, reads): all four
    // fresh steps are measured in real time.
    printGoal("saveGameToFile, 270 KB game, fsync and rename on tmpfs", medianMillis(saves), "ms", "<", 5);
    printGoal("applied load, scratch and apply passes, databases re-read", medianMillis(loads), "ms", "<", 5);
    printGoal("encoding a 270 KB snapshot in memory", medianMillis(encodes), "ms", "<", 0.5);
    printGoal("decoding a 270 KB file in memory", medianMillis(decodes), "ms", "<", 0.5);
    printGoal("readSaveSlotVariable on a loaded slot", readNs, "ns", "<", 200);
    printGoal("flushDirtySaves with nothing dirty", flushNs, "ns", "<", 5);
    std::error_code ignored;
    std::filesystem::remove_all(gameFolders().programFolder, ignored);
    kitShutdown();
    benchmark::Shutdown();
    return 0;
}
