// Command lists come from files players can change: any code, too few arguments or strings,
// any indent, loops and blocks without their ends and labels nowhere must never make the run
// loop read outside a line or the list, overflow, or stop. Half the inputs run as a common
// event after the speed-up pass (once or twice), so the compiled forms, and fast codes that
// came with the file, run too. The string operation and the variable operation's string forms
// build texts by appends and doublings, on string variables, database cells and system
// strings: no line may ask for more memory than a few texts of the text bound, however long the
// texts it finds (a doubling past the bound is refused before it copies).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include "base/error_log.h"
#include "base/error_report.h"
#include "base/text_bound.h"
#include "events/common_event_compile.h"
#include "events/common_event_optimizer.h"
#include "events/event_command_code.h"
#include "gamedata/byte_cursor.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "kit/platform.h"
#include "map/game_map.h"
#include "quiet_message_boxes.h"
#include "support/database_writer.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/system_state.h"
#include "variables/game_variables.h"
#include "variables/variable_effects.h"

namespace {

using Code = EventCommandCode;

// The commands of the run loop itself; the others belong to windows, pictures and sound.
constexpr Code kCodes[] = {
    Code::EndOfList, Code::None, Code::Comment, Code::NumberCondition, Code::StringCondition,
    Code::VariableOperation, Code::LoopStart, Code::LoopBreak, Code::ExitEvent, Code::LoopContinue,
    Code::LoopCount, Code::Wait, Code::WaitForMoves, Code::ReserveEvent, Code::Label, Code::JumpToLabel,
    Code::MovesDuringEventsOn, Code::SetTileAttribute, Code::ChangeTileset, Code::ShakeScreen, Code::CaseLabel,
    Code::CaseLabelPlain, Code::ElseLabel, Code::ElseLabelPlain, Code::LoopEnd, Code::BranchEnd, Code::YieldPoint,
    Code::VariableOperationPlus, Code::DebugText, Code::ClearDebugText, Code::DatabaseOperation,
    Code::StringOperation,
    // Fast codes as a file may carry them: the pass turns them back or compiles them again.
    Code::FastSkip, Code::FastIfGreater, Code::FastIfEqual, Code::FastIfBitsSet, Code::FastLoopBreak,
    Code::FastLoopContinue, Code::FastSkipLoop, Code::FastSetPlus, Code::FastAddTimes, Code::FastDivPlus,
    Code::FastDivMinus, Code::FastCopy, Code::FastMulBy, Code::FastDbWrite, Code::FastDbRead, Code::FastElseLabel,
    Code::FastLoopEnd, Code::FastCountLoopEnd,
};

// Texts for labels, jumps and database names (the databases below know "t", "name0" and "item0").
constexpr const char* kTexts[] = {"a", "b", "t", "name0", "item0", "\\v[1]", "MessageBox:x", "",
                                  "\\s[1]", "<\\s[1]\\v[1]\\c[2]>", "x\\s[0]\\s[1]", "ab\rc\\", "<<GET_FILE_EXIST>>a",
                                  // literals whose first expansion no plan of pieces follows
                                  "\\v[\\v[1]]\\s[1]", "\\s[1]\\c[10000]", "\\s[1]\\v[3"};

// Operands: literals, extremes, normal variables, strings, self variables, database cells, and
// flag words of the extended variable operation (character, half-tile cell, game state += and
// picture sources).
constexpr std::int32_t kOperands[] = {0, 1, 2, -1, -2, -3, 7, 10000, 999999, INT32_MIN, INT32_MAX, 2000000,
                                      2000001, 2000099, 3000000, 1100003, 1600005, 1600001, 15000001, 15000105,
                                      1100000000, 1100000002, 1000000001, 1000000000, 1300000000, 8000010,
                                      0x1000, 0x2020 | (13 << 16), 0x3100, 0x4000,
                                      // string variables, a changeable text cell, system strings; the
                                      // string operation's append, its variable and indirect sources,
                                      // ReplaceAll, and the variable operation's += and += with a second text
                                      3000001, 1100000001, 1100000101, 9900026, 9900031, 0x100, 0x101, 0x102, 0x900,
                                      0x110, 0x1100};

// One type of three items (number, string, number) and four records, in the changeable and the
// user database.
Game_Database smallDatabase(std::int32_t kind) {
    const support::SampleType type = support::sampleType("t", {kFirstNumberKind, kFirstStringKind, kFirstNumberKind + 1}, 4);
    Game_Database db;
    db.kind = kind;
    db.tables = {type.table};
    db.typeDefs = {type.def};
    return db;
}

// The game's records as every input finds them. An input may grow any of them (a string
// variable appended to, a type given records, a tile attribute set); kept from one input to the
// next, the growth would make an input's outcome depend on those run before it, and a string
// doubled by many inputs in turn reaches the fuzzer's allocation cap with an input that passes
// alone.
struct Records {
    Game_Database system, changeable, user;
    CommonEventList commonEvents;
};

// The memory a line asks for: the run loop's step count, written back before each handler runs,
// tells one line from the next. The malloc hook only counts; the bound is checked after each
// frame.
constexpr std::size_t kLineAllocationBound = 3 * kMaxTextBytes + (std::size_t{1} << 20);
std::atomic<bool> countingLines{false};
std::int32_t countedStep = 0;
std::size_t lineBytes = 0;
std::size_t mostLineBytes = 0;

void countLineAllocation(const volatile void*, std::size_t size) {
    if (!countingLines.load(std::memory_order_relaxed)) return;
    const std::int32_t step = liveRunState().stepCount;
    if (step != countedStep) {
        countedStep = step;
        lineBytes = 0;
    }
    lineBytes += size;
    mostLineBytes = std::max(mostLineBytes, lineBytes);
}
void ignoreFree(const volatile void*) {}

Records& freshRecords() {
    static Records records;
    return records;
}

void startFromFreshRecords() {
    const Records& fresh = freshRecords();
    SystemDatabase = fresh.system;
    ChangeableDatabase = fresh.changeable;
    UserDatabase = fresh.user;
    commonEventList() = fresh.commonEvents;
    buildDatabaseNameMaps();
    // The variables are sized from the common events and the system database just restored.
    liveSystemState() = Game_SystemState();
    resetLiveVariables();
    liveMap() = Game_Map();
    resetRunState();
}

void setUp() {
    SystemDatabase.tables.assign(24, DbTable{});
    SystemDatabase.typeDefs.assign(24, DbTypeDef{});
    SystemDatabase.tables[14].records.resize(100);
    SystemDatabase.tables[15].records.resize(1);
    resizeCommonEventList(commonEventList(), 3);
    ChangeableDatabase = smallDatabase(1);
    UserDatabase = smallDatabase(0);
    freshRecords() = {SystemDatabase, ChangeableDatabase, UserDatabase, commonEventList()};
    buildDatabaseNameMaps();
    resetLiveVariables();
    installVariableServices();
    installMapVariableEffects();
    variableEffects().report = [](const std::string&, const std::string&, const std::string&) {};
    // The first report a process shows starts the kit's drawing and fonts, which takes longer
    // than an input may; it is made here, before any input is timed.
    liveRunState().scene = SceneMap;
    reportError("", "", "");
    deleteErrorLog();
}

std::vector<EventCommand> readList(ByteCursor& in) {
    std::vector<EventCommand> lines;
    while (in.ok() && lines.size() < 64) {
        const std::uint8_t head = in.u8();
        if (!in.ok()) break;
        EventCommand line;
        line.arguments = {codeValue(kCodes[head % std::size(kCodes)])};
        const int count = in.u8() % 16;
        for (int a = 0; a < count; ++a) {
            const std::uint8_t pick = in.u8();
            line.arguments.push_back(pick < 128 ? kOperands[pick % std::size(kOperands)]
                                                : static_cast<std::int32_t>(in.u32le()));
        }
        // A variable operation may run over up to 100000 ids per line: legal, but thousands of
        // such lines make one input take minutes, so the runs are kept short here. The speed-up
        // pass turns the fast arithmetic codes back into variable operations: theirs too.
        const std::int32_t code = line.arguments[0];
        if ((code == codeValue(Code::VariableOperation) || isFastArithmeticCode(code)) && line.arguments.size() > 5)
            line.arguments[5] = std::clamp(line.arguments[5], -1, 63);
        line.indent = in.u8() % 4;
        const std::uint8_t strings = in.u8();
        for (int n = 0; n < strings % 5; ++n) line.strings.push_back(kTexts[(strings >> 3 ^ n * 5) % std::size(kTexts)]);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Reports append to the error log in the game's folder, and every write of it waits for the
// disk (fsync), which on a busy machine can take seconds; the file commands write there too.
// Inputs run with a folder of their own in memory as the game's folder (and the working one)
// when there is one, so that nothing an input writes lands where the fuzzer was started;
// libFuzzer's own files (corpus, artifacts) are written between inputs, from that folder.
class MemoryFolder {
public:
    MemoryFolder() {
        std::error_code error;
        home_ = std::filesystem::current_path(error);
        if (!std::filesystem::is_directory("/dev/shm", error)) return;
        folder_ = std::filesystem::path("/dev/shm") / ("zoka-fuzz-interpreter-" + std::to_string(getpid()));
        if (!std::filesystem::create_directories(folder_, error) && error) {
            folder_.clear();
            return;
        }
        setProgramFolder(folder_.string());
    }
    ~MemoryFolder() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    // The working folder for one input, and back.
    void enter() const {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::current_path(folder_, ignored);
    }
    void leave() const {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::current_path(home_, ignored);
    }

private:
    std::filesystem::path home_, folder_;
};

MemoryFolder& memoryFolder() {
    static MemoryFolder folder;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(countLineAllocation, ignoreFree);
    quietMessageBoxes();
    memoryFolder().enter();
    setUp();
    memoryFolder().leave();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    memoryFolder().enter();
    ByteCursor in({data, size});
    const std::uint8_t form = in.u8();
    std::vector<EventCommand> lines = readList(in);
    startFromFreshRecords();
    Game_RunState& run = liveRunState();
    run.scene = SceneMap;
    EventInterpreter interpreter;
    if (form & 1) {
        commonEventList()[1].commands = std::move(lines);
        optimizeCommonEvents();
        if (form & 2) optimizeCommonEvents();   // a rerun turns the compiled lines back first
        interpreter.startCommonEvent(1, -1);
    } else {
        interpreter.commonEventId = 1;
        interpreter.runOwnCommands(std::move(lines));
        interpreter.pc = 0;
    }
    for (int frame = 0; frame < 4 && !interpreter.idle(); ++frame) {
        // A few thousand steps per frame keep each input quick, even when every step is a line
        // that formats a report (about 15 us each here); a line that doubles a text at the
        // bound, or appends it through codes, is refused from the lengths. The limit's report
        // is taken.
        run.stepCount = kStepLimit - 2000;
        mostLineBytes = 0;
        countedStep = -1;
        countingLines = true;
        interpreter.update();
        countingLines = false;
        if (mostLineBytes > kLineAllocationBound) {
            std::fprintf(stderr, "a line asked for %zu bytes, past the bound of %zu\n", mostLineBytes, kLineAllocationBound);
            std::abort();
        }
    }
    // Each report rewrites the whole error log: kept from input to input it would slow every
    // later report down (and stay behind in the working folder).
    deleteErrorLog();
    memoryFolder().leave();
    return 0;
}

// Text expansion may start fontconfig, which loses a few hundred bytes it can never free (see
// tests/lsan.supp); the fuzzer's leak check must not stop on them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
