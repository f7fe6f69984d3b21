// Appends and doublings by every command that builds a text: what they copy, measured by the
// memory they ask for. An append adds to the text where it lies, so n appends of k bytes ask for
// a few times n * k bytes in all, where copying the whole text at each would ask for n * n * k / 2;
// a doubling that would pass the text bound is refused before anything near the bound's size is
// asked for.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "base/control_sequence.h"
#include "base/text_bound.h"
#include "events/event_command_code.h"
#include "interpreter_fixture.h"
#include "support/event_command_writer.h"
#include "system/system_state.h"
#include "text/text_codes.h"
#include "text/text_report.h"

// Every allocation of this test program goes through here, so that a test can count the bytes
// the code under test asks for while it runs.
namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocatedBytes{0};
std::atomic<std::size_t> largestBlock{0};

void* allocate(std::size_t bytes) {
    if (counting.load(std::memory_order_relaxed)) {
        allocatedBytes.fetch_add(bytes, std::memory_order_relaxed);
        std::size_t largest = largestBlock.load(std::memory_order_relaxed);
        while (bytes > largest && !largestBlock.compare_exchange_weak(largest, bytes, std::memory_order_relaxed)) {
        }
    }
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (!memory) throw std::bad_alloc();
    return memory;
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return allocate(bytes);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

// The bytes asked for, in all and in the largest block, while the object lives.
class AllocationCount {
public:
    AllocationCount() {
        allocatedBytes = 0;
        largestBlock = 0;
        counting = true;
    }
    ~AllocationCount() { counting = false; }
    std::size_t total() const { return allocatedBytes; }
    std::size_t largest() const { return largestBlock; }
};

using Code = EventCommandCode;

constexpr VariableId kText = 3000005, kPiece = 3000006, kOther = 3000007;
// The sample databases' type 1 holds one text item.
constexpr VariableId kChangeableCell = 1101000000, kUserCell = 1001000000;
constexpr VariableId kSystemString = 9900026, kCommonSelfText = 15000305;
constexpr std::int32_t kDatabaseForm = 1100000000;

EventCommand line(Code code, std::vector<std::int32_t> arguments, std::vector<std::string> strings = {}) {
    return support::makeCommand(codeValue(code), std::move(arguments), std::move(strings));
}

// The lines that add the text of kPiece (or the literal piece) to a target, one for each command
// and form that appends.
struct AppendForm {
    const char* name;
    VariableId target;
    EventCommand line;
};

std::vector<AppendForm> appendForms(const std::string& piece) {
    // The database command: type, record, item, flags (mode | operator << 4 | direction << 12), source.
    constexpr std::int32_t kDbAppendText = 0x12, kDbAppendVariable = 0x10, kDbReadAppend = 0x1010;
    return {
        {"string operation, literal, string variable", kText, line(Code::StringOperation, {kText, 0x100, 0, 0}, {piece})},
        {"string operation, variable, string variable", kText, line(Code::StringOperation, {kText, 0x101, kPiece, 0})},
        {"string operation, literal, database cell", kChangeableCell,
         line(Code::StringOperation, {kChangeableCell, 0x100, 0, 0}, {piece})},
        {"string operation, literal, system string", kSystemString,
         line(Code::StringOperation, {kSystemString, 0x100, 0, 0}, {piece})},
        {"string operation, variable, user database cell", kUserCell,
         line(Code::StringOperation, {kUserCell, 0x101, kPiece, 0})},
        {"database command, text, changeable cell", kChangeableCell,
         line(Code::DatabaseOperation, {1, 0, 0, kDbAppendText, 0}, {piece})},
        {"database command, variable, user cell", kUserCell,
         line(Code::DatabaseOperation, {1, 0, 0, kDbAppendVariable | (2 << 8), kPiece})},
        {"database command read, into a system string", kSystemString,
         line(Code::DatabaseOperation, {1, 1, 0, kDbReadAppend, kSystemString})},
        {"database command read, into a common self string", kCommonSelfText,
         line(Code::DatabaseOperation, {1, 1, 0, kDbReadAppend, kCommonSelfText})},
        {"variable operation +=, string variable", kText, line(Code::VariableOperation, {kText, kPiece, 0, 0x100})},
        {"variable operation database form +=", kChangeableCell,
         line(Code::VariableOperation, {kDatabaseForm, kPiece, 0, 0x100, 1, 0, 0})},
        {"variable operation +=, system string", kSystemString,
         line(Code::VariableOperation, {kSystemString, kPiece, 0, 0x100})},
        {"variable operation A = A + B, string variable", kText, line(Code::VariableOperation, {kText, kText, kPiece, 0})},
        {"variable operation A = A + B, database cell", kChangeableCell,
         line(Code::VariableOperation, {kChangeableCell, kChangeableCell, kPiece, 0})},
        {"variable operation A = A + B, system string", kSystemString,
         line(Code::VariableOperation, {kSystemString, kSystemString, kPiece, 0})},
        // Literals whose codes put the piece in.
        {"string operation, literal \\s[n], string variable", kText,
         line(Code::StringOperation, {kText, 0x100, 0, 0}, {"\\s[6]"})},
        {"string operation, literal \\cdb[n], system string", kSystemString,
         line(Code::StringOperation, {kSystemString, 0x100, 0, 0}, {"\\cdb[1:1:0]"})},
        {"database command, text \\s[n], changeable cell", kChangeableCell,
         line(Code::DatabaseOperation, {1, 0, 0, kDbAppendText, 0}, {"\\s[6]"})},
    };
}

class StringAppends : public InterpreterGame {
protected:
    void SetUp() override {
        InterpreterGame::SetUp();
        // Record 1 of the text type is what the database command's read appends.
        ChangeableDatabase.setString(1, 1, 0, piece);
        in.writeString(kPiece, piece);
        // The expansion's own reports (a value left out at the bound) are collected too.
        textReportSink() = [this](const std::string& a, const std::string& b, const std::string& c) {
            reports.push_back({a, b, c});
        };
    }
    void TearDown() override {
        textReportSink() = nullptr;
        InterpreterGame::TearDown();
    }
    void runLines(std::vector<EventCommand> lines) {
        lines.push_back(EventCommand{});
        runOnce(in, std::move(lines));
    }
    // Runs the line, which must be refused before any copy of the long text: no block of 1 MiB
    // or more is asked for, and the reports are the expected ones (the expansions') and then one
    // more, the refusal, which reads refusal when one is given.
    void expectRefusedBeforeAnyCopy(EventCommand command, const std::vector<Report>& expected,
                                    const char* refusal = nullptr) {
        reports.clear();
        std::size_t largest = 0;
        {
            const AllocationCount count;
            runLines({std::move(command)});
            largest = count.largest();
        }
        EXPECT_LT(largest, std::size_t{1} << 20);
        ASSERT_EQ(reports.size(), expected.size() + 1);
        for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(reports[k].line1, expected[k].line1) << k;
        if (refusal) {
            EXPECT_EQ(reports.back().line1, refusal);
        }
    }

    const std::string piece = std::string(1023, 'k') + "|";
    EventInterpreter in;
};

TEST_F(StringAppends, NAppendsAskForMemoryInProportionToTheText) {
    constexpr int kAppends = 256;
    const std::size_t finalBytes = kAppends * piece.size();
    for (const AppendForm& form : appendForms(piece)) {
        SCOPED_TRACE(form.name);
        in.writeString(form.target, "");
        std::vector<EventCommand> lines(kAppends, form.line);
        std::size_t asked = 0;
        {
            const AllocationCount count;
            runLines(std::move(lines));
            asked = count.total();
        }
        const std::string text = in.readString(form.target);
        ASSERT_EQ(text.size(), finalBytes);
        EXPECT_EQ(text.substr(text.size() - 2 * piece.size()), piece + piece);
        // Growing to twice its room, the text asks for about twice its final size; each line
        // adds a copy or two of its piece. Copying the whole text at each line would ask for
        // kAppends / 2 times the final size.
        EXPECT_LT(asked, 8 * finalBytes) << asked;
        EXPECT_TRUE(reports.empty());
    }
}

// A text past half the bound, doubled by each command and form: the result would pass the
// bound, so the line is refused and reported, and the target keeps its text; the refusal is
// decided from the lengths, before any block near the text's size is asked for.
TEST_F(StringAppends, ADoublingPastTheBoundIsRefusedBeforeAnyCopy) {
    const std::string big(kMaxTextBytes / 2 + 1, 'x');
    constexpr std::int32_t kDbAppendVariable = 0x10;
    struct Case {
        const char* name;
        VariableId target;
        EventCommand line;
        const char* report;
        // A value left out of an expansion at the bound is reported before the refusal.
        bool leavesOut = false;
    };
    const char* kStore = "文字列が長すぎるため格納できませんでした";
    const char* kStringOperation = "【文字列操作】文字列が長すぎるため処理できませんでした";
    std::vector<Case> cases;
    for (const VariableId target : {kText, kChangeableCell, kUserCell, kSystemString}) {
        cases.push_back({"X += X", target, line(Code::VariableOperation, {target, target, 0, 0x100}), kStore});
        cases.push_back({"X = X + X", target, line(Code::VariableOperation, {target, target, target, 0}), kStore});
        cases.push_back({"X += X + X", target, line(Code::VariableOperation, {target, target, target, 0x100}), kStore});
        cases.push_back({"X = Y + Y", target, line(Code::VariableOperation, {target, kOther, kOther, 0}), kStore});
        cases.push_back({"string operation X += X", target, line(Code::StringOperation, {target, 0x101, target, 0}),
                         kStringOperation});
    }
    // Literals that put the text in through codes beside other codes: "\s[5]", a cell, a system
    // string; after a piece ending in "<" or in a control sequence; twice, the second left out
    // of the first expansion at the bound.
    in.writeString(kPiece, makeControlSequence(ControlSequenceKind::Color, 2) + "ab");
    ChangeableDatabase.setString(1, 1, 0, big);
    liveSystemState().systemString27 = big;
    for (const char* literal : {"\\s[5]\\v[7]", "[\\c[2]\\s[5]\\E|\\\\]", "\\s[5]\r\n\\f[20]", "x<\\s[5]",
                                "<\\s[5]\\v[1]\\c[2]>", "\\s[6]\\s[5]", "\\cdb[1:1:0]", "\\sysS[27]<",
                                "\\sys[1]\\pic[1]\\s[5]", "\\cself[5]\\s[5]"}) {
        cases.push_back({literal, kText, line(Code::StringOperation, {kText, 0x100, 0, 0}, {literal}), kStringOperation});
    }
    cases.push_back({"\\s[5]\\s[5]", kText, line(Code::StringOperation, {kText, 0x100, 0, 0}, {"\\s[5]\\s[5]"}),
                     kStringOperation, true});
    cases.push_back({"database command cell += its text \\cdb[n]", kChangeableCell,
                     line(Code::DatabaseOperation, {1, 0, 0, 0x12, 0}, {"\\cdb[1:0:0]<"}), kStore});
    cases.push_back({"database command cell += its text \\s[n]", kChangeableCell,
                     line(Code::DatabaseOperation, {1, 0, 0, 0x12, 0}, {"\\v[7]\\s[5]"}), kStore});
    cases.push_back({"database form cell += cell + cell", kChangeableCell,
                     line(Code::VariableOperation, {kDatabaseForm, kChangeableCell, kChangeableCell, 0x100, 1, 0, 0}),
                     kStore});
    cases.push_back({"database command cell += cell", kChangeableCell,
                     line(Code::DatabaseOperation, {1, 0, 0, kDbAppendVariable, kChangeableCell}), kStore});
    cases.push_back({"database command read cell += cell", kChangeableCell,
                     line(Code::DatabaseOperation, {1, 0, 0, 0x1010, kChangeableCell}), kStore});
    in.writeString(kOther, big);
    in.writeString(kText, big);   // what "\\s[5]" puts in
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(c.target));
        in.writeString(c.target, big);
        reports.clear();
        std::size_t largest = 0;
        {
            const AllocationCount count;
            runLines({c.line});
            largest = count.largest();
        }
        EXPECT_LT(largest, std::size_t{1} << 20);
        ASSERT_EQ(reports.size(), c.leavesOut ? 2u : 1u);
        EXPECT_EQ(reports.back().line1, c.report);
        EXPECT_EQ(in.readString(c.target).size(), big.size());
    }
}

