// The string operation's text work: ReplaceAll over a long text with many matches, LoadFile of
// a large text file through the whole command (in a fresh process), TextAfter on a short text,
// and a text built by appends in the release player.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/text_bound.h"
#include "events/string_text.h"
#include "fresh_process.h"
#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "goal.h"
#include "kit/files.h"
#include "kit/platform.h"
#include "map/game_map.h"
#include "support/append_loop_game.h"
#include "support/headless_player.h"
#include "support/temp_folder.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "text/text_report.h"
#include "variables/game_variables.h"
#include "variables/variable_effects.h"

namespace {

constexpr std::size_t kLongText = 64 * 1024;
constexpr int kMatches = 1000;
constexpr std::size_t kFileBytes = 1024 * 1024;
constexpr VariableId kTarget = 3000001;

double replaceUs = 0, textAfterUs = 0, refusedDoublingUs = 0;

// 64 KB of plain text and colour sequences with kMatches occurrences of "abc" spread over it.
std::string replaceText() {
    std::string text;
    const std::string filler = "xyz\x01\x03\x05" "a" "de";
    const std::size_t gap = kLongText / kMatches - 3;
    for (int m = 0; m < kMatches; ++m) {
        std::string run;
        while (run.size() < gap) run += filler;
        run.resize(gap);
        if (!run.empty() && run.back() == '\x01') run.back() = 'q';
        text += run;
        text += "abc";
    }
    return text;
}

void BM_ReplaceAll(benchmark::State& state) {
    const std::string text = replaceText();
    for (auto _ : state) benchmark::DoNotOptimize(replaceAllSkippingControls(text, "abc", "ABCD"));
}
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMicrosecond);

void BM_TextAfter(benchmark::State& state) {
    std::string text(1000, 'k');
    for (std::size_t i = 0; i < text.size(); i += 40) text[i] = ' ';
    text += "=value and the rest";
    text.resize(1024, 'v');
    for (auto _ : state) benchmark::DoNotOptimize(textAfterFirst(text, "="));
}
BENCHMARK(BM_TextAfter)->Unit(benchmark::kNanosecond);

// The system database's tables, fresh variables with their services and a run state on the
// map: what a string operation line needs of a game.
void setUpEmptyGame() {
    SystemDatabase.tables.assign(24, DbTable{});
    SystemDatabase.typeDefs.assign(24, DbTypeDef{});
    SystemDatabase.tables[14].records.resize(100);
    resetLiveVariables();
    installVariableServices();
    resetRunState();
    liveRunState().scene = SceneMap;
}

// A game reads a text file with LoadFile once, when it needs it: each read is measured in a
// fresh process of its own, from the command to the text in its string variable, the file
// written by this process and so in the page cache.
bool loadFileStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() != 1) return false;
    setProgramFolder(arguments[0] + "/");
    kitForgetFolderListings();
    gameDataTextIsUtf8 = 1;
    setUpEmptyGame();
    EventCommand line;
    line.arguments = {122, kTarget, 0x500, 0, 0};
    line.strings = {"big.txt"};
    EventInterpreter in;
    in.runOwnCommands(std::vector<EventCommand>{line, EventCommand{}});
    in.currentCommandIndex = 0;
    clock.start();
    in.cmdStringOperation();
    clock.stop();
    return in.readString(kTarget).size() >= kFileBytes;
}
const bool loadFileRegistered = registerFreshStep("load-file", loadFileStep);

std::vector<FreshRun> fileLoads;

// A game that doubles a text in a loop ("X = X + X") reaches the text bound within some twenty
// lines, and every line after is refused. One such line, on a string variable of just over half
// the bound, the refusal's report taken by a hook that keeps nothing: what the line costs
// besides its report.
void BM_RefusedDoubling(benchmark::State& state) {
    setUpEmptyGame();
    variableEffects().report = [](const std::string&, const std::string&, const std::string&) {};
    liveVariables().setStringVariable(kTarget, nullptr, std::string(kMaxTextBytes / 2 + 1, 'x'));
    EventCommand line;
    line.arguments = {121, kTarget, kTarget, kTarget, 0};
    EventInterpreter in;
    in.runOwnCommands(std::vector<EventCommand>{line, EventCommand{}});
    for (auto _ : state) {
        in.currentCommandIndex = 0;
        in.cmdVariableOperation();
    }
    if (in.readString(kTarget).size() != kMaxTextBytes / 2 + 1) state.SkipWithError("the doubling was not refused");
    variableEffects().report = nullptr;
    resetLiveVariables();
}
BENCHMARK(BM_RefusedDoubling)->Unit(benchmark::kMicrosecond);

