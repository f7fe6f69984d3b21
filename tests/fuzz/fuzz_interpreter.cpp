// Command lists come from files players can change: any code, too few arguments or strings,
// any indent, loops and blocks without their ends and labels nowhere must never make the run
// loop read outside a line or the list, overflow, or stop.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "events/event_command_code.h"
#include "events/event_interpreter.h"
#include "events/game_variables.h"
#include "events/variable_effects.h"
#include "gamedata/byte_cursor.h"
#include "gamedata/database_load.h"
#include "map/game_map.h"
#include "shell/run_state.h"

namespace {

using Code = EventCommandCode;

// The commands of the run loop itself; the others belong to windows, pictures and sound.
constexpr Code kCodes[] = {
    Code::EndOfList, Code::None, Code::Comment, Code::NumberCondition, Code::StringCondition,
    Code::VariableOperation, Code::LoopStart, Code::LoopBreak, Code::ExitEvent, Code::LoopContinue,
    Code::LoopCount, Code::Wait, Code::WaitForMoves, Code::ReserveEvent, Code::Label, Code::JumpToLabel,
    Code::MovesDuringEventsOn, Code::SetTileAttribute, Code::ChangeTileset, Code::ShakeScreen, Code::CaseLabel,
    Code::CaseLabelPlain, Code::ElseLabel, Code::ElseLabelPlain, Code::LoopEnd, Code::BranchEnd, Code::YieldPoint,
    Code::VariableOperationPlus,
};

// Operands: literals, extremes, normal variables, strings, self variables, database cells, and
// flag words of the extended variable operation (character, half-tile cell, game state += and
// picture sources).
constexpr std::int32_t kOperands[] = {0, 1, 2, -1, 7, 999999, INT32_MIN, INT32_MAX, 2000000, 2000001, 2000099,
                                      3000000, 1100003, 1600005, 15000001, 1100000000, 1000000000, 8000010,
                                      0x1000, 0x2020 | (13 << 16), 0x3100, 0x4000};

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    SystemDatabase.tables.assign(24, DbTable{});
    SystemDatabase.typeDefs.assign(24, DbTypeDef{});
    SystemDatabase.tables[14].records.resize(100);
    SystemDatabase.tables[15].records.resize(1);
    resizeCommonEventList(commonEventList(), 3);
    resetLiveVariables();
    installVariableServices();
    installMapVariableEffects();
    variableEffects().report = [](const std::string&, const std::string&, const std::string&) {};
}

std::vector<EventCommand> readList(ByteCursor& in) {
    std::vector<EventCommand> lines;
    while (in.ok() && lines.size() < 64) {
        const std::uint8_t head = in.u8();
        if (!in.ok()) break;
        EventCommand line;
        line.arguments = {codeValue(kCodes[head % std::size(kCodes)])};
        const int count = (head >> 5);
        for (int a = 0; a < count; ++a) {
            const std::uint8_t pick = in.u8();
            line.arguments.push_back(pick < 128 ? kOperands[pick % std::size(kOperands)]
                                                : static_cast<std::int32_t>(in.u32le()));
        }
        // A variable operation may run over up to 100000 ids per line: legal, but thousands of
        // such lines make one input take minutes, so the runs are kept short here.
        if (line.arguments[0] == codeValue(Code::VariableOperation) && line.arguments.size() > 5)
            line.arguments[5] = std::clamp(line.arguments[5], -1, 63);
        line.indent = in.u8() % 4;
        if (in.u8() & 1) line.strings.push_back(std::string(1, static_cast<char>('a' + in.u8() % 3)));
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setUp();
    ByteCursor in({data, size});
    std::vector<EventCommand> lines = readList(in);
    resetRunState();
    Game_RunState& run = liveRunState();
    run.scene = SceneMap;
    EventInterpreter interpreter;
    interpreter.commonEventId = 1;
    interpreter.runOwnCommands(std::move(lines));
    interpreter.pc = 0;
    for (int frame = 0; frame < 4 && !interpreter.idle(); ++frame) {
        // A few thousand steps per frame keep each input quick; the limit's report is taken.
        run.stepCount = kStepLimit - 5000;
        interpreter.update();
    }
    return 0;
}

// Text expansion may start fontconfig, which loses a few hundred bytes it can never free (see
// tests/lsan.supp); the fuzzer's leak check must not stop on them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
