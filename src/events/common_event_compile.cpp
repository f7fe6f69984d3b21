/*
 * Prepares number conditions and variable operations for faster running: operands and targets go
 * into a line's draft, and the line's code becomes a fast one where its form allows. Both compile
 * functions first put the line back into its general form, so they can run again on a line
 * compiled before. A condition also writes the drafts of its case and else lines, which it finds
 * through the table from nextLinesAtSameIndent; that table must match the list's current lines and
 * indents.
 */
#include "events/common_event_compile.h"

#include <array>

#include "events/compiled_operand.h"
#include "events/event_command_code.h"
#include "gamedata/variable_id.h"

namespace {

using Code = EventCommandCode;

constexpr std::int32_t kMostCompiledConditions = 4;
constexpr std::int32_t kConditionTargets = 12;   // [0] 1, [1] count, [2..5] ops, [6..9] cases, [10] else
constexpr std::int32_t kLiteralRight = 0x10;
constexpr std::int32_t kFirstDatabaseId = kVarUserDb;
constexpr std::int32_t kDatabaseTargetForm = kVarChangeableDb;

bool is(const EventCommand& line, Code code) { return line.code() == codeValue(code); }

// Both forms count, since releaseCaseLines writes FastElseLabel and a compiled condition writes
// ElseLabel back.
bool isElseLine(const EventCommand& line) { return is(line, Code::ElseLabel) || is(line, Code::FastElseLabel); }

// The case and else lines of a condition up to its BranchEnd. False when the list has no
// BranchEnd at the condition's indent.
struct Branch {
    // The first CaseLabel lines in order (a compiled condition has at most 4) and their count.
    std::array<std::int32_t, 5> cases{};
    std::size_t caseCount = 0;
    std::int32_t elseLine = -1;        // the first else line
    std::int32_t firstExit = -1;       // the first else line or the BranchEnd
    std::int32_t end = -1;             // the BranchEnd
    std::size_t collected = 0;
    bool casesInOrder = true;          // values 1..n, and no case line after an else line
};

bool findBranch(const std::vector<EventCommand>& list, std::int32_t at, const std::vector<std::int32_t>& nextAtIndent,
                Branch& branch) {
    // The chain holds only lines at the condition's own indent, so labels of conditions nested
    // deeper are passed over.
    for (std::int32_t line = nextAtIndent[static_cast<std::size_t>(at)]; line >= 0;
         line = nextAtIndent[static_cast<std::size_t>(line)]) {
        const EventCommand& c = list[static_cast<std::size_t>(line)];
        if (is(c, Code::BranchEnd)) {
            branch.end = line;
            if (branch.firstExit < 0) branch.firstExit = line;
            return true;
        }
        if (is(c, Code::CaseLabel)) {
            ++branch.collected;
            // A label without its number reads as 0, which matches no expected value (1 for the
            // first case), so the condition is not compiled.
            const std::int32_t value = c.arguments.size() > 1 ? c.arguments[1] : 0;
            if (branch.elseLine >= 0 || value != static_cast<std::int32_t>(branch.caseCount) + 1)
                branch.casesInOrder = false;
            if (branch.caseCount < branch.cases.size()) branch.cases[branch.caseCount] = line;
            ++branch.caseCount;
        } else if (isElseLine(c)) {
            ++branch.collected;
            if (branch.elseLine >= 0) branch.casesInOrder = false;
            if (branch.elseLine < 0) branch.elseLine = line;
            if (branch.firstExit < 0) branch.firstExit = line;
        }
    }
    return false;
}

// Case lines that an earlier pass gave to a compiled condition go back to their own form: they
// then test the branch state again.
void releaseCaseLines(std::vector<EventCommand>& list, std::vector<CompiledDraft>& drafts, const Branch& branch,
                      const std::vector<std::int32_t>& nextAtIndent) {
    auto release = [&](std::int32_t index, bool elseLine) {
        EventCommand& c = list[static_cast<std::size_t>(index)];
        std::vector<std::int32_t>& jt = drafts[static_cast<std::size_t>(index)].jumpTargets;
        // A first target of 2 marks a line owned by a compiled condition; other lines are left
        // alone. The released form is 1 followed by the next line at the same indent.
        if (jt.empty() || jt[0] != 2) return;
        jt.clear();
        const std::int32_t next = nextAtIndent[static_cast<std::size_t>(index)];
        if (next < 0) return;
        jt = {1, next};
        if (elseLine) c.arguments[0] = codeValue(Code::FastElseLabel);
    };
    for (std::size_t i = 0; i < branch.caseCount && i < branch.cases.size(); ++i) release(branch.cases[i], false);
    for (std::int32_t line = branch.elseLine; line >= 0 && line != branch.end;
         line = nextAtIndent[static_cast<std::size_t>(line)]) {
        if (isElseLine(list[static_cast<std::size_t>(line)])) release(line, true);
    }
}

// Argument triples start at index 2: left, right, flags. Condition k = 1 reads a[5] to a[7], fills
// operands 2 and 3 and puts its operator in jumpTargets[3]. The caller must have checked the
// argument count and sized jumpTargets; after false both vectors can be partly filled, and the
// caller clears them.
bool compileConditionOperands(const EventCommand& line, CompiledDraft& out, std::int32_t count,
                              std::int32_t commonEvent) {
    const std::vector<std::int32_t>& a = line.arguments;
    out.operands.resize(static_cast<std::size_t>(2 * count));
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t left = a[static_cast<std::size_t>(2 + 3 * k)];
        const std::int32_t right = a[static_cast<std::size_t>(3 + 3 * k)];
        const std::int32_t flags = a[static_cast<std::size_t>(4 + 3 * k)];
        CompiledOperand& leftOperand = out.operands[static_cast<std::size_t>(2 * k)];
        CompiledOperand& rightOperand = out.operands[static_cast<std::size_t>(2 * k + 1)];
        if (left >= kDatabaseTargetForm || !compileTarget(left, commonEvent, leftOperand)) return false;
        // Flags of 0x12 mean operator 2 with a literal right side: the number is taken as it
        // stands, without being read as a variable id.
        if (flags & kLiteralRight) {
            rightOperand = CompiledOperand{};
            rightOperand.value = rightOperand.id = right;
        } else if (!compileOperand(right, commonEvent, rightOperand)) {
            return false;
        }
        out.jumpTargets[static_cast<std::size_t>(2 + k)] = flags & 0x0F;
    }
    return true;
}

}  // namespace

