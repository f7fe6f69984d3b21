#include "system/event_interpreter.h"

#include <algorithm>
#include <utility>

#include "catalogue/translate.h"
#include "events/command_dispatch.h"
#include "events/compiled_operand.h"
#include "events/event_command_code.h"
#include "events/fast_arithmetic.h"
#include "events/fast_database.h"
#include "variables/number_compare.h"
#include "events/quick_database.h"
#include "base/closed_text_marks.h"
#include "base/text_bound.h"
#include "base/text_format.h"
#include "variables/variable_effects.h"
#include "kit/text_input.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "base/debug_log.h"
#include "base/error_report.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "system/transitions.h"
#include "text/text_codes.h"
#include "variables/game_variables.h"

namespace {

constexpr std::int32_t kThisMapEvent = -1;
constexpr std::int32_t kPlayerCharacter = -2;
constexpr std::int32_t kFirstFollower = -3;

// The relative id ranges: this map event's self variables (numbers and their string forms)
// and this common event's self variables.
struct SelfRange {
    std::int32_t first, last, base, scale, modulus;
};
constexpr SelfRange kMapSelf = {1100000, 1199999, 1000000, 10, 10};
constexpr SelfRange kCommonSelf = {1600000, 1699999, 15000000, 100, 100};
constexpr SelfRange kMapSelfFields = {9190000, 9199999, 9100000, 10, 10};

bool inRange(VariableId id, const SelfRange& r) { return id >= r.first && id <= r.last; }

// Computed in 64 bits and wrapped like the 32-bit arithmetic the ids are made with, so that a
// strange event number cannot overflow.
VariableId remap(VariableId id, const SelfRange& r, std::int32_t owner) {
    const std::int64_t value = std::int64_t{r.base} + std::int64_t{owner} * r.scale + id % r.modulus;
    return static_cast<VariableId>(static_cast<std::uint32_t>(value));
}

std::string watchedValueText(VariableId id, const std::string& value) {
    const RunLocation& at = runLocation();
    std::string entry = formatText(translateText("# ValWatch=>  %d = %s"), id, value.c_str());
    entry += "\r\n     -->[";
    if (at.currentMapEventId != -1) entry += formatText("MapEv%d/", at.currentMapEventId);
    if (at.currentCommonEventId != -1) entry += formatText(translateText("ｺﾓﾝ%d/"), at.currentCommonEventId);
    entry += formatText(translateText("%d行]"), at.currentLine);
    return entry + "\r\n";
}

bool watchedInTestPlay(VariableId id) {
    if (!startupState().testPlay) return false;
    const auto& watched = valueWatchList();
    return !watched.empty() && watched.contains(id);
}

void logWatchedWrite(VariableId id, const std::string& value) {
    if (watchedInTestPlay(id)) appendDebugLog(watchedValueText(id, value));
}

}  // namespace

InterpreterServices& interpreterServices() {
    static InterpreterServices services;
    return services;
}

std::set<VariableId>& valueWatchList() {
    static std::set<VariableId> watched;
    return watched;
}

EventInterpreter::EventInterpreter(const EventInterpreter& other) : EventInterpreterFields(other) {
    stringInput.handle = 0;   // the kit entry stays with the original
    adoptChildren();
}

EventInterpreter& EventInterpreter::operator=(const EventInterpreter& other) {
    if (this != &other) {
        EventInterpreter copy(other);
        *this = std::move(copy);
    }
    return *this;
}

EventInterpreter::EventInterpreter(EventInterpreter&& other) noexcept : EventInterpreterFields(std::move(other)) {
    other.stringInput.handle = 0;   // the kit entry moved with us
    adoptChildren();
    takeRunningReference(other);
}

EventInterpreter& EventInterpreter::operator=(EventInterpreter&& other) noexcept {
    if (this == &other) return *this;
    finishStringInput();
    dropRunningReference();   // our children go away with our old values
    EventInterpreterFields::operator=(std::move(other));
    other.stringInput.handle = 0;
    adoptChildren();
    takeRunningReference(other);
    return *this;
}

EventInterpreter::~EventInterpreter() {
    finishStringInput();
    dropRunningReference();
}

void EventInterpreter::adoptChildren() {
    for (EventInterpreter& child : children) child.parent = this;
}

// The error report describes the running interpreter through the run state's reference, so it
// must never point at an interpreter that has gone away: a moved interpreter takes it along,
// and one that is destroyed clears it.
// The message and choice windows hold their waiting interpreters the same way.
void EventInterpreter::takeRunningReference(const EventInterpreter& from) {
    Game_RunState& run = liveRunState();
    for (EventInterpreter** held : {&run.runningInterpreter, &run.messageOwner, &run.choiceOwner})
        if (*held == &from) *held = this;
}

void EventInterpreter::dropRunningReference() {
    Game_RunState& run = liveRunState();
    for (EventInterpreter** held : {&run.runningInterpreter, &run.messageOwner, &run.choiceOwner})
        if (*held == this) *held = nullptr;
}

