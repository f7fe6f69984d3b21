// The common-event speed-up pass: what it rewrites, that compiled lists compute what the lists
// as written compute (apart from the documented differences), and the compiled database lines.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/text_format.h"
#include "events/common_event_optimizer.h"
#include "events/fast_database.h"
#include "gamedata/database_name_maps.h"
#include "interpreter_fixture.h"
#include "support/event_command_writer.h"

namespace {

using Code = EventCommandCode;
using support::CommandListBuilder;
using support::variableFlags;

// Fixture for the tests of optimizeCommonEvents. A test stores command lists with setCommonEvent,
// runs the pass over them and then looks at the codes and jump targets it left, or runs the list
// and looks at the variables. Lists, variable store, databases and name maps are shared by the
// pass and the interpreter, so the order of these steps matters.
class SpeedUpPass : public InterpreterGame {
protected:
    // The name maps outlive a test, so they are cleared here, or a later test would resolve names
    // by the maps of an earlier one.
    void TearDown() override {
        buildDatabaseNameMapsFromScratch();
        InterpreterGame::TearDown();
    }
    // Only empties the three groups of maps. Filling them is the work of buildDatabaseNameMaps,
    // which the tests that use database names call first.
    static void buildDatabaseNameMapsFromScratch() {
        for (auto& map : databaseNameMaps) map = DatabaseNameMap{};
        for (auto& maps : databaseDataNameMaps) maps.clear();
        for (auto& maps : databaseItemNameMaps) maps.clear();
    }

    // Gives a reference into the live list, not a copy, so a later pass changes what the caller
    // sees through it.
    const CommandList& commonList(std::int32_t index) { return commonEventList()[static_cast<std::size_t>(index)].commands; }
    std::int32_t codeAt(std::int32_t index, std::size_t line) { return commonList(index)[line].code(); }

    // Runs common event `index` to its end in a fresh interpreter.
    void runCommonEvent(std::int32_t index) {
        EventInterpreter in;
        in.startCommonEvent(index, -1);
        // At most five updates run, with stepCount set back to 0 before each, so a list that does
        // not come to its end fails the idle check below instead of looping on.
        for (int frame = 0; frame < 5 && !in.idle(); ++frame) {
            liveRunState().stepCount = 0;
            in.update();
        }
        EXPECT_TRUE(in.idle());
    }

