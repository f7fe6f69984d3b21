// Appends and doublings by every command that builds a text: what they copy, measured by the
// memory they ask for. An append adds to the text where it lies, so n appends of k bytes ask for
// a few times n * k bytes in all, where copying the whole text at each would ask for n * n * k / 2;
// a doubling that would pass the text bound is refused before anything near the bound's size is
// asked for.

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/text_bound.h"
#include "events/event_command_code.h"
#include "interpreter_fixture.h"
#include "support/event_command_writer.h"
#include "system/system_state.h"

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
    };
}

class StringAppends : public InterpreterGame {
protected:
    void SetUp() override {
        InterpreterGame::SetUp();
        // Record 1 of the text type is what the database command's read appends.
        ChangeableDatabase.setString(1, 1, 0, piece);
        in.writeString(kPiece, piece);
    }
    void runLines(std::vector<EventCommand> lines) {
        lines.push_back(EventCommand{});
        runOnce(in, std::move(lines));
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
    // Literals that put the text in through "\s[5]" beside other codes.
    for (const char* literal : {"\\s[5]\\v[7]", "[\\c[2]\\s[5]\\E|\\\\]", "\\s[5]\r\n\\f[20]"}) {
        cases.push_back({literal, kText, line(Code::StringOperation, {kText, 0x100, 0, 0}, {literal}), kStringOperation});
    }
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
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].line1, c.report);
        EXPECT_EQ(in.readString(c.target).size(), big.size());
    }
}

// A literal appended from its pieces (its codes read nothing but variables) stores what its two
// expansions give, as the assignment of the same literal does; literals whose expansion only
// the expansion can tell go through it.
TEST_F(StringAppends, LiteralsAppendedFromTheirPiecesStoreTheirExpansion) {
    in.writeString(3000006, "six");
    liveVariables().numberSets[0][7] = 77;
    const char* literals[] = {
        "a\\s[6]b",       "\\v[7]\\s[6]",        "\\c[2]\\s[6]\\E",  "x\\\\y\\z", "\\s[6]\r\n",
        "<C>\\s[6]<R>",   "\\f[999999]\\s[6]",   "\\s[-1]\\s[9]",   "\\v[\\v[7]]\\s[6]", "\\s[6]\\sys[1]",
        "\\s[6",          "\\v1[3]\\s[ 6]",      "\\sp[0]\\s[6]",   "\\s[6]<",          "\\i[5]\\s[6]\\.",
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

}  // namespace
