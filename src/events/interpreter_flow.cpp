// Conditions, loops and labels as the lines stand (lists the speed-up pass has not compiled).
// Blocks are given by indents: case lines stand at their condition's indent with the bodies
// deeper, a loop's opening line and its LoopEnd stand at one indent.

#include <algorithm>
#include <limits>

#include "events/event_command_code.h"
#include "system/event_interpreter.h"
#include "text/text_codes.h"
#include "variables/number_compare.h"

namespace {

using Code = EventCommandCode;

constexpr std::int32_t kLoopMarkEndless = 1;   // work-stack entries: indent x 10 + this

bool isLoopOpening(std::int32_t code) {
    return code == codeValue(Code::LoopStart) || code == codeValue(Code::LoopCount) ||
           code == codeValue(Code::FastSkipLoop);
}

std::int32_t loopMark(const EventCommand& line) {
    return line.indent * 10 + (line.code() == codeValue(Code::LoopStart) ? kLoopMarkEndless : 0);
}

bool stringConditionHolds(std::uint32_t op, const std::string& left, const std::string& right) {
    switch (op) {
        case 0: return left == right;
        case 1: return left != right;
        case 2: return left.find(right) != std::string::npos;
        case 3: return left.starts_with(right);
        default: return false;
    }
}

}  // namespace

void EventInterpreter::cmdNumberCondition() {
    const EventCommand* line = currentCommand();
    if (!line) return;
    const std::size_t count = static_cast<std::size_t>(argument(1) & 0x0F);
    std::int32_t state = 0;
    for (std::size_t k = 0; k < count && state == 0; ++k) {
        const std::int32_t flags = argument(4 + 3 * k);
        const std::int32_t left = readNumber(argument(2 + 3 * k));
        const std::int32_t right = (flags & 0x10) ? argument(3 + 3 * k) : readNumber(argument(3 + 3 * k));
        if (compareNumbers(flags & 0x0F, left, right)) state = static_cast<std::int32_t>(k) + 1;
    }
    branchStates[line->indent] = state;
}

void EventInterpreter::cmdStringCondition() {
    const EventCommand* line = currentCommand();
    if (!line) return;
    const std::size_t count = static_cast<std::size_t>(argument(1) & 0x0F);
    std::int32_t state = 0;
    for (std::size_t i = 0; i < count && state == 0; ++i) {
        const auto a = static_cast<std::uint32_t>(argument(2 + i));
        const std::string left = readString(static_cast<VariableId>(a & 0xFFFFFF));
        std::string right = (a & 0x0F000000) ? readString(argument(2 + count + i)) : stringArgument(i);
        right = expandTextCodes(std::move(right), mapEventId, mapId, commonEventId);
        if (stringConditionHolds(a >> 28, left, right)) state = static_cast<std::int32_t>(i) + 1;
    }
    branchStates[line->indent] = state;
}

void EventInterpreter::popLoop() {
    if (!loopIndents.empty()) loopIndents.pop_back();
    if (!loopCounters.empty()) loopCounters.pop_back();
}

void EventInterpreter::cmdLoopCount() {
    const EventCommand* line = currentCommand();
    if (!line) return;
    // The count is read twice: a random operand draws twice, the first value sets the counter
    // and the second decides whether the loop is entered.
    const std::int64_t rounds = std::int64_t{readNumber(argument(1))} - 1;
    loopIndents.push_back(line->indent);
    loopCounters.push_back(static_cast<std::int32_t>(std::max<std::int64_t>(rounds, std::numeric_limits<std::int32_t>::min())));
    if (readNumber(argument(1)) <= 0) breakLoop();
}

// The loop's end is the first line of the LoopEnd family after this one, at the innermost
// loop's indent; the list's last line is not searched. Without one nothing changes.
void EventInterpreter::breakLoop() {
    const CommandList* list = commands();
    if (!list || loopIndents.empty()) return;
    const std::int32_t indent = loopIndents.back();
    const auto last = static_cast<std::int32_t>(list->size()) - 1;
    for (std::int32_t line = std::max(pc + 1, 0); line < last; ++line) {
        const EventCommand& c = (*list)[static_cast<std::size_t>(line)];
        if (isLoopEndCode(c.code()) && c.indent == indent) {
            popLoop();
            pc = line;
            return;
        }
    }
}

// Moves pc to the nearest earlier line at the indent, so the run goes on after it. False,
// changing nothing, when there is none.
bool EventInterpreter::goBackToIndent(std::int32_t indent) {
    const CommandList* list = commands();
    if (!list) return false;
    for (std::int32_t line = std::min(pc, static_cast<std::int32_t>(list->size())) - 1; line >= 0; --line) {
        if ((*list)[static_cast<std::size_t>(line)].indent == indent) {
            pc = line;
            return true;
        }
    }
    return false;
}

void EventInterpreter::cmdLoopContinue() {
    if (!loopCounters.empty() && loopCounters.back() <= 0) {
        breakLoop();
        return;
    }
    if (loopIndents.empty() || loopCounters.empty()) return;
    if (goBackToIndent(loopIndents.back())) --loopCounters.back();
}

// The uncompiled jump scans the list from its first line, keeping a work stack of the loops
// open at each point, to learn which loops the jump leaves and which it enters. The first
// matching label in list order wins; the jump line itself is never taken.
void EventInterpreter::cmdJumpToLabel() {
    const CommandList* list = commands();
    if (!list || pc < 0) return;
    const std::string target = expandTextCodes(stringArgument(0), mapEventId, mapId, commonEventId);
    auto isTarget = [&](const EventCommand& c) {
        return c.code() == codeValue(Code::Label) && !c.strings.empty() &&
               expandTextCodes(c.strings[0], mapEventId, mapId, commonEventId) == target;
    };
    enum class Phase { BeforeCurrent, LabelBehind, Ahead } phase = Phase::BeforeCurrent;
    std::vector<std::int32_t> work, changes;   // change -1 pops a loop, e pushes entry e
    std::int32_t label = -1;
    const auto count = static_cast<std::int32_t>(list->size());
    for (std::int32_t at = 0; at < count; ++at) {
        const EventCommand& c = (*list)[static_cast<std::size_t>(at)];
        if (at == pc) {
            if (phase == Phase::LabelBehind) break;
            phase = Phase::Ahead;
            continue;
        }
        const bool opens = isLoopOpening(c.code()), closes = isLoopEndCode(c.code());
        switch (phase) {
            case Phase::BeforeCurrent:
                if (opens) work.push_back(loopMark(c));
                if (closes && !work.empty()) work.pop_back();
                if (isTarget(c)) {
                    label = at;
                    phase = Phase::LabelBehind;
                }
                break;
            case Phase::LabelBehind:
                if (opens) {
                    work.push_back(loopMark(c));
                    changes.insert(changes.begin(), -1);
                }
                if (closes && !work.empty()) {
                    changes.insert(changes.begin(), work.back());
                    work.pop_back();
                }
                break;
            case Phase::Ahead:
                if (opens) {
                    work.push_back(loopMark(c));
                    changes.push_back(work.back());
                }
                if (closes) {
                    if (!work.empty()) work.pop_back();
                    changes.push_back(-1);
                }
                break;
        }
        if (phase == Phase::Ahead && isTarget(c)) {
            label = at;
            break;
        }
    }
    if (label < 0) return;
    for (const std::int32_t change : changes) {
        if (change == -1) {
            popLoop();
        } else {
            loopIndents.push_back(change / 10);
            loopCounters.push_back(change % 10 == kLoopMarkEndless ? kEndlessLoopCounter : 0);
        }
    }
    pc = label;
}
