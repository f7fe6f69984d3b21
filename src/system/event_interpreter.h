#pragma once
// The event interpreter record: one runs one command list. The main interpreter (inside the
// saved system state) runs map-event pages started by the action key, touch, the Auto trigger
// and the reserve command, and the Auto common events; every parallel event owns one more. A
// common-event call pushes a child interpreter: the chain of first children is the call stack.
//
// This file holds the record, its life cycle and the operand operations every command handler
// reads and writes through. The run loop and the per-frame update are built on top of it. The
// record sits with the system state, which holds the main interpreter; its member functions are
// the interpreter's own, in events/.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/download_wait.h"
#include "base/run_location.h"
#include "gamedata/common_event.h"
#include "gamedata/event_command.h"
#include "gamedata/variable_id.h"

class Game_Variables;
struct Game_RunState;

inline constexpr int kBranchLevels = 500;
// The branch levels a start or a clear sets back to 0.
inline constexpr int kClearedBranchLevels = 50;
// The counter of an endless loop (LoopStart).
inline constexpr std::int32_t kEndlessLoopCounter = 2000000000;
inline constexpr std::int32_t kNoMoveWaitCharacter = -1000;
// The longest chain of interpreters calls may build (the top one and its children).
inline constexpr std::int32_t kLongestInterpreterChain = 2000;

// The variable store and the map as the interpreter reaches them. The store and the map scene
// install their own; until then numbers read 0, strings "<<ERROR>>", writes go nowhere and no
// map event exists.
struct InterpreterServices {
    std::function<std::int32_t(VariableId id, std::int32_t mapId)> getNumber;
    std::function<std::string(VariableId id, std::int32_t mapId)> getString;
    std::function<void(VariableId id, std::int32_t value, std::int32_t mapId)> setNumber;
    std::function<void(VariableId id, const std::string& text, std::int32_t mapId)> setString;
    // Unlocks the map event of the current map (turning it back to the direction it had before
    // it was locked, unless its direction is fixed). False when the map has no such event.
    std::function<bool(std::int32_t mapEventId)> unlockMapEvent;
    // The system command's restart: the program starts anew (start-up installs it).
    std::function<void()> restartProgram;
    // The store behind getNumber and setNumber when it is the live one: normal variables are
    // then read and written there directly, the way getVariable and setVariable do.
    Game_Variables* store = nullptr;
};
InterpreterServices& interpreterServices();

// VariableIds whose writes are logged to the debug window in test play.
std::set<VariableId>& valueWatchList();

// Test hook: the run loop goes on past a line that advances by itself, doing what the update
// would do between the two runs (true, always in the game). False makes it return to the update
// after every such line, so that tests can check that both ways give the same frame.
inline bool& interpreterContinuesAfterAdvance() {
    static bool continues = true;
    return continues;
}

// A string input started by the string operation and not yet finished.
struct PendingStringInput {
    int handle = 0;           // kit text-entry handle; 0 none
    VariableId target = 0;
    std::string text;
};

// Which list an interpreter runs. A common event's list is looked up by its index instead of
// kept as a pointer, so it stays reachable when the common-event list grows. A private list
// (a map-event page, a reserved or Auto common event) is shared, never copied: starting one
// costs a reference, and a copy of the interpreter (a save snapshot's) keeps the list alive
// after the original is gone.
enum class CommandListSource : std::uint8_t { None, Own, CommonEvent };
using CommandList = std::vector<EventCommand>;
using SharedCommandList = std::shared_ptr<const CommandList>;

class EventInterpreter;
class Game_Character;
class Game_Event;

