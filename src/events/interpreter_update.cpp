// One frame of an interpreter: its child first, then the waits in a fixed order, then the
// main interpreter's pick of the next event, then lines until one must wait.

#include <algorithm>

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/database_queries.h"
#include "kit/timing.h"
#include "map/game_map.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "variables/common_event_starts.h"
#include "variables/variable_effects.h"

namespace {

constexpr std::int32_t kStepLimitPause = 3;   // frames an interpreter rests after the step limit

bool runsCommandedRoute(const Game_Character& character) { return character.forcedRoute != 0; }

bool anyCommandedRoute() {
    const Game_Player& player = livePlayer();
    if (runsCommandedRoute(player)) return true;
    if (std::any_of(player.followers.begin(), player.followers.end(), runsCommandedRoute)) return true;
    const auto& events = liveMap().events;
    return std::any_of(events.begin(), events.end(), runsCommandedRoute);
}

// Values of string self variables (slots 5 to 9) are texts.
bool namesStringSlot(VariableId id) {
    const std::int32_t slot = id % 100;
    return slot >= 5 && slot <= 9;
}

}  // namespace

void EventInterpreter::reportStepLimit() {
    const Game_RunState& run = liveRunState();
    const int frameStep = std::max(1, startupState().frameStep);
    const std::int64_t elapsedMs = (kitGetTimeUs() - run.frameStartUs) / 1000;
    std::string timing;
    if (elapsedMs >= 17 * frameStep) {
        timing = formatText(translateText("1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
                            static_cast<int>(std::min<std::int64_t>(elapsedMs, INT32_MAX)), 16 * frameStep);
    }
    reportVariableError(translateText("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"), timing,
                        describeRunLocation());
}

void EventInterpreter::reportDatabaseReadError() {
    const char* format = translateText("Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました");
    reportVariableError(formatText(format, mapEventId, commonEventId, pc), "", "");
    if (!children.empty()) {
        const EventInterpreter& child = children.front();
        reportVariableError(formatText(translateText("子インタプリタ　Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                                       child.mapEventId, child.commonEventId, child.pc),
                            "", "");
    }
    databaseReadError = 0;
}

// The called common event runs first. Once it has ended its return value is passed on and it
// is removed; the caller then goes on in the same frame. True while the child still runs (or
// the frame must stop).
bool EventInterpreter::stepChild() {
    if (children.empty()) return false;
    const Game_RunState& run = liveRunState();
    children.front().update();
    if (run.loadedThisFrame || run.scene < SceneMap) return true;
    if (children.front().idle()) {
        if (returnDestination != 0) {
            if (namesStringSlot(returnSource))
                writeString(returnDestination, readString(returnSource));
            else
                writeNumber(returnDestination, readNumber(returnSource));
            returnDestination = returnSource = 0;
        }
        children.erase(children.begin());
    }
    return !children.empty();
}

// The waits after the child and the text entry, in order.
bool EventInterpreter::waitsHold() {
    const Game_RunState& run = liveRunState();
    if (downloadWait.waiting() || waitMessage != 0) return true;
    if (run.transitionActive != 0 && (run.transitionOption != 0 || run.captureRequested != 0)) return true;
    if (moveWaitCharacter != kNoMoveWaitCharacter) {
        const Game_Character* character = findCharacter(argument(1));
        if (character && runsCommandedRoute(*character)) return true;
        moveWaitCharacter = kNoMoveWaitCharacter;
    }
    if (waitAllMoves != 0) {
        if (anyCommandedRoute()) return true;
        waitAllMoves = 0;
    }
    if (waitScroll != 0) {
        const MapScroll& scroll = liveMap().scroll;
        if (scroll.remainingX > 0 || scroll.remainingY > 0) return true;
        waitScroll = 0;
    }
    if (waitKey != 0) {
        updateKeyWait();
        return true;
    }
    if (waitFrames > 0) {
        waitFrames -= startupState().frameStep;
        return true;
    }
    return false;
}

// Whether any wait that waitsHold checks may hold. False: waitsHold would find none and change
// nothing, so an interpreter that only runs lines (a loop of calls, say) skips it.
bool EventInterpreter::mayWait(const Game_RunState& run) const {
    return downloadWait.flag || waitMessage != 0 || run.transitionActive != 0 ||
           moveWaitCharacter != kNoMoveWaitCharacter || waitAllMoves != 0 || waitScroll != 0 || waitKey != 0 ||
           waitFrames > 0;
}

// What the update does between two runs of lines (below, from the end of one run to the start
// of the next), done by the run loop itself when it is no more than moving on: no database read
// to report, no load, no child, no text entry, no wait and room before the step limit. The run
// loop has found that a list is still to run (the interpreter is not idle). Then pc moves on,
// the step is counted and the run is marked as the update marks it, and true is returned;
// otherwise nothing changes and the run returns to the update.
bool EventInterpreter::continueAfterAdvance(Game_RunState& run) {
    if (run.scene < SceneMap || databaseReadError > 0 || run.loadedThisFrame) return false;
    if (run.stepCount + 1 >= kStepLimit) return false;
    if (!children.empty() || stringInput.handle != 0 || mayWait(run)) return false;
    ++pc;
    ++run.stepCount;
    runLocation() = RunLocation{mapEventId, commonEventId, pc};
    liveMap().needsRefresh = 1;
    run.runningInterpreter = this;
    databaseReadError = 0;
    return true;
}

void EventInterpreter::update() {
    Game_RunState& run = liveRunState();
    if (run.loadedThisFrame) return;
    RunLocation& where = runLocation();
    where = RunLocation{mapEventId, commonEventId, pc};
    for (;;) {
        if (++run.stepCount > kStepLimit) {
            reportStepLimit();
            waitFrames = kStepLimitPause;
            run.stepCount = 0;
        }
        if (!children.empty() && stepChild()) return;
        if (stringInput.handle != 0 && stringInputWaits()) return;
        if (mayWait(run) && waitsHold()) return;
        if (run.scene == SceneReturnToTitle) return;
        if (idle()) {
            if (isMain && callDepth == 0) startNextEvent();
            if (idle()) return;
        }
        where = RunLocation{mapEventId, commonEventId, pc};
        liveMap().needsRefresh = 1;
        run.runningInterpreter = this;
        // Only reads made by this run are reported with its location: a missing part read by
        // the windows or the map between runs must not be laid at this event's door.
        databaseReadError = 0;
        if (!runLines(true) || run.scene < SceneMap) return;
        if (databaseReadError > 0) reportDatabaseReadError();
        if (run.loadedThisFrame) return;
        ++pc;
    }
}

void EventInterpreter::startNextEvent() {
    Game_Map& map = liveMap();
    if (map.needsRefresh) map.refresh();
    Game_RunState& run = liveRunState();
    if (run.reservedCommonEvent >= 0) {
        // An index past the common-event list is dropped: there is no list to start.
        const std::int32_t index = run.reservedCommonEvent;
        run.reservedCommonEvent = -1;
        if (SharedCommandList list = sharedCommonEventCommands(index)) {
            start(std::move(list), mapEventId, index);
            return;
        }
    }
    for (Game_Event& event : map.events) {
        if (!event.startRequested || event.eraseTimer != -1) continue;
        if (event.trigger != EventTrigger::Auto) {
            event.startRequested = 0;
            if (!event.locked) {
                event.prelockDirection = event.direction;
                event.turnTowardPlayer();
                event.locked = 1;
            }
        }
        start(event.commands, event.id, -1);
        return;
    }
    const CommonEventList& list = commonEventList();
    for (const CommonEventData& event : autoCommonEvents) {
        if (event.id < 0 || static_cast<std::size_t>(event.id) >= list.size()) continue;
        if (!commonEventConditionHolds(event, event.id)) continue;
        start(sharedCommonEventCommands(event.id), -1, event.id);
        return;
    }
}

void runParallelCommonEvent(EventInterpreter& in, std::int32_t index) {
    if (in.idle()) in.startCommonEvent(index, -1);
    in.update();
}