    // Normal variables 0..19 after running the list as common event 0, compiled or as written,
    // from a fresh store with the given first values.
    std::vector<std::int32_t> outcome(const std::vector<EventCommand>& list, bool compiled,
                                      const std::vector<std::int32_t>& start) {
        // Storing the list again drops whatever an earlier pass made of it, so each call starts
        // from the lines as written.
        setCommonEvent(0, 0, list);
        resetLiveVariables();
        for (std::size_t i = 0; i < start.size(); ++i) variable(static_cast<std::int32_t>(i)) = start[i];
        // The pass must come after resetLiveVariables, because compiled operands hold addresses of
        // store cells; compiled earlier, they would have been taken from the store before the
        // reset.
        if (compiled) optimizeCommonEvents();
        runCommonEvent(0);
        return {liveVariables().numberSets[0].begin(), liveVariables().numberSets[0].begin() + 20};
    }
};

TEST_F(SpeedUpPass, SkipsRunsOfCommentsAndLinksLoops) {
    CommandListBuilder list;
    list.add(Code::Comment, {}, {"alone"});                       // 0
    // Reads as var1 += 1 + 0: the flags carry the assignment (1, add) and the calculation (0,
    // plus) between the two operands.
    list.add(Code::VariableOperation, {var(1), 1, 0, variableFlags(1, 0)});
    list.add(Code::Comment, {}, {"a"});                           // 2: run of three
    list.add(Code::Comment, {}, {"b"});
    list.add(Code::Comment, {}, {"c"});
    list.add(Code::LoopCount, {0});                               // 5: literal 0
    list.indent(1).add(Code::VariableOperation, {var(2), 1, 0, variableFlags(1, 0)});
    list.indent(0).add(Code::LoopEnd);                            // 7
    list.add(Code::LoopCount, {var(9)});                          // 8: 0 from a variable
    list.indent(1).add(Code::LoopBreak);
    list.indent(0).add(Code::LoopEnd);                            // 10
    list.add(Code::LoopStart);                                    // 11
    list.indent(1).add(Code::LoopContinue);                       // 12
    list.indent(0).add(Code::LoopEnd);                            // 13
    setCommonEvent(0, 0, list.build());
    optimizeCommonEvents();

    const CommandList& lines = commonList(0);
    EXPECT_EQ(lines[0].code(), codeValue(Code::Comment));
    EXPECT_EQ(lines[2].code(), codeValue(Code::FastSkip));
    // The target is the last line of the run, not the line after it: 2 jumps to 4 and the list
    // goes on at 5. The comments inside the run keep their code, and the lone comment at 0 gets no
    // skip.
    EXPECT_EQ(lines[2].jumpTargets, std::vector<std::int32_t>{4});
    EXPECT_EQ(lines[3].code(), codeValue(Code::Comment));
    // With a literal 0 the pass knows that the loop body will not run, so the start skips to the
    // loop end at 7. The loop at 8 takes its count from var9, which is unknown until the run, and
    // stays a LoopCount although var9 is 0.
    EXPECT_EQ(lines[5].code(), codeValue(Code::FastSkipLoop));
    EXPECT_EQ(lines[5].jumpTargets, std::vector<std::int32_t>{7});
    EXPECT_EQ(lines[7].code(), codeValue(Code::FastCountLoopEnd));
    EXPECT_EQ(lines[7].jumpTargets, std::vector<std::int32_t>{5});
    EXPECT_EQ(lines[8].code(), codeValue(Code::LoopCount));
    EXPECT_EQ(lines[9].code(), codeValue(Code::FastLoopBreak));
    EXPECT_EQ(lines[9].jumpTargets, std::vector<std::int32_t>{10});
    EXPECT_EQ(lines[10].code(), codeValue(Code::FastCountLoopEnd));
    EXPECT_EQ(lines[12].code(), codeValue(Code::FastLoopContinue));
    // A continue carries both ends of its loop, start 11 and end 13, whereas a break carries only
    // the end line.
    EXPECT_EQ(lines[12].jumpTargets, (std::vector<std::int32_t>{11, 13}));
    EXPECT_EQ(lines[13].code(), codeValue(Code::FastLoopEnd));
    EXPECT_EQ(lines[13].jumpTargets, std::vector<std::int32_t>{11});

    // A rerun gives the same codes, targets and operands.
    const CommandList first = lines;
    // first is a copy, because lines refers to the list that this second pass rewrites.
    optimizeCommonEvents();
    EXPECT_EQ(commonList(0), first);
}

TEST_F(SpeedUpPass, DebugTextBecomesACommentOutsideTestPlayOnly) {
    CommandListBuilder list;
    list.add(Code::DebugText, {}, {"MessageBox:alone"});           // 0: keeps running
    list.add(Code::VariableOperation, {var(1), 1, 0, variableFlags(1, 0)});
    list.add(Code::DebugText, {}, {"MessageBox:in a run"});         // 2: skipped with the run
    list.add(Code::Comment, {}, {"x"});
    list.add(Code::VariableOperation, {var(1), 1, 0, variableFlags(1, 0)});
    list.add(Code::DebugText, {}, {"plain"});                       // 5
    list.add(Code::DebugText);                                      // 6: no text
    list.add(Code::VariableOperation, {var(1), 1, 0, variableFlags(1, 0)});
    const auto lines = list.build();

    for (const bool testPlay : {false, true}) {
        SCOPED_TRACE(testPlay);
        startupState().testPlay = testPlay;
        // Both rounds store the written lines again, since the pass decides by testPlay at the
        // time it runs and would otherwise meet the result of the first round.
        setCommonEvent(0, 0, lines);
        optimizeCommonEvents();
        // A lone debug text that starts with MessageBox: keeps its code even outside test play;
        // inside a run it is skipped like a comment.
        EXPECT_EQ(codeAt(0, 0), codeValue(Code::DebugText));
        EXPECT_EQ(codeAt(0, 2), codeValue(testPlay ? Code::DebugText : Code::FastSkip));
        // Outside test play 5 and 6 form a run; the text-less line's code stays as it was.
        EXPECT_EQ(codeAt(0, 5), codeValue(testPlay ? Code::DebugText : Code::FastSkip));
        EXPECT_EQ(codeAt(0, 6), codeValue(Code::DebugText));
    }
}

TEST_F(SpeedUpPass, ValueWatchInTestPlayUndoesThePass) {
    CommandListBuilder compiled;
    compiled.add(Code::VariableOperation, {var(1), 1, 0, variableFlags(1, 0)});
    compiled.add(Code::Comment, {}, {"a"});
    compiled.add(Code::Comment, {}, {"b"});
    CommandListBuilder watching;
    watching.add(Code::DebugText, {}, {"ValWatch:2000001"});
    // The watching line sits in event 3, yet it must keep the pass from leaving anything changed
    // in event 0 as well.
    setCommonEvent(0, 0, compiled.build());
    setCommonEvent(3, 0, watching.build());
    const CommonEventList before = commonEventList();

    startupState().testPlay = true;
    optimizeCommonEvents();
    EXPECT_EQ(commonEventList(), before);

    startupState().testPlay = false;   // outside test play the line is only a comment
    optimizeCommonEvents();
    EXPECT_EQ(codeAt(0, 0), codeValue(Code::FastAddPlus));
    EXPECT_EQ(codeAt(3, 0), codeValue(Code::Comment));
}

TEST_F(SpeedUpPass, JumpsGetTheirLabelAndLoopChanges) {
    CommandListBuilder list;
    list.add(Code::Label, {}, {"top"});                            // 0
    list.add(Code::LoopStart);                                     // 1
    list.indent(1).add(Code::LoopCount, {3});                      // 2
    list.indent(2).add(Code::JumpToLabel, {}, {"top"});            // 3: leaves both loops
    list.add(Code::JumpToLabel, {}, {"inside"});                   // 4: forward, leaves both, enters one
    list.add(Code::JumpToLabel, {}, {"nowhere"});                  // 5
    list.add(Code::JumpToLabel, {}, {"\\v[1]"});                   // 6: expanded when run
    list.indent(1).add(Code::LoopEnd);                             // 7
    list.indent(0).add(Code::LoopEnd);                             // 8
    list.add(Code::LoopStart);                                     // 9
    list.indent(1).add(Code::Label, {}, {"inside"});               // 10
    list.indent(0).add(Code::LoopEnd);                             // 11
    setCommonEvent(0, 0, list.build());
    optimizeCommonEvents();

    const CommandList& lines = commonList(0);
    // The targets hold 1, the label's line, the number of loop changes and then a pair for each
    // change. Leaving a loop is the pair -1, -1: this jump leaves two loops, so the 2 is followed
    // by two such pairs.
    EXPECT_EQ(lines[3].jumpTargets, (std::vector<std::int32_t>{1, 0, 2, -1, -1, -1, -1}));
    // Two loops left and one entered make 3 changes; the entered loop adds the pair 0, 2000000000
    // after the two pairs for leaving.
    EXPECT_EQ(lines[4].jumpTargets, (std::vector<std::int32_t>{1, 10, 3, -1, -1, -1, -1, 0, 2000000000}));
    // A label that is not in the list, or whose text has to be expanded first, gets no targets, so
    // the jump is not compiled.
    EXPECT_TRUE(lines[5].jumpTargets.empty());
    EXPECT_TRUE(lines[6].jumpTargets.empty());
}

// The same lists run compiled and as written; the variables must agree, except where the
// compiled arithmetic is documented to differ.
TEST_F(SpeedUpPass, CompiledListsComputeWhatTheWrittenOnesCompute) {
    // start gives the first values by variable number, so its second entry is var1; variables
    // beyond it keep what the reset store holds.
    struct Case {
        const char* name;
        std::vector<EventCommand> list;
        std::vector<std::int32_t> start;
    };
    std::vector<Case> cases;
    {
        // Conditions of one to four conditions with case and else lines inside a counted loop,
        // with continue and break.
        CommandListBuilder b;
        // var1 counts the passes. In passes 1 to 5 the first else line adds 2 each time, so var3
        // ends at 10; passes 6 to 8 take the case line, so var2 ends at 3. Pass 8 meets var1 == 8
        // and breaks, before the count of 10 is used up.
        b.add(Code::LoopCount, {10});
        b.indent(1).add(Code::VariableOperation, {var(1), 1, 0, variableFlags(1, 0)});
        b.add(Code::NumberCondition, {1, var(1), 5, 0x10 | 0});           // var1 > 5
        b.add(Code::CaseLabel, {1});
        b.indent(2).add(Code::VariableOperation, {var(2), 1, 0, variableFlags(1, 0)});
        b.indent(1).add(Code::ElseLabel, {0});
        b.indent(2).add(Code::VariableOperation, {var(3), 2, 0, variableFlags(1, 0)});
        b.indent(1).add(Code::BranchEnd);
        b.add(Code::NumberCondition, {2, var(1), 3, 2, var(1), var(10), 6});   // == 3, or bits of var10
        b.add(Code::CaseLabel, {1});
        b.indent(2).add(Code::VariableOperation, {var(4), 10, 0, variableFlags(1, 0)});
        b.indent(1).add(Code::CaseLabel, {2});
        b.indent(2).add(Code::VariableOperation, {var(4), 100, 0, variableFlags(1, 0)});
        b.indent(1).add(Code::BranchEnd);
        // No conditions at all, just an else line: both runs must agree on whether it is taken.
        b.add(Code::NumberCondition, {0});
        b.add(Code::ElseLabel, {0});
        b.indent(2).add(Code::VariableOperation, {var(5), 1, 0, variableFlags(1, 0)});
        b.indent(1).add(Code::BranchEnd);
        b.add(Code::NumberCondition, {1, var(1), 8, 2});
        b.add(Code::CaseLabel, {1});
        b.indent(2).add(Code::LoopBreak);
        b.indent(1).add(Code::BranchEnd);
        b.add(Code::LoopContinue);
        // Lies behind the continue, so var6 rises only if the continue falls through.
        b.add(Code::VariableOperation, {var(6), 1, 0, variableFlags(1, 0)});
        b.indent(0).add(Code::LoopEnd);
        cases.push_back({"conditions and loops", b.build(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}});
    }
    {
        // Every assignment and calculation with variable and literal operands.
        CommandListBuilder b;
        // All 12 assignments meet all 6 calculations, four lines for each pair, 288 lines in one
        // list. var2 and var3 are not written, so they stay 900 and 4, while the other results
        // carry over into later lines, where an error can show again.
        for (std::int32_t a = 0; a <= 11; ++a)
            for (std::int32_t c = 0; c <= 5; ++c) {
                b.add(Code::VariableOperation, {var(1), var(2), var(3), variableFlags(a, c)});
                b.add(Code::VariableOperation, {var(4), 7, 3, variableFlags(a, c)});
                b.add(Code::VariableOperation, {var(5), var(3), 0, variableFlags(a, c)});
                b.add(Code::VariableOperation, {var(6), var(1), var(4), variableFlags(0, c)});
            }
        // These start values must keep clear of the documented differences, such as sums past
        // 2000000000, because the two outcomes are compared for full equality.
        cases.push_back({"arithmetic", b.build(), {0, 17, 900, 4, 0, -20, 3}});
    }
    {
        // Jumps backward and forward across loops, and a label whose jump leaves a loop.
        CommandListBuilder b;
        // Skips the next line; if the jump failed, var1 would be 1000.
        b.add(Code::JumpToLabel, {}, {"start"});
        b.add(Code::VariableOperation, {var(1), 1000, 0, variableFlags(0, 0)});
        b.add(Code::Label, {}, {"start"});
        b.add(Code::LoopStart);
        b.indent(1).add(Code::VariableOperation, {var(2), 1, 0, variableFlags(1, 0)});
        b.add(Code::NumberCondition, {1, var(2), 4, 0x10 | 1});
        b.add(Code::CaseLabel, {1});
        // The only way out of this loop, which has no count and no break; the compiled jump must
        // therefore also drop the loop it leaves.
        b.indent(2).add(Code::JumpToLabel, {}, {"out"});
        b.indent(1).add(Code::BranchEnd);
        b.indent(0).add(Code::LoopEnd);
        b.add(Code::Label, {}, {"out"});
        b.add(Code::VariableOperation, {var(3), 1, 0, variableFlags(1, 0)});
        b.add(Code::NumberCondition, {1, var(3), 3, 0x10 | 4});
        b.add(Code::CaseLabel, {1});
        b.indent(1).add(Code::JumpToLabel, {}, {"out"});
        b.indent(0).add(Code::BranchEnd);
        cases.push_back({"labels", b.build(), {}});
    }
    {
        // Case lines that do not carry 1..n in order stay uncompiled and run as written.
        CommandListBuilder b;
        // Two conditions but a single case line, and it carries 2, so no line stands for the first
        // condition. The second group below has the opposite trouble: one condition and two case
        // lines that both carry 1.
        b.add(Code::NumberCondition, {2, var(1), 0, 0x10 | 1, var(1), 5, 0x10 | 1});
        b.add(Code::CaseLabel, {2});
        b.indent(1).add(Code::VariableOperation, {var(2), 1, 0, variableFlags(1, 0)});
        b.indent(0).add(Code::BranchEnd);
        b.add(Code::NumberCondition, {1, var(1), 0, 0x10 | 1});
        b.add(Code::CaseLabel, {1});
        b.indent(1).add(Code::VariableOperation, {var(3), 1, 0, variableFlags(1, 0)});
        b.indent(0).add(Code::CaseLabel, {1});
        b.indent(1).add(Code::VariableOperation, {var(4), 1, 0, variableFlags(1, 0)});
        b.indent(0).add(Code::BranchEnd);
        cases.push_back({"too few and duplicate case lines", b.build(), {0, 9}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = outcome(c.list, false, c.start);
        const auto compiled = outcome(c.list, true, c.start);
        EXPECT_EQ(compiled, written);
    }
    // The mismatched case lines really stayed uncompiled.
    EXPECT_EQ(codeAt(0, 0), codeValue(Code::NumberCondition));
    // Event 0 still holds the list of the last case, so the case with the mismatched lines must
    // stay last in cases. Index 4 is its second condition.
    EXPECT_TRUE(commonList(0)[0].jumpTargets.empty());
    EXPECT_TRUE(commonList(0)[4].jumpTargets.empty());
}

TEST_F(SpeedUpPass, DocumentedDifferencesOfCompiledArithmetic) {
    // written and compiled are the values of var1 after a run of each kind, and compiledCode is
    // the code the pass leaves on the line. Code 121 does not mean uncompiled: the pass can keep
    // it and still attach targets and operands.
    struct Case {
        const char* name;
        EventCommand line;
        std::vector<std::int32_t> start;
        std::int32_t written, compiled;
        std::int32_t compiledCode;
    };
    // In the first row 2000000000 + 1500000000 is 3500000000: the handler stops at 2000000000,
    // while the compiled line wraps to 3500000000 - 4294967296 = -794967296. Dividing INT32_MIN by
    // -1 gives 2147483648, one more than an int32 holds; the handler again stops at 2000000000 and
    // the compiled line gives INT32_MIN.
    const Case cases[] = {
        {"32-bit wrap against saturation", support::makeCommand(121, {var(1), var(2), 0, variableFlags(1, 0)}),
         {0, 2000000000, 1500000000}, 2000000000, -794967296, 210010},
        {"the angle one tenth lower", support::makeCommand(121, {var(1), var(2), var(3), variableFlags(9, 0)}),
         {0, 0, -1000, -1}, 1801, 1800, 121},
        {"division by two literals adding to 0 is left to the handler",
         support::makeCommand(121, {var(1), 5, -5, variableFlags(4, 0)}), {0, 77}, 77, 77, 121},
        {"INT32_MIN / -1 compiled", support::makeCommand(121, {var(1), var(2), 0, variableFlags(4, 0)}),
         {0, INT32_MIN, -1}, 2000000000, INT32_MIN, 121},
        {"INT32_MIN mod -1 compiled", support::makeCommand(121, {var(1), var(2), 0, variableFlags(5, 0)}),
         {0, INT32_MIN, -1}, 0, 0, 121},
        {"INT32_MIN / (-1 + 0) fast", support::makeCommand(121, {var(1), -1, 0, variableFlags(4, 0)}),
         {0, INT32_MIN}, 2000000000, INT32_MIN, 210040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This list is put together without the builder, so the end line has to be added by hand.
        const std::vector<EventCommand> list{c.line, support::makeCommand(kEndOfListCode)};
        EXPECT_EQ(outcome(list, false, c.start)[1], c.written);
        EXPECT_EQ(outcome(list, true, c.start)[1], c.compiled);
        EXPECT_EQ(codeAt(0, 0), c.compiledCode);
    }
}

// Every line of a list as the pass leaves it: code, jump targets, and each operand by its kind
// ("L" literal value, "C" store cell of a VariableId, with "=" when it is the cell the store
// gives for that id, "D" database cell), one line of text per line.
std::string compiledForm(const CommandList& lines, std::int32_t commonEvent) {
    // Addresses can differ from one run of the program to the next, so none is printed; the "="
    // only tells whether the stored address is the one the store gives now.
    std::string out;
    for (const EventCommand& line : lines) {
        out += std::to_string(line.code()) + " [";
        for (const std::int32_t target : line.jumpTargets) out += " " + std::to_string(target);
        out += " ]";
        for (const CompiledOperand& op : line.operands) {
            if (op.kind == CompiledOperand::Kind::Literal) {
                out += " L" + std::to_string(op.value);
            } else if (op.kind == CompiledOperand::Kind::Cell) {
                out += " C" + std::to_string(op.id);
                if (op.cell == liveVariables().variableAddress(op.id, commonEvent)) out += "=";
            } else {
                out += " D" + std::to_string(op.database) + "." + std::to_string(op.place.type) + "." +
                       std::to_string(dbCellOf(op.id).record) + "." + std::to_string(op.place.item) + "#" +
                       std::to_string(op.id);
            }
        }
        out += "\n";
    }
    return out;
}

// DatabaseOperation flags: operator, database selector (0 changeable, 1 system, 2 user),
// direction (0 into the cell, 1 out of it).
constexpr std::int32_t dbFlags(std::int32_t op, std::int32_t selector, std::int32_t direction, std::int32_t bits = 0) {
    // The three fields start at bits 4, 8 and 12: dbFlags(3, 0, 0) is 0x30 and dbFlags(0, 2, 1) is
    // 0x1200. bits adds the marks for names, where 7 << 16 gives type, record and item by name and
    // 1 << 17 the record alone.
    return bits | (op << 4) | (selector << 8) | (direction << 12);
}

// Adds helpers that compile and run a single DatabaseOperation line. Record numbers and operands
// passed as var(n) are read when the line runs, so tests set those variables before calling
// runLine.
class FastDatabaseLines : public SpeedUpPass {
protected:
    // Compiles the line as common event 0 and runs it; the code it was compiled to.
    std::int32_t runLine(std::vector<std::int32_t> arguments, std::vector<std::string> strings = {}) {
        CommandListBuilder b;
        b.add(Code::DatabaseOperation, std::move(arguments), std::move(strings));
        setCommonEvent(0, 0, b.build());
        optimizeCommonEvents();
        const std::int32_t code = codeAt(0, 0);
        runCommonEvent(0);
        return code;
    }
    static std::int32_t cell(Game_Database& db, std::int32_t record, std::int32_t item = 0) {
        return *db.numberAddress(0, record, item);
    }
};

TEST_F(FastDatabaseLines, OperatorsOnACell) {
    struct Case {
        std::int32_t op, cell, value, expected;
    };
    // Operators 0 to 7 set, add, subtract, multiply, divide, take the remainder, the larger and
    // the smaller. Dividing by 0 leaves the 10 as it was and a remainder by 0 gives 1; INT32_MAX +
    // 1 wraps to INT32_MIN.
    const Case cases[] = {
        {0, 10, 3, 3},   {1, 10, 3, 13},  {2, 10, 3, 7},   {3, 10, 3, 30},
        {4, 10, 3, 3},   {4, 10, 0, 10},  {5, 10, 3, 1},   {5, 10, 0, 1},
        {6, 10, 3, 10},  {7, 10, 3, 3},   {1, INT32_MAX, 1, INT32_MIN},
        {4, INT32_MIN, -1, INT32_MIN},    {5, INT32_MIN, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " cell " << c.cell << " value " << c.value);
        // Direction 0 changes the database cell by var2, direction 1 changes var2 by the database
        // cell, so the two start values swap places. The expected result is the same, and the code
        // is 250100 for the write and 250101 for the read.
        for (const std::int32_t direction : {0, 1}) {
            UserDatabase = sampleDatabase(0);
            *UserDatabase.numberAddress(0, 1, 2) = direction == 0 ? c.cell : c.value;
            variable(1) = 1;
            variable(2) = direction == 0 ? c.value : c.cell;
            EXPECT_EQ(runLine({0, var(1), 2, dbFlags(c.op, 2, direction), var(2)}), 250100 + direction);
            EXPECT_EQ(direction == 0 ? cell(UserDatabase, 1, 2) : variable(2), c.expected);
        }
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(FastDatabaseLines, WritesGrowTheTypeUpToTheCap) {
    variable(1) = 5;
    // Record 5 needs 6 records, so the write itself has to add the missing ones.
    EXPECT_EQ(runLine({0, var(1), 0, dbFlags(0, 0, 0), 77}), 250100);
    ASSERT_EQ(ChangeableDatabase.tables[0].records.size(), 6u);
    EXPECT_EQ(cell(ChangeableDatabase, 5), 77);

    // Past 10000 records, and a record number whose count would overflow, nothing changes.
    for (const std::int32_t record : {10000, INT32_MAX}) {
        reports.clear();
        variable(1) = record;
        runLine({0, var(1), 0, dbFlags(0, 0, 0), 77});
        EXPECT_EQ(ChangeableDatabase.tables[0].records.size(), 6u);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].line1, formatText("【DB操作】 タイプ0 データ%d には以下の項目名は存在しません", record));
    }
    reports.clear();
    variable(1) = -1;
    runLine({0, var(1), 0, dbFlags(0, 0, 0), 77});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "DB操作：データ番号がマイナスです！ => データ -1");
}

TEST_F(FastDatabaseLines, TypesThatShrinkGrowOrAreRebuiltUnderACompiledLine) {
    constexpr std::int32_t kUserCell = 1000000000 + 2;   // user type 0, record 0, item 2
    CommandListBuilder b;
    b.add(Code::DatabaseOperation, {0, 2, 0, dbFlags(0, 2, 1), var(3)});   // var3 = user[0][2].item0
    b.add(Code::VariableOperation, {kUserCell, var(6), 0, variableFlags(0, 0)});
    setCommonEvent(0, 0, b.build());
    // The list is compiled just this once; the three runs below reuse the same compiled lines
    // while the database changes under them, so the lines must find their cells again rather than
    // use an old address.
    optimizeCommonEvents();
    ASSERT_EQ(codeAt(0, 0), codeValue(Code::FastDbRead));
    ASSERT_EQ(codeAt(0, 1), codeValue(Code::FastSetPlus));

    UserDatabase.typeDefs[0].itemInitialValues[0] = 55;
    UserDatabase.setRecordCount(0, 1);   // record 2 is gone
    variable(6) = 8;
    runCommonEvent(0);
    // Record 2 no longer exists, so the read gives the initial value 55 set for the item.
    EXPECT_EQ(variable(3), 55);
    EXPECT_EQ(*UserDatabase.numberAddress(0, 0, 2), 8);

    // Growing to 5000 records can move the storage, so an address taken for either line before
    // this would be stale.
    UserDatabase.setRecordCount(0, 5000);   // records move
    *UserDatabase.numberAddress(0, 2, 0) = 9;
    variable(6) = 6;
    runCommonEvent(0);
    EXPECT_EQ(variable(3), 9);
    EXPECT_EQ(*UserDatabase.numberAddress(0, 0, 2), 6);

    UserDatabase = sampleDatabase(0);    // the database rebuilt
    variable(6) = 4;
    runCommonEvent(0);
    EXPECT_EQ(variable(3), 200);
    EXPECT_EQ(*UserDatabase.numberAddress(0, 0, 2), 4);
}

TEST_F(FastDatabaseLines, NamesAreResolvedOnceAndOtherFormsStayUncompiled) {
    // Must come before the pass, which looks the names up in these maps while compiling.
    buildDatabaseNameMaps();
    // Type, record and item by name in the user database.
    EXPECT_EQ(runLine({0, 0, 0, dbFlags(0, 2, 1, 7 << 16), var(5)}, {"", "numbers", "name1", "item2"}), 250101);
    const EventCommand& line = commonList(0)[0];
    // The names were turned into the numbers 0, 1 and 2 and their flag bits cleared, so a rerun of
    // the pass finds a line by number and needs no lookup.
    EXPECT_EQ(line.arguments[1], 0);
    EXPECT_EQ(line.arguments[2], 1);
    EXPECT_EQ(line.arguments[3], 2);
    EXPECT_EQ(line.arguments[4] & (7 << 16), 0);
    EXPECT_EQ(variable(5), 101);

    // A record name in the changeable database is not resolved: the line stays with its
    // handler, as do string items and reads into a literal.
    EXPECT_EQ(runLine({0, 0, 0, dbFlags(0, 0, 1, 1 << 17), var(5)}, {"", "", "name1", ""}), 250);
    EXPECT_EQ(runLine({0, 0, 1, dbFlags(0, 2, 0), 1}), 250);
    // Direction 1 needs a cell to store into, which the literal 5 is not.
    EXPECT_EQ(runLine({0, 0, 0, dbFlags(0, 2, 1), 5}), 250);
}

}  // namespace

namespace {

// Lists of every kind of line the pass rewrites, compiled once and again: their complete
// compiled form is pinned, so a change to how the pass works cannot change what it writes.
// A rerun over a rebuilt store compiles the same form with the new store's cells.
TEST_F(SpeedUpPass, CompiledFormOfVariedLists) {
    buildDatabaseNameMaps();
    std::vector<std::vector<EventCommand>> lists;
    {
        // Loops of both kinds with breaks and continues, conditions of one, two and five
        // conditions, case lines out of order, database lines by number and by name, jumps
        // across loops, comment runs and debug texts.
        CommandListBuilder b;
        b.add(Code::Label, {}, {"top"});
        b.add(Code::Comment, {}, {"a"});
        b.add(Code::DebugText, {}, {"b"});
        b.add(Code::LoopCount, {3});
        b.indent(1).add(Code::VariableOperation, {var(4), var(1), 2, variableFlags(1, 0)});
        b.add(Code::NumberCondition, {2, var(2), 5, 0x10, var(3), var(4), 2});
        b.add(Code::CaseLabel, {1});
        b.indent(2).add(Code::VariableOperation, {1600001, 1600000, 3, variableFlags(0, 2)});
        b.indent(1).add(Code::CaseLabel, {2});
        b.indent(2).add(Code::LoopBreak);
        b.indent(1).add(Code::ElseLabel, {0});
        b.indent(2).add(Code::DatabaseOperation, {0, var(5), 0, dbFlags(0, 2, 0), var(6)});
        b.indent(1).add(Code::BranchEnd);
        b.add(Code::DatabaseOperation, {0, 1, 0, dbFlags(0, 2, 1), var(7)});
        b.add(Code::DatabaseOperation, {0, 0, 0, dbFlags(0, 2, 1, 7 << 16), var(5)}, {"", "numbers", "name1", "item2"});
        b.add(Code::DatabaseOperation, {0, var(1), 2, dbFlags(3, 0, 0), 9});
        b.add(Code::LoopStart);
        b.indent(2).add(Code::LoopContinue);
        b.add(Code::JumpToLabel, {}, {"top"});
        b.add(Code::JumpToLabel, {}, {"after"});
        b.indent(1).add(Code::LoopEnd);
        b.indent(0).add(Code::LoopEnd);
        // Compiled targets have four places for operators and four for case lines, so five
        // conditions do not fit and the line stays uncompiled.
        b.add(Code::NumberCondition, {5, var(1), 1, 0x10, var(1), 2, 0x10, var(1), 3, 0x10, var(1), 4, 0x10, var(1), 5, 0x10});
        b.add(Code::CaseLabel, {1});
        b.add(Code::BranchEnd);
        // Operator 6 gets the fast code 111006, whereas operator 7 in the next condition is left
        // to the handler.
        b.add(Code::NumberCondition, {1, var(1), 7, 0x10 | 6});
        b.add(Code::CaseLabel, {1});
        b.add(Code::ElseLabel, {0});
        b.add(Code::BranchEnd);
        b.add(Code::NumberCondition, {1, var(1), 7, 0x10 | 7});
        b.add(Code::CaseLabel, {1});
        b.add(Code::BranchEnd);
        b.add(Code::NumberCondition, {2, var(1), 0, 0x10 | 1, var(1), 5, 0x10 | 1});
        b.add(Code::CaseLabel, {2});
        b.add(Code::BranchEnd);
        b.add(Code::Label, {}, {"after"});
        b.add(Code::LoopCount, {0});
        b.indent(1).add(Code::Comment, {}, {"c"});
        b.add(Code::Comment, {}, {"d"});
        b.indent(0).add(Code::LoopEnd);
        // An else and a case line with no condition before them; their targets are just 1 and the
        // next line, 41 and 42.
        b.add(Code::ElseLabel, {0});
        b.add(Code::CaseLabel, {1});
        lists.push_back(b.build());
    }
    {
        // Variable operations: every assignment and calculation on cells, literals, common
        // self variables and database cells, and forms that stay with their handler.
        CommandListBuilder b;
        for (std::int32_t a = 0; a <= 5; ++a)
            for (std::int32_t c = 0; c <= 3; ++c) {
                b.add(Code::VariableOperation, {var(1), var(2), var(3), variableFlags(a, c)});
                // a - 3 runs from -3 to 2, so the second literal is 0 when a is 3. For
                // calculations 0 and 1 the pinned targets then begin with 2 instead of 1.
                b.add(Code::VariableOperation, {var(4), 7, a - 3, variableFlags(a, c)});
            }
        // As a target 1600005 keeps the line with its handler, although 1600001 in the first list
        // compiles.
        b.add(Code::VariableOperation, {1600005, 1600001, 0, variableFlags(0, 0)});
        b.add(Code::VariableOperation, {1000000000 + 2, var(6), 0, variableFlags(0, 0)});
        // A set low flag bit is enough to keep this line uncompiled; the next two show the same
        // for 1100000000 as value and as target.
        b.add(Code::VariableOperation, {var(1), var(2), 0, variableFlags(0, 0) | 1});
        b.add(Code::VariableOperation, {var(1), 1100000000, 0, variableFlags(0, 0)});
        b.add(Code::VariableOperation, {1100000000, 1, 0, variableFlags(0, 0)});
        lists.push_back(b.build());
    }
    for (std::size_t i = 0; i < lists.size(); ++i) setCommonEvent(static_cast<std::int32_t>(i), 0, lists[i]);

    const char* const expected[] = {
        "212 [ ]\n"
        "103000 [ 2 ]\n"
        "103 [ ]\n"
        "179 [ ]\n"
        "210010 [ 1 1 0 0 0 0 0 0 ] C2000004= C2000001= L2\n"
        "111 [ 1 2 0 2 0 0 6 8 0 0 10 0 ] C2000002= L5 C2000003= C2000004=\n"
        "401 [ 2 12 ]\n"
        "210002 [ 1 0 2 0 0 0 0 0 ] C1600001= C1600000= L3\n"
        "401 [ 2 12 ]\n"
        "171000 [ 21 ]\n"
        "420 [ 2 12 ]\n"
        "250100 [ 1 0 0 0 0 ] D2.0.0.0#0 C2000005= C2000006=\n"
        "499 [ ]\n"
        "250101 [ 1 0 0 1 1 ] D2.0.0.0#0 L1 C2000007=\n"
        "250101 [ 1 1 0 1 1 ] D2.0.0.2#0 L1 C2000005=\n"
        "250100 [ 1 1 3 0 0 ] D0.0.0.2#0 C2000001= L9\n"
        "170 [ ]\n"
        "176000 [ 16 20 ]\n"
        "213 [ 1 0 2 -1 -1 -1 -1 ]\n"
        "213 [ 1 35 2 -1 -1 -1 -1 ]\n"
        "498000 [ 16 ]\n"
        "498001 [ 3 ]\n"
        "111 [ ]\n"
        "401 [ 1 24 ]\n"
        "499 [ ]\n"
        "111006 [ 1 1 6 0 0 0 26 0 0 0 27 0 ] C2000001= L7\n"
        "401 [ 2 28 ]\n"
        "420 [ 2 28 ]\n"
        "499 [ ]\n"
        "111 [ ]\n"
        "401 [ 1 31 ]\n"
        "499 [ ]\n"
        "111 [ ]\n"
        "401 [ 1 34 ]\n"
        "499 [ ]\n"
        "212 [ ]\n"
        "179000 [ 39 ]\n"
        "103000 [ 38 ]\n"
        "103 [ ]\n"
        "498001 [ 36 ]\n"
        "420000 [ 1 41 ]\n"
        "401 [ 1 42 ]\n"
        "-1 [ ]\n",
        "210000 [ 1 0 0 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210000 [ 1 0 0 0 0 0 0 0 ] C2000004= L7 L-3\n"
        "210001 [ 1 0 1 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210001 [ 1 0 1 0 0 0 0 0 ] C2000004= L7 L-3\n"
        "210002 [ 1 0 2 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210002 [ 1 0 2 0 0 0 0 0 ] C2000004= L7 L-3\n"
        "121 [ 1 0 3 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "121 [ 1 0 3 0 0 0 0 0 ] C2000004= L7 L-3\n"
        "210010 [ 1 1 0 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210010 [ 1 1 0 0 0 0 0 0 ] C2000004= L7 L-2\n"
        "210011 [ 1 1 1 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210011 [ 1 1 1 0 0 0 0 0 ] C2000004= L7 L-2\n"
        "210012 [ 1 1 2 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210012 [ 1 1 2 0 0 0 0 0 ] C2000004= L7 L-2\n"
        "121 [ 1 1 3 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "121 [ 1 1 3 0 0 0 0 0 ] C2000004= L7 L-2\n"
        "210020 [ 1 2 0 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210020 [ 1 2 0 0 0 0 0 0 ] C2000004= L7 L-1\n"
        "210021 [ 1 2 1 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210021 [ 1 2 1 0 0 0 0 0 ] C2000004= L7 L-1\n"
        "210022 [ 1 2 2 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210022 [ 1 2 2 0 0 0 0 0 ] C2000004= L7 L-1\n"
        "121 [ 1 2 3 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "121 [ 1 2 3 0 0 0 0 0 ] C2000004= L7 L-1\n"
        "210030 [ 1 3 0 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210030 [ 2 3 0 0 0 0 0 0 ] C2000004= L7 L0\n"
        "210031 [ 1 3 1 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210031 [ 2 3 1 0 0 0 0 0 ] C2000004= L7 L0\n"
        "210032 [ 1 3 2 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210032 [ 1 3 2 0 0 0 0 0 ] C2000004= L7 L0\n"
        "121 [ 1 3 3 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "121 [ 1 3 3 0 0 0 0 0 ] C2000004= L7 L0\n"
        "121 [ 1 4 0 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210040 [ 1 4 0 0 0 0 0 0 ] C2000004= L7 L1\n"
        "121 [ 1 4 1 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "210041 [ 1 4 1 0 0 0 0 0 ] C2000004= L7 L1\n"
        "121 [ 1 4 2 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "121 [ 1 4 2 0 0 0 0 0 ] C2000004= L7 L1\n"
        "121 [ 1 4 3 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "121 [ 1 4 3 0 0 0 0 0 ] C2000004= L7 L1\n"
        "121 [ 1 5 0 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "121 [ 1 5 0 0 0 0 0 0 ] C2000004= L7 L2\n"
        "121 [ 1 5 1 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "121 [ 1 5 1 0 0 0 0 0 ] C2000004= L7 L2\n"
        "121 [ 1 5 2 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "121 [ 1 5 2 0 0 0 0 0 ] C2000004= L7 L2\n"
        "121 [ 1 5 3 0 0 0 0 0 ] C2000001= C2000002= C2000003=\n"
        "121 [ 1 5 3 0 0 0 0 0 ] C2000004= L7 L2\n"
        "121 [ ]\n"
        "210000 [ 2 0 0 0 0 0 0 0 ] D2.0.0.2#1000000002 C2000006= L0\n"
        "121 [ ]\n"
        "121 [ ]\n"
        "121 [ ]\n"
        "-1 [ ]\n",
    };
    // The second round compiles lists that are already compiled and must reach the same text, so
    // the pass has to be able to start from its own result.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run == 0 ? "first pass" : run == 1 ? "rerun" : "rerun over a rebuilt store");
        // A rebuilt store: the rerun must take the cells anew ("=" marks them).
        if (run == 2) resetLiveVariables();
        optimizeCommonEvents();
        for (std::size_t i = 0; i < lists.size(); ++i) {
            const std::string form = compiledForm(commonList(static_cast<std::int32_t>(i)), static_cast<std::int32_t>(i));
            EXPECT_EQ(form, expected[i]);
        }
    }
}

}  // namespace
