/*
 * Sends single VariableOperation lines through an interpreter and checks what they leave in the
 * number, string and database stores, and which errors they report. An argument list holds the
 * target, two operands and a packed flags word; a run or a database cell adds arguments after the
 * flags. The two operands are calculated first, and the result is then assigned to the target. The
 * stores outlive a line while the interpreter does not, so a test can prepare values, run lines
 * one after another and see the earlier results.
 */
#include <gtest/gtest.h>

#include "interpreter_fixture.h"

namespace {

using Code = EventCommandCode;
using support::CommandListBuilder;
using support::variableFlags;

class VariableOperation : public InterpreterGame {
protected:
    // Runs one VariableOperation line (arguments after the code) in a fresh interpreter.
    void operate(std::vector<std::int32_t> arguments) {
        // A new interpreter for each line keeps command state from carrying over; just the stores
        // and the reports connect two calls.
        EventInterpreter in;
        runOnce(in, CommandListBuilder().add(Code::VariableOperation, std::move(arguments)).build());
    }
};

// Bit 0x4 covers the first operand and 0x8 the second. With them set, a large number such as
// 1500000000 is taken as it stands and not as a reference.
constexpr std::int32_t kLiterals = 0x4 | 0x8;

TEST_F(VariableOperation, IntegerOperatorsWithTheirZeroAndLimitRows) {
    struct Case {
        const char* name;
        // The result is start assign (r1 calc r2). For "*=" that is 3 * 2 = 6, then 7 * 6 = 42.
        std::int32_t start, assign, calc, r1, r2, bits, expected;
    };
    // Results stop at 2000000000 either way, or at 999999 with bit 0x1. Bit 0x2 keeps fractions
    // until the store: 7 * (1 / 2) is 3.5 and stores 3, where whole numbers would give 7 * 0.
    // Angles count tenths of a degree, and sines are scaled by 1000.
    const Case cases[] = {
        {"=", 9, 0, 0, 2, 3, 0, 5},
        {"+= saturates", 1500000000, 1, 0, 1500000000, 0, 0, 2000000000},
        {"+= limited to 999999", 1500000000, 1, 0, 1500000000, 0, 0x1, 999999},
        {"-= saturates", -1500000000, 2, 0, 1500000000, 0, 0, -2000000000},
        {"*=", 7, 3, 2, 3, 2, 0, 42},
        {"/= by 0 keeps", 7, 4, 0, 0, 0, 0, 7},
        {"mod= by 0 stores 0", 7, 5, 0, 0, 0, 0, 0},
        {"max", 7, 6, 0, 9, 0, 0, 9},
        {"min", 7, 7, 0, 9, 0, 0, 7},
        {"abs", 7, 8, 1, 2, 9, 0, -(-7)},
        {"calc minus", 0, 0, 1, 2, 9, 0, -7},
        {"calc times saturates", 0, 0, 2, 100000, 100000, 0, 2000000000},
        {"calc divide truncates", 0, 0, 3, -7, 2, 0, -3},
        {"calc divide by 0", 0, 0, 3, 7, 0, 0, 7},
        {"calc mod by 0", 0, 0, 4, 7, 0, 0, 0},
        {"calc mod sign", 0, 0, 4, -7, 3, 0, -1},
        {"calc and", 0, 0, 5, 6, 3, 0, 2},
        {"angle (0, 100)", 0, 9, 0, 0, 100, 0, 900},
        {"angle (-100, 0)", 0, 9, 0, -100, 0, 0, 1800},
        {"sine of 900", 0, 10, 0, 900, 0, 0, 1000},
        {"cosine of 900", 0, 11, 0, 900, 0, 0, 0},
        {"assignment 12 writes nothing", 7, 12, 0, 1, 0, 0, 7},
        {"float 7 / 2", 0, 0, 3, 7, 2, 0x2, 3},
        {"float 7 * (1 / 2)", 7, 3, 3, 1, 2, 0x2, 3},
        {"float product at the bound", 0, 0, 2, 100000, 100000, 0x2, 2000000000},
        {"float mod by 0", 5, 5, 0, 0, 0, 0x2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        variable(0) = c.start;
        operate({var(0), c.r1, c.r2, variableFlags(c.assign, c.calc, kLiterals | c.bits)});
        EXPECT_EQ(variable(0), c.expected);
    }
}

// The true quotient, 2147483648, does not fit in 32 bits, so it has to be limited before it is
// narrowed. Both the calculation and the assignment divide, and each is tested.
TEST_F(VariableOperation, TheQuotientOfTheSmallestNumberByMinusOneIsLimited) {
    variable(1) = INT32_MIN;
    variable(2) = -1;
    operate({var(0), var(1), var(2), variableFlags(0, 3)});
    EXPECT_EQ(variable(0), 2000000000);
    variable(0) = INT32_MIN;
    operate({var(0), var(2), 0, variableFlags(4, 0)});
    EXPECT_EQ(variable(0), 2000000000);
    // The remainder needs its own handling too: in C++ INT32_MIN % -1 is undefined, although the
    // mathematical answer is 0.
    operate({var(0), var(1), var(2), variableFlags(0, 4)});
    EXPECT_EQ(variable(0), 0);
}

TEST_F(VariableOperation, RandomStaysWithinItsOperands) {
    for (int i = 0; i < 200; ++i) {
        // The larger bound comes first, so the operands must also work as a range in descending
        // order.
        operate({var(0), 10, 5, variableFlags(0, 6, kLiterals)});
        EXPECT_GE(variable(0), 5);
        EXPECT_LE(variable(0), 10);
    }
    // Equal bounds leave a range of one value, which must not end up as a division by zero.
    operate({var(0), 4, 4, variableFlags(0, 6, kLiterals)});
    EXPECT_EQ(variable(0), 4);
}

TEST_F(VariableOperation, ARunWritesEachTargetInTurn) {
    // With bit 0x10000 the argument after the flags counts the targets beyond the first: 2 writes
    // variables 3, 4 and 5 and leaves 6 alone.
    operate({var(3), 8, 0, variableFlags(0, 0, 0x10000), 2});
    EXPECT_EQ(variable(3), 8);
    EXPECT_EQ(variable(4), 8);
    EXPECT_EQ(variable(5), 8);
    EXPECT_EQ(variable(6), 0);
}

TEST_F(VariableOperation, IndirectionReportsEndTheCommand) {
    variable(0) = 5;   // an indirect target holding 5 names no variable
    // Bit 0x10 makes the target indirect, 0x20 the first operand and 0x40 the second.
    operate({var(0), 1, 0, variableFlags(0, 0, 0x10)});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "変数操作エラーD：999999以下の場所に格納しようとしました > 5");
    reports.clear();
    // With both the first operand and the target indirect, only the operand is reported.
    operate({var(0), 3, 0, variableFlags(0, 0, 0x10 | 0x20)});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > 3");
    reports.clear();
    operate({var(1), 0, 4, variableFlags(0, 0, 0x40)});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > 4");
    // Indirect operands that name variables read them.
    variable(7) = 33;
    // Variable 8 holds a reference, so the read takes two steps: var(8) gives var(7), which gives
    // 33.
    variable(8) = var(7);
    operate({var(1), var(8), 0, variableFlags(0, 0, 0x20)});
    EXPECT_EQ(variable(1), 33);
}

TEST_F(VariableOperation, StringTargetsJoinTexts) {
    Game_Variables& store = liveVariables();
    store.strings.assign(3, "");
    store.strings[0] = "now ";
    store.strings[1] = "ab";
    // 3000000 and 3000001 name strings 0 and 1. The plain 0 as second operand adds no text.
    operate({3000000, 3000001, 0, variableFlags(1, 0)});
    EXPECT_EQ(store.strings[0], "now ab");
    operate({3000000, 3000001, 3000001, variableFlags(0, 0)});
    EXPECT_EQ(store.strings[0], "abab");
    operate({3000000, 7, 0, variableFlags(1, 0, 0x4)});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました");
    EXPECT_EQ(store.strings[0], "abab");
    // A string operand of a numeric target gives the number its text begins with.
    store.strings[2] = "  -42 apples";
    operate({var(0), 3000002, 0, variableFlags(0, 0)});
    EXPECT_EQ(variable(0), -42);
}

// A += A + A triples the text at every line: the store refuses the first result past the
// text bound, reported, and the target keeps the last text that fitted.
TEST_F(VariableOperation, JoinedTextsStopAtTheTextBound) {
    Game_Variables& store = liveVariables();
    store.strings.assign(1, "abcdefgh");
    int lines = 0;
    // The count includes the refused line, since the loop checks for reports only after the
    // increment. The limit of 40 ends the loop if no report comes.
    for (; lines < 40 && reports.empty(); ++lines) operate({3000000, 3000000, 3000000, variableFlags(1, 0)});
    EXPECT_EQ(lines, 14) << "8 x 3^13 bytes fit the bound, 8 x 3^14 do not";
    EXPECT_EQ(store.strings[0].size(), 8u * 1594323u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "文字列が長すぎるため格納できませんでした");
}

// The database form names a changeable-database cell by three operands; parts out of range
// would land on another cell, so they are reported and nothing is written.
TEST_F(VariableOperation, TheDatabaseFormChecksItsParts) {
    // The three arguments after the flags are type, record and item.
    operate({kVarChangeableDb, 77, 0, variableFlags(0, 0, kLiterals), 0, 1, 2});
    EXPECT_EQ(ChangeableDatabase.getNumber(0, 1, 2), 77);
    EXPECT_TRUE(reports.empty());
    struct Case {
        std::int32_t type, record, item;
    };
    // Each case has one bad part and zeros elsewhere, so a part clamped to 0 would show up as a 5
    // in cell (0, 0, 0).
    for (const Case& c : {Case{100, 0, 0}, Case{0, 10000, 0}, Case{0, 0, 100}, Case{-1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.record << "/" << c.item);
        reports.clear();
        variable(1) = c.record;
        operate({kVarChangeableDb, 5, 0, variableFlags(0, 0, kLiterals), c.type, var(1), c.item});
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_EQ(ChangeableDatabase.getNumber(0, 0, 0), 0);
    }
}

}  // namespace
