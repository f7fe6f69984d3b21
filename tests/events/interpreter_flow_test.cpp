/*
 * Runs small command lists through the interpreter and checks which of their lines were executed.
 * Lines that add 1 to a variable are placed along the possible paths, so the final counts tell how
 * often each path was taken. Most lists go through a helper that also demands that the list ends
 * within one update and reports nothing; tests that need the interpreter's own state, such as its
 * branch results or open loops, start it themselves. Variables outlive a single run, so a test
 * that runs several lists has to reset its counters or use fresh ones.
 */
#include <gtest/gtest.h>

#include "interpreter_fixture.h"

namespace {

using Code = EventCommandCode;
using support::CommandListBuilder;
using support::variableFlags;

class Flow : public InterpreterGame {
protected:
    // var n += 1 at the builder's indent.
    static void count(CommandListBuilder& list, std::int32_t n) {
        list.add(Code::VariableOperation, {var(n), 1, 0, variableFlags(1, 0)});
    }
    // The list has to finish in a single update, so one that waits or loops without end fails
    // here. The reports are those collected since the test began, not just those of this run.
    void run(const CommandListBuilder& list) {
        EventInterpreter in;
        runOnce(in, list.build());
        EXPECT_TRUE(in.idle());
        EXPECT_TRUE(reports.empty());
    }
};

TEST_F(Flow, CaseLinesEnterOnlyTheFirstHoldingCase) {
    struct Case {
        const char* name;
        std::int32_t value;   // var 0, compared with 5 and then again with 5 (a duplicate case)
        std::int32_t first, second, elseBody;
    };
    const Case cases[] = {{"first holds", 5, 1, 0, 0}, {"none holds", 9, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        variable(0) = c.value;
        // The live variables keep their values from the previous row, so the counters must start
        // at 0 again.
        variable(1) = variable(2) = variable(3) = 0;
        CommandListBuilder list;
        // The first argument is the number of conditions; each condition then takes three: left,
        // right and flags. With the value 5 both hold, yet only case 1 may run; with 9 neither
        // holds and the else body runs.
        list.add(Code::NumberCondition, {2, var(0), 5, 0x02, var(0), 5, 0x02});
        // Case labels count the conditions from 1. The indent set after a label applies to the
        // lines added next, which makes them its body.
        list.add(Code::CaseLabel, {1}).indent(1);
        count(list, 1);
        list.indent(0).add(Code::CaseLabel, {2}).indent(1);
        count(list, 2);
        list.indent(0).add(Code::ElseLabel, {0}).indent(1);
        count(list, 3);
        list.indent(0).add(Code::BranchEnd);
        run(list);
        EXPECT_EQ(variable(1), c.first);
        EXPECT_EQ(variable(2), c.second);
        EXPECT_EQ(variable(3), c.elseBody);
    }
}

TEST_F(Flow, NumberConditionOperatorsAndOperandKinds) {
    struct Case {
        std::int32_t left, right, flags;
        bool holds;
    };
    variable(4) = 7;
    // Variable 4 holds 7, so var(4) counts as 7 where it is read. In the last row bit 4 stops that
    // for the right side: 7 is compared with 2000004 and differs, while reading both sides would
    // compare 7 with 7 and hold.
    const Case cases[] = {
        {7, 6, 0, true}, {7, 7, 1, true}, {var(4), 7, 2, true}, {7, var(4), 3, true}, {6, 7, 4, true},
        {7, 7, 5, false}, {var(4), 5, 6, true}, {4, 5, 6, false}, {7, 7, 7, false},
        {var(4), var(4), 0x12, false},   // bit 4: the right operand 2000004 is a literal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " op " << c.flags << " " << c.right);
        EventInterpreter in;
        runOnce(in, CommandListBuilder().add(Code::NumberCondition, {1, c.left, c.right, c.flags}).build());
        // No case lines follow the condition, so its result is read from the interpreter: 1 when
        // the first condition holds, 0 when none does.
        EXPECT_EQ(in.branchStates[0], c.holds ? 1 : 0);
    }
}

TEST_F(Flow, StringConditionOperators) {
    liveVariables().strings.assign(3, "");
    liveVariables().strings[0] = "hello world";
    struct Case {
        std::uint32_t op;
        const char* right;
        bool holds;
    };
    // Operator 0 is equal, 1 unequal, 2 contains and 3 begins with, which an empty text satisfies.
    // Operator 4 does not hold even for equal texts.
    const Case cases[] = {{0, "hello world", true}, {0, "hello", false}, {1, "hello", true}, {2, "o w", true},
                          {2, "xyz", false},        {3, "hell", true},   {3, "", true},     {3, "world", false},
                          {4, "hello world", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " " << c.right);
        EventInterpreter in;
        // The operator takes the top four bits and the string reference the rest. 3000000 names
        // string 0 and is below 1 << 28, so the two cannot overlap. The shift is done unsigned.
        const auto a = static_cast<std::int32_t>(c.op << 28 | 3000000);
        runOnce(in, CommandListBuilder().add(Code::StringCondition, {1, a}, {c.right}).build());
        EXPECT_EQ(in.branchStates[0], c.holds ? 1 : 0);
    }
}

TEST_F(Flow, CountedLoopsRunTheirRounds) {
    struct Case {
        std::int32_t count, rounds;
    };
    // Zero and negative counts skip the body. INT32_MIN is the edge case: a loop that subtracted 1
    // before testing would overflow.
    for (const Case& c : {Case{3, 3}, Case{1, 1}, Case{0, 0}, Case{-2, 0}, Case{INT32_MIN, 0}}) {
        SCOPED_TRACE(c.count);
        variable(0) = 0;
        variable(5) = c.count;
        CommandListBuilder list;
        list.add(Code::LoopCount, {var(5)}).indent(1);
        count(list, 0);
        list.indent(0).add(Code::LoopEnd);
        run(list);
        EXPECT_EQ(variable(0), c.rounds);
    }
}

TEST_F(Flow, ContinueOnTheLastRoundLeavesTheLoopAndBreakLeavesTheInnerOne) {
    CommandListBuilder list;
    list.add(Code::LoopCount, {2}).indent(1);
    count(list, 0);
    // In round 2 no rounds are left, so the continue must go on behind the loop end: variable 0
    // stops at 2 and variable 1 is counted once.
    list.add(Code::LoopContinue);
    count(list, 9);   // never reached
    list.indent(0).add(Code::LoopEnd);
    count(list, 1);
    run(list);
    EXPECT_EQ(variable(0), 2);
    EXPECT_EQ(variable(9), 0);
    EXPECT_EQ(variable(1), 1);

    CommandListBuilder nested;
    nested.add(Code::LoopCount, {3}).indent(1);
    nested.add(Code::LoopStart).indent(2);
    count(nested, 2);
    // Only the endless inner loop is left, so the line after it runs in each of the 3 outer
    // rounds. Had the break left the outer loop, variable 2 would be 1 and variable 3 would be 0.
    nested.add(Code::LoopBreak);
    nested.indent(1).add(Code::LoopEnd);
    count(nested, 3);
    nested.indent(0).add(Code::LoopEnd);
    run(nested);
    EXPECT_EQ(variable(2), 3);
    EXPECT_EQ(variable(3), 3);
}

TEST_F(Flow, JumpsBackwardOutOfLoopsAndForwardIntoThem) {
    // Backward out of two loops: the jump pops both, and the second pass takes the other way.
    CommandListBuilder back;
    // On the first pass variable 0 becomes 1, the condition holds and the jump leaves from indent
    // 3. On the second it is 2, so the two breaks end the loops. Loops left open by the jump would
    // still be listed in loopIndents.
    back.add(Code::Label, {}, {"top"});
    count(back, 0);
    back.add(Code::LoopStart).indent(1).add(Code::LoopStart).indent(2);
    back.add(Code::NumberCondition, {1, var(0), 1, 0x02});
    back.add(Code::CaseLabel, {1}).indent(3).add(Code::JumpToLabel, {}, {"top"});
    back.indent(2).add(Code::BranchEnd).add(Code::LoopBreak);
    back.indent(1).add(Code::LoopEnd).add(Code::LoopBreak);
    back.indent(0).add(Code::LoopEnd);
    EventInterpreter in;
    runOnce(in, back.build());
    EXPECT_EQ(variable(0), 2);
    EXPECT_TRUE(in.loopIndents.empty());

    // Forward into an endless loop (it keeps going until its break) and into a counted one
    // (counter 0: it ends at its LoopEnd).
    CommandListBuilder forward;
    forward.add(Code::JumpToLabel, {}, {"in"});
    forward.add(Code::LoopStart).indent(1);
    forward.add(Code::Label, {}, {"in"});
    count(forward, 1);
    // Flag 1 is greater or equal, so the rounds bring variable 1 to 1, 2 and 3, and the break
    // comes in the third.
    forward.add(Code::NumberCondition, {1, var(1), 3, 0x01});
    forward.add(Code::CaseLabel, {1}).indent(2).add(Code::LoopBreak);
    forward.indent(1).add(Code::BranchEnd);
    forward.indent(0).add(Code::LoopEnd);
    forward.add(Code::JumpToLabel, {}, {"counted"});
    // The jump passes over this line, so its count of 5 is never loaded and the body runs a single
    // time.
    forward.add(Code::LoopCount, {5}).indent(1);
    forward.add(Code::Label, {}, {"counted"});
    count(forward, 2);
    forward.indent(0).add(Code::LoopEnd);
    run(forward);
    EXPECT_EQ(variable(1), 3);
    EXPECT_EQ(variable(2), 1);
}

TEST_F(Flow, DamagedListsChangeNothingTheyCannotFind) {
    // A jump to no label, a break without its end, loop ends and continues without loops, a
    // condition claiming 15 conditions on a short line, a case line with no closing line.
    CommandListBuilder list;
    list.add(Code::JumpToLabel, {}, {"nowhere"});
    list.add(Code::LoopEnd).add(Code::LoopContinue);
    // Only one argument follows the count of 15, so the conditions cannot all be read. None may
    // hold, which the check of branchStates at the end confirms.
    list.add(Code::NumberCondition, {15, var(0)});
    count(list, 1);
    // With no loop end to go to, the break must let the next line run; variable 2 shows that it
    // does.
    list.add(Code::LoopStart).add(Code::LoopBreak);
    count(list, 2);
    EventInterpreter in;
    runOnce(in, list.buildUnterminated());
    EXPECT_TRUE(in.idle());
    EXPECT_EQ(variable(1), 1);
    EXPECT_EQ(variable(2), 1);
    EXPECT_EQ(in.branchStates[0], 0);

    EventInterpreter caseWithoutEnd;
    // No condition has run, so case 1 is not entered and the search for the next case or closing
    // line reaches the end of the list. The interpreter must then simply finish.
    runOnce(caseWithoutEnd, CommandListBuilder().add(Code::CaseLabel, {1}).indent(1).add(Code::Comment).buildUnterminated());
    EXPECT_TRUE(caseWithoutEnd.idle());
}

}  // namespace