// An interpreter that goes away with its string input still open hands the typed text to the
// input's target, as if the player had confirmed it.
void EventInterpreter::finishStringInput() {
    if (stringInput.handle == 0) return;
    liveRunState().stringInputPending = 0;
    kitDeleteTextInput(stringInput.handle);
    stringInput.handle = 0;
    liveSystemState().inputWaitState = -1;
    writeString(stringInput.target, stringInput.text);
}

void EventInterpreter::runOwnCommands(SharedCommandList list) {
    ownCommands = std::move(list);
    source = ownCommands ? CommandListSource::Own : CommandListSource::None;
}

void EventInterpreter::runOwnCommands(CommandList list) {
    runOwnCommands(std::make_shared<const CommandList>(std::move(list)));
}

void EventInterpreter::runCommonEvent(std::int32_t index) {
    source = CommandListSource::CommonEvent;
    sourceCommonEvent = index;
}

const EventCommand* EventInterpreter::currentCommand() const {
    const auto* list = commands();
    if (!list || currentCommandIndex < 0 || static_cast<std::size_t>(currentCommandIndex) >= list->size())
        return nullptr;
    return &(*list)[static_cast<std::size_t>(currentCommandIndex)];
}

std::int32_t EventInterpreter::argument(std::size_t n) const {
    const EventCommand* line = currentCommand();
    return line && n < line->arguments.size() ? line->arguments[n] : 0;
}

const std::string& EventInterpreter::stringArgument(std::size_t n) const {
    static const std::string none;
    const EventCommand* line = currentCommand();
    return line && n < line->strings.size() ? line->strings[n] : none;
}

void EventInterpreter::start(SharedCommandList list, std::int32_t eventId, std::int32_t commonId) {
    clear();
    mapId = liveMap().mapId;
    mapEventId = eventId;
    commonEventId = commonId;
    runOwnCommands(std::move(list));
    pc = 0;
}

void EventInterpreter::startCommonEvent(std::int32_t index, std::int32_t eventId) {
    clear();
    mapId = liveMap().mapId;
    mapEventId = eventId;
    commonEventId = index;
    runCommonEvent(index);
    pc = 0;
}

void EventInterpreter::reset(bool asMain) {
    stringInput.handle = 0;
    callDepth = 0;
    isMain = asMain ? 1 : 0;
    if (asMain) {
        autoCommonEvents.clear();
        for (const CommonEventData& event : commonEventList())
            if ((event.trigger & 0x0F) == static_cast<std::uint8_t>(CommonEventTrigger::Auto))
                autoCommonEvents.push_back(event);
    }
    clear();
}

void EventInterpreter::clear() {
    mapId = 0;
    mapEventId = commonEventId = -1;
    waitMessage = waitAllMoves = waitKey = 0;
    waitFrames = 0;
    source = CommandListSource::None;
    children.clear();
    std::fill_n(branchStates.begin(), kClearedBranchLevels, 0);
    loopIndents.clear();
    keyMemory[0] = keyMemory[1] = 0;
    returnDestination = returnSource = 0;
}

void EventInterpreter::endEvent() {
    source = CommandListSource::None;
    pc = -1;
    loopIndents.clear();
    if (liveRunState().returningToTitle || !isMain || callDepth != 0 || mapEventId == -1) return;
    const auto& unlock = interpreterServices().unlockMapEvent;
    if (unlock && unlock(mapEventId)) mapEventId = -1;
}

void EventInterpreter::skipBlock() {
    const auto* list = commands();
    const EventCommand* current = currentCommand();
    if (!list || list->empty()) return;
    const auto count = static_cast<std::int32_t>(list->size());
    const std::uint8_t indent = current ? current->indent : 0;
    for (std::int32_t line = std::max(pc + 1, 0); line < count; ++line) {
        if ((*list)[static_cast<std::size_t>(line)].indent == indent) {
            pc = line - 1;
            return;
        }
    }
    // A damaged list without the closing line: go on at its last line, but never back to a
    // line already run, or a failing test on the last line would run it again for ever.
    pc = std::max(pc, count - 2);
}

VariableId EventInterpreter::absoluteId(VariableId id, bool mapSelfVariables) const {
    if (mapSelfVariables && inRange(id, kMapSelf)) return remap(id, kMapSelf, mapEventId);
    if (inRange(id, kCommonSelf)) return remap(id, kCommonSelf, commonEventId);
    if (inRange(id, kMapSelfFields)) return remap(id, kMapSelfFields, mapEventId);
    return id;
}

Game_Character* EventInterpreter::findCharacter(VariableId ref) const { return characterByNumber(readNumber(ref)); }

Game_Character* EventInterpreter::characterByNumber(std::int32_t which) const {
    const auto& mapEvent = variableEffects().mapEvent;
    if (which >= 0) return mapEvent ? mapEvent(which) : nullptr;
    if (which == kThisMapEvent) return mapEventId != -1 && mapEvent ? mapEvent(mapEventId) : nullptr;
    Game_Player& player = livePlayer();
    if (which == kPlayerCharacter) return &player;
    const std::int64_t follower = std::int64_t{kFirstFollower} - which;
    return follower < static_cast<std::int64_t>(player.followers.size())
               ? &player.followers[static_cast<std::size_t>(follower)]
               : nullptr;
}

