/*
 * Checks how codes typed into a text, such as \v[1] or \c[2], turn into values or stored control
 * sequences. The fixture fills a few variables, a string and the databases, and collects the
 * reports the expansion sends out, so a test can judge both the resulting text and the complaints.
 * Other tests look at the pieces below it: the list of codes found with their byte positions, the
 * reading of decimal numbers, and the check whether a text can be joined to another without
 * forming a new code.
 */
#include "text/text_codes.h"

#include <gtest/gtest.h>

#include "base/control_sequence.h"
#include "text/text_report.h"
#include "variables/variables_fixture.h"

namespace {

using Kind = ControlSequenceKind;

std::string seq(Kind kind, int n = 0) { return makeControlSequence(kind, n); }

class TextCodes : public VariableStore {
protected:
    void SetUp() override {
        VariableStore::SetUp();
        resetLiveVariables();
        Game_Variables& live = liveVariables();
        live.setVariable(kVarNumberSet + 1, 5);
        live.setVariable(kVarNumberSet + 5, 7);
        // A number set starts every 100000 entries, so \v2[4] lies at 2 x 100000 + 4 from the
        // base.
        live.setVariable(kVarNumberSet + 100000 * 2 + 4, -12);   // \v2[4]
        // String 0 itself holds a code, which shows whether an inserted text is expanded again.
        live.strings = {"\\v[1]"};
        // The function refers to this fixture, so TearDown has to remove it before the object is
        // gone.
        textReportSink() = [this](const std::string& a, const std::string& b, const std::string& c) {
            reports.push_back({a, b, c});
        };
    }
    void TearDown() override {
        textReportSink() = nullptr;
        resetLiveVariables();
        VariableStore::TearDown();
    }
    std::string expand(const std::string& text, bool valueOnly = false, const TextExpandOptions& options = {}) {
        return expandTextCodes(text, 0, 1, 0, valueOnly, options);
    }
};

TEST_F(TextCodes, ExpandsTable) {
    UserDatabase.tables[1].records[0].strings[0] = "\\v[1]";
    const std::string backslash = seq(Kind::Backslash);
    // Numbers are stored as n + 14, so 0x5C - 14 = 78 yields the byte of a backslash. Followed by
    // v[1] it looks like a code, yet it must be left as part of the sequence.
    const std::string digitBackslash = seq(Kind::Color, 0x5C - 14);   // stores the byte "\"
    struct Case {
        const char* name;
        std::string text;
        bool valueOnly;
        std::string expected;
        std::size_t reports;
    };
    const Case cases[] = {
        {"nested", "\\v[\\v[1]]", false, "7", 0},
        {"number set", "a\\v2[4]b", false, "a-12b", 0},
        {"escaped backslash", "\\\\v[1]", false, backslash + "v[1]", 0},
        {"escaped, value only", "\\\\v[1]", true, "\\\\v[1]", 0},
        {"value only keeps layout and CR", "\\c[2]\\v[1]\r", true, "\\c[2]5\r", 0},
        {"lone backslash", "\\q", false, backslash + "q", 0},
        {"no code after a code letter", "\\az", false, "\\az", 0},
        {"trailing backslash", "ab\\", false, "ab" + backslash, 0},
        {"no closing bracket", "\\v[3", false, "0[3", 1},
        {"colour clamped with report", "\\c[10000]", false, seq(Kind::Color, 9999), 1},
        {"colour clamped silently", "\\c[-5]", false, seq(Kind::Color, 0), 0},
        {"speed 0", "\\sp[0]", false, seq(Kind::Speed, 65535), 0},
        {"speed too high", "\\sp[70000]", false, seq(Kind::Speed, 60000), 0},
        {"font size add", "\\f+[9999]", false, seq(Kind::FontSizeAdd, 5000), 0},
        {"move x", "\\mx[-9999]", false, seq(Kind::MoveX, -5000), 0},
        {"font slot out of range", "\\font[7]", false, seq(Kind::Font, 3), 1},
        {"letter spacing outside test play", "\\-[300]", false, seq(Kind::LetterSpacing, 100), 0},
        {"align", "<C>x<R>", false, seq(Kind::AlignCenter) + "x" + seq(Kind::AlignRight), 0},
        {"image name stays", "\\img[a.png]", false, seq(Kind::Image) + "a.png]", 0},
        {"ruby", "\\r[漢,かん]", false, seq(Kind::Ruby) + "漢,かん]", 0},
        {"carriage returns go", "a\r\nb", false, "a\nb", 0},
        {"stored sequences untouched", digitBackslash + "v[1]", false, digitBackslash + "v[1]", 0},
        {"huge number", "\\v[99999999999]", false, "0", 0},
        {"invalid UTF-8", "\xff\xfe\\v[1]", false, "\xff\xfe" "5", 0},
        {"type name", "\\udb[0]", false, "numbers", 0},
        {"colon after the bracket", "\\udb[1]:x", false, "texts:x", 0},
        {"record name", "\\udb[0:1]", false, "name1", 0},
        {"database text", "\\udb[0:1:1]", false, "r1s0", 0},
        {"database number", "\\udb[0:1:2]", false, "101", 0},
        {"database without bracket", "\\udb[0", false, "\\udb[0", 1},
        {"second pass after a database text", "\\udb[1:0:0]", false, "5", 0},
        {"no second pass after a string", "\\s[0]", false, "\\v[1]", 0},
        {"string expanded when a pass follows", "\\s[0]\\udb[0:0]", false, "5name0", 0},
        {"picture not found", "\\pic[3]", false, "<<NotFound>>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected count is per row, so reports of earlier rows must go.
        reports.clear();
        EXPECT_EQ(expand(c.text, c.valueOnly), c.expected);
        EXPECT_EQ(reports.size(), c.reports);
    }
}

// The report quotes the code with its opening bracket, and for a clamped colour it gives the
// requested 10000, not the 9999 that is used.
TEST_F(TextCodes, MissingBracketReportNamesTheCode) {
    expand("\\v[3");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "エラー：\\v[の「]」が見つかりません");
    reports.clear();
    expand("\\c[10000]");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line2, "指定色 > 10000");
}

