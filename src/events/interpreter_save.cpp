// The save and load commands: SaveLoad saves the game into a slot, loads one into the running
// game or starts its input replay; ReadSaveData and WriteSaveData read and write one variable
// of a slot without loading it.
//
// A slot is named by number (args[2], in the folder "Save/SaveData") or by a string variable
// holding the whole file name (slot 0).

#include "base/error_report.h"
#include "base/file_utilities.h"
#include "catalogue/translate.h"
#include "gamedata/variable_id.h"
#include "save/save_manager.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/system_state.h"
#include "system/transitions.h"

namespace {

constexpr const char* kDefaultSaveFolder = "Save/SaveData";
enum SaveLoadOperation : std::int32_t { kSave = 0, kLoad = 1, kLoadForReplay = 2 };

std::int32_t argumentOf(const EventCommand& command, std::size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

// The Backslash control sequence (01 02 01) and a doubled backslash both stand for one.
std::string foldBackslashes(std::string text) {
    return replaceAll(replaceAll(text, std::string_view("\x01\x02\x01", 3), "\\"), "\\\\", "\\");
}

// The id inside the slot: args[3], or its value when args[4] bit 0 says it is indirect.
VariableId slotVariableId(const EventInterpreter& interpreter, const EventCommand& command) {
    const std::int32_t id = argumentOf(command, 3);
    const bool indirect = command.arguments.size() >= 5 && (command.arguments[4] & 1) != 0;
    return indirect ? interpreter.readNumber(id) : id;
}

}  // namespace

bool EventInterpreter::saveTarget(const EventCommand& command, bool textForm, std::int32_t& slot,
                                  std::string& name) const {
    const std::int32_t operand = argumentOf(command, 2);
    if (textForm) {
        slot = 0;
        name = foldBackslashes(readString(operand));
    } else {
        slot = readNumber(operand);
        name = kDefaultSaveFolder;
    }
    if (isSafeFilePath(name, 1)) return true;
    reportSaveError(translateText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name,
                describeRunLocation());
    return false;
}

bool EventInterpreter::cmdSaveLoad() {
    if (!currentCommand()) return true;
    // A copy: an applied load can replace the list the line lies in.
    const EventCommand command = *currentCommand();
    const std::int32_t operation = argumentOf(command, 1);
    const bool textForm = readString(argumentOf(command, 2)) != "<<ERROR>>";
    std::int32_t slot = 0;
    std::string name;
    if (operation < kSave || operation > kLoadForReplay || !saveTarget(command, textForm, slot, name)) return true;
    Game_RunState& run = liveRunState();
    switch (operation) {
        case kSave:
            saveGameToFile(slot, name);
            break;
        case kLoad:
            if (isParallel != 0) {
                reportSaveError(translateText("【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"),
                            describeRunLocation(), "");
                break;
            }
            // The load replaces the system record and with it the main interpreter this line
            // runs in (which lives on aside until the frame ends): nothing of the line is
            // touched after it.
            if (liveSaveManager().loadSaveFile(slot, true, false, name)) {
                executeTransition(run);
                run.loadedThisFrame = 1;
                for (EventInterpreter* running = this; running; running = running->parent)
                    running->source = CommandListSource::None;
                liveSystemState().mainInterpreter.source = CommandListSource::None;
            }
            break;
        case kLoadForReplay:
            if (liveSaveManager().loadSaveFile(slot, false, true, name)) run.loadedThisFrame = 1;
            break;
    }
    return true;
}

bool EventInterpreter::cmdReadSaveData() {
    if (!currentCommand()) return true;
    const EventCommand& command = *currentCommand();
    std::int32_t slot = 0;
    std::string name;
    if (!saveTarget(command, !isNumericVariableId(argumentOf(command, 2)), slot, name)) return true;
    const VariableId target = argumentOf(command, 1);
    const VariableId id = slotVariableId(*this, command);
    if (isNumericVariableId(target))
        writeNumber(target, readSaveSlotVariable(slot, id, name));
    else
        writeString(target, readSaveSlotString(slot, id, name));
    return true;
}

bool EventInterpreter::cmdWriteSaveData() {
    if (!currentCommand()) return true;
    const EventCommand& command = *currentCommand();
    std::int32_t slot = 0;
    std::string name;
    if (!saveTarget(command, !isNumericVariableId(argumentOf(command, 2)), slot, name)) return true;
    const VariableId source = argumentOf(command, 1);
    const VariableId id = slotVariableId(*this, command);
    if (isNumericVariableId(source))
        writeSaveSlotVariable(slot, id, readNumber(source), name);
    else
        writeSaveSlotString(slot, id, readString(source), name);
    return true;
}