// A literal appended from its pieces (its codes read nothing but variables) stores what its two
// expansions give, as the assignment of the same literal does; literals whose expansion only
// the expansion can tell go through it.
TEST_F(StringAppends, LiteralsAppendedFromTheirPiecesStoreTheirExpansion) {
    in.writeString(3000006, "six");
    liveVariables().numberSets[0][7] = 77;
    in.writeString(3000008, "C>");
    in.writeString(3000009, makeControlSequence(ControlSequenceKind::Color, 3) + "x<");
    ChangeableDatabase.setString(1, 0, 0, "cell\\v[7]");
    UserDatabase.setString(1, 1, 0, "user");
    liveSystemState().systemString26 = "sys<";
    const char* literals[] = {
        "a\\s[6]b",       "\\v[7]\\s[6]",        "\\c[2]\\s[6]\\E",  "x\\\\y\\z", "\\s[6]\r\n",
        "<C>\\s[6]<R>",   "\\f[999999]\\s[6]",   "\\s[-1]\\s[9]",   "\\v[\\v[7]]\\s[6]", "\\s[6]\\sys[1]",
        "\\s[6",          "\\v1[3]\\s[ 6]",      "\\sp[0]\\s[6]",   "\\s[6]<",          "\\i[5]\\s[6]\\.",
        // Codes across the pieces' joins, which the second expansion reads.
        "x<\\s[8]",       "\\s[9]C>",            "\\s[9]\\s[8]",    "ab\\s[6]<\\s[8]",
        // Codes that read the databases, the system values and strings, the common event's own
        // texts and the pictures.
        "\\cdb[1:0:0]|",  "\\cdb[1:0:0]\\udb[1:1:0]", "\\cdb[1]\\cdb[1:0]", "\\cdb[0:0:0]\\cdb[0:0:1]",
        "\\cdb[7:0:0]x",  "\\sysS[26]C>",        "\\sys[3]\\self[1]", "\\cself[5]\\cself[1]", "\\pic[1]\\s[6]",
    };
    for (const char* literal : literals) {
        SCOPED_TRACE(literal);
        reports.clear();
        in.writeString(kText, "");
        runLines({line(Code::StringOperation, {kText, 0, 0, 0}, {literal})});
        const std::string assigned = in.readString(kText);
        const std::size_t assignReports = reports.size();
        reports.clear();
        in.writeString(kText, "old");
        runLines({line(Code::StringOperation, {kText, 0x100, 0, 0}, {literal})});
        EXPECT_EQ(in.readString(kText), "old" + assigned);
        EXPECT_EQ(reports.size(), assignReports);
    }
}

