/*
 * Drives the event interpreter through whole frames or single updates and checks which lines run
 * in which frame. Tests put command lists into map events or common events, request a start or let
 * a trigger fire, advance frames and then read variables, reports and the interpreter's position.
 * Variable 0 often serves as a counter of how far a list came. The step count, the run state and
 * the live map are shared by the interpreters of a frame, so loops over cases reset what the case
 * before left. The last test runs the same lists with the in-place continuation on and off and
 * requires equal results after every frame.
 */
#include <gtest/gtest.h>

#include "interpreter_fixture.h"

namespace {

using Code = EventCommandCode;
using support::CommandListBuilder;
using support::variableFlags;

// var n := value, as the editor writes a plain assignment of a literal.
EventCommand setVariableLine(std::int32_t n, std::int32_t value) {
    // The unterminated form is used because one line is wanted for insertion into another list;
    // its sum is value + 0.
    return CommandListBuilder().add(Code::VariableOperation, {2000000 + n, value, 0, variableFlags(0, 0)}).buildUnterminated()[0];
}

class RunLoop : public InterpreterGame {};

TEST_F(RunLoop, AnEndlessLoopStopsAtTheStepLimitReportsOnceAndRestsThreeFrames) {
    CommandListBuilder list;
    // One pass costs two steps, the addition and the loop end, which goes back to the line after
    // the loop start. With the loop start itself that gives 1 + 2 * 2,499,999 = 4,999,999 lines in
    // the first frame.
    list.add(Code::LoopStart).indent(1).add(Code::VariableOperation, {var(0), var(0), 1, variableFlags(0, 0)});
    list.indent(0).add(Code::LoopEnd);
    Game_Event& event = addEvent(1, EventTrigger::ActionKey, list.build());
    event.startRequested = 1;
    frame();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります");
    // The update's own pass counts too: line 4,999,999 of the list is the 5,000,000th step.
    EXPECT_EQ(variable(0), 2499999);
    const std::int32_t afterFirst = variable(0);
    // Frames 2 and 3 are part of the rest, so neither the variable nor the number of reports may
    // change.
    for (int f = 2; f <= 3; ++f) {
        frame();
        EXPECT_EQ(variable(0), afterFirst) << "frame " << f;
        EXPECT_EQ(reports.size(), 1u);
    }
    frame();   // frame 4 runs again and meets the limit again
    EXPECT_GT(variable(0), afterFirst);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(RunLoop, UnknownCodesAndLinesWithoutArgumentsContinue) {
    CommandListBuilder list;
    list.add(9999, {1, 2}).addBare().add(Code::Comment).add(Code::Label, {}, {"x"}).add(Code::NoOp);
    std::vector<EventCommand> lines = list.build();
    // build() closes the list with an ending line, so the assignment goes in before it. It is
    // reached only if each of the odd lines above lets the list go on.
    lines.insert(lines.end() - 1, setVariableLine(0, 5));
    EventInterpreter in;
    runOnce(in, lines);
    EXPECT_EQ(variable(0), 5);
    EXPECT_TRUE(in.idle());
}

TEST_F(RunLoop, RunningPastTheLastLineEndsTheList) {
    EventInterpreter in;
    // This list has no ending line, so the interpreter must stop by comparing its position with
    // the length of the list.
    runOnce(in, CommandListBuilder().add(Code::Comment).buildUnterminated());
    EXPECT_TRUE(in.idle());
}

TEST_F(RunLoop, WaitCountsDownByTheFrameStepFromItsOwnFrame) {
    struct Case {
        std::int32_t frames, frameStep, runsOnFrame;
    };
    // At step 1, Wait 3 uses up three frames and the next line runs in frame 4. At step 2, two
    // frames are enough, 3 - 2 - 2 being below zero, so it runs in frame 3. A negative wait does
    // not wait at all.
    for (const Case& c : {Case{3, 1, 4}, Case{3, 2, 3}, Case{-5, 1, 1}}) {
        SCOPED_TRACE(c.frames);
        startupState().frameStep = c.frameStep;
        // Removes the event of the previous case, which would otherwise stay on the map beside the
        // new one.
        liveMap().data.events.clear();
        std::vector<EventCommand> lines = CommandListBuilder().add(Code::Wait, {c.frames}).build();
        lines.insert(lines.end() - 1, setVariableLine(0, 7));
        variable(0) = 0;
        addEvent(1, EventTrigger::ActionKey, lines).startRequested = 1;
        int ranOn = 0;
        // Stops after six frames, so a list that never runs on leaves ranOn at 0 and fails instead
        // of looping forever.
        for (int f = 1; f <= 6 && ranOn == 0; ++f) {
            frame();
            if (variable(0) == 7) ranOn = f;
        }
        EXPECT_EQ(ranOn, c.runsOnFrame);
    }
}

TEST_F(RunLoop, ReserveEventNamesCommonEventsAbsolutelyOrRelatively) {
    struct Case {
        std::int32_t value, runningCommon, commonCount, reserved;
    };
    // Values from 600000 are relative with 600100 as the running event itself: 600099 in event 7
    // gives 6, and 600000 in event 3 gives 3 - 100, which is raised to 0. Values from 500000 are
    // absolute and are not checked against the list here, so 512345 reserves 12345 although there
    // are ten events. With an empty list the relative form gives 0.
    const Case cases[] = {
        {600100, 7, 10, 7}, {600099, 7, 10, 6}, {600000, 3, 10, 0},
        {512345, 3, 10, 12345}, {600100, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.runningCommon);
        resizeCommonEventList(commonEventList(), c.commonCount);
        // Set to -1 so that an expected 0 cannot be a leftover of the case before.
        liveRunState().reservedCommonEvent = -1;
        EventInterpreter in;
        in.commonEventId = c.runningCommon;
        runOnce(in, CommandListBuilder().add(Code::ReserveEvent, {c.value}).build());
        EXPECT_EQ(liveRunState().reservedCommonEvent, c.reserved);
    }
}

TEST_F(RunLoop, AReservedCommonEventPastTheListIsDropped) {
    setCommonEvent(2, 0, {setVariableLine(1, 9), EventCommand{}});
    // The reservation must be taken back to -1 even though nothing starts; the valid one set
    // afterwards then runs within a single frame.
    liveRunState().reservedCommonEvent = 12345;
    frame();
    EXPECT_EQ(liveRunState().reservedCommonEvent, -1);
    EXPECT_TRUE(mainInterpreter().idle());
    liveRunState().reservedCommonEvent = 2;
    frame();
    EXPECT_EQ(variable(1), 9);
}

TEST_F(RunLoop, TheReservedCommonEventStartsBeforeARequestedMapEvent) {
    // The wait keeps the common event in the main interpreter at the end of the frame, where the
    // test can see it.
    setCommonEvent(4, 0, CommandListBuilder().add(Code::Wait, {1}).build());
    Game_Event& event = addEvent(3, EventTrigger::ActionKey, CommandListBuilder().add(Code::Wait, {1}).build());
    event.startRequested = 1;
    liveRunState().reservedCommonEvent = 4;
    frame();
    EXPECT_EQ(mainInterpreter().commonEventId, 4);
    // The map event's request must survive while the common event runs, or it would be lost
    // instead of starting in the next frame.
    EXPECT_EQ(liveMap().findEvent(3)->startRequested, 1);
    frame();   // the common event ends and the map event starts in the same frame
    EXPECT_EQ(mainInterpreter().mapEventId, 3);
}

TEST_F(RunLoop, AnErasingEventIsPassedOver) {
    addEvent(1, EventTrigger::ActionKey, CommandListBuilder().add(Code::Wait, {5}).build());
    addEvent(2, EventTrigger::ActionKey, CommandListBuilder().add(Code::Wait, {5}).build());
    Game_Map& map = liveMap();
    map.findEvent(1)->startRequested = map.findEvent(2)->startRequested = 1;
    // A running erase timer makes the search skip event 1 and take event 2. The request of event 1
    // is left standing, while that of event 2 is used up by its start.
    map.findEvent(1)->eraseTimer = 10;
    frame();
    EXPECT_EQ(mainInterpreter().mapEventId, 2);
    EXPECT_EQ(map.findEvent(2)->locked, 1);
    EXPECT_EQ(map.findEvent(2)->startRequested, 0);
    EXPECT_EQ(map.findEvent(1)->startRequested, 1);
}

TEST_F(RunLoop, AStartedEventFacesThePlayerAndTurnsBackAtItsEnd) {
    Game_Event& event = addEvent(1, EventTrigger::ActionKey, CommandListBuilder().add(Code::Wait, {1}).build());
    liveMap().width = 20;   // a place to stand on
    liveMap().height = 15;
    event.moveTo(5, 5, false);
    event.direction = DirDown;
    // Same row and three tiles to the left, so the direction towards the player is clearly left
    // and differs from the event's own.
    livePlayer().moveTo(2, 5, false);   // to the left
    event.startRequested = 1;
    frame();
    EXPECT_EQ(event.direction, DirLeft);
    EXPECT_EQ(event.locked, 1);
    // The wait ends in the first of these frames and the list with it. The lock is released and
    // the direction from before the start comes back.
    frames(2);
    EXPECT_TRUE(mainInterpreter().idle());
    EXPECT_EQ(event.locked, 0);
    EXPECT_EQ(event.direction, DirDown);
}

TEST_F(RunLoop, AnAutoEventIsNotLockedAndStartsAgainEveryFrame) {
    // Without the wait it would start again at once in the same frame, up to the step limit.
    CommandListBuilder list;
    list.add(Code::VariableOperation, {var(0), 1, 0, variableFlags(1, 0)}).add(Code::Wait, {1});
    Game_Event& event = addEvent(1, EventTrigger::Auto, list.build());
    // The list ends at the start of frame 2 and starts again in that same frame, so three frames
    // give three additions. A parallel common event needs one frame more between its runs.
    frames(3);
    EXPECT_EQ(variable(0), 3);
    EXPECT_EQ(event.locked, 0);
    // Unlike an action-key event, whose request is cleared at the start, an auto event keeps its
    // request and so comes round again.
    EXPECT_EQ(event.startRequested, 1);
}

TEST_F(RunLoop, AutoCommonEventsStartByTheOperatorInTheTriggerByte) {
    struct Case {
        std::uint8_t op;
        std::int32_t value, compared;
        bool starts;
    };
    // Each row is operator, value, compared number and whether the event starts. Operator 6 wants
    // every bit of the compared number set in the value: 7 contains both bits of 5 and starts,
    // while 4 shares one bit with 5 but lacks the other and does not. Operators 7 and 15 do not
    // start the event even when both numbers are equal.
    const Case cases[] = {
        {0, 5, 4, true}, {0, 4, 4, false}, {1, 4, 4, true}, {2, 4, 4, true}, {2, 3, 4, false},
        {3, 4, 4, true}, {3, 5, 4, false}, {4, 3, 4, true}, {4, 4, 4, false}, {5, 3, 4, true},
        {5, 4, 4, false}, {6, 7, 5, true}, {6, 4, 5, false}, {7, 4, 4, false}, {15, 4, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "operator " << int{c.op} << " value " << c.value);
        std::vector<EventCommand> lines = CommandListBuilder().add(Code::Wait, {1}).build();
        // The assignment stands before the wait, so it shows in the frame of the start, and the
        // wait keeps the auto event from starting again within that frame.
        lines.insert(lines.begin(), setVariableLine(1, 1));
        // The operator fills the upper four bits and the trigger 1 the lower ones: operator 6
        // gives 0x61.
        setCommonEvent(5, static_cast<std::uint8_t>(c.op << 4 | 1), lines, var(2), c.compared);
        // Ends the common event that the previous case may have left waiting in the main
        // interpreter; it would block the new start.
        mainInterpreter().reset(true);
        variable(1) = 0;
        variable(2) = c.value;
        frame();
        EXPECT_EQ(variable(1), c.starts ? 1 : 0);
    }
}

TEST_F(RunLoop, AParallelCommonEventStartsAgainInTheFrameAfterItsEnd) {
    CommandListBuilder list;
    list.add(Code::VariableOperation, {var(0), 1, 0, variableFlags(1, 0)}).add(Code::Wait, {1});
    setCommonEvent(6, 0x03, list.build());
    // Must come after the common event is stored, because this call builds the list of parallel
    // common events from the triggers.
    liveMap().setupEvents();
    ASSERT_EQ(liveMap().parallelCommonEvents.size(), 1u);
    // Frame 1 adds and waits, frame 2 ends the wait and the list, frame 3 starts again.
    frames(1);
    // The test-play overlay sees it running, at its Wait line.
    EXPECT_EQ(runningParallelCommonEvents(), (std::vector<std::pair<int, int>>{{6, 2}}));
    // Together with the first this makes three frames and two additions, as frame 2 only ends the
    // first run.
    frames(2);
    EXPECT_EQ(variable(0), 2);
}

TEST_F(RunLoop, AChildThatEndsMidFrameLetsItsParentGoOnAndPassesItsReturnValue) {
    setCommonEvent(2, 0, CommandListBuilder().add(Code::VariableOperation, {15000205, 44, 0, variableFlags(0, 0)}).build());
    EventInterpreter parent;
    std::vector<EventCommand> lines = CommandListBuilder().build();
    lines.insert(lines.begin(), setVariableLine(3, 1));
    parent.runOwnCommands(lines);
    parent.pc = 0;
    // The child is attached by hand in place of a call line. The destination and source of the
    // return value belong to the parent, which copies the value once the child has ended.
    parent.children.emplace_back().startCommonEvent(2, -1);
    parent.returnDestination = var(4);
    // 15000215 is self variable 15 of common event 2, so the 123 stored below must arrive in
    // variable 4.
    parent.returnSource = 15000215;
    liveVariables().commonSelfNumbers[2][15] = 123;
    parent.update();
    EXPECT_TRUE(parent.children.empty());
    EXPECT_EQ(variable(4), 123);
    EXPECT_EQ(variable(3), 1);   // the parent went on in the same frame

    // A return self variable 5..9 is a string.
    liveVariables().commonSelfStrings[2][2] = "text";
    EventInterpreter caller;
    caller.runOwnCommands(CommandListBuilder().build());
    caller.children.emplace_back().startCommonEvent(2, -1);
    caller.returnDestination = 3000001;
    caller.returnSource = 15000207;
    // update() is called without a frame around it, so the steps counted so far are cleared by
    // hand.
    liveRunState().stepCount = 0;
    caller.update();
    EXPECT_EQ(liveVariables().strings[1], "text");
}

TEST_F(RunLoop, ScreenCommandsAndFlags) {
    variable(5) = INT32_MAX;
    EventInterpreter in;
    runOnce(in, CommandListBuilder()
                    .add(Code::ShakeScreen, {0x0023, 9})
                    .add(Code::ShakeScreen, {0x0145, var(5)})   // d + 1 stays in range
                    .add(Code::MovesDuringEventsOn)
                    .build());
    // The lowest hex digit of 0x0023 gives the power as 2 to the 3rd = 8, the next one the speed
    // as 2 to the 2nd = 4, and the third picks the shake entry, here 0. The frames are the
    // argument plus one, 9 + 1 = 10.
    EXPECT_EQ(liveMap().shake[0].power, 8);
    EXPECT_EQ(liveMap().shake[0].speed, 4);
    EXPECT_EQ(liveMap().shake[0].framesLeft, 10);
    EXPECT_EQ(liveMap().shake[1].power, 32);
    EXPECT_EQ(liveMap().shake[1].speed, 16);
    // INT32_MAX + 1 would overflow, so the frame count must stay at the largest value.
    EXPECT_EQ(liveMap().shake[1].framesLeft, INT32_MAX);
    EXPECT_EQ(liveSystemState().eventMotionFlag, 1);
}

// A tileset change asks the map scene to set the tilemap up again and to rebuild the sprites (an
// event drawn as a tile shows the new sheet); the tile-image draw also rebuilds its cell table.
TEST_F(RunLoop, ChangeTilesetRefreshesTheTilemapAndTheSprites) {
    // Two entries are needed so that number 1, the one the command asks for, exists.
    liveMap().tilesets.tilesets.resize(2);
    liveMap().tilesets.tilesets[1].imageNames[0] = "MapChip/dusk.png";
    for (const std::int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        liveSystemState().tileDrawMode = mode;
        Game_RunState& run = liveRunState();
        // Both flags are cleared for each mode; otherwise the second pass would see the first
        // one's result.
        run.tilesetChanged = run.mapCellsChanged = 0;
        characterGraphicsChanged = 0;
        EventInterpreter in;
        runOnce(in, CommandListBuilder().add(Code::ChangeTileset, {1}).build());
        EXPECT_EQ(liveMap().baseTileImage, "MapChip/dusk.png");
        EXPECT_EQ(run.tilesetChanged, 1);
        EXPECT_EQ(characterGraphicsChanged, 1);
        // The rebuild of the cells is requested in mode 1 and not in mode 0, so the mode number is
        // also the expected flag.
        EXPECT_EQ(run.mapCellsChanged, mode);
    }
    characterGraphicsChanged = 0;
}

// The effect line ends its run with its result: the interpreter takes its next line after checking
// the waits again, and a missing database part one of its operands read is reported with its own
// line, not with a later one's.
TEST_F(RunLoop, AnEffectLineEndsItsRunAndReportsItsOwnReads) {
    constexpr std::int32_t kMissingCell = 1000000000 + 90 * 1000000;
    constexpr std::int32_t kMapZoom = 2;
    // The read of the missing cell as the database answers it, without its on-screen report.
    auto read = interpreterServices().getNumber;
    interpreterServices().getNumber = [read](VariableId id, std::int32_t mapId) {
        if (id != kMissingCell) return read(id, mapId);
        databaseReadError = 1;
        return 0;
    };
    EventInterpreter in;
    runOnce(in, CommandListBuilder()
                    .add(Code::Effect, {kMapZoom, 10, 0, 0, 320, 240, kMissingCell})
                    .add(Code::Wait, {5})
                    .build());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "Ev-1 Common-1 Line0 DBの存在しない部分を読みに行こうとしました");
    EXPECT_EQ(in.pc, 2) << "the wait after it ran in the same frame";
}

}  // namespace

