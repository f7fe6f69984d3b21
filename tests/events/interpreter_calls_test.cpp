// Common-event calls (by index, relative, by name, from ".common" files, map-event pages) with
// their arguments and return values, and event erasing.

#include <gtest/gtest.h>

#include <fstream>

#include "events/common_event_names.h"
#include "events/common_event_optimizer.h"
#include "interpreter_fixture.h"
#include "support/common_event_writer.h"
#include "support/temp_folder.h"

namespace {

using Code = EventCommandCode;
using support::CommandListBuilder;
using support::variableFlags;

constexpr std::int32_t kReturn = 1 << 24;
const char* const kDeepCallReport = "【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。";

class Calls : public InterpreterGame {
protected:
    void TearDown() override {
        commonEventIndexByName().clear();
        commonFileIndexByName().clear();
        InterpreterGame::TearDown();
    }

    // Runs common event `index` from the top in a fresh interpreter until it ends.
    void runCommonEvent(EventInterpreter& in, std::int32_t index) {
        in.startCommonEvent(index, -1);
        for (int frame = 0; frame < 5 && !in.idle(); ++frame) {
            liveRunState().stepCount = 0;
            in.update();
        }
        EXPECT_TRUE(in.idle());
    }
    void runCommonEvent(std::int32_t index) {
        EventInterpreter in;
        runCommonEvent(in, index);
    }
    std::size_t countReports(const std::string& line1) const {
        std::size_t n = 0;
        for (const Report& r : reports) n += r.line1 == line1;
        return n;
    }
};

TEST_F(Calls, ArgumentsGoInAndTheReturnValueComesBack) {
    // Common event 1 returns self 2 := self 0 + self 1; common event 2 returns its first
    // string argument (self 5).
    CommandListBuilder sum;
    sum.add(Code::VariableOperation, {1600002, 1600000, 1600001, variableFlags(0, 0)});
    setCommonEvent(1, 0, sum.build());
    commonEventList()[1].resultSlot = 2;
    setCommonEvent(2, 0, CommandListBuilder().build());
    commonEventList()[2].resultSlot = 5;
    CommandListBuilder caller;
    caller.add(Code::CallCommonEvent, {500001, 2 | kReturn, 7, var(1), var(9)});
    // A literal string argument keeps its (unused) variable slot before the return slot.
    caller.add(Code::CallCommonEvent, {500002, (1 << 4) | (1 << 12) | kReturn, 0, 1600005}, {"", "v=\\v[1]"});
    setCommonEvent(3, 0, caller.build());

    for (const bool compiled : {false, true}) {
        SCOPED_TRACE(compiled);
        if (compiled) optimizeCommonEvents();
        variable(1) = 5;
        variable(9) = 0;
        runCommonEvent(3);
        EXPECT_EQ(variable(9), 12);
        EXPECT_EQ(liveVariables().commonSelfNumbers[1][0], 7);
        // The literal text was expanded in the caller's context before the callee started.
        EXPECT_EQ(liveVariables().commonSelfStrings[2][0], "v=5");
        EXPECT_EQ(liveVariables().commonSelfStrings[3][0], "v=5");
    }
    EXPECT_TRUE(reports.empty());
}

// Numbers pass into and out of common self variables straight through the live store, as its
// setVariable and getVariable pass them: a callee the store holds no self variables for (the
// list grew past it) gets nothing and returns 0, and a return value can land in the caller's own
// self variable. Each call runs with the store reached directly and through the services only.
TEST_F(Calls, NumbersPassThroughTheStoreAsItsOwnReadsAndWritesPassThem) {
    CommandListBuilder sum;
    sum.add(Code::VariableOperation, {1600002, 1600000, 1600001, variableFlags(0, 0)});
    for (const std::int32_t callee : {1, 11}) {
        std::vector<std::vector<std::int32_t>> outcomes;
        for (const bool direct : {true, false}) {
            SCOPED_TRACE(testing::Message() << "common event " << callee << (direct ? ", direct" : ", services"));
            resizeCommonEventList(commonEventList(), 10);
            resetLiveVariables();   // self variables for these ten common events only
            resizeCommonEventList(commonEventList(), 12);
            setCommonEvent(callee, 0, sum.build());
            commonEventList()[static_cast<std::size_t>(callee)].resultSlot = 2;
            CommandListBuilder caller;
            caller.add(Code::CallCommonEvent, {500000 + callee, 2 | kReturn, 7, var(1), var(9)});
            caller.add(Code::CallCommonEvent, {500000 + callee, 2 | kReturn, 1600003, 2, 1600004});
            setCommonEvent(3, 0, caller.build());
            interpreterServices().store = direct ? &liveVariables() : nullptr;
            variable(1) = 5;
            liveVariables().commonSelfNumbers[3][3] = 40;
            runCommonEvent(3);
            const auto& self = liveVariables().commonSelfNumbers;
            outcomes.push_back({variable(9), self[3][4], self[1][0], self[1][1], self[1][2], liveVariables().mapOverride});
        }
        EXPECT_EQ(outcomes[0], outcomes[1]);
        if (callee == 1) EXPECT_EQ(outcomes[0], (std::vector<std::int32_t>{12, 42, 40, 2, 42, -1}));
        else EXPECT_EQ(outcomes[0], (std::vector<std::int32_t>{0, 0, 0, 0, 0, -1}));
    }
    interpreterServices().store = &liveVariables();
    EXPECT_TRUE(reports.empty());
}

TEST_F(Calls, RecursionStopsBeyondFiveHundredLevels) {
    CommandListBuilder self;
    self.add(Code::VariableOperation, {var(1), 1, 0, variableFlags(1, 0)});
    self.add(Code::CallCommonEvent, {600100, 0});
    setCommonEvent(5, 0, self.build());
    optimizeCommonEvents();
    runCommonEvent(5);
    // Depths 0 to 501 run; the call made at depth 501 is refused.
    EXPECT_EQ(variable(1), 502);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, kDeepCallReport);
    EXPECT_EQ(reports[0].line2, "コモンイベント 5 []");
}