std::vector<std::int32_t> nextLinesAtSameIndent(const std::vector<EventCommand>& list) {
    std::vector<std::int32_t> next;
    nextLinesAtSameIndent(list, next);
    return next;
}

void nextLinesAtSameIndent(const std::vector<EventCommand>& list, std::vector<std::int32_t>& next) {
    next.assign(list.size(), -1);
    std::array<std::int32_t, 256> seen;
    seen.fill(-1);
    // Going backwards, seen holds the nearest later line of each indent. Indents 0, 1, 1, 0 give
    // 3, 2, -1, -1. The 256 entries cover every value of the 8-bit indent.
    for (std::size_t i = list.size(); i-- > 0;) {
        const std::uint8_t indent = list[i].indent;
        next[i] = seen[indent];
        seen[indent] = static_cast<std::int32_t>(i);
    }
}

bool isFastArithmeticCode(std::int32_t code) {
    // The offset is 10 * assign + calc, so 21 is assign 2 with calc 1, and 24 to 29 are gaps. A
    // last digit of 3 passes too, though compileVariableOperation sets none.
    const std::int32_t n = code - codeValue(Code::FastArithmeticFirst);
    return n >= 0 && n <= 43 && n % 10 <= 3;
}

void compileNumberCondition(std::vector<EventCommand>& list, std::vector<CompiledDraft>& drafts, std::int32_t at,
                            std::int32_t commonEvent, const std::vector<std::int32_t>& nextAtIndent) {
    EventCommand& line = list[static_cast<std::size_t>(at)];
    CompiledDraft& out = drafts[static_cast<std::size_t>(at)];
    line.arguments[0] = codeValue(Code::NumberCondition);
    out.jumpTargets.clear();
    out.operands.clear();
    const std::vector<std::int32_t>& a = line.arguments;
    Branch branch;
    const bool closed = findBranch(list, at, nextAtIndent, branch);
    // Released before the checks below: a condition that no longer compiles must not leave its
    // case lines bound to it.
    if (closed) releaseCaseLines(list, drafts, branch, nextAtIndent);
    if (!closed || a.size() < 2) return;
    const std::int32_t count = a[1] & 0x0F;
    if (count > kMostCompiledConditions || a.size() < static_cast<std::size_t>(2 + 3 * count)) return;
    // Compiled lines jump straight into the body of the holding condition, which is only the
    // body the general form enters when the case lines carry 1..n in order.
    if (!branch.casesInOrder || static_cast<std::int32_t>(branch.caseCount) != count) return;
    // Sized first, because compileConditionOperands writes the operators into slots 2 to 5.
    out.jumpTargets.assign(kConditionTargets, 0);
    out.jumpTargets[1] = count;
    if (!compileConditionOperands(line, out, count, commonEvent)) {
        out.jumpTargets.clear();
        out.operands.clear();
        return;
    }
    // No fast code answers a single condition with an operator of 7 or more.
    if (count == 1 && out.jumpTargets[2] > 6) {
        out.jumpTargets.clear();
        out.operands.clear();
        return;
    }
    for (std::int32_t k = 0; k < count; ++k) out.jumpTargets[static_cast<std::size_t>(6 + k)] = branch.cases[static_cast<std::size_t>(k)];
    out.jumpTargets[10] = branch.firstExit;
    out.jumpTargets[0] = 1;
    // Marks a case or else line as owned, with the BranchEnd as its target; releaseCaseLines looks
    // for this 2 on a later run.
    auto own = [&](std::int32_t index) {
        EventCommand& c = list[static_cast<std::size_t>(index)];
        CompiledDraft& caseDraft = drafts[static_cast<std::size_t>(index)];
        if (is(c, Code::FastElseLabel)) c.arguments[0] = codeValue(Code::ElseLabel);
        caseDraft.jumpTargets = {2, branch.end};
        caseDraft.operands.clear();
    };
    for (std::int32_t k = 0; k < count; ++k) own(branch.cases[static_cast<std::size_t>(k)]);
    if (branch.elseLine >= 0) own(branch.elseLine);
    // Several conditions keep the general code and rely on the filled draft alone. The operator is
    // added to the first fast code, which is why a value above 6 was turned away.
    if (count == 1) line.arguments[0] = codeValue(Code::FastIfGreater) + out.jumpTargets[2];
}