// The record's values, copied member by member.
struct EventInterpreterFields {
    std::uint8_t isMain = 0;
    std::int32_t callDepth = 0;
    std::int32_t pc = 0;
    std::uint8_t waitMessage = 0;
    std::uint8_t waitAllMoves = 0;
    std::uint8_t waitKey = 0;
    std::int32_t mapId = 0;
    std::int32_t mapEventId = -1;
    std::int32_t commonEventId = -1;
    std::int32_t waitFrames = 0;
    std::vector<EventInterpreter> children;   // at most one: the interpreter this one called
    EventInterpreter* parent = nullptr;       // the caller; null for a top interpreter
    std::array<std::int32_t, kBranchLevels> branchStates{};
    CommandListSource source = CommandListSource::None;
    std::int32_t sourceCommonEvent = -1;      // index in the common-event list
    SharedCommandList ownCommands;
    std::vector<CommonEventData> autoCommonEvents;   // main interpreter: copies of the Auto ones
    std::vector<std::int32_t> loopIndents;    // pushed and popped with loopCounters
    std::vector<std::int32_t> loopCounters;
    std::int32_t keyMemory[2] = {0, 0};       // key and pad button held when a key wait began
    PendingStringInput stringInput;
    std::int32_t stringInputNoCancel = 0;
    std::int32_t keyInputCode = 0;
    DownloadWait downloadWait;               // set while a download it started runs
    std::int32_t moveWaitCharacter = kNoMoveWaitCharacter;
    std::int32_t isParallel = 0;
    std::int32_t currentCommandIndex = -1;    // the line being (or last) run
    VariableId returnDestination = 0;
    VariableId returnSource = 0;
    std::uint8_t waitScroll = 0;
};

class EventInterpreter : public EventInterpreterFields {
public:
    EventInterpreter() = default;
    // Copies every member deeply. The children's parent links point at the copy. A pending
    // string input's kit entry stays with the original: the copy holds its target and text only.
    EventInterpreter(const EventInterpreter& other);
    EventInterpreter& operator=(const EventInterpreter& other);
    EventInterpreter(EventInterpreter&& other) noexcept;
    EventInterpreter& operator=(EventInterpreter&& other) noexcept;
    // A pending string input is finished: its text is written to its target.
    ~EventInterpreter();

    // The list being run, or null while idle. Inline: the run loop and the update ask for it
    // at every line that leaves the loop.
    const CommandList* commands() const {
        if (source == CommandListSource::Own) return ownCommands.get();
        if (source != CommandListSource::CommonEvent) return nullptr;
        const CommonEventList& list = commonEventList();
        const auto index = static_cast<std::size_t>(static_cast<std::uint32_t>(sourceCommonEvent));
        return index < list.size() ? &list[index].commands : nullptr;
    }
    bool idle() const { return commands() == nullptr; }
    // Runs a shared list (a map-event page, an Auto or reserved common event).
    void runOwnCommands(SharedCommandList list);
    void runOwnCommands(CommandList list);
    // Runs a common event's list where it lies in the common-event list.
    void runCommonEvent(std::int32_t index);
    const EventCommand* currentCommand() const;
    // The current line's integer argument n, or 0 when the line has none there; string n, or
    // empty. Lists come from files players can change: no handler reads past a line's end.
    std::int32_t argument(std::size_t n) const;
    const std::string& stringArgument(std::size_t n) const;

    // One frame of this interpreter: its child first, then the waits in order, then (the main
    // top interpreter only) the next event to start, then lines until one must wait
    // (interpreter_update.cpp).
    void update();
    // The main interpreter's pick of the next list: the reserved common event, a map event
    // whose start was requested, an Auto common event whose condition holds.
    void startNextEvent();
    // Clears the interpreter and starts it on line 0 of a list, for the running map.
    void start(SharedCommandList list, std::int32_t mapEventId, std::int32_t commonEventId);
    void startCommonEvent(std::int32_t index, std::int32_t mapEventId);

    // Runs lines until one ends the interpreter's frame. True: move on one line (advance);
    // false: the line stays current and runs again next frame. Needs a list.
    bool runCommands();