TEST_F(Calls, ASelfCallByNameStopsAtTheChainCap) {
    CommandListBuilder self;
    self.add(Code::VariableOperation, {var(2), 1, 0, variableFlags(1, 0)});
    self.add(Code::CallCommonEventByName, {0, 0}, {"again"});
    setCommonEvent(6, 0, self.build());
    commonEventList()[6].name = "again";
    rebuildCommonEventNames();
    runCommonEvent(6);
    EXPECT_EQ(variable(2), kLongestInterpreterChain);
    EXPECT_EQ(countReports(kDeepCallReport), 1u);
    EXPECT_EQ(countReports("コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
              static_cast<std::size_t>(kLongestInterpreterChain - 501));
}

TEST_F(Calls, MapEventPagesRunFromDepthZero) {
    CommandListBuilder page;
    page.add(Code::VariableOperation, {var(3), 1, 0, variableFlags(1, 0)});
    addEvent(1, EventTrigger::ActionKey, page.build());
    addEvent(2, EventTrigger::ActionKey, {});   // an empty active page runs as its end
    CommandListBuilder caller;
    caller.add(Code::CallCommonEvent, {1, -1});
    caller.add(Code::CallCommonEvent, {1, 0});
    caller.add(Code::CallCommonEvent, {2, -1});
    setCommonEvent(0, 0, caller.build());
    runCommonEvent(0);
    EXPECT_EQ(variable(3), 2);
    EXPECT_TRUE(reports.empty());
}

// A page that calls itself again runs until the chain of interpreters is full; the refused call
// names the map event and its page.
TEST_F(Calls, AMapEventPageCallingItselfStopsAtTheChainCap) {
    CommandListBuilder page;
    page.add(Code::VariableOperation, {var(4), 1, 0, variableFlags(1, 0)});
    page.add(Code::CallCommonEvent, {-1, 0});
    addEvent(3, EventTrigger::ActionKey, page.build());
    EventInterpreter in;
    in.start(liveMap().findEvent(3)->commands, 3, -1);
    for (int frame = 0; frame < 5 && !in.idle(); ++frame) {
        liveRunState().stepCount = 0;
        in.update();
    }
    EXPECT_EQ(variable(4), kLongestInterpreterChain);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, kDeepCallReport);
    EXPECT_EQ(reports[0].line2, "マップEv3,ページ1");
}

TEST_F(Calls, MissingTargetsAreReportedInTestPlayOnly) {
    addEvent(1, EventTrigger::ActionKey, CommandListBuilder().build());
    struct Case {
        std::vector<std::int32_t> arguments;
        const char* detail;
    };
    const Case cases[] = {
        {{500099, 0}, "存在しないコモンEv99を呼び出そうとしました"},
        {{77, 0}, "存在しないマップEv77,ページ1を呼び出そうとしました"},
        {{1, 4}, "存在しないマップEv1,ページ5を呼び出そうとしました"},
    };
    for (const Case& c : cases) {
        for (const bool testPlay : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.detail << " test play " << testPlay);
            startupState().testPlay = testPlay;
            reports.clear();
            CommandListBuilder caller;
            caller.add(Code::CallCommonEvent, c.arguments);
            setCommonEvent(0, 0, caller.build());
            runCommonEvent(0);
            if (!testPlay) {
                EXPECT_TRUE(reports.empty());
                continue;
            }
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].line1, "【テストプレイ専用エラー】");
            EXPECT_EQ(reports[0].line2, c.detail);
        }
    }
}