// The same refusal where the texts hold codes, by each form: the variable operation's join of a
// text with codes (on a string variable and a system string), the string operation's X += X from
// the variable and through an indirect source, and literals whose expansion the plan of their
// pieces cannot follow (a code nested in another's brackets, a colour past its range, a missing
// "]", an alignment code across the pieces' join). Each line reads and reports as the expansion
// does, then is refused.
struct CodedDoubling {
    const char* name;
    VariableId target;
    std::vector<std::int32_t> arguments;
    const char* literal;
};
const CodedDoubling kCodedDoublings[] = {
    {"X = X + X, string variable", kTarget, {121, kTarget, kTarget, kTarget, 0}, ""},
    {"X = X + X, system string", 9900026, {121, 9900026, 9900026, 9900026, 0}, ""},
    {"string operation X += X", kTarget, {122, kTarget, 0x101, kTarget, 0}, ""},
    {"string operation X += X, indirect", kTarget, {122, kTarget, 0x102, 2000020, 0}, ""},
    {"literal \\v[\\v[7]]\\s[1]", kTarget, {122, kTarget, 0x100, 0, 0}, "\\v[\\v[7]]\\s[1]"},
    {"literal \\s[1]\\c[10000]", kTarget, {122, kTarget, 0x100, 0, 0}, "\\s[1]\\c[10000]"},
    {"literal \\s[1]\\v[3", kTarget, {122, kTarget, 0x100, 0, 0}, "\\s[1]\\v[3"},
    {"literal x<\\s[2]", kTarget, {122, kTarget, 0x100, 0, 0}, "x<\\s[2]"},
};

