// Parallel common events as the map runs them each frame: started and dropped by their
// condition, and one step of their list per frame.

#include <gtest/gtest.h>

#include "interpreter_fixture.h"

namespace {

using Code = EventCommandCode;
using support::CommandListBuilder;
using support::variableFlags;

class ParallelCommonEvents : public InterpreterGame {};

// Trigger kind 2 (parallel while the condition holds) with operator 1: variable 3 >= 5.
constexpr std::uint8_t kParallelWhileAtLeast = 0x12;

TEST_F(ParallelCommonEvents, AConditionStartsAndDropsTheInterpreterAndEachFrameAddsOne) {
    setCommonEvent(4, kParallelWhileAtLeast,
                   CommandListBuilder().add(Code::VariableOperation, {var(0), 1, 0, variableFlags(1, 0)}).build(), var(3),
                   5);
    variable(3) = 4;
    liveMap().setupEvents();
    ASSERT_EQ(liveMap().parallelCommonEvents.size(), 1u);
    const ParallelCommonEvent& entry = liveMap().parallelCommonEvents.front();
    frames(3);
    EXPECT_TRUE(entry.interpreters.empty()) << "4 >= 5 does not hold";
    EXPECT_EQ(variable(0), 0);

    variable(3) = 5;
    liveMap().needsRefresh = 1;
    frames(10);
    EXPECT_EQ(entry.interpreters.size(), 1u);
    EXPECT_EQ(variable(0), 10) << "one run of the list per frame";

    variable(3) = 4;
    liveMap().needsRefresh = 1;
    frame();
    EXPECT_TRUE(entry.interpreters.empty());
    EXPECT_EQ(variable(0), 10);
}

// Every parallel common event runs in the frame one of them ends the game; the frame stops after
// them all.
TEST_F(ParallelCommonEvents, AllRunInTheFrameTheGameEndsBeforeTheFrameStops) {
    setCommonEvent(4, kParallelWhileAtLeast, CommandListBuilder().add(Code::EndGame).build(), var(3), 5);
    setCommonEvent(5, kParallelWhileAtLeast,
                   CommandListBuilder().add(Code::VariableOperation, {var(0), 1, 0, variableFlags(1, 0)}).build(), var(3),
                   5);
    variable(3) = 5;
    liveMap().setupEvents();
    ASSERT_EQ(liveMap().parallelCommonEvents.size(), 2u);
    frame();
    EXPECT_EQ(liveRunState().scene, SceneQuit);
    EXPECT_EQ(variable(0), 1) << "the later parallel common event ran in that frame";
}

}  // namespace