// "A = A + B" expands A's codes with B's. Where A holds none that the join could reach, B alone
// is expanded and added to A where it lies; the result is the join's expansion whatever A ends
// with, line after line (the second line finds A as the first left it).
TEST_F(StringAppends, AOwnTextJoinedStoresTheExpansionOfTheJoin) {
    liveVariables().numberSets[0][7] = 77;
    in.writeString(3000009, "ninth");
    const std::string color = makeControlSequence(ControlSequenceKind::Color, 2);
    struct Case {
        const char* name;
        std::string a, b;
    };
    const Case cases[] = {
        {"plain text, codes added", "plain", "b\\v[7]\\s[9]|"},
        {"plain text, plain added", "plain", "added"},
        {"empty text", "", "\\v[7]"},
        {"a code in the text", "x\\v[7]y", "b"},
        {"a code begun at the text's end", "ends\\", "v[7]]"},
        {"an alignment code across the join", "ends<", "C>b"},
        {"a control sequence in the text", "x" + color + "y", "\\v[7]"},
        {"a control sequence at the text's end", "x" + color, "y"},
        {"a cut control sequence at the text's end", "x" + color.substr(0, 2), "abcdefgh"},
        {"a carriage return", "a\rb", "c"},
        {"a bracket the text leaves open", "\\v[", "7]"},
    };
    for (const VariableId target : {kText, kChangeableCell, kSystemString}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(target));
            in.writeString(target, c.a);
            in.writeString(kPiece, c.b);
            std::string expected = c.a;
            reports.clear();
            for (int round = 0; round < 2; ++round) {
                expected = expandTextCodes(expected + c.b, in.mapEventId, in.mapId, in.commonEventId);
                runLines({line(Code::VariableOperation, {target, target, kPiece, 0})});
                ASSERT_EQ(in.readString(target), expected) << "line " << round + 1;
            }
            EXPECT_TRUE(reports.empty());
        }
    }
}