namespace {

// What a frame leaves that the update's work between two runs of lines decides.
struct FrameOutcome {
    // Compared field by field after each frame. The reports gather over the frames of one run, so
    // a report that comes a frame late shows up as a difference as well.
    std::int32_t pc, stepCount, waitFrames, scene;
    bool idle;
    std::size_t children;
    std::vector<std::int32_t> variables;
    std::vector<std::string> reports;
    std::int32_t locationLine;
    bool operator==(const FrameOutcome&) const = default;
};

// Lets a failed comparison print the frames in readable form instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const FrameOutcome& o) {
    out << "pc " << o.pc << " steps " << o.stepCount << " wait " << o.waitFrames << " scene " << o.scene << " idle "
        << o.idle << " children " << o.children << " at " << o.locationLine << " vars";
    for (std::int32_t v : o.variables) out << ' ' << v;
    for (const std::string& r : o.reports) out << " [" << r << ']';
    return out;
}

}  // namespace

// The run loop goes on past a line that advances by itself, doing in place what the update
// would do before the next run. Each list runs its frames both ways; every frame must end alike.
TEST_F(RunLoop, LinesThatAdvanceGoOnInTheRunAsTheUpdateWouldTakeThem) {
    constexpr std::int32_t kMissingCell = 1000000000 + 90 * 1000000;
    const auto read = interpreterServices().getNumber;
    interpreterServices().getNumber = [read](VariableId id, std::int32_t mapId) {
        if (id != kMissingCell) return read(id, mapId);
        databaseReadError = 1;
        return 0;
    };
    // The flags make the line add to its target, so this is variable n plus 1.
    auto adds = [](std::int32_t n) { return std::vector<std::int32_t>{var(n), 1, 0, variableFlags(1, 0)}; };
    // Common event 1 adds its first argument to variable 1 and returns its own slot 2.
    setCommonEvent(1, 0,
                   CommandListBuilder()
                       .add(Code::VariableOperation, {var(1), var(1), 1600000, variableFlags(0, 0)})
                       .add(Code::VariableOperation, {1600002, 1600000, 1600001, variableFlags(0, 0)})
                       .build());
    commonEventList()[1].resultSlot = 2;
    struct Case {
        const char* name;
        std::vector<EventCommand> lines;
        std::int32_t stepsBefore, frames;
    };
    CommandListBuilder missing, calls, waits, reads, title;
    missing.add(Code::LoopStart).indent(1).add(Code::CallCommonEvent, {500099, 0}).add(Code::VariableOperation, adds(0));
    missing.indent(0).add(Code::LoopEnd);
    // Forty calls with the arguments 3 and 4, whose result goes to variable 2. Each call adds 3 to
    // variable 1 and returns 3 + 4 = 7.
    calls.add(Code::LoopCount, {40}).indent(1).add(Code::CallCommonEvent, {500001, 2 | (1 << 24), 3, 4, var(2)});
    calls.add(Code::YieldPoint).add(Code::VariableOperation, adds(0)).indent(0).add(Code::LoopEnd);
    // Each addition goes to a different variable, so the outcome shows which of the waits a run
    // has passed.
    waits.add(Code::MovesDuringEventsOn).add(Code::VariableOperation, adds(0)).add(Code::Wait, {2});
    waits.add(Code::ShakeScreen, {0, 3}).add(Code::VariableOperation, adds(3)).add(Code::WaitForMoves);
    waits.add(Code::MovesDuringEventsOff).add(Code::VariableOperation, adds(4));
    // The same missing cell is read twice with advancing lines before, between and after, so a
    // report given late or with the wrong line number would differ between the two ways.
    reads.add(Code::YieldPoint).add(Code::Effect, {2, 10, 0, 0, 320, 240, kMissingCell}).add(Code::YieldPoint);
    reads.add(Code::VariableOperation, adds(0)).add(Code::Effect, {2, 10, 0, 0, 320, 240, kMissingCell});
    reads.add(Code::VariableOperation, adds(3));
    // The addition to variable 3 stands behind the return to the title, so a run that wrongly goes
    // on past it in one of the two ways is seen.
    title.add(Code::YieldPoint).add(Code::VariableOperation, adds(0)).add(Code::ReturnToTitle).add(Code::VariableOperation, adds(3));
    std::vector<Case> cases = {
        {"calls to a missing common event, to the step limit and on", missing.build(), 0, 5},
        {"calls with arguments and a return value", calls.build(), 0, 2},
        {"advancing lines and waits", waits.build(), 0, 5},
        {"missing database parts read between advancing lines", reads.build(), 0, 2},
        {"a return to the title", title.build(), 0, 2},
    };
    // Starting with one to four steps left makes the limit fall on different lines of the yield
    // and addition pairs. Five frames are enough to take in the rest after the limit and the frame
    // in which the list goes on.
    for (std::int32_t left = 1; left <= 4; ++left) {
        CommandListBuilder yields;
        for (int i = 0; i < 6; ++i) yields.add(Code::YieldPoint).add(Code::VariableOperation, adds(0));
        cases.push_back({"yields near the step limit", yields.build(), kStepLimit - left, 5});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.stepsBefore << " steps before");
        std::vector<std::vector<FrameOutcome>> runs;
        for (const bool inPlace : {true, false}) {
            // The first run goes on in place and the second returns to the update after each such
            // line.
            interpreterContinuesAfterAdvance() = inPlace;
            // Variables, reports, scene and system state outlast the interpreter, so both runs
            // must begin from the same values or they would differ for that reason alone.
            for (std::int32_t n = 0; n < 5; ++n) variable(n) = 0;
            reports.clear();
            liveRunState().scene = SceneMap;
            liveSystemState() = Game_SystemState();
            EventInterpreter in;
            in.runOwnCommands(c.lines);
            in.pc = 0;
            std::vector<FrameOutcome>& frames = runs.emplace_back();
            for (std::int32_t f = 0; f < c.frames; ++f) {
                // The test calls update() itself, so it also sets the step count at the start of
                // each frame. The steps already used apply to the first frame.
                liveRunState().stepCount = f == 0 ? c.stepsBefore : 0;
                in.update();
                FrameOutcome& o = frames.emplace_back();
                o = {in.pc, liveRunState().stepCount, in.waitFrames, liveRunState().scene, in.idle(), in.children.size(),
                     {variable(0), variable(1), variable(2), variable(3), variable(4)}, {}, runLocation().currentLine};
                // The step limit's timing line gives the time the frame took, which varies.
                for (const Report& r : reports) o.reports.push_back(r.line1 + '|' + r.line3);
            }
        }
        // The switch is shared, so it is turned back on before the checks and for the tests that
        // follow.
        interpreterContinuesAfterAdvance() = true;
        EXPECT_EQ(runs[0], runs[1]);
        // Two runs that both did nothing would also be equal, so variable 0 must show that at
        // least one addition took place.
        EXPECT_NE(runs[0].back().variables[0], 0) << "the list ran";
    }
}
