// The sample game's common-event call, from its CommonEvent.dat through the speed-up pass: the
// parallel caller passes its count and a literal, and takes the sum back, once a second.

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

}  // namespace
