// The sample game's common-event calls, from its CommonEvent.dat through the speed-up pass: the
// parallel caller passes its count and a literal, and takes the sum back, once a second; and an
// event moved two calls down keeps its timing.

#include "events/common_event_optimizer.h"
#include "interpreter_fixture.h"
#include "support/sample_game.h"
#include "support/sample_game_calls.h"
#include "support/temp_folder.h"

namespace {

class SampleCalls : public InterpreterGame {};

TEST_F(SampleCalls, TheCallerTakesTheSumBackEverySecond) {
    support::TempFolder folder;
    support::writeSampleGame(folder.path);
    ASSERT_EQ(loadCommonEventFile((folder.path / "BasicData" / "CommonEvent.dat").string()), 1);
    resetLiveVariables();
    optimizeCommonEvents();

    EventInterpreter caller;
    caller.isParallel = 1;
    for (int frame = 0; frame < 125; ++frame) {
        liveRunState().stepCount = 0;
        runParallelCommonEvent(caller, 7);
    }
    EXPECT_EQ(variable(support::kSampleCallCountVariable), 3);
    EXPECT_EQ(variable(support::kSampleCallSumVariable), 3 + support::kSampleCallAddend);
    EXPECT_TRUE(reports.empty());
}

// The sample's panning event runs its lines two calls down so that the F8 overlay shows a chain
// of three. The chain must hold while the lines wait, and the lines must end on the very frame
// they end unwrapped, or every frame of the sample would shift.
TEST_F(SampleCalls, ATwoLevelCallHoldsTheChainAndKeepsTheTiming) {
    using Code = EventCommandCode;
    CommonEventData waiter;
    waiter.id = 3;
    waiter.name = "Waiter";
    waiter.commands = support::CommandListBuilder()
                          .add(Code::Wait, {30})
                          .add(Code::VariableOperation, {var(40), 1, 0, support::variableFlags(1, 0)})
                          .build();
    const support::SampleCallChain chain = support::sampleTwoLevelCall(waiter, 4, 5);
    EXPECT_EQ(chain.caller.name, "Waiter");

    // Frames until the event has ended, and the ids of the interpreter chain on frame 10.
    auto run = [&](const std::vector<CommonEventData>& events, std::vector<std::int32_t>& chainAtTen) {
        for (const CommonEventData& event : events) setCommonEvent(event.id, 0, event.commands);
        variable(40) = 0;
        EventInterpreter in;
        in.startCommonEvent(3, -1);
        for (int frame = 1; frame <= 100; ++frame) {
            liveRunState().stepCount = 0;
            in.update();
            if (frame == 10)
                for (const EventInterpreter* at = &in; at; at = at->children.empty() ? nullptr : &at->children.front())
                    chainAtTen.push_back(at->commonEventId);
            if (variable(40) == 1) return frame;
        }
        return -1;
    };
    std::vector<std::int32_t> plainChain, calledChain;
    const int plainFrames = run({waiter}, plainChain);
    const int calledFrames = run({chain.caller, chain.middle, chain.inner}, calledChain);
    EXPECT_GT(plainFrames, 30);
    EXPECT_EQ(calledFrames, plainFrames);
    EXPECT_EQ(plainChain, std::vector<std::int32_t>({3}));
    EXPECT_EQ(calledChain, std::vector<std::int32_t>({3, 4, 5}));
    EXPECT_TRUE(reports.empty());
}

}  // namespace