// In test play the clamp to -100 is reported with the requested value; the table above has the
// same kind of clamp without a report.
TEST_F(TextCodes, LetterSpacingReportsInTestPlay) {
    startupState().testPlay = true;
    EXPECT_EQ(expand("\\-[-300]"), seq(Kind::LetterSpacing, -100));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line2, "-300");
}

TEST_F(TextCodes, AtLineAndAffixes) {
    TextExpandOptions message;
    message.atLine = true;
    message.affixes = true;
    message.prefix = "\\c[1]";
    message.suffix = "!";
    // The number of the first line goes into the system variable and the line itself is dropped.
    // The prefix is expanded like the text, so its \c[1] arrives as a colour sequence.
    EXPECT_EQ(expand("@12\nHello", false, message), seq(Kind::Color, 1) + "Hello!");
    EXPECT_EQ(liveVariables().getVariable(kVarSystem), 12);

    TextExpandOptions atOnly;
    atOnly.atLine = true;
    liveVariables().setVariable(kVarSystem, 3);
    EXPECT_EQ(expand("@12", false, atOnly), "");
    EXPECT_EQ(liveVariables().getVariable(kVarSystem), 3);   // untouched without a line feed

    // A number this long sets the variable to 0 and is reported, but the text after the line still
    // comes through.
    EXPECT_EQ(expand("@1234567890\nX", false, atOnly), "X");
    EXPECT_EQ(liveVariables().getVariable(kVarSystem), 0);
    // Counts from the start of the test, so it also shows that the two expansions before reported
    // nothing.
    EXPECT_EQ(reports.size(), 1u);
}

// Positions are byte offsets in the original text: \c[1] fills 0 to 4, \v[ starts at 5, the nested
// \s at 8, <L> at 14 and the carriage return at 17. With the flag set, the colour, the alignment
// and the carriage return drop out and the two codes that stand for values remain.
TEST(TextCodeTokens, ValueOnlyListsValueCodes) {
    const TextCodeList all = tokenizeTextCodes("\\c[1]\\v[\\s[2]]<L>\r", false);
    EXPECT_EQ(all.ids, (std::vector<TextCodeId>{101, 10, 20, 123, 100}));
    EXPECT_EQ(all.positions, (std::vector<std::int32_t>{0, 5, 8, 14, 17}));
    const TextCodeList values = tokenizeTextCodes("\\c[1]\\v[\\s[2]]<L>\r", true);
    EXPECT_EQ(values.ids, (std::vector<TextCodeId>{10, 20}));
}

// Leading spaces and a sign are accepted and reading stops at the first other character. No digits
// give 0, and numbers too large end at the 32-bit limits instead of wrapping.
TEST(TextCodeTokens, DecimalPrefix) {
    EXPECT_EQ(readDecimalPrefix("  -42x"), -42);
    EXPECT_EQ(readDecimalPrefix("x1"), 0);
    EXPECT_EQ(readDecimalPrefix("99999999999999999999"), 2147483647);
    EXPECT_EQ(readDecimalPrefix("-99999999999999999999"), -2147483648LL);
}

}  // namespace

// A closed text expands, followed by anything, to itself and then what follows: no code begins
// in it, and nothing at its end can begin one with the next text's bytes. A "<" can begin only
// an alignment code, so it keeps a text open only at its very end or before a last L, C or R.
TEST_F(TextCodes, ClosedTextsAreThoseNothingFollowingCanTurnIntoACode) {
    const std::string color = makeControlSequence(ControlSequenceKind::Color, 2);
    struct Case {
        std::string text;
        bool closed;
    };
    // A carriage return keeps a text open because expansion removes it, so the text would not
    // expand to itself. A cut sequence stays open because it would swallow the next text's bytes
    // as its own. In "<C<a" the C is followed by another "<", so no alignment code can form any
    // more.
    const Case cases[] = {
        {"plain", true},         {"x<a", true},          {"x<ab", true},           {"<", false},
        {"x<", false},           {"x<C", false},         {"x<L", false},           {"x<R", false},
        {"x<C>", false},         {"a\\", false},         {"a\rb", false},          {"x" + color, true},
        {"x" + color.substr(0, 2), false},                {"<a<", false},           {"<C<a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isClosedText(c.text), c.closed);
        // What it promises: the join with a text that completes a code expands to the text
        // followed by that text's expansion.
        if (c.closed) {
            // Each piece would finish a code left open: "C>" after "<", ">" after "<C", "v[1]"
            // after a backslash. The last one is a whole code, which must expand as it does alone.
            for (const char* next : {"C>", ">", "v[1]", "\\v[1]"})
                EXPECT_EQ(expandTextCodes(c.text + next, 0, 0, 0), c.text + expandTextCodes(next, 0, 0, 0)) << next;
        }
    }
}