std::int32_t EventInterpreter::readVariable(VariableId operand) const {
    const InterpreterServices& services = interpreterServices();
    if (services.store) {
        if (std::int32_t* cell = services.store->normalVariable(operand)) {
            services.store->mapOverride = -1;
            return *cell;
        }
    }
    const VariableId id = absoluteId(operand, true);
    // A self variable of no map event remaps below the limit and reads as that number.
    if (id < kVarLiteralLimit) return id;
    if (services.store && services.getNumber) {
        if (std::int32_t* cell = services.store->commonSelfNumber(id)) {
            services.store->mapOverride = -1;
            return *cell;
        }
    }
    return services.getNumber ? services.getNumber(id, mapId) : 0;
}

std::string EventInterpreter::readString(VariableId id) const {
    const auto& get = interpreterServices().getString;
    return get ? get(absoluteId(id, false), mapId) : std::string("<<ERROR>>");
}

void EventInterpreter::writeNumber(VariableId ref, std::int32_t value) const {
    if (inRange(ref, kMapSelf) && mapEventId == -1) {
        reportVariableError(formatText(translateText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"), ref),
                            describeRunLocation(), "");
        return;
    }
    const VariableId id = absoluteId(ref, true);
    if (watchedInTestPlay(id)) appendDebugLog(watchedValueText(id, std::to_string(value)));
    setAbsoluteNumber(id, value);
}

// Normal variables and common self numbers are written in the live store itself, as its
// setVariable writes them; everything else goes through the services.
void EventInterpreter::setAbsoluteNumber(VariableId id, std::int32_t value) const {
    const InterpreterServices& services = interpreterServices();
    if (!services.setNumber) return;
    if (Game_Variables* store = services.store) {
        std::int32_t* cell = store->normalVariable(id);
        if (!cell) cell = store->commonSelfNumber(id);
        if (cell) {
            store->mapOverride = -1;
            *cell = value;
            return;
        }
    }
    services.setNumber(id, value, mapId);
}

void EventInterpreter::writeString(VariableId ref, const std::string& text) const {
    const VariableId id = absoluteId(ref, false);
    logWatchedWrite(id, text);
    if (const auto& set = interpreterServices().setString) set(id, text, mapId);
}

bool EventInterpreter::keepsStringInPlace(VariableId ref) const {
    const Game_Variables* store = interpreterServices().store;
    return store && store->keepsString(absoluteId(ref, false));
}

const std::string* EventInterpreter::keptString(VariableId ref) const {
    const Game_Variables* store = interpreterServices().store;
    return store ? store->plainString(absoluteId(ref, false)) : nullptr;
}

std::size_t EventInterpreter::keptStringLength(VariableId ref) const {
    const std::string* text = keptString(ref);
    return text ? text->size() : 0;
}

std::size_t EventInterpreter::readStringLength(VariableId ref) const {
    // A kept text is read without anything else happening; one never written reads empty.
    if (keepsStringInPlace(ref)) return keptStringLength(ref);
    return readString(ref).size();
}

bool EventInterpreter::refusesTooLongText(VariableId ref, std::uint64_t bytes) const {
    Game_Variables* store = interpreterServices().store;
    if (fitsTextBound(bytes) || !store) return false;
    const VariableId id = absoluteId(ref, false);
    if (watchedInTestPlay(id)) return false;
    // As setStringVariable refuses it: the map override goes, then the report.
    store->mapOverride = -1;
    return Game_Variables::refusedAsTooLong(id, bytes);
}

void EventInterpreter::appendStrings(VariableId ref, std::span<const std::string_view> tails,
                                     std::optional<bool> tailsClosed) const {
    const VariableId id = absoluteId(ref, false);
    Game_Variables* store = interpreterServices().store;
    if (!store || !store->keepsString(id)) {
        // The tails are taken first: the read may make a database cell, moving the texts of
        // its type that a tail may view.
        std::string joined;
        for (const std::string_view tail : tails) joined.append(tail);
        std::string text = readString(ref);
        if (refusesTooLongText(ref, std::uint64_t{text.size()} + joined.size())) return;
        text += joined;
        writeString(ref, text);
        return;
    }
    const std::string* held = store->plainString(id);
    // The watch shows the text the write asks for, whether or not the store takes it.
    if (watchedInTestPlay(id)) {
        std::string text = held ? *held : std::string();
        for (const std::string_view tail : tails) text.append(tail);
        appendDebugLog(watchedValueText(id, text));
    }
    // A closed text followed by closed texts is closed, so a target marked closed is marked
    // again after the append when the tails are closed: the next line that asks whether it is
    // closed then does not look through it whole. Only the tails are walked for that, and not
    // at all when the mark could not be kept (no mark, or an append the store refuses, which
    // leaves the text and its mark as they were).
    bool keepsMark = held && isTextMarkedClosed(*held);
    if (keepsMark) {
        std::uint64_t bytes = held->size();
        for (const std::string_view tail : tails) bytes += tail.size();
        keepsMark = fitsTextBound(bytes);
    }
    if (keepsMark && tailsClosed) {
        keepsMark = *tailsClosed;
    } else if (keepsMark) {
        const std::string_view own = *held;
        for (const std::string_view tail : tails) {
            const bool ownText = tail.data() == own.data() && tail.size() == own.size();
            if (!ownText && !isClosedText(tail)) {
                keepsMark = false;
                break;
            }
        }
    }
    store->appendStrings(id, tails);
    if (const std::string* grown = keepsMark ? store->plainString(id) : nullptr) markTextClosed(*grown);
}

namespace {

using Code = EventCommandCode;

// Literals and normal variables, read as readNumber reads them; false for any other operand,
// which the handler's general path then reads (and may report on).
inline bool quickOperand(Game_Variables* store, std::int32_t operand, std::int32_t& value) {
    if (operand < kVarLiteralLimit) {
        value = operand;
        return true;
    }
    return store && store->literalOrNormal(operand, value);
}

inline std::int64_t limitTo(std::int64_t value, std::int64_t bound) {
    return value > bound ? bound : value < -bound ? -bound : value;
}

// The common form of NumberCondition: every operand a literal or a normal variable. The state
// it gives is the first holding condition's number from 1, or 0; false when another form must
// take the line (a short line, an operand of another kind).
inline bool quickNumberCondition(const EventCommand& line, Game_Variables* store, std::int32_t& state) {
    const std::vector<std::int32_t>& a = line.arguments;
    if (a.size() < 2) return false;
    const std::size_t count = static_cast<std::size_t>(a[1] & 0x0F);
    if (a.size() < 2 + 3 * count) return false;
    for (std::size_t k = 0; k < count; ++k) {
        const std::int32_t flags = a[4 + 3 * k];
        std::int32_t left = 0, right = a[3 + 3 * k];
        if (!quickOperand(store, a[2 + 3 * k], left)) return false;
        if (!(flags & 0x10) && !quickOperand(store, right, right)) return false;
        if (compareNumbers(flags & 0x0F, left, right)) {
            state = static_cast<std::int32_t>(k) + 1;
            return true;
        }
    }
    state = 0;
    return true;
}

// The common form of VariableOperation: one normal-variable target, integer arithmetic,
// assignment = += -= *=, calculation + - *, literal or normal-variable operands, no
// indirection. The general handler does everything else; false hands the line to it.
inline bool quickVariableOperation(const EventCommand& line, Game_Variables* store) {
    const std::vector<std::int32_t>& a = line.arguments;
    if (!store || a.size() < 5) return false;
    const std::int32_t flags = a[4];
    constexpr std::int32_t kQuickFlags = 0x1 | 0x4 | 0x8 | 0xFF00;
    const std::int32_t assign = (flags >> 8) & 0x0F, calc = (flags >> 12) & 0x0F;
    if ((flags & ~kQuickFlags) != 0 || assign > 3 || calc > 2) return false;
    std::int32_t* target = store->normalVariable(a[1]);
    if (!target) return false;
    std::int32_t r1 = a[2], r2 = a[3];
    if (!(flags & 0x4) && !quickOperand(store, r1, r1)) return false;
    if (!(flags & 0x8) && !quickOperand(store, r2, r2)) return false;
    constexpr std::int64_t kLimit = 2000000000;
    const std::int64_t v = calc == 0 ? limitTo(std::int64_t{r1} + r2, kLimit)
                         : calc == 1 ? limitTo(std::int64_t{r1} - r2, kLimit)
                                     : limitTo(std::int64_t{r1} * r2, kLimit);
    const std::int64_t now = *target;
    std::int64_t w = assign == 0 ? v
                   : assign == 1 ? limitTo(now + v, kLimit)
                   : assign == 2 ? limitTo(now - v, kLimit)
                                 : limitTo(now * v, kLimit);
    if (flags & 0x1) w = limitTo(w, 999999);
    liveMap().needsRefresh = 1;
    store->mapOverride = -1;
    *target = static_cast<std::int32_t>(w);
    return true;
}

// The line after the current one's block: the next line at the same indent, as skipBlock
// finds it. A damaged list without one goes on at its last line, never back.
inline std::int32_t blockEnd(const EventCommand* lines, std::int32_t count, std::int32_t line) {
    const std::uint8_t indent = lines[line].indent;
    for (std::int32_t next = line + 1; next < count; ++next)
        if (lines[next].indent == indent) return next - 1;
    return std::max(line, count - 2);
}

// Whether a compiled line carries the jump targets and operands its code needs. Only the
// speed-up pass writes them, in these shapes; a line without them runs as nothing.
inline bool hasShape(const EventCommand& c, std::size_t targets, std::size_t operands) {
    return c.jumpTargets.size() >= targets && c.operands.size() >= operands;
}

// The fast arithmetic codes 210000 + 10a + c: target (a: =, +=, -=, *=, /=) first (c: +, -, *)
// second, in 32 bits with wrapping. A division's divisor is two literals that the pass found
// not to be 0; it is tested again all the same.
template <int Assign, int Calc>
inline void fastArithmetic(const EventCommand& c) {
    const CompiledOperand* op = c.operands.data();
    const std::int32_t first = readOperand(op[1]), second = readOperand(op[2]);
    std::int32_t v;
    if constexpr (Calc == 0) v = wrapAdd(first, second);
    else if constexpr (Calc == 1) v = wrapSub(first, second);
    else v = wrapMul(first, second);
    auto assign = [v](std::int32_t target) {
        if constexpr (Assign == 0) return v;
        else if constexpr (Assign == 1) return wrapAdd(target, v);
        else if constexpr (Assign == 2) return wrapSub(target, v);
        else if constexpr (Assign == 3) return wrapMul(target, v);
        else return v == 0 ? target : wrapDiv(target, v);
    };
    if (op[0].kind == CompiledOperand::Kind::Cell) [[likely]] {
        *op[0].cell = assign(*op[0].cell);
    } else {
        writeOperand(op[0], assign(readOperand(op[0])));
    }
}

// The fast single conditions 111000 + operator: the branch is entered (its state -100), and the
// line to go to is its case line when the comparison holds, else its else line or branch end.
template <int Operator>
inline std::int32_t fastCondition(const EventCommand& c, std::int32_t& branchState) {
    branchState = -100;
    const CompiledOperand* op = c.operands.data();
    const std::int32_t left = readOperand(op[0]), right = readOperand(op[1]);
    bool holds;
    if constexpr (Operator == 0) holds = left > right;
    else if constexpr (Operator == 1) holds = left >= right;
    else if constexpr (Operator == 2) holds = left == right;
    else if constexpr (Operator == 3) holds = left <= right;
    else if constexpr (Operator == 4) holds = left < right;
    else if constexpr (Operator == 5) holds = left != right;
    else holds = (left & right) == right;
    return holds ? c.jumpTargets[6] : c.jumpTargets[10];
}

// The codes 250000..250003: target =, +=, -=, *= source.
template <int Assign>
inline void fastCopy(const EventCommand& c) {
    const CompiledOperand* op = c.operands.data();
    const std::int32_t source = readOperand(op[1]), target = readOperand(op[0]);
    if constexpr (Assign == 0) writeOperand(op[0], source);
    else if constexpr (Assign == 1) writeOperand(op[0], wrapAdd(target, source));
    else if constexpr (Assign == 2) writeOperand(op[0], wrapSub(target, source));
    else writeOperand(op[0], wrapMul(target, source));
}

}  // namespace

// The run loop. pc, the list and the step count live in locals while lines only continue;
// every handler that leaves the loop finds them in the record (leave) and may change them:
// the error report can set the step count to the limit, a call or a jump moves pc, and a
// handler may change the list itself (enter reloads all three).
//
// Adding a command: write its handler as an EventInterpreter member in a file of its family
// (interpreter_<family>.cpp) and one case line here, in the form its outcome asks for:
//   continue:  case caseKey(Code::X): leave(); cmdX(); enter(); break;
//   advance:   case caseKey(Code::X): leave(); cmdX(); goto advanced;
//   result:    case caseKey(Code::X): leave(); if (!cmdX()) return false; goto advanced;
// and put its code into kCasedCodes (command_dispatch.h).
bool EventInterpreter::runCommands() { return runLines(false); }

bool EventInterpreter::runLines(bool inUpdate) {
    Game_RunState& run = liveRunState();
    Game_Variables* store = interpreterServices().store;
    // Watched writes must reach the watch log, so they take the handler's path.
    const bool watching = startupState().testPlay && !valueWatchList().empty();
    if (watching) store = nullptr;
    RunLocation& where = runLocation();
    const EventCommand* lines = nullptr;
    std::int32_t count = 0;
    // Inlined at every use, so that the loop keeps these locals in registers: a call that took
    // their addresses would make every line load and store them.
    auto loadList = [&]() __attribute__((always_inline)) {
        const CommandList* list = commands();
        lines = list ? list->data() : nullptr;
        count = list ? static_cast<std::int32_t>(list->size()) : 0;
    };
    loadList();
    std::int32_t line = pc - 1;
    std::int32_t steps = run.stepCount;
    auto leave = [&]() __attribute__((always_inline)) {
        pc = line;
        currentCommandIndex = line;
        where.currentLine = line;
        run.stepCount = steps;
    };
    auto enter = [&]() __attribute__((always_inline)) {
        line = pc;
        steps = run.stepCount;
        loadList();
    };
    if (steps >= kStepLimit) {
        pc = line;   // the update adds the one back
        return true;
    }
    for (;;) {
        if (run.returningToTitle) {
            leave();
            return true;
        }
        ++line;
        // Running past the last line ends the list as its EndOfList line would.
        if (static_cast<std::uint32_t>(line) >= static_cast<std::uint32_t>(count)) {
            leave();
            if (lines) endEvent();
            return true;
        }
        const EventCommand& c = lines[line];
        // A line without integer arguments runs as code 0: it does nothing.
        const std::int32_t code = c.arguments.empty() ? 0 : c.arguments.front();
        switch (dispatchKey(code)) {
            case caseKey(Code::EndOfList):
            case caseKey(Code::ExitEvent): leave(); endEvent(); return true;
            case caseKey(Code::YieldPoint): leave(); goto advanced;

            case caseKey(Code::NumberCondition): {
                if (!c.jumpTargets.empty()) {
                    // Compiled: the first holding condition enters its case's body at once.
                    const CompiledSpan<std::int32_t>& jt = c.jumpTargets;
                    const std::int32_t conditions = jt.size() >= 11 ? jt[1] : -1;
                    if (conditions < 0 || conditions > 4 || c.operands.size() < static_cast<std::size_t>(2 * conditions))
                        break;
                    branchStates[c.indent] = -100;
                    const CompiledOperand* op = c.operands.data();
                    std::int32_t next = jt[10];
                    for (std::int32_t k = 0; k < conditions; ++k) {
                        if (compareNumbers(jt[2 + k], readOperand(op[2 * k]), readOperand(op[2 * k + 1]))) {
                            next = jt[6 + k];
                            break;
                        }
                    }
                    line = next;
                    break;
                }
                std::int32_t state = 0;
                if (quickNumberCondition(c, store, state)) {
                    branchStates[c.indent] = state;
                } else {
                    leave(); cmdNumberCondition(); enter();
                }
                break;
            }
            case caseKey(Code::StringCondition): leave(); cmdStringCondition(); enter(); break;
            case caseKey(Code::CaseLabel):
            case caseKey(Code::CaseLabelPlain):
            case caseKey(Code::ElseLabel):
            case caseKey(Code::ElseLabelPlain):
            case caseKey(Code::FastElseLabel): {
                const CompiledSpan<std::int32_t>& jt = c.jumpTargets;
                const bool linked = jt.size() >= 2 && code != codeValue(Code::CaseLabelPlain) &&
                                    code != codeValue(Code::ElseLabelPlain);
                // A case line of a compiled condition is reached by falling out of the body
                // before it: the branch ends.
                if (linked && jt[0] == 2) {
                    line = jt[1] - 1;
                    break;
                }
                std::int32_t& state = branchStates[c.indent];
                if (state == (c.arguments.size() > 1 ? c.arguments[1] : 0)) {
                    state = -100;   // the body is entered; no later case of the branch is
                } else {
                    line = linked ? jt[1] - 1 : blockEnd(lines, count, line);
                }
                break;
            }
            case caseKey(Code::BranchEnd): branchStates[c.indent] = -100; break;

            case caseKey(Code::LoopStart):
                loopIndents.push_back(c.indent);
                loopCounters.push_back(kEndlessLoopCounter);
                break;
            case caseKey(Code::LoopCount): leave(); cmdLoopCount(); enter(); break;
            case caseKey(Code::LoopEnd): {
                // The end of a loop whose start is missing from a damaged list is passed.
                if (loopIndents.empty() || loopCounters.empty()) break;
                if (loopCounters.back() <= 0) {
                    loopIndents.pop_back();
                    loopCounters.pop_back();
                    break;
                }
                std::int32_t start = line - 1;
                while (start >= 0 && lines[start].indent != c.indent) --start;
                if (start < 0) break;
                --loopCounters.back();
                line = start;
                break;
            }
            case caseKey(Code::LoopBreak): leave(); breakLoop(); enter(); break;
            case caseKey(Code::LoopContinue): leave(); cmdLoopContinue(); enter(); break;
            case caseKey(Code::JumpToLabel): {
                const CompiledSpan<std::int32_t>& jt = c.jumpTargets;
                if (jt.empty() || jt[0] != 1) {
                    leave(); cmdJumpToLabel(); enter();
                    break;
                }
                // Compiled: the loops the jump leaves are popped and those it enters pushed.
                const std::size_t changes = jt.size() >= 3 && jt[2] > 0 ? static_cast<std::size_t>(jt[2]) : 0;
                if (jt.size() < 3 + 2 * changes) break;
                for (std::size_t i = 0; i < changes; ++i) {
                    const std::int32_t indent = jt[3 + 2 * i], counter = jt[4 + 2 * i];
                    if (indent == -1) {
                        popLoop();
                    } else {
                        loopIndents.push_back(indent);
                        loopCounters.push_back(counter);
                    }
                }
                line = jt[1];
                break;
            }

            // Lines compiled by the speed-up pass.
            case caseKey(Code::FastSkip):
                if (!c.jumpTargets.empty()) line = c.jumpTargets[0];
                break;
            case caseKey(Code::FastIfGreater): if (hasShape(c, 11, 2)) line = fastCondition<0>(c, branchStates[c.indent]); break;
            case caseKey(Code::FastIfGreaterEqual): if (hasShape(c, 11, 2)) line = fastCondition<1>(c, branchStates[c.indent]); break;
            case caseKey(Code::FastIfEqual): if (hasShape(c, 11, 2)) line = fastCondition<2>(c, branchStates[c.indent]); break;
            case caseKey(Code::FastIfLessEqual): if (hasShape(c, 11, 2)) line = fastCondition<3>(c, branchStates[c.indent]); break;
            case caseKey(Code::FastIfLess): if (hasShape(c, 11, 2)) line = fastCondition<4>(c, branchStates[c.indent]); break;
            case caseKey(Code::FastIfNotEqual): if (hasShape(c, 11, 2)) line = fastCondition<5>(c, branchStates[c.indent]); break;
            case caseKey(Code::FastIfBitsSet): if (hasShape(c, 11, 2)) line = fastCondition<6>(c, branchStates[c.indent]); break;
            case caseKey(Code::FastLoopBreak):
                if (c.jumpTargets.empty()) break;
                popLoop();
                line = c.jumpTargets[0];
                break;
            case caseKey(Code::FastLoopContinue):
                if (c.jumpTargets.size() < 2) break;
                if (!loopCounters.empty() && loopCounters.back() > 0) {
                    --loopCounters.back();
                    line = c.jumpTargets[0];
                } else {
                    popLoop();
                    line = c.jumpTargets[1];
                }
                break;
            case caseKey(Code::FastSkipLoop):
            case caseKey(Code::FastLoopEnd):
                if (!c.jumpTargets.empty()) line = c.jumpTargets[0];
                break;
            case caseKey(Code::FastCountLoopEnd):
                if (c.jumpTargets.empty()) break;
                if (!loopCounters.empty() && loopCounters.back() > 0) {
                    --loopCounters.back();
                    line = c.jumpTargets[0];
                } else {
                    popLoop();
                }
                break;
            case caseKey(Code::FastSetPlus): if (hasShape(c, 0, 3)) fastArithmetic<0, 0>(c); break;
            case caseKey(Code::FastSetMinus): if (hasShape(c, 0, 3)) fastArithmetic<0, 1>(c); break;
            case caseKey(Code::FastSetTimes): if (hasShape(c, 0, 3)) fastArithmetic<0, 2>(c); break;
            case caseKey(Code::FastAddPlus): if (hasShape(c, 0, 3)) fastArithmetic<1, 0>(c); break;
            case caseKey(Code::FastAddMinus): if (hasShape(c, 0, 3)) fastArithmetic<1, 1>(c); break;
            case caseKey(Code::FastAddTimes): if (hasShape(c, 0, 3)) fastArithmetic<1, 2>(c); break;
            case caseKey(Code::FastSubPlus): if (hasShape(c, 0, 3)) fastArithmetic<2, 0>(c); break;
            case caseKey(Code::FastSubMinus): if (hasShape(c, 0, 3)) fastArithmetic<2, 1>(c); break;
            case caseKey(Code::FastSubTimes): if (hasShape(c, 0, 3)) fastArithmetic<2, 2>(c); break;
            case caseKey(Code::FastMulPlus): if (hasShape(c, 0, 3)) fastArithmetic<3, 0>(c); break;
            case caseKey(Code::FastMulMinus): if (hasShape(c, 0, 3)) fastArithmetic<3, 1>(c); break;
            case caseKey(Code::FastMulTimes): if (hasShape(c, 0, 3)) fastArithmetic<3, 2>(c); break;
            case caseKey(Code::FastDivPlus): if (hasShape(c, 0, 3)) fastArithmetic<4, 0>(c); break;
            case caseKey(Code::FastDivMinus): if (hasShape(c, 0, 3)) fastArithmetic<4, 1>(c); break;
            case caseKey(Code::FastCopy): if (hasShape(c, 0, 2)) fastCopy<0>(c); break;
            case caseKey(Code::FastAddTo): if (hasShape(c, 0, 2)) fastCopy<1>(c); break;
            case caseKey(Code::FastSubFrom): if (hasShape(c, 0, 2)) fastCopy<2>(c); break;
            case caseKey(Code::FastMulBy): if (hasShape(c, 0, 2)) fastCopy<3>(c); break;
            case caseKey(Code::FastDbWrite):
            case caseKey(Code::FastDbRead): leave(); runFastDatabaseOperation(c); enter(); break;

            case caseKey(Code::VariableOperation):
                if (hasShape(c, 3, 3)) {
                    runCompiledVariableOperation(c);
                } else if (!quickVariableOperation(c, store)) {
                    leave(); cmdVariableOperation(); enter();
                }
                break;

            case caseKey(Code::VariableOperationPlus):
                if (!store || !quickVariableOperationPlus(c, *store)) {
                    leave(); cmdVariableOperationPlus(); enter();
                }
                break;

            case caseKey(Code::ShowMessage): leave(); if (!cmdShowMessage()) return false; goto advanced;
            case caseKey(Code::ShowChoices): leave(); if (!cmdShowChoices()) return false; goto advanced;
            case caseKey(Code::CloseChoices): leave(); cmdCloseChoices(); goto advanced;
            case caseKey(Code::CloseMessage): leave(); cmdCloseMessage(); goto advanced;
            case caseKey(Code::Picture): leave(); cmdPicture(); enter(); break;
            case caseKey(Code::Effect): leave(); if (!cmdEffect()) return false; goto advanced;
            case caseKey(Code::Download): leave(); if (!cmdDownload()) return false; goto advanced;
            case caseKey(Code::SaveLoad): leave(); if (!cmdSaveLoad()) return false; goto advanced;
            case caseKey(Code::ReadSaveData): leave(); if (!cmdReadSaveData()) return false; goto advanced;
            case caseKey(Code::WriteSaveData): leave(); if (!cmdWriteSaveData()) return false; goto advanced;
            case caseKey(Code::Sound): leave(); cmdSound(); enter(); break;
            case caseKey(Code::ScrollScreen): leave(); if (!cmdScrollScreen()) return false; goto advanced;
            case caseKey(Code::DatabaseOperation):
                if (c.jumpTargets.empty() && store && quickDatabaseOperation(c, *store, mapId)) break;
                leave(); cmdDatabaseOperation(); enter();
                break;
            case caseKey(Code::DatabaseCsv): leave(); cmdDatabaseCsv(); enter(); break;
            case caseKey(Code::DatabaseInsertRemove): leave(); cmdDatabaseInsertRemove(); enter(); break;
            case caseKey(Code::SystemCommand): leave(); if (!cmdSystemCommand()) return false; goto advanced;
            case caseKey(Code::CallCommonEvent): leave(); if (!callCommonEventLine(c)) return false; goto advanced;
            case caseKey(Code::CallCommonEventByName): leave(); if (!cmdCallCommonEventByName()) return false; goto advanced;
            case caseKey(Code::EraseEvent): leave(); if (!cmdEraseEvent()) return false; goto advanced;
            case caseKey(Code::SetMapCells): leave(); if (!cmdSetMapCells()) return false; goto advanced;
            case caseKey(Code::Transfer): leave(); if (!cmdTransfer()) return false; goto advanced;
            case caseKey(Code::MoveRoute): leave(); if (!cmdMoveRoute()) return false; goto advanced;
            case caseKey(Code::ChangeParty): leave(); if (!cmdChangeParty()) return false; goto advanced;

            case caseKey(Code::ClearDebugText): cmdClearDebugText(); break;
            case caseKey(Code::DebugText): leave(); cmdDebugText(); enter(); break;
            case caseKey(Code::StringOperation): leave(); if (!cmdStringOperation()) return false; goto advanced;
            case caseKey(Code::KeyInput): leave(); if (!cmdKeyInput()) return false; goto advanced;
            case caseKey(Code::SimulateInput): leave(); cmdSimulateInput(); enter(); break;
            case caseKey(Code::SetInputAcceptance): leave(); cmdSetInputAcceptance(); enter(); break;
            case caseKey(Code::ColorTone): leave(); cmdColorTone(); goto advanced;
            case caseKey(Code::ExecuteTransition): leave(); if (!executeTransition(run)) return false; goto advanced;
            case caseKey(Code::SynthVoice): leave(); cmdSynthVoice(); enter(); break;
            case caseKey(Code::TransitionSettings): leave(); cmdTransitionSettings(); goto advanced;
            case caseKey(Code::PrepareTransition): leave(); if (!cmdPrepareTransition()) return false; goto advanced;
            case caseKey(Code::ReturnToTitle): leave(); cmdReturnToTitle(); goto advanced;
            case caseKey(Code::EndGame): leave(); cmdEndGame(); goto advanced;
            case caseKey(Code::FreezeMapView): leave(); cmdFreezeMapView(true); goto advanced;
            case caseKey(Code::ResumeMapView): leave(); cmdFreezeMapView(false); goto advanced;
            case caseKey(Code::Wait): leave(); cmdWait(); goto advanced;
            case caseKey(Code::WaitForMoves): leave(); waitAllMoves = 1; goto advanced;
            case caseKey(Code::ReserveEvent): leave(); cmdReserveEvent(); goto advanced;
            case caseKey(Code::MovesDuringEventsOn): leave(); liveSystemState().eventMotionFlag = 1; goto advanced;
            case caseKey(Code::MovesDuringEventsOff): leave(); liveSystemState().eventMotionFlag = 0; goto advanced;
            case caseKey(Code::SetTileAttribute): leave(); cmdSetTileAttribute(); goto advanced;
            case caseKey(Code::ChangeTileset): leave(); cmdChangeTileset(); goto advanced;
            case caseKey(Code::ShakeScreen): leave(); cmdShakeScreen(); goto advanced;

            // Lines that only continue: Comment, Label, NoOp, NoOpAlt, the empty line, and
            // every code not handled yet.
            default: break;
        }
        if (++steps >= kStepLimit) {
            leave();
            return true;
        }
        continue;
    advanced:
        // The line is done and the update would move on to the next one. When nothing the
        // update checks in between can stop the run, it is done here and the run goes on, as
        // the update's next call would begin it.
        if (!inUpdate || !interpreterContinuesAfterAdvance()) return true;
        loadList();
        if (!lines || !continueAfterAdvance(run)) return true;
        line = pc - 1;
        steps = run.stepCount;
    }
}