// A value that would take the join past the text bound is left out of the expansion, with a
// report, counting A's length with B's: the line then stores A and what fits of B.
TEST_F(StringAppends, AOwnTextJoinedLeavesOutAValuePastTheBound) {
    in.writeString(3000009, std::string(20, 'n'));
    in.writeString(kPiece, "b\\s[9]");
    in.writeString(kText, std::string(kMaxTextBytes - 10, 'a'));
    runLines({line(Code::VariableOperation, {kText, kText, kPiece, 0})});
    const std::string text = in.readString(kText);
    EXPECT_EQ(text.size(), kMaxTextBytes - 9);
    EXPECT_EQ(text.back(), 'b');
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "エラー：文字列が長すぎるため、値の置き換えを行いませんでした");
}

// A text found to hold no code is not looked through again at the next line, so each writer
// that replaces it must make the next line look again: a text of the same length, written into
// the same memory, that holds a code is expanded by the next "A = A + B".
TEST_F(StringAppends, AOwnTextRewrittenIsLookedThroughAgain) {
    const std::string plain(40, 'a');
    const std::string coded = "\\v[7]" + std::string(35, 'a');
    ASSERT_EQ(coded.size(), plain.size());
    liveVariables().numberSets[0][7] = 77;
    constexpr VariableId kSource = 3000008;
    in.writeString(3000009, "\\v[7]");
    in.writeString(kSource, "\\s[9]" + std::string(35, 'a'));
    const std::string expanded = "77" + std::string(35, 'a');
    struct Writer {
        const char* name;
        VariableId target;
        std::function<void()> write;
    };
    const Writer writers[] = {
        // The string operation expands its source: \s[9] puts the code in.
        {"string operation", kText, [&] { runLines({line(Code::StringOperation, {kText, 0x1, kSource, 0})}); }},
        {"database command", kChangeableCell,
         [&] { runLines({line(Code::DatabaseOperation, {1, 0, 0, 0x0, kOther})}); }},
        {"system string", kSystemString,
         [&] { runLines({line(Code::StringOperation, {kSystemString, 0x1, kSource, 0})}); }},
        {"record copied over", kChangeableCell,
         [&] {
             ChangeableDatabase.setString(1, 1, 0, coded);
             auto& records = ChangeableDatabase.tables[1].records;
             records[0] = records[1];
         }},
        {"database copied over", kChangeableCell,
         [&] {
             Game_Database copy = ChangeableDatabase;
             copy.setString(1, 0, 0, coded);
             ChangeableDatabase = copy;
         }},
        {"store copied over", kText,
         [&] {
             Game_Variables copy = liveVariables();
             copy.setStringVariable(kText, nullptr, coded);
             liveVariables() = copy;
         }},
        {"system state copied over", kSystemString,
         [&] {
             Game_SystemState copy = liveSystemState();
             copy.systemString26 = coded;
             liveSystemState() = copy;
         }},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        in.writeString(writer.target, plain);
        in.writeString(kOther, coded);
        // The first line finds the text closed.
        runLines({line(Code::VariableOperation, {writer.target, writer.target, 0, 0})});
        const std::string* kept = liveVariables().plainString(writer.target);
        ASSERT_TRUE(kept);
        const char* bytes = kept->data();
        writer.write();
        ASSERT_EQ(in.readString(writer.target), coded);
        EXPECT_EQ(liveVariables().plainString(writer.target)->data(), bytes) << "the rewrite moved the text";
        runLines({line(Code::VariableOperation, {writer.target, writer.target, 0, 0})});
        EXPECT_EQ(in.readString(writer.target), expanded);
    }
}