void BM_RefusedDoublingWithCodes(benchmark::State& state) {
    const CodedDoubling& c = kCodedDoublings[state.range(0)];
    state.SetLabel(c.name);
    setUpEmptyGame();
    variableEffects().report = [](const std::string&, const std::string&, const std::string&) {};
    textReportSink() = [](const std::string&, const std::string&, const std::string&) {};
    const std::string half(kMaxTextBytes / 2 + 1, 'x');
    Game_Variables& store = liveVariables();
    store.numberSets[0][7] = 77;
    store.numberSets[0][20] = kTarget;
    const std::string coded = "\\v[7]" + half + "\\c[2]ab\\v[7]";
    store.setStringVariable(c.target, nullptr, c.literal[0] ? half : coded);
    store.setStringVariable(3000002, nullptr, "C>" + half);
    const std::size_t before = store.getStringVariable(c.target).size();
    EventCommand line;
    line.arguments = c.arguments;
    if (c.literal[0]) line.strings = {c.literal};
    EventInterpreter in;
    in.runOwnCommands(std::vector<EventCommand>{line, EventCommand{}});
    for (auto _ : state) {
        in.currentCommandIndex = 0;
        if (line.arguments[0] == 121) in.cmdVariableOperation();
        else in.cmdStringOperation();
    }
    if (store.getStringVariable(c.target).size() != before) state.SkipWithError("the doubling was not refused");
    variableEffects().report = nullptr;
    textReportSink() = nullptr;
    resetLiveVariables();
}
BENCHMARK(BM_RefusedDoublingWithCodes)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void BM_LoadFile(benchmark::State& state) {
    support::TempFolder folder;
    {
        std::string text;
        const std::string line = "A line of text with Japanese \xE3\x81\x82\xE3\x81\x84\xE3\x81\x86 in it, line after line.\n";
        while (text.size() < kFileBytes) text += line;
        std::ofstream(folder.path / "big.txt", std::ios::binary) << text;
    }
    const std::string path = folder.path.string();
    timeFreshRuns(state, [&] { return runFreshStep("load-file", {path}); }, fileLoads);
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// A game that builds a text by appends, as it meets a player: the release player started fresh
// on the game, headless, writing each frame's time (ZOKA_HEADLESS_FRAME_TIMES); the frame of
// appends is the one with the most processor time of the game thread after the first. Each
// command that appends builds its text where it is kept: a string variable, a database text
// cell (the database command and the variable operation) and a system string.
constexpr int kAppendRoundCounts[] = {8000, 32000};
using support::AppendPath;
constexpr AppendPath kAppendPaths[] = {AppendPath::StringVariable, AppendPath::DatabaseCommand,
                                       AppendPath::VariableOperationCell, AppendPath::SystemString,
                                       AppendPath::VariableOperationJoin};
std::map<std::pair<AppendPath, int>, std::vector<double>> appendFrameMs;

double slowestFrameAfterTheFirstMs(const std::filesystem::path& file) {
    std::istringstream in(support::readText(file));
    std::string line;
    double slowest = -1;
    while (std::getline(in, line)) {
        long long frame = 0, real = 0, thread = 0;
        if (std::sscanf(line.c_str(), "%lld %lld %lld", &frame, &real, &thread) == 3 && frame > 1)
            slowest = std::max(slowest, static_cast<double>(thread) / 1e3);
    }
    return slowest;
}

void BM_AppendLoopInThePlayer(benchmark::State& state) {
    std::map<std::pair<AppendPath, int>, std::unique_ptr<support::TempFolder>> games;
    for (AppendPath path : kAppendPaths) {
        for (int rounds : kAppendRoundCounts) {
            auto& game = games[{path, rounds}];
            game = std::make_unique<support::TempFolder>();
            if (!support::writeAppendLoopGame(game->path, rounds, path)) {
                state.SkipWithError("the game could not be written");
                return;
            }
            support::placePlayer(game->path, ZOKA_PLAYER_PATH);
        }
    }
    for (auto _ : state) {
        for (const auto& [key, folder] : games) {
            const std::filesystem::path& game = folder->path;
            const int status = support::runHeadlessPlayer(
                game, {.frames = support::kAppendLoopDoneFrame, .log = false,
                       .environment = "ZOKA_HEADLESS_FRAME_TIMES=frame-times.txt"});
            const double ms = slowestFrameAfterTheFirstMs(game / "frame-times.txt");
            if (status != 0 || ms < 0) {
                state.SkipWithError("the player's run failed");
                return;
            }
            appendFrameMs[key].push_back(ms);
        }
    }
}
BENCHMARK(BM_AppendLoopInThePlayer)->Unit(benchmark::kMillisecond)->Iterations(5);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.benchmark_name() == "BM_ReplaceAll") replaceUs = run.GetAdjustedCPUTime();
            if (run.benchmark_name() == "BM_TextAfter") textAfterUs = run.GetAdjustedCPUTime() / 1000;
            if (run.benchmark_name() == "BM_RefusedDoubling") refusedDoublingUs = run.GetAdjustedRealTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("ReplaceAll, 3-byte needle, 1000 matches in 64 KB", replaceUs, "us", "<", 100);
    printGoal("LoadFile of a 1 MB UTF-8 file through the string operation", medianMillis(fileLoads), "ms", "<", 3);
    printGoal("TextAfter on a 1 KB text", textAfterUs, "us", "<", 1);
    printGoal("X = X + X refused at the text bound, one line besides its report", refusedDoublingUs, "us", "<", 50);
    const auto frameMs = [](AppendPath path, int rounds) { return median(appendFrameMs[{path, rounds}]); };
    printGoal("8,000 appends of a 1 KiB literal, their frame in the release player",
              frameMs(AppendPath::StringVariable, 8000), "ms", "<", 100);
    printGoal("32,000 appends of a 1 KiB literal, their frame in the release player",
              frameMs(AppendPath::StringVariable, 32000), "ms", "<", 400);
    // The same frames under the lines' first names.
    printGoal("8,000 appends of a 1 KiB literal in one frame, release player", frameMs(AppendPath::StringVariable, 8000),
              "ms", "<", 100);
    printGoal("32,000 appends of a 1 KiB literal in one frame, release player",
              frameMs(AppendPath::StringVariable, 32000), "ms", "<", 400);
    const struct {
        AppendPath path;
        const char* what;
    } others[] = {
        {AppendPath::DatabaseCommand, "the database command's += into a database text cell"},
        {AppendPath::VariableOperationCell, "the variable operation's += into a database text cell"},
        {AppendPath::SystemString, "the string operation's append into a system string"},
        {AppendPath::VariableOperationJoin, "the variable operation's A = A + B on a string variable"},
    };
    for (const auto& other : others) {
        printGoal(std::string("8,000 appends of 1 KiB by ") + other.what + ", their frame in the release player",
                  frameMs(other.path, 8000), "ms", "<", 100);
        printGoal(std::string("32,000 appends of 1 KiB by ") + other.what + ", their frame in the release player",
                  frameMs(other.path, 32000), "ms", "<", 400);
    }
    benchmark::Shutdown();
    return 0;
}
