// Common-event calls and event erasing. A call never runs the callee inside the handler: it
// appends a child interpreter, which the update runs before its caller, and the caller's line
// is passed at once.

#include <algorithm>
#include <string>

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "events/common_event_names.h"
#include "events/common_event_optimizer.h"
#include "gamedata/common_event.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "system/event_interpreter.h"
#include "system/startup_state.h"
#include "text/text_codes.h"
#include "variables/game_variables.h"
#include "variables/variable_effects.h"

namespace {

constexpr std::int32_t kFirstCommonEventTarget = 500000;
constexpr std::int32_t kFirstRelativeTarget = 600000;
constexpr std::int32_t kThisCommonEventTarget = 600100;
constexpr std::int32_t kCallerThisMapEvent = -1;
constexpr std::int32_t kDeepestCall = 500;
constexpr std::int32_t kFirstStringArgumentSlot = 5;
constexpr std::int32_t kLiteralStringBits = 8;   // string arguments 8 and up are always variables
constexpr std::int32_t kReturnWanted = 1 << 24;
constexpr std::int32_t kExpandName = 1 << 8;

void reportCallError(const std::string& line1, const std::string& line2, const std::string& line3) {
    reportVariableError(line1, line2, line3);
}

// The text is built only in test play, where it is shown: a damaged looping event may call a
// missing target at every line up to the frame's step limit.
template <class Text>
void reportTestPlay(const Text& what) {
    if (startupState().testPlay) reportCallError(translateText("【テストプレイ専用エラー】"), what(), "");
}

VariableId commonSelf(std::int32_t commonEvent, std::int32_t slot) {
    return static_cast<VariableId>(std::int64_t{kVarCommonSelf} + std::int64_t{commonEvent} * 100 + slot);
}

// Interpreters from the top one down to `in`.
std::int32_t chainLength(const EventInterpreter& in) {
    std::int32_t length = 0;
    for (const EventInterpreter* at = &in; at; at = at->parent) ++length;
    return length;
}

void reportRefused(const std::string& callee) {
    reportCallError(translateText("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"), callee,
           describeRunLocation());
}

void reportRefusedCall(std::int32_t commonEvent) {
    const CommonEventList& list = commonEventList();
    const std::string name = commonEvent >= 0 && static_cast<std::size_t>(commonEvent) < list.size()
                                 ? list[static_cast<std::size_t>(commonEvent)].name
                                 : std::string();
    reportRefused(formatText(translateText("コモンイベント %d [%s]"), commonEvent, name.c_str()));
}

// A map event's page is named as the report of a missing page names it: page numbers from 1.
void reportRefusedPageCall(std::int32_t mapEvent, std::int32_t page) {
    reportRefused(formatText(translateText("マップEv%d,ページ%d"), mapEvent, static_cast<int>(std::int64_t{page} + 1)));
}

}  // namespace

// Every update of a caller recurses into its first child, so the native stack grows with the
// chain of interpreters. The 500-level rule does not bound it (calls by name go on past it,
// map-event page calls start again at depth 0), so no call may make the chain longer than this.
bool EventInterpreter::chainHasRoom() const { return chainLength(*this) < kLongestInterpreterChain; }

EventInterpreter& EventInterpreter::appendChild() {
    // The vector keeps its room after a child is removed: a call allocates nothing.
    EventInterpreter& child = children.emplace_back();
    child.parent = this;
    child.isParallel = isParallel;
    child.mapId = liveMap().mapId;
    child.pc = 0;
    return child;
}

bool EventInterpreter::cmdCallCommonEvent() {
    static const EventCommand noLine{EventCommand::NoArguments{}};
    const EventCommand* line = currentCommand();
    return callCommonEventLine(line ? *line : noLine);
}

