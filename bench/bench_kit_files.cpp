// The kit's file layer resolving mixed-case "\" paths from a warm cache.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "goal.h"
#include "kit/files.h"
#include "support/temp_folder.h"

namespace {

// Times how fast kitResolvePath finds files asked for with backslashes and mixed letter case. The
// first call of tree() writes the files, spells their names differently and resolves each once;
// the benchmark then resolves the same list over and over. GoalReporter turns the finished counter
// into nsPerPath, which main prints against its goal after the run.
constexpr int kPaths = 10000;

struct Tree {
    support::TempFolder folder{/*enter=*/true};
    std::vector<std::string> asked;

    Tree() {
        const char* folders[] = {"Picture", "CharaChip", "MapChip", "BGM", "SE", "BasicData", "MapData", "Fog"};
        for (const char* f : folders) std::filesystem::create_directories(folder.path / "Data" / f);
        for (int i = 0; i < kPaths; ++i) {
            const std::string sub = folders[i % 8];
            const std::string name = "File_" + std::to_string(i) + ".png";
            std::ofstream(folder.path / "Data" / sub / name);
            // The same name as game data might spell it: "\" and another letter case.
            std::string spelled = "data\\" + sub + "\\" + name;
            // Letters at even positions go to upper case: "data\Picture\File_0.png" becomes
            // "DaTa\PIcTuRe\FIlE_0.PnG".
            for (std::size_t k = 0; k < spelled.size(); k += 2)
                if (std::isalpha(static_cast<unsigned char>(spelled[k])))
                    spelled[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(spelled[k])));
            asked.push_back(spelled);
        }
        for (const auto& p : asked) kitResolvePath(p);  // warm the cache
    }
};

Tree& tree() {
    static Tree instance;
    return instance;
}

double nsPerPath = 0;

void BM_ResolveWarm(benchmark::State& state) {
    // Fetched before the loop, so that writing the files and the first lookups are not timed.
    Tree& t = tree();
    for (auto _ : state)
        for (const auto& p : t.asked) benchmark::DoNotOptimize(kitResolvePath(p));
    state.SetItemsProcessed(state.iterations() * kPaths);
    nsPerPath = 0;  // filled from the counters below
    // A rate, inverted, comes out as seconds per path. The library works it out after this
    // function returns, so the reporter reads it and scales by 1e9: 0.0000002 s is 200 ns.
    state.counters["ns_per_path"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPaths, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResolveWarm)->Unit(benchmark::kMillisecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.benchmark_name() == "BM_ResolveWarm") nsPerPath = run.counters.at("ns_per_path") * 1e9;
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("resolve a mixed-case \"\\\" path, warm cache", nsPerPath, "ns", "<", 200);
    benchmark::Shutdown();
    return 0;
}