// A text found closed stays known as closed after an append only when what is added keeps it
// closed: every command's append of a text that ends where a code can begin across the join
// ("x<" before "C>", "x<C" before ">") makes the next "A = A + B" expand the join whole.
TEST_F(StringAppends, AppendsThatLeaveATextOpenMakeTheNextLineLookAgain) {
    for (const char* open : {"x<", "x<C"}) {
        const std::string completion = std::string(open).back() == '<' ? "C>b" : ">b";
        in.writeString(kPiece, open);
        ChangeableDatabase.setString(1, 1, 0, open);
        for (const AppendForm& form : appendForms(open)) {
            SCOPED_TRACE(std::string(form.name) + ", adding " + open);
            in.writeString(form.target, "plain");
            // The first line finds the text closed.
            runLines({line(Code::VariableOperation, {form.target, form.target, 0, 0})});
            runLines({form.line});
            ASSERT_EQ(in.readString(form.target), std::string("plain") + open);
            in.writeString(kOther, completion);
            runLines({line(Code::VariableOperation, {form.target, form.target, kOther, 0})});
            EXPECT_EQ(in.readString(form.target),
                      expandTextCodes(std::string("plain") + open + completion, in.mapEventId, in.mapId, in.commonEventId));
        }
    }
}

// "A = A + B" where B holds codes, line after line: only B is expanded and copied.
TEST_F(StringAppends, AOwnTextJoinedWithCodesAsksForMemoryInProportionToTheText) {
    constexpr int kAppends = 256;
    liveVariables().numberSets[0][7] = 77;
    in.writeString(kPiece, piece + "\\v[7]");
    const std::size_t added = piece.size() + 2;
    for (const VariableId target : {kText, kChangeableCell, kSystemString}) {
        SCOPED_TRACE(target);
        in.writeString(target, "");
        std::size_t asked = 0;
        {
            const AllocationCount count;
            runLines(std::vector<EventCommand>(kAppends, line(Code::VariableOperation, {target, target, kPiece, 0})));
            asked = count.total();
        }
        const std::string text = in.readString(target);
        ASSERT_EQ(text.size(), kAppends * added);
        EXPECT_EQ(text.substr(text.size() - added), piece + "77");
        EXPECT_LT(asked, 8 * text.size()) << asked;
    }
}

}  // namespace

namespace {

// The join of texts expanded as the copying path expands it, with the reports that makes.
struct Expanded {
    std::string text;
    std::vector<Report> reports;
};

}  // namespace

// Doublings of texts that hold codes, by each command and form, on each kind of kept text: the
// expansion's length is worked out from where the texts lie, so the line is refused before
// anything near the text's size is asked for, with the reports the expansion of the join makes
// (a code without its "]", a colour past its range, a value left out at the bound), in their
// order, and then the refusal's.
TEST_F(StringAppends, ADoublingWithCodesPastTheBoundIsRefusedBeforeAnyCopy) {
    liveVariables().numberSets[0][7] = 77;
    liveVariables().numberSets[0][3] = 3;
    in.writeString(3000009, "ninth!");
    constexpr VariableId kIndirect = 2000020;
    const std::string half(kMaxTextBytes / 2 + 1, 'x');
    // Each holds codes where the join puts them: first, last, between the two copies, a code
    // nested in another's brackets, one past its range, one missing its "]", a value that grows
    // its code (left out at the bound), an alignment code across the join.
    const std::string texts[] = {
        "\\v[7]" + half + "a\\c[10000]b\\s[9]",
        "\\s[9]" + half + "\\v[3",
        "C>\\v[\\v[7]]" + half + "]<",
    };
    const char* kStore = "文字列が長すぎるため格納できませんでした";
    const char* kStringOperation = "【文字列操作】文字列が長すぎるため処理できませんでした";
    struct Form {
        const char* name;
        std::function<EventCommand(VariableId)> line;
        std::function<std::string(const std::string&)> join;   // what is expanded, X's text given
        bool addsToOld;
        const char* report;
    };
    const Form forms[] = {
        {"X += X", [](VariableId x) { return line(Code::VariableOperation, {x, x, 0, 0x100}); },
         [](const std::string& x) { return x; }, true, kStore},
        {"X = X + X", [](VariableId x) { return line(Code::VariableOperation, {x, x, x, 0}); },
         [](const std::string& x) { return x + x; }, false, kStore},
        {"X += X + X", [](VariableId x) { return line(Code::VariableOperation, {x, x, x, 0x100}); },
         [](const std::string& x) { return x + x; }, true, kStore},
        {"X = X + Y", [](VariableId x) { return line(Code::VariableOperation, {x, x, kOther, 0}); },
         [](const std::string& x) { return x + x; }, false, kStore},
        {"string operation X += X", [](VariableId x) { return line(Code::StringOperation, {x, 0x101, x, 0}); },
         [](const std::string& x) { return x; }, true, kStringOperation},
        {"string operation X += X, indirect source",
         [](VariableId x) { return line(Code::StringOperation, {x, 0x102, kIndirect, 0}); },
         [](const std::string& x) { return x; }, true, kStringOperation},
        {"database command read, X += cell", [](VariableId x) { return line(Code::DatabaseOperation, {1, 0, 0, 0x1010, x}); },
         [](const std::string& x) { return x; }, true, kStore},
    };
    // The kinds of kept text take the cases in turn: each meets every form and every text.
    const VariableId targets[] = {kText, kChangeableCell, kSystemString};
    std::size_t turn = 0;
    for (const Form& form : forms) {
        ++turn;   // so that each text meets each kind in turn
        for (const std::string& x : texts) {
            // The copying path's expansion, and its reports, for the expected ones.
            reports.clear();
            const std::size_t expanded = expandTextCodes(form.join(x), in.mapEventId, in.mapId, in.commonEventId).size();
            ASSERT_GT((form.addsToOld ? x.size() : 0) + expanded, kMaxTextBytes) << form.name;
            const std::vector<Report> expected = std::move(reports);
            {
                const VariableId target = targets[turn++ % std::size(targets)];
                SCOPED_TRACE(std::string(form.name) + " on " + std::to_string(target) + ", X " +
                             x.substr(0, 12) + "..." + x.substr(x.size() - 12));
                in.writeString(kChangeableCell, x);
                in.writeString(target, x);
                in.writeString(kOther, x);
                liveVariables().numberSets[0][20] = target;
                expectRefusedBeforeAnyCopy(form.line(target), expected, form.report);
                const std::string* kept = liveVariables().plainString(target);
                EXPECT_TRUE(kept && *kept == x);
            }
        }
    }
}