// The run loop hands the line over itself: a damaged looping event may call at every line up
// to the frame's step limit, and finding the current line again costs as much as the rest.
bool EventInterpreter::callCommonEventLine(const EventCommand& line) {
    const std::vector<std::int32_t>& a = line.arguments;
    const std::int32_t target = readNumber(a.size() > 1 ? a[1] : 0);
    if (target < kFirstCommonEventTarget) {
        callMapEventPage(target);
        return true;
    }
    const auto count = static_cast<std::int32_t>(commonEventList().size());
    std::int32_t callee = target % kFirstCommonEventTarget;
    if (target >= kFirstRelativeTarget) {
        const std::int64_t relative = std::int64_t{commonEventId} + target - kThisCommonEventTarget;
        callee = static_cast<std::int32_t>(std::clamp<std::int64_t>(relative, 0, std::max(count - 1, 0)));
    }
    if (callee >= count) {
        reportTestPlay([&] { return formatText(translateText("存在しないコモンEv%dを呼び出そうとしました"), callee); });
        return true;
    }
    if (callDepth > kDeepestCall || !chainHasRoom()) {
        reportRefusedCall(callee);
        return true;
    }
    callCommonEvent(callee, line);
    return true;
}

bool EventInterpreter::cmdCallCommonEventByName() {
    std::string name = stringArgument(0);
    if (argument(2) & kExpandName) name = expandTextCodes(std::move(name), mapEventId, mapId, commonEventId);
    std::int32_t callee = -1;
    if (name.find(".common") != std::string::npos) {
        if (!loadCommonFile(name, callee)) return true;
    } else {
        const auto found = commonEventIndexByName().find(name);
        if (found == commonEventIndexByName().end()) return true;
        callee = found->second;
    }
    if (callee < 0 || static_cast<std::size_t>(callee) >= commonEventList().size()) return true;
    if (callDepth > kDeepestCall)
        reportCallError(translateText("コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"), describeRunLocation(), "");
    if (!chainHasRoom()) {
        reportRefusedCall(callee);
        return true;
    }
    if (const EventCommand* line = currentCommand()) callCommonEvent(callee, *line);
    return true;
}

