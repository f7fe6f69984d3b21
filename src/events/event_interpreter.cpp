#include "events/event_interpreter.h"

#include <algorithm>
#include <utility>

#include "catalogue/translate.h"
#include "gamedata/text_format.h"
#include "events/variable_effects.h"
#include "kit/text_input.h"
#include "map/game_character.h"
#include "shell/debug_log.h"
#include "shell/error_report.h"
#include "shell/run_state.h"
#include "shell/startup_state.h"
#include "shell/system_state.h"

namespace {

constexpr int kClearedBranchLevels = 50;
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

void logWatchedWrite(VariableId id, const std::string& value) {
    if (!startupState().testPlay) return;
    const auto& watched = valueWatchList();
    if (watched.empty() || !watched.contains(id)) return;
    appendDebugLog(watchedValueText(id, value));
}

}  // namespace

InterpreterServices& interpreterServices() {
    static InterpreterServices services;
    return services;
}

RunLocation& runLocation() {
    static RunLocation location;
    return location;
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

const std::vector<EventCommand>* EventInterpreter::commands() const {
    switch (source) {
        case CommandListSource::Own: return &ownCommands;
        case CommandListSource::CommonEvent: {
            const CommonEventList& list = commonEventList();
            if (sourceCommonEvent < 0 || static_cast<std::size_t>(sourceCommonEvent) >= list.size()) return nullptr;
            return &list[static_cast<std::size_t>(sourceCommonEvent)].commands;
        }
        case CommandListSource::None: break;
    }
    return nullptr;
}

std::vector<EventCommand>* EventInterpreter::commands() {
    return const_cast<std::vector<EventCommand>*>(std::as_const(*this).commands());
}

void EventInterpreter::runOwnCommands(std::vector<EventCommand> list) {
    ownCommands = std::move(list);
    source = CommandListSource::Own;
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

Game_Character* EventInterpreter::findCharacter(VariableId ref) const {
    const std::int32_t which = readNumber(ref);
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
    const VariableId id = absoluteId(operand, true);
    // A self variable of no map event remaps below the limit and reads as that number.
    if (id < kVarLiteralLimit) return id;
    const auto& get = interpreterServices().getNumber;
    return get ? get(id, mapId) : 0;
}

std::string EventInterpreter::readString(VariableId id) const {
    const auto& get = interpreterServices().getString;
    return get ? get(absoluteId(id, false), mapId) : std::string("<<ERROR>>");
}

void EventInterpreter::writeNumber(VariableId ref, std::int32_t value) const {
    if (inRange(ref, kMapSelf) && mapEventId == -1) {
        reportError(formatText(translateText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"), ref),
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
std::uint8_t loadedThisFrame = 0;