void compileVariableOperation(EventCommand& line, CompiledDraft& out, std::int32_t commonEvent) {
    line.arguments[0] = codeValue(Code::VariableOperation);
    out.jumpTargets.clear();
    out.operands.clear();
    const std::vector<std::int32_t>& a = line.arguments;
    if (a.size() < 5) return;
    // Bits 8 to 11 hold the assignment and bits 12 to 15 the calculation: 0x1200 gives assign 2,
    // calc 1 and a code offset of 21. A nonzero low byte or a set bit 16 keeps the general form.
    const std::int32_t flags = a[4];
    if (a[1] == kDatabaseTargetForm || (flags & 0xFF) != 0 || (flags & 0x10000) != 0) return;
    for (const std::int32_t operand : {a[2], a[3]})
        if (!isNumericVariableId(operand) || operand >= kFirstDatabaseId) return;
    // Compiled in place: a rerun reuses the vectors' room instead of allocating.
    out.operands.resize(3);
    if (!compileTarget(a[1], commonEvent, out.operands[0]) || !compileOperand(a[2], commonEvent, out.operands[1]) ||
        !compileOperand(a[3], commonEvent, out.operands[2])) {
        out.operands.clear();
        return;
    }
    const std::int32_t assign = (flags >> 8) & 0x0F, calc = (flags >> 12) & 0x0F;
    out.jumpTargets.assign(8, 0);
    // calc 0 adds and 1 subtracts, so a second operand of 0 changes nothing; the 2 marks that the
    // first operand alone gives the value.
    out.jumpTargets[0] = (calc <= 1 && a[3] == 0) ? 2 : 1;
    out.jumpTargets[1] = assign;
    out.jumpTargets[2] = calc;
    if (assign < 4 && calc < 3) {
        line.arguments[0] = codeValue(Code::FastArithmeticFirst) + 10 * assign + calc;
        return;
    }
    // A division gets its fast code only when its divisor, made of two literals, is known not
    // to be 0 (worked out as the run loop works it out, in 32 bits).
    const bool literals = a[2] < kVarLiteralLimit && a[3] < kVarLiteralLimit;
    if (assign != 4 || !literals || calc > 1) return;
    // Unsigned arithmetic wraps where signed overflow would be undefined. 3 minus 3 gives 0, so
    // such a line keeps the general code, though its draft stays filled.
    const auto divisor = static_cast<std::int32_t>(calc == 0 ? static_cast<std::uint32_t>(a[2]) + static_cast<std::uint32_t>(a[3])
                                                             : static_cast<std::uint32_t>(a[2]) - static_cast<std::uint32_t>(a[3]));
    if (divisor != 0) line.arguments[0] = codeValue(Code::FastArithmeticFirst) + 40 + calc;
}