// A ".common" export file: its common events are added once, at the end of the list, and the
// first of them is the callee. False when nothing is to be called.
bool EventInterpreter::loadCommonFile(const std::string& name, std::int32_t& callee) {
    if (!isMain) {
        reportCallError(translateText("【エラー】並列イベント中では.commonファイルの読み込みはできません。"), describeRunLocation(), "");
        return false;
    }
    if (startupState().testPlay) {
        reportCallError(translateText("【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
               translateText("正常動作は保証できませんのでご了承ください"), describeRunLocation());
    }
    if (const auto known = commonFileIndexByName().find(name); known != commonFileIndexByName().end()) {
        callee = known->second;
    } else {
        CommonEventList& list = commonEventList();
        const auto first = static_cast<std::int32_t>(list.size());
        const std::int32_t added = loadCommonEventExport(name, first);
        if (added < 0) return false;
        // The store again holds self variables for every common event, also for any default
        // records the list had to add in between.
        liveVariables().addCommonEvents(static_cast<std::int32_t>(list.size()) -
                                        static_cast<std::int32_t>(liveVariables().commonSelfNumbers.size()));
        commonFileIndexByName()[name] = first;
        for (std::int32_t i = first; i < first + added && static_cast<std::size_t>(i) < list.size(); ++i) {
            const std::string& eventName = list[static_cast<std::size_t>(i)].name;
            if (!eventName.empty()) commonEventIndexByName()[eventName] = i;
        }
        callee = first;
    }
    // Interpreters find their common event's list by index, so none has to be pointed again.
    optimizeCommonEvents();
    return true;
}

// Steps shared by both call commands: the arguments go into the callee's self variables, a
// child runs the callee's list where it lies, and the return value is wired.
void EventInterpreter::callCommonEvent(std::int32_t callee, const EventCommand& line) {
    const std::vector<std::int32_t>& a = line.arguments;
    const std::int32_t flags = a.size() > 2 ? a[2] : 0;
    const std::int32_t numbers = flags & 0x0F, texts = (flags >> 4) & 0x0F;
    const InterpreterServices& services = interpreterServices();
    // Only the arguments the line holds are passed; a text argument it lacks is empty.
    for (std::int32_t k = 0; k < numbers; ++k) {
        const auto at = static_cast<std::size_t>(3 + k);
        if (at >= a.size()) break;
        if (services.setNumber) setAbsoluteNumber(commonSelf(callee, k), readNumber(a[at]));
    }
    for (std::int32_t j = 0; j < texts; ++j) {
        const bool literal = j < kLiteralStringBits && (flags & (1 << (12 + j)));
        std::string text;
        if (literal) {
            text = expandTextCodes(stringArgument(static_cast<std::size_t>(1 + j)), mapEventId, mapId, commonEventId);
        } else if (const auto at = static_cast<std::size_t>(3 + numbers + j); at < a.size()) {
            text = readString(a[at]);
        }
        if (services.setString) services.setString(commonSelf(callee, kFirstStringArgumentSlot + j), text, mapId);
    }

    const CommonEventData& event = commonEventList()[static_cast<std::size_t>(callee)];
    const std::int32_t resultSlot = event.resultSlot;
    VariableId destination = 0;
    const auto destinationAt = static_cast<std::size_t>(3 + numbers + texts);
    if ((flags & kReturnWanted) && resultSlot >= 0 && resultSlot < kCommonEventSlotCount && destinationAt < a.size()) {
        destination = a[destinationAt];
        if (destination >= kVarThisMapSelf && destination <= 1199999 && mapEventId == -1) {
            reportCallError(formatText(translateText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                              destination),
                   describeRunLocation(), "");
            destination = 0;
        } else {
            destination = absoluteId(destination, true);
        }
    }

    EventInterpreter& child = appendChild();
    child.commonEventId = callee;
    child.mapEventId = mapEventId;
    child.callDepth = callDepth + 1;
    child.isMain = isMain;
    child.runCommonEvent(callee);
    returnDestination = destination;
    returnSource = destination != 0 ? commonSelf(callee, resultSlot) : 0;
}

// A page of a map event runs as a child, from depth 0 again, without arguments or return
// value. Page -1 runs the event's active page.
void EventInterpreter::callMapEventPage(std::int32_t target) {
    const std::int32_t eventId = target == kCallerThisMapEvent ? mapEventId : target;
    Game_Event* event = liveMap().findEvent(eventId);
    const std::int32_t page = readNumber(argument(2));
    auto pageCount = [&] { return event ? static_cast<std::int64_t>(event->pageCommands.size()) : 0; };
    // The page operand is read again to choose the list; a random one may now lie outside.
    const std::int32_t chosen = event && page < pageCount() ? readNumber(argument(2)) : page;
    if (!event || page >= pageCount() || chosen >= pageCount()) {
        reportTestPlay([&] {
            return formatText(translateText("存在しないマップEv%d,ページ%dを呼び出そうとしました"), target,
                              static_cast<int>(std::int64_t{page} + 1));
        });
        return;
    }
    if (!chainHasRoom()) {
        reportRefusedPageCall(eventId, chosen);
        return;
    }
    SharedCommandList list = chosen >= 0 ? event->pageCommands[static_cast<std::size_t>(chosen)] : event->commands;
    if (!list || list->empty()) {
        EventCommand end;
        end.arguments = {kEndOfListCode};
        list = std::make_shared<const CommandList>(1, end);
    }
    EventInterpreter& child = appendChild();
    child.mapEventId = eventId;
    child.commonEventId = -1;
    child.runOwnCommands(std::move(list));
    returnDestination = returnSource = 0;
}

bool EventInterpreter::cmdEraseEvent() {
    const std::int32_t which = argument(1);
    const std::int32_t target = readNumber(which);
    std::int32_t frames = 0;
    // The frame count is read twice, the second time for its value; a second value below 0
    // counts as 0.
    if (readNumber(argument(2)) >= 0) frames = std::max(readNumber(argument(2)), 0);
    Game_Map& map = liveMap();
    if (which >= 0) {
        if (Game_Event* event = map.findEvent(target)) startEraseFade(*event, frames);
        ++pc;
        return false;
    }
    if (mapEventId < 0) {
        if (commonEventId >= 0)
            reportCallError(translateText("【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"), describeRunLocation(), "");
        ++pc;
        return false;
    }
    if (mapId != map.mapId) {
        endEvent();
        return false;
    }
    if (Game_Event* event = map.findEvent(mapEventId)) startEraseFade(*event, frames);
    endEvent();
    if (isMain && callDepth == 0) startNextEvent();
    return false;
}

// The fade keeps the opacity it starts from; no frames make the event invisible at once.
void startEraseFade(Game_Event& event, std::int32_t frames) {
    event.eraseStartOpacity = event.opacity;
    event.eraseDuration = event.eraseTimer = frames;
    if (frames == 0) event.opacity = 0;
}