// Literals appended whose first expansion the plan cannot follow (a code nested in another's
// brackets, a number out of its range, a missing "]") or whose pieces form a code across their
// join: both expansions are worked out from views, so a result past the bound is refused before
// either is built, after their reports.
TEST_F(StringAppends, LiteralsWithCodesPastTheBoundAreRefusedBeforeAnyCopy) {
    liveVariables().numberSets[0][7] = 5;
    const std::string half(kMaxTextBytes / 2 + 1, 'x');
    in.writeString(3000005, half);
    in.writeString(3000008, "C>" + half);
    ChangeableDatabase.setString(1, 1, 0, "\\v[7]" + half);
    const char* literals[] = {
        "\\v[\\v[7]]\\s[5]", "\\s[5]\\c[10000]", "\\s[5]\\v[3", "x<\\s[8]", "\\s[5]\\font[9]\\s[\\v[7]]",
        "\\cdb[1:1:0]\\v[", "\\s[\\v[7]]\\s[5]<C>",
    };
    const VariableId targets[] = {kText, kChangeableCell, kSystemString};
    for (std::size_t k = 0; k < std::size(literals); ++k) {
        const char* literal = literals[k];
        {
            const VariableId target = targets[k % std::size(targets)];
            SCOPED_TRACE(std::string(literal) + " on " + std::to_string(target));
            in.writeString(target, half);
            reports.clear();
            const std::string first = expandTextCodes(literal, in.mapEventId, in.mapId, in.commonEventId);
            const std::string second = expandTextCodes(first, in.mapEventId, in.mapId, in.commonEventId);
            ASSERT_GT(half.size() + second.size(), kMaxTextBytes);
            const std::vector<Report> expected = std::move(reports);
            expectRefusedBeforeAnyCopy(line(Code::StringOperation, {target, 0x100, 0, 0}, {literal}), expected,
                                       "【文字列操作】文字列が長すぎるため処理できませんでした");
            EXPECT_EQ(in.readString(target).size(), half.size());
        }
        {
            // The database command's += of the same literal into a cell: one expansion.
            SCOPED_TRACE(std::string(literal) + " by the database command");
            in.writeString(kChangeableCell, half);
            reports.clear();
            const std::string expanded = expandTextCodes(literal, in.mapEventId, in.mapId, in.commonEventId);
            ASSERT_GT(half.size() + expanded.size(), kMaxTextBytes);
            const std::vector<Report> expected = std::move(reports);
            expectRefusedBeforeAnyCopy(line(Code::DatabaseOperation, {1, 0, 0, 0x12, 0}, {literal}), expected);
            EXPECT_EQ(in.readString(kChangeableCell).size(), half.size());
        }
    }
}

