#include "system/event_interpreter.h"

#include <algorithm>
#include <utility>

#include "catalogue/translate.h"
#include "events/compiled_operand.h"
#include "events/event_command_code.h"
#include "events/fast_arithmetic.h"
#include "events/fast_database.h"
#include "variables/number_compare.h"
#include "events/quick_database.h"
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

const CommandList* EventInterpreter::commands() const {
    switch (source) {
        case CommandListSource::Own: return ownCommands.get();
        case CommandListSource::CommonEvent: {
            const CommonEventList& list = commonEventList();
            if (sourceCommonEvent < 0 || static_cast<std::size_t>(sourceCommonEvent) >= list.size()) return nullptr;
            return &list[static_cast<std::size_t>(sourceCommonEvent)].commands;
        }
        case CommandListSource::None: break;
    }
    return nullptr;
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

std::int32_t EventInterpreter::readNumber(std::int32_t operand) const {
    if (operand < kVarLiteralLimit) return operand;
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
    logWatchedWrite(id, std::to_string(value));
    if (const auto& set = interpreterServices().setNumber) set(id, value, mapId);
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

void EventInterpreter::appendStrings(VariableId ref, std::span<const std::string_view> tails) const {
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
    // The watch shows the text the write asks for, whether or not the store takes it.
    if (watchedInTestPlay(id)) {
        const std::string* held = store->plainString(id);
        std::string text = held ? *held : std::string();
        for (const std::string_view tail : tails) text.append(tail);
        appendDebugLog(watchedValueText(id, text));
    }
    store->appendStrings(id, tails);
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
//   continue:  case Code::X: leave(); cmdX(); enter(); break;
//   advance:   case Code::X: leave(); cmdX(); return true;
//   result:    case Code::X: leave(); return cmdX();
bool EventInterpreter::runCommands() {
    Game_RunState& run = liveRunState();
    Game_Variables* store = interpreterServices().store;
    // Watched writes must reach the watch log, so they take the handler's path.
    const bool watching = startupState().testPlay && !valueWatchList().empty();
    if (watching) store = nullptr;
    const EventCommand* lines = nullptr;
    std::int32_t count = 0;
    auto loadList = [&] {
        const CommandList* list = commands();
        lines = list ? list->data() : nullptr;
        count = list ? static_cast<std::int32_t>(list->size()) : 0;
    };
    loadList();
    std::int32_t line = pc - 1;
    std::int32_t steps = run.stepCount;
    auto leave = [&] {
        pc = line;
        currentCommandIndex = line;
        runLocation().currentLine = line;
        run.stepCount = steps;
    };
    auto enter = [&] {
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
        switch (static_cast<Code>(code)) {
            case Code::EndOfList:
            case Code::ExitEvent: leave(); endEvent(); return true;
            case Code::YieldPoint: leave(); return true;

            case Code::NumberCondition: {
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
            case Code::StringCondition: leave(); cmdStringCondition(); enter(); break;
            case Code::CaseLabel:
            case Code::CaseLabelPlain:
            case Code::ElseLabel:
            case Code::ElseLabelPlain:
            case Code::FastElseLabel: {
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
            case Code::BranchEnd: branchStates[c.indent] = -100; break;

            case Code::LoopStart:
                loopIndents.push_back(c.indent);
                loopCounters.push_back(kEndlessLoopCounter);
                break;
            case Code::LoopCount: leave(); cmdLoopCount(); enter(); break;
            case Code::LoopEnd: {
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
            case Code::LoopBreak: leave(); breakLoop(); enter(); break;
            case Code::LoopContinue: leave(); cmdLoopContinue(); enter(); break;
            case Code::JumpToLabel: {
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
            case Code::FastSkip:
                if (!c.jumpTargets.empty()) line = c.jumpTargets[0];
                break;
            case Code::FastIfGreater:
            case Code::FastIfGreaterEqual:
            case Code::FastIfEqual:
            case Code::FastIfLessEqual:
            case Code::FastIfLess:
            case Code::FastIfNotEqual:
            case Code::FastIfBitsSet: {
                if (!hasShape(c, 11, 2)) break;
                branchStates[c.indent] = -100;
                const CompiledOperand* op = c.operands.data();
                const std::int32_t left = readOperand(op[0]), right = readOperand(op[1]);
                bool holds;
                switch (static_cast<Code>(code)) {
                    case Code::FastIfGreater: holds = left > right; break;
                    case Code::FastIfGreaterEqual: holds = left >= right; break;
                    case Code::FastIfEqual: holds = left == right; break;
                    case Code::FastIfLessEqual: holds = left <= right; break;
                    case Code::FastIfLess: holds = left < right; break;
                    case Code::FastIfNotEqual: holds = left != right; break;
                    default: holds = (left & right) == right; break;
                }
                line = holds ? c.jumpTargets[6] : c.jumpTargets[10];
                break;
            }
            case Code::FastLoopBreak:
                if (c.jumpTargets.empty()) break;
                popLoop();
                line = c.jumpTargets[0];
                break;
            case Code::FastLoopContinue:
                if (c.jumpTargets.size() < 2) break;
                if (!loopCounters.empty() && loopCounters.back() > 0) {
                    --loopCounters.back();
                    line = c.jumpTargets[0];
                } else {
                    popLoop();
                    line = c.jumpTargets[1];
                }
                break;
            case Code::FastSkipLoop:
            case Code::FastLoopEnd:
                if (!c.jumpTargets.empty()) line = c.jumpTargets[0];
                break;
            case Code::FastCountLoopEnd:
                if (c.jumpTargets.empty()) break;
                if (!loopCounters.empty() && loopCounters.back() > 0) {
                    --loopCounters.back();
                    line = c.jumpTargets[0];
                } else {
                    popLoop();
                }
                break;
            case Code::FastSetPlus: if (hasShape(c, 0, 3)) fastArithmetic<0, 0>(c); break;
            case Code::FastSetMinus: if (hasShape(c, 0, 3)) fastArithmetic<0, 1>(c); break;
            case Code::FastSetTimes: if (hasShape(c, 0, 3)) fastArithmetic<0, 2>(c); break;
            case Code::FastAddPlus: if (hasShape(c, 0, 3)) fastArithmetic<1, 0>(c); break;
            case Code::FastAddMinus: if (hasShape(c, 0, 3)) fastArithmetic<1, 1>(c); break;
            case Code::FastAddTimes: if (hasShape(c, 0, 3)) fastArithmetic<1, 2>(c); break;
            case Code::FastSubPlus: if (hasShape(c, 0, 3)) fastArithmetic<2, 0>(c); break;
            case Code::FastSubMinus: if (hasShape(c, 0, 3)) fastArithmetic<2, 1>(c); break;
            case Code::FastSubTimes: if (hasShape(c, 0, 3)) fastArithmetic<2, 2>(c); break;
            case Code::FastMulPlus: if (hasShape(c, 0, 3)) fastArithmetic<3, 0>(c); break;
            case Code::FastMulMinus: if (hasShape(c, 0, 3)) fastArithmetic<3, 1>(c); break;
            case Code::FastMulTimes: if (hasShape(c, 0, 3)) fastArithmetic<3, 2>(c); break;
            case Code::FastDivPlus: if (hasShape(c, 0, 3)) fastArithmetic<4, 0>(c); break;
            case Code::FastDivMinus: if (hasShape(c, 0, 3)) fastArithmetic<4, 1>(c); break;
            case Code::FastCopy: if (hasShape(c, 0, 2)) fastCopy<0>(c); break;
            case Code::FastAddTo: if (hasShape(c, 0, 2)) fastCopy<1>(c); break;
            case Code::FastSubFrom: if (hasShape(c, 0, 2)) fastCopy<2>(c); break;
            case Code::FastMulBy: if (hasShape(c, 0, 2)) fastCopy<3>(c); break;
            case Code::FastDbWrite:
            case Code::FastDbRead: leave(); runFastDatabaseOperation(c); enter(); break;

            case Code::VariableOperation:
                if (hasShape(c, 3, 3)) {
                    runCompiledVariableOperation(c);
                } else if (!quickVariableOperation(c, store)) {
                    leave(); cmdVariableOperation(); enter();
                }
                break;

            case Code::VariableOperationPlus:
                if (!store || !quickVariableOperationPlus(c, *store)) {
                    leave(); cmdVariableOperationPlus(); enter();
                }
                break;

            case Code::ShowMessage: leave(); return cmdShowMessage();
            case Code::ShowChoices: leave(); return cmdShowChoices();
            case Code::CloseChoices: leave(); cmdCloseChoices(); return true;
            case Code::CloseMessage: leave(); cmdCloseMessage(); return true;
            case Code::Picture: leave(); cmdPicture(); enter(); break;
            case Code::Effect: leave(); return cmdEffect();
            case Code::Download: leave(); return cmdDownload();
            case Code::SaveLoad: leave(); return cmdSaveLoad();
            case Code::ReadSaveData: leave(); return cmdReadSaveData();
            case Code::WriteSaveData: leave(); return cmdWriteSaveData();
            case Code::Sound: leave(); cmdSound(); enter(); break;
            case Code::ScrollScreen: leave(); return cmdScrollScreen();
            case Code::DatabaseOperation:
                if (c.jumpTargets.empty() && store && quickDatabaseOperation(c, *store, mapId)) break;
                leave(); cmdDatabaseOperation(); enter();
                break;
            case Code::DatabaseCsv: leave(); cmdDatabaseCsv(); enter(); break;
            case Code::DatabaseInsertRemove: leave(); cmdDatabaseInsertRemove(); enter(); break;
            case Code::SystemCommand: leave(); return cmdSystemCommand();
            case Code::CallCommonEvent: leave(); return cmdCallCommonEvent();
            case Code::CallCommonEventByName: leave(); return cmdCallCommonEventByName();
            case Code::EraseEvent: leave(); return cmdEraseEvent();
            case Code::SetMapCells: leave(); return cmdSetMapCells();
            case Code::Transfer: leave(); return cmdTransfer();
            case Code::MoveRoute: leave(); return cmdMoveRoute();
            case Code::ChangeParty: leave(); return cmdChangeParty();

            case Code::ClearDebugText: cmdClearDebugText(); break;
            case Code::DebugText: leave(); cmdDebugText(); enter(); break;
            case Code::StringOperation: leave(); return cmdStringOperation();
            case Code::KeyInput: leave(); return cmdKeyInput();
            case Code::SimulateInput: leave(); cmdSimulateInput(); enter(); break;
            case Code::SetInputAcceptance: leave(); cmdSetInputAcceptance(); enter(); break;
            case Code::ColorTone: leave(); cmdColorTone(); return true;
            case Code::ExecuteTransition: leave(); return executeTransition(run);
            case Code::SynthVoice: leave(); cmdSynthVoice(); enter(); break;
            case Code::TransitionSettings: leave(); cmdTransitionSettings(); return true;
            case Code::PrepareTransition: leave(); return cmdPrepareTransition();
            case Code::ReturnToTitle: leave(); cmdReturnToTitle(); return true;
            case Code::EndGame: leave(); cmdEndGame(); return true;
            case Code::FreezeMapView: leave(); cmdFreezeMapView(true); return true;
            case Code::ResumeMapView: leave(); cmdFreezeMapView(false); return true;
            case Code::Wait: leave(); cmdWait(); return true;
            case Code::WaitForMoves: leave(); waitAllMoves = 1; return true;
            case Code::ReserveEvent: leave(); cmdReserveEvent(); return true;
            case Code::MovesDuringEventsOn: leave(); liveSystemState().eventMotionFlag = 1; return true;
            case Code::MovesDuringEventsOff: leave(); liveSystemState().eventMotionFlag = 0; return true;
            case Code::SetTileAttribute: leave(); cmdSetTileAttribute(); return true;
            case Code::ChangeTileset: leave(); cmdChangeTileset(); return true;
            case Code::ShakeScreen: leave(); cmdShakeScreen(); return true;

            // Lines that only continue: Comment, Label, NoOp, NoOpAlt, the empty line, and
            // every code not handled yet.
            default: break;
        }
        if (++steps >= kStepLimit) {
            leave();
            return true;
        }
    }
}