    // Command handlers; each works on the current line.
    void cmdNumberCondition();          // interpreter_flow.cpp
    void cmdStringCondition();
    void cmdJumpToLabel();
    void breakLoop();
    void cmdLoopCount();
    void cmdLoopContinue();
    void cmdVariableOperation();        // interpreter_variables.cpp
    void cmdVariableOperationPlus();    // interpreter_variables_plus.cpp
    // The run loop's path for the common forms of that line: a normal-variable target and a
    // character or map-cell question with literal or normal-variable operands (a cell inside
    // the map). False for any other form, with no variable changed: the handler takes it.
    bool quickVariableOperationPlus(const EventCommand& line, Game_Variables& store) const;
    void cmdSynthVoice();               // interpreter_short_commands.cpp
    void cmdClearDebugText();
    void cmdTransitionSettings();
    bool cmdPrepareTransition();
    void cmdReturnToTitle();
    void cmdEndGame();
    void cmdFreezeMapView(bool freeze);
    void cmdWait();
    void cmdReserveEvent();
    void cmdSetTileAttribute();
    void cmdChangeTileset();
    void cmdShakeScreen();

    // Forgets a pending string input and becomes a top interpreter; a main interpreter takes
    // copies of the Auto common events. Then clear().
    void reset(bool asMain);
    // Idle again: waits, children, the first 50 branch levels, open loops and the return values
    // cleared. pc, the loop counters and a string input stay.
    void clear();
    // Ends the running list. The main top interpreter unlocks the map event it ran (unless a
    // return to the title is pending) and then forgets it.
    void endEvent();
    // Moves pc to the line before the next one at the current line's indent, so that the run
    // loop goes on there. Without such a line it goes on at the last line, or past the end when
    // it stands there already.
    void skipBlock();

    // The character an operand names: -1 this interpreter's map event, -2 the player, -3 - k
    // follower k, 0 and up the current map's event with that id. Null when there is none.
    Game_Character* findCharacter(VariableId ref) const;
    // The same for the number the operand holds.
    Game_Character* characterByNumber(std::int32_t which) const;

    // Command handlers; each works on the current line.
    void cmdPicture();                  // interpreter_picture.cpp
    void cmdSound();                    // interpreter_sound.cpp
    bool cmdEffect();                   // interpreter_effect.cpp
    void effectOnCharacter(std::int32_t effect);
    void effectOnScreenMask(std::int32_t effect);
    void setCharacterMaskFlags(std::int32_t from, std::int32_t to, bool throughMask);

    // A literal operand (below 1000000) is itself; any other is a VariableId read through the
    // store, its relative ranges taken for this interpreter.
    std::int32_t readNumber(std::int32_t operand) const {
        return operand < kVarLiteralLimit ? operand : readVariable(operand);
    }

    // Command handlers (each returns whether the run loop goes on at once).
    bool cmdScrollScreen();
    std::string readString(VariableId id) const;
    void writeNumber(VariableId id, std::int32_t value) const;
    void writeString(VariableId id, const std::string& text) const;
    // Whether the live store keeps the text ref names itself (Game_Variables::keepsString), so
    // that appendString adds to it where it lies; that text, without a copy (nullptr where it
    // was never written), and its length.
    bool keepsStringInPlace(VariableId ref) const;
    const std::string* keptString(VariableId ref) const;
    std::size_t keptStringLength(VariableId ref) const;
    // The length of readString(ref), and what that read does (a changeable-database cell past
    // the end of its type is made, a missing one reported), without a copy of a kept text.
    std::size_t readStringLength(VariableId ref) const;
    // writeString(ref, readString(ref) + the tails), done in place where the store keeps the
    // text; elsewhere the text is checked against the text bound before it is joined. A tail may
    // view a text the store keeps, the target's included. A kept text marked closed
    // (base/closed_text_marks.h) stays marked when the tails are closed too: tailsClosed tells
    // whether they are where the caller knows; otherwise they are walked, the target's own text
    // among them taken as closed, and only when the target is marked and the append fits.
    void appendString(VariableId ref, std::string_view text, std::optional<bool> tailsClosed = std::nullopt) const {
        appendStrings(ref, {&text, 1}, tailsClosed);
    }
    void appendStrings(VariableId ref, std::span<const std::string_view> tails,
                       std::optional<bool> tailsClosed = std::nullopt) const;
    // A text of that many bytes that writeString(ref, ...) would refuse as passing the text
    // bound: reported as the store reports it, without the text being built; true when it was.
    // False too for a value watched in test play, whose write is logged with its text.
    bool refusesTooLongText(VariableId ref, std::uint64_t bytes) const;