// Below the bound the texts expanded from views store what the full expansion gives, with its
// reports: long texts with codes everywhere, joined by each form, and literals whose codes nest,
// run past their range or miss their "]", or whose pieces form codes across their joins.
TEST_F(StringAppends, TextsExpandedFromViewsStoreTheFullExpansion) {
    liveVariables().numberSets[0][7] = 77;
    in.writeString(3000009, "ninth!]");
    const std::string color = makeControlSequence(ControlSequenceKind::Color, 2);
    const std::string filler(6000, 'f');
    ChangeableDatabase.setString(1, 1, 0, "db\\v[7]" + filler);
    in.writeString(3000008, "C>" + filler + "\\");
    const std::string texts[] = {
        "\\v[7]" + filler + "\\s[9]<C>\\c[10000]",
        filler + "\\v[\\s[9]" + filler + "]\\font[7]",
        "v[7]]" + filler + "<",
        color.substr(0, 2) + filler + "\\v[" + color + "]\r\n\\\\x\\q",
        "\\cdb[1:1:0]" + filler + "\\cdb[1:1:0\\v[7]]\\cdb[1:1]\\i[3",
        filler + "\\s[8]",
    };
    struct Form {
        const char* name;
        EventCommand line;
        std::function<std::string(const std::string&, const std::string&)> expected;   // old X, Y
    };
    const auto expand = [&](const std::string& text) {
        return expandTextCodes(text, in.mapEventId, in.mapId, in.commonEventId);
    };
    for (const VariableId target : {kText, kChangeableCell, kSystemString}) {
        const Form forms[] = {
            {"X += X", line(Code::VariableOperation, {target, target, 0, 0x100}),
             [&](const std::string& x, const std::string&) { return x + expand(x); }},
            {"X = X + X", line(Code::VariableOperation, {target, target, target, 0}),
             [&](const std::string& x, const std::string&) { return expand(x + x); }},
            {"X += X + Y", line(Code::VariableOperation, {target, target, kOther, 0x100}),
             [&](const std::string& x, const std::string& y) { return x + expand(x + y); }},
            {"X = X + Y, X closed", line(Code::VariableOperation, {target, target, kOther, 0}),
             [&](const std::string& x, const std::string& y) { return expand(x + y); }},
            {"string operation X += Y", line(Code::StringOperation, {target, 0x101, kOther, 0}),
             [&](const std::string& x, const std::string& y) { return x + expand(y); }},
        };
        for (const Form& form : forms) {
            for (const std::string& y : texts) {
                const bool closedX = std::string_view(form.name).ends_with("closed");
                const std::string x = closedX ? filler : y;
                SCOPED_TRACE(std::string(form.name) + " on " + std::to_string(target) + ", Y " + y.substr(0, 12));
                reports.clear();
                const std::string expected = form.expected(x, y);
                std::vector<Report> expectedReports = std::move(reports);
                reports.clear();
                in.writeString(target, x);
                in.writeString(kOther, y);
                runLines({form.line});
                EXPECT_EQ(in.readString(target), expected);
                ASSERT_EQ(reports.size(), expectedReports.size());
                for (std::size_t k = 0; k < reports.size(); ++k) EXPECT_EQ(reports[k].line1, expectedReports[k].line1) << k;
            }
        }
        for (const char* literal : {"\\v[\\v[7]]\\s[8]", "\\s[8]\\c[10000]", "\\s[9]\\v[3", "x<\\s[8]\\s[8]",
                                    "\\cdb[1:1:0]\\v[", "\\s[\\v[1]]<C>\\s[8]", "\\cdb[1:1:0]\\s[9]"}) {
            SCOPED_TRACE(std::string(literal) + " on " + std::to_string(target));
            reports.clear();
            const std::string expected = "old" + expand(expand(literal));
            std::vector<Report> expectedReports = std::move(reports);
            reports.clear();
            in.writeString(target, "old");
            runLines({line(Code::StringOperation, {target, 0x100, 0, 0}, {literal})});
            EXPECT_EQ(in.readString(target), expected);
            ASSERT_EQ(reports.size(), expectedReports.size());
            for (std::size_t k = 0; k < reports.size(); ++k) EXPECT_EQ(reports[k].line1, expectedReports[k].line1) << k;
        }
    }
}

namespace {

// The pages wholly inside a text's bytes, past its first 64, made unreadable while the object
// lives: a line that looks through the text where it lies then stops the program.
class UnreadablePages {
public:
    explicit UnreadablePages(const std::string& text) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto bytes = reinterpret_cast<std::uintptr_t>(text.data());
        const std::uintptr_t begin = (bytes + 64 + page - 1) / page * page, end = (bytes + text.size()) / page * page;
        if (end <= begin) return;
        start_ = reinterpret_cast<void*>(begin);
        size_ = end - begin;
        ok_ = mprotect(start_, size_, PROT_NONE) == 0;
    }
    ~UnreadablePages() {
        if (ok_) mprotect(start_, size_, PROT_READ | PROT_WRITE);
    }
    UnreadablePages(const UnreadablePages&) = delete;
    UnreadablePages& operator=(const UnreadablePages&) = delete;
    bool ok() const { return ok_; }

private:
    void* start_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

using StringAppendsDeathTest = StringAppends;

}  // namespace