TEST_F(Calls, CommonFilesGrowTheListAndTheStoreWhileAParallelEventRuns) {
    support::TempFolder folder(true);
    CommonEventData added;
    added.name = "from file";
    CommandListBuilder body;
    body.add(Code::VariableOperation, {var(7), 1600000, 1, variableFlags(0, 0)});   // var7 = self0 + 1
    added.commands = body.build();
    const auto bytes = support::writeCommonEventExport({added});
    std::ofstream("extra.common", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));

    // Common event 1 counts frames for ever in its own interpreter, compiled.
    CommandListBuilder counting;
    counting.add(Code::LoopStart);
    counting.indent(1).add(Code::VariableOperation, {var(4), 1, 0, variableFlags(1, 0)});
    counting.add(Code::VariableOperation, {1600000, 1, 0, variableFlags(1, 0)});
    counting.add(Code::Wait, {1});
    counting.indent(0).add(Code::LoopEnd);
    setCommonEvent(1, 0, counting.build());
    CommandListBuilder caller;
    caller.add(Code::CallCommonEventByName, {0, 1}, {"extra.common"});
    caller.add(Code::CallCommonEventByName, {0, 1}, {"extra.common"});   // known now: no second load
    caller.add(Code::CallCommonEventByName, {0, 1, 1}, {"from file"});
    setCommonEvent(0, 0, caller.build());
    optimizeCommonEvents();

    EventInterpreter parallel;
    parallel.isParallel = 1;
    parallel.startCommonEvent(1, -1);
    auto frame = [&] {
        liveRunState().stepCount = 0;
        parallel.update();
    };
    frame();
    frame();
    const std::int32_t* parallelSelf = &liveVariables().commonSelfNumbers[1][0];
    mainInterpreter().reset(true);
    mainInterpreter().startCommonEvent(0, -1);
    liveRunState().stepCount = 0;
    mainInterpreter().update();
    frame();
    frame();

    ASSERT_EQ(commonEventList().size(), 11u);
    EXPECT_EQ(liveVariables().commonSelfNumbers.size(), 11u);
    EXPECT_EQ(liveVariables().commonSelfStrings.size(), 11u);
    EXPECT_EQ(commonEventIndexByName().at("from file"), 10);
    EXPECT_EQ(variable(7), 2);   // the third call passed 1 as self 0
    EXPECT_EQ(&liveVariables().commonSelfNumbers[1][0], parallelSelf);
    EXPECT_EQ(variable(4), 4);
    EXPECT_EQ(*parallelSelf, 4);
    EXPECT_EQ(commonEventList()[10].commands[0].code(), codeValue(Code::FastSetPlus));   // the pass ran over the new event

    // A parallel interpreter may not load files.
    reports.clear();
    EventInterpreter other;
    CommandListBuilder loading;
    loading.add(Code::CallCommonEventByName, {0, 0}, {"other.common"});
    runOnce(other, loading.build());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "【エラー】並列イベント中では.commonファイルの読み込みはできません。");
}

TEST_F(Calls, ErasingTheRunningEventEndsItsListAtOnce) {
    struct Case {
        std::int32_t frames;
        std::int16_t opacity;
    };
    for (const Case c : {Case{0, 0}, Case{12, 255}}) {
        SCOPED_TRACE(c.frames);
        liveMap() = Game_Map();
        liveMap().mapId = 1;
        liveMap().data = MapData();
        CommandListBuilder page;
        page.add(Code::EraseEvent, {-1, c.frames});
        page.add(Code::VariableOperation, {var(1), 5, 0, variableFlags(0, 0)});
        Game_Event& event = addEvent(1, EventTrigger::ActionKey, page.build());
        event.opacity = 255;
        mainInterpreter().reset(true);
        mainInterpreter().start(event.commands, 1, -1);
        liveRunState().stepCount = 0;
        mainInterpreter().update();
        Game_Event& erased = *liveMap().findEvent(1);
        EXPECT_EQ(variable(1), 0);
        EXPECT_TRUE(mainInterpreter().idle());
        EXPECT_EQ(erased.opacity, c.opacity);
        EXPECT_EQ(erased.eraseTimer, c.frames);
        EXPECT_EQ(erased.eraseStartOpacity, 255);
    }
    // A common event cannot erase itself; the line is passed.
    CommandListBuilder self;
    self.add(Code::EraseEvent, {-1, 0});
    self.add(Code::VariableOperation, {var(1), 6, 0, variableFlags(0, 0)});
    setCommonEvent(2, 0, self.build());
    runCommonEvent(2);
    EXPECT_EQ(variable(1), 6);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。");
}

}  // namespace