    // The absolute id an operand names from this interpreter: its common event's self
    // variables and its map event's fields always, its map event's self variables when
    // mapSelfVariables is set (number reads and writes; string reads and writes leave them).
    VariableId absoluteId(VariableId id, bool mapSelfVariables) const;

    // Save and load commands (interpreter_save.cpp).
    bool cmdSaveLoad();
    bool cmdReadSaveData();
    bool cmdWriteSaveData();
    // Command handlers; each returns true when its line is done.
    bool cmdDownload();

    // Database commands (interpreter_database.cpp, interpreter_database_records.cpp) and the
    // system command (interpreter_system.cpp).
    void cmdDatabaseOperation();
    void cmdDatabaseCsv();
    void cmdDatabaseInsertRemove();
    bool cmdSystemCommand();

    // Common-event calls and event erasing (interpreter_calls.cpp).
    bool cmdCallCommonEvent();
    bool cmdCallCommonEventByName();
    bool cmdEraseEvent();

    // Message and choice commands (interpreter_message.cpp).
    bool cmdShowMessage();
    bool cmdShowChoices();
    bool cmdCloseChoices();
    bool cmdCloseMessage();
    // True when a choice window will be shown, false when the choices were settled at once.
    bool setUpChoices(EventCommand line);

    // The string operation and the player's text entry (interpreter_string.cpp).
    bool cmdStringOperation();
    // The text-entry wait: true while the entry stays open; once the player confirms or
    // cancels, the text is stored and false returned.
    bool stringInputWaits();
    // Draws the open text entry of the innermost interpreter of this one's call chain.
    void drawStringInput();
    // Key input and input control (interpreter_input.cpp).
    bool cmdKeyInput();
    // Reads the input the KeyInput line asks for and stores it; while waiting, only once a
    // value arrives, which ends the wait.
    void updateKeyWait();
    void cmdSimulateInput();
    void cmdSetInputAcceptance();
    // Screen tone and flash, debug text (interpreter_screen.cpp).
    void cmdColorTone();
    void cmdDebugText();

    // Map commands (interpreter_map_cells.cpp, interpreter_transfer.cpp); each returns true
    // when its line is done.
    bool cmdSetMapCells();
    bool cmdTransfer();
    bool cmdMoveRoute();
    // The party command (interpreter_party.cpp).
    bool cmdChangeParty();

private:
    // runCommands; called by the update (inUpdate), it goes on past a line that advances
    // whenever the update would only move on to the next line and run again.
    bool runLines(bool inUpdate);
    bool continueAfterAdvance(Game_RunState& run);
    std::int32_t readVariable(VariableId id) const;
    // Writes a number to an absolute id (no relative range, no watch), as the services do.
    void setAbsoluteNumber(VariableId id, std::int32_t value) const;
    bool chainHasRoom() const;
    EventInterpreter& appendChild();
    bool loadCommonFile(const std::string& name, std::int32_t& callee);
    bool callCommonEventLine(const EventCommand& line);
    void callCommonEvent(std::int32_t callee, const EventCommand& line);
    void callMapEventPage(std::int32_t target);
    bool stepChild();
    bool mayWait(const Game_RunState& run) const;
    bool waitsHold();
    void reportStepLimit();
    void reportDatabaseReadError();
    bool goBackToIndent(std::int32_t indent);
    void popLoop();
    void adoptChildren();
    void takeRunningReference(const EventInterpreter& from);
    void dropRunningReference();
    void finishStringInput();
    bool startStringInput(VariableId target, const std::string& kept);
    // The save file a save command names (interpreter_save.cpp); false, reported, for a file
    // outside the game folder.
    bool saveTarget(const EventCommand& command, bool textForm, std::int32_t& slot, std::string& name) const;
};

// Starts the erase fade of a map event over the given frames (0: invisible at once).
void startEraseFade(Game_Event& event, std::int32_t frames);

// A running parallel common event's frame: an interpreter whose list has ended starts again on
// line 0 of the common event's own list, then runs.
void runParallelCommonEvent(EventInterpreter& in, std::int32_t index);