// A line repeated at the text bound, whose expansion from views meets a long kept text that
// holds no code (a text doubled up to the bound by the same line, a cell read by a database
// code, the source of an indirect append, the first text of a join, a text whose first bytes an
// alignment code across the join takes, a text doubled at the bound while another line adds a few
// closed bytes to it): the first line looks through the text once and marks it closed, and the
// lines after it step over the text without reading a byte of it, so a loop of such lines costs
// what each line adds, not the text's length. The texts' pages are made unreadable after the first line: a line that reads them
// stops the program, in a process of its own.
TEST_F(StringAppendsDeathTest, LinesAtTheBoundStepOverTheClosedTextsTheyMeet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [&]() -> int {
        liveVariables().numberSets[0][7] = 77;
        constexpr VariableId kIndirect = 2000020;
        constexpr VariableId kReadCell = kChangeableCell + 100;   // record 1's text item: \cdb[1:1:0]
        constexpr VariableId kAligned = 3000008, kShort = 3000010;
        const std::string half(kMaxTextBytes / 2 + 1, 'x');
        const std::string nearBound(kMaxTextBytes - 4, 'y');
        struct Case {
            const char* name;
            EventCommand line;
            std::vector<VariableId> unread;   // the kept texts the lines after the first leave unread
            // Lines run after it each time, which add to its target (the texts then grow).
            std::vector<EventCommand> after = {};
        };
        const Case cases[] = {
            {"string operation, X += a literal that puts X in after a nested code",
             line(Code::StringOperation, {kText, 0x100, 0, 0}, {"\\v[\\v[7]]\\s[5]"}), {kText}},
            {"string operation, X += a literal that puts X in before a colour past its range",
             line(Code::StringOperation, {kText, 0x100, 0, 0}, {"\\s[5]\\c[10000]"}), {kText}},
            {"string operation, X += a literal that puts X in before a code missing its ]",
             line(Code::StringOperation, {kText, 0x100, 0, 0}, {"\\s[5]\\v[3"}), {kText}},
            {"string operation, X += a cell read by a database code, missing ] after it",
             line(Code::StringOperation, {kText, 0x100, 0, 0}, {"\\cdb[1:1:0]\\v["}), {kText, kReadCell}},
            {"string operation, X += a cell read by a database code, then a text with a code",
             line(Code::StringOperation, {kText, 0x100, 0, 0}, {"\\cdb[1:1:0]\\s[9]"}), {kText, kReadCell}},
            {"string operation, X += a literal whose alignment code takes the start of a kept text",
             line(Code::StringOperation, {kText, 0x100, 0, 0}, {"x<\\s[8]"}), {kText, kAligned}},
            {"string operation, X += Y through an indirect source",
             line(Code::StringOperation, {kText, 0x102, kIndirect, 0}), {kText, kOther}},
            {"database command, cell += a cell read by a database code, missing ] after it",
             line(Code::DatabaseOperation, {1, 0, 0, 0x12, 0}, {"\\cdb[1:1:0]\\v["}), {kChangeableCell, kReadCell}},
            {"string operation, X += X at the bound, each time after X += a short text through an indirect source",
             line(Code::StringOperation, {kText, 0x101, kText, 0}), {kText},
             {line(Code::StringOperation, {kText, 0x102, kIndirect + 1, 0})}},
            {"variable operation, X = Y + a text with a code", line(Code::VariableOperation, {kText, kOther, kPiece, 0}),
             {kOther}},
            // The database command's appends of a few closed bytes, between lines that ask
            // whether the text they add to is closed.
            {"database command, cell += the cell at the bound, each time after cell += a short text",
             line(Code::DatabaseOperation, {1, 0, 0, 0x1010, kChangeableCell}), {kChangeableCell},
             {line(Code::DatabaseOperation, {1, 0, 0, 0x12, 0}, {"abc"})}},
            {"database command, cell += the cell at the bound, each time after cell += a short string variable",
             line(Code::DatabaseOperation, {1, 0, 0, 0x1010, kChangeableCell}), {kChangeableCell},
             {line(Code::DatabaseOperation, {1, 0, 0, 0x10, kShort})}},
            {"string operation, X += X at the bound, each time after the database command adds a short cell to X",
             line(Code::StringOperation, {kText, 0x101, kText, 0}), {kText},
             {line(Code::DatabaseOperation, {1, 0, 0, 0x1210, kText})}},
            {"variable operation, X += X at the bound, each time after the database command adds a short cell to X",
             line(Code::VariableOperation, {kText, kText, 0, 0x100}), {kText},
             {line(Code::DatabaseOperation, {1, 0, 0, 0x1210, kText})}},
            {"variable operation, a common self string += itself at the bound, each time after the database "
             "command adds a short cell to it",
             line(Code::VariableOperation, {kCommonSelfText, kCommonSelfText, 0, 0x100}), {kCommonSelfText},
             {line(Code::DatabaseOperation, {1, 0, 0, 0x1210, kCommonSelfText})}},
        };
        for (const Case& c : cases) {
            std::fprintf(stderr, "case: %s\n", c.name);
            in.writeString(kText, half);
            in.writeString(kChangeableCell, half);
            ChangeableDatabase.setString(1, 1, 0, half);
            in.writeString(kOther, c.line.arguments[0] == codeValue(Code::VariableOperation) ? nearBound : half);
            in.writeString(kPiece, "\\v[7]abc");
            in.writeString(3000009, "\\v[7]");
            in.writeString(kAligned, "C>" + half);
            in.writeString(kCommonSelfText, half);
            in.writeString(kShort, "abc");
            in.writeString(kUserCell, "abc");
            liveVariables().numberSets[0][20] = kOther;
            liveVariables().numberSets[0][21] = kIndirect + 2;   // a number variable, read as its text
            std::vector<EventCommand> round = {c.line};
            round.insert(round.end(), c.after.begin(), c.after.end());
            reports.clear();
            runLines(round);
            const std::vector<Report> first = reports;
            if (first.empty() || (c.after.empty() && in.readString(kText).size() != half.size())) {
                std::fprintf(stderr, "the first line was not refused\n");
                return 1;
            }
            std::vector<std::size_t> sizes;
            {
                std::vector<std::unique_ptr<UnreadablePages>> unreadable;
                for (const VariableId id : c.unread) {
                    const std::string* kept = liveVariables().plainString(id);
                    if (!kept) return 2;
                    sizes.push_back(kept->size());
                    unreadable.push_back(std::make_unique<UnreadablePages>(*kept));
                    if (!unreadable.back()->ok()) return 3;
                }
                for (int again = 0; again < 3; ++again) {
                    reports.clear();
                    runLines(round);
                    if (reports.size() != first.size() || reports.back().line1 != first.back().line1) {
                        std::fprintf(stderr, "line %d reported otherwise than the first\n", again + 2);
                        return 4;
                    }
                }
            }
            for (std::size_t k = 0; k < c.unread.size() && c.after.empty(); ++k) {
                if (in.readString(c.unread[k]).size() != sizes[k]) {
                    std::fprintf(stderr, "a text changed\n");
                    return 5;
                }
            }
        }
        return 0;
    };
    EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
}
