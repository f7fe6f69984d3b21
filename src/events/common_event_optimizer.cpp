#include "events/common_event_optimizer.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <string_view>

#include "catalogue/translate.h"
#include "events/common_event_compile.h"
#include "events/compiled_draft.h"
#include "events/event_command_code.h"
#include "events/fast_database.h"
#include "gamedata/common_event.h"
#include "kit/kit_core.h"
#include "kit/timing.h"
#include "system/startup_state.h"
#include "variables/common_event_starts.h"

// Interpreters run common events by index, and a growing common-event list (".common" files)
// moves its records: their command buffers stay in place only if records and lines move
// without throwing.
static_assert(std::is_nothrow_move_constructible_v<CommonEventData>);
static_assert(std::is_nothrow_move_constructible_v<EventCommand>);

namespace {

using Code = EventCommandCode;
using Lines = std::vector<EventCommand>;
using Drafts = std::vector<CompiledDraft>;

constexpr std::size_t kEventsBetweenMessagePumps = 40;
constexpr int kValueWatchPauseMs = 400;
constexpr std::int32_t kNoLine = -1;   // the bottom of the loop stacks

bool isCode(const EventCommand& line, Code code) { return line.code() == codeValue(code); }

void setCode(EventCommand& line, Code code) { line.arguments[0] = codeValue(code); }

bool isLoopEndFamily(const EventCommand& line) {
    return isCode(line, Code::LoopEnd) || isCode(line, Code::FastLoopEnd) || isCode(line, Code::FastCountLoopEnd);
}

bool isCountedLoop(const EventCommand& line) { return isCode(line, Code::LoopCount) || isCode(line, Code::FastSkipLoop); }

bool opensLoop(const EventCommand& line) { return isCode(line, Code::LoopStart) || isCountedLoop(line); }

std::int32_t pop(std::vector<std::int32_t>& stack) {
    // The bottom entry stays: a malformed list with more loop ends than starts pops nothing.
    if (stack.size() <= 1) return kNoLine;
    const std::int32_t top = stack.back();
    stack.pop_back();
    return top;
}

bool isSkippable(const EventCommand& line, bool testPlay) {
    if (isCode(line, Code::Comment) || isCode(line, Code::FastSkip)) return true;
    return !testPlay && (isCode(line, Code::DebugText) || isCode(line, Code::ClearDebugText));
}

// Step 1: the first line of every run of two or more skippable lines jumps to the run's last.
void markSkippableRuns(Lines& list, Drafts& drafts, bool testPlay) {
    const auto count = static_cast<std::int32_t>(list.size());
    for (std::int32_t first = 0; first < count;) {
        std::int32_t last = first;
        while (last < count && isSkippable(list[static_cast<std::size_t>(last)], testPlay)) ++last;
        if (last - first >= 2) {
            setCode(list[static_cast<std::size_t>(first)], Code::FastSkip);
            drafts[static_cast<std::size_t>(first)].jumpTargets = {last - 1};
        }
        first = last > first ? last : first + 1;
    }
}

// Step 2: a loop continue learns its loop's opening line.
void linkLoopContinues(Lines& list, Drafts& drafts) {
    std::vector<std::int32_t> stack{kNoLine};
    for (std::size_t i = 0; i < list.size(); ++i) {
        EventCommand& line = list[i];
        if (opensLoop(line)) {
            stack.push_back(static_cast<std::int32_t>(i));
        } else if (isLoopEndFamily(line)) {
            pop(stack);
        } else if (isCode(line, Code::LoopContinue) && stack.back() != kNoLine) {
            setCode(line, Code::FastLoopContinue);
            drafts[i].jumpTargets = {stack.back(), 0};
        }
    }
}

// Step 3, from the last line back: loop ends learn their opening lines, counted loops of the
// literal count 0 are passed over at once, breaks and continues learn their loop ends.
void linkLoopEnds(Lines& list, Drafts& drafts) {
    std::vector<std::int32_t> stack{kNoLine};
    for (std::size_t i = list.size(); i-- > 0;) {
        EventCommand& line = list[i];
        std::vector<std::int32_t>& jt = drafts[i].jumpTargets;
        const auto here = static_cast<std::int32_t>(i);
        if (isLoopEndFamily(line)) {
            stack.push_back(here);
        } else if (isCode(line, Code::LoopStart)) {
            const std::int32_t end = pop(stack);
            if (end != kNoLine) {
                setCode(list[static_cast<std::size_t>(end)], Code::FastLoopEnd);
                drafts[static_cast<std::size_t>(end)].jumpTargets = {here};
            }
        } else if (isCountedLoop(line)) {
            // Only with its LoopEnd found: without one the line would jump to the list's top.
            if (line.arguments.size() > 1 && line.arguments[1] == 0 && stack.back() != kNoLine) {
                setCode(line, Code::FastSkipLoop);
                jt = {stack.back()};
            }
            const std::int32_t end = pop(stack);
            if (end != kNoLine) {
                setCode(list[static_cast<std::size_t>(end)], Code::FastCountLoopEnd);
                drafts[static_cast<std::size_t>(end)].jumpTargets = {here};
            }
        } else if (isCode(line, Code::LoopBreak) && stack.back() != kNoLine) {
            setCode(line, Code::FastLoopBreak);
            jt = {stack.back()};
        } else if (isCode(line, Code::FastLoopContinue)) {
            if (stack.back() == kNoLine || jt.size() < 2) {
                setCode(line, Code::LoopContinue);
                jt.clear();
            } else {
                jt[1] = stack.back();
            }
        }
    }
}

// The jumps of one list to their labels. The loops open before each line are kept once for
// the whole list (a stack shared between lines, each line pointing at its top), so that a jump
// only walks the lines between itself and its label.
class LabelSearch {
public:
    // Takes a list; the buffers are kept from list to list, so a pass allocates little.
    void prepare(const Lines& list) {
        list_ = &list;
        nodes_.clear();
        labels_.clear();
        stateBefore_.resize(list.size());
        std::int32_t top = -1;
        for (std::size_t i = 0; i < list.size(); ++i) {
            stateBefore_[i] = top;
            const EventCommand& line = list[i];
            if (opensLoop(line)) {
                nodes_.push_back({mark(line), top});
                top = static_cast<std::int32_t>(nodes_.size()) - 1;
            } else if (isLoopEndFamily(line) && top >= 0) {
                top = nodes_[static_cast<std::size_t>(top)].below;
            }
            if (isCode(line, Code::Label) && !line.strings.empty()) labels_.push_back({line.strings[0], static_cast<std::int32_t>(i)});
        }
        // By text, and among equal texts in list order: the first of a text is found by a
        // binary search.
        std::stable_sort(labels_.begin(), labels_.end(),
                         [](const LabelLine& a, const LabelLine& b) { return a.text < b.text; });
    }

    // Fills the jump line's targets: [1, label line, n, n pairs of loop-stack changes], or
    // leaves them empty when the label does not exist.
    void compile(const EventCommand& jump, std::vector<std::int32_t>& jumpTargets, std::int32_t at) const {
        jumpTargets.clear();
        if (jump.strings.empty()) return;
        const std::string& target = jump.strings[0];
        // A label text with codes in it is expanded when the jump runs.
        if (target.find('\\') != std::string::npos) return;
        const std::int32_t label = findLabel(target);
        if (label < 0) return;
        // -1 pops; e pushes indent e / 10. The buffers are reused from jump to jump.
        std::vector<std::int32_t>& changes = changes_;
        std::vector<std::int32_t>& work = work_;
        changes.clear();
        if (label < at) {
            // Walking from the label to the jump, each loop change is undone in reverse order.
            stackBefore(label, work);
            for (std::int32_t i = label + 1; i < at; ++i) {
                const EventCommand& line = (*list_)[static_cast<std::size_t>(i)];
                if (opensLoop(line)) {
                    work.push_back(mark(line));
                    changes.push_back(-1);
                } else if (isLoopEndFamily(line) && !work.empty()) {
                    changes.push_back(work.back());
                    work.pop_back();
                }
            }
            std::reverse(changes.begin(), changes.end());
        } else {
            stackBefore(at, work);
            for (std::int32_t i = at + 1; i < label; ++i) {
                const EventCommand& line = (*list_)[static_cast<std::size_t>(i)];
                if (opensLoop(line)) {
                    work.push_back(mark(line));
                    changes.push_back(work.back());
                } else if (isLoopEndFamily(line)) {
                    if (!work.empty()) work.pop_back();
                    changes.push_back(-1);
                }
            }
        }
        jumpTargets = {1, label, static_cast<std::int32_t>(changes.size())};
        for (const std::int32_t change : changes) {
            if (change == -1) {
                jumpTargets.insert(jumpTargets.end(), {-1, -1});
            } else {
                jumpTargets.push_back(change / 10);
                jumpTargets.push_back(change % 10 == kEndlessMark ? kEndlessLoopCounter : 0);
            }
        }
    }

private:
    static constexpr std::int32_t kEndlessMark = 1;
    static constexpr std::int32_t kEndlessLoopCounter = 2000000000;
    struct Node {
        std::int32_t entry, below;
    };

    static std::int32_t mark(const EventCommand& line) {
        return line.indent * 10 + (isCode(line, Code::LoopStart) ? kEndlessMark : 0);
    }

    // The first label in list order with the text wins (the jump line itself is no label).
    std::int32_t findLabel(std::string_view target) const {
        const auto first = std::lower_bound(labels_.begin(), labels_.end(), target,
                                            [](const LabelLine& label, std::string_view text) { return label.text < text; });
        return first != labels_.end() && first->text == target ? first->line : -1;
    }

    void stackBefore(std::int32_t line, std::vector<std::int32_t>& stack) const {
        stack.clear();
        for (std::int32_t node = stateBefore_[static_cast<std::size_t>(line)]; node >= 0;
             node = nodes_[static_cast<std::size_t>(node)].below)
            stack.push_back(nodes_[static_cast<std::size_t>(node)].entry);
        std::reverse(stack.begin(), stack.end());
    }

    const Lines* list_ = nullptr;
    mutable std::vector<std::int32_t> changes_, work_;
    std::vector<std::int32_t> stateBefore_;
    std::vector<Node> nodes_;
    struct LabelLine {
        std::string_view text;
        std::int32_t line;
    };
    std::vector<LabelLine> labels_;
};

bool startsWith(const EventCommand& line, std::string_view prefix) {
    return !line.strings.empty() && line.strings[0].starts_with(prefix);
}

// Step 4, line by line. False when a "ValWatch:" line asks for the pass to be undone.
// Work buffers of one pass, kept from list to list.
struct PassBuffers {
    std::vector<std::int32_t> nextAtIndent;
    LabelSearch labels;
    Drafts drafts;
};

bool compileLines(Lines& list, std::int32_t commonEvent, bool testPlay, PassBuffers& buffers) {
    Drafts& drafts = buffers.drafts;
    std::vector<std::int32_t>& nextAtIndent = buffers.nextAtIndent;
    nextLinesAtSameIndent(list, nextAtIndent);
    bool labelsPrepared = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        EventCommand& line = list[i];
        CompiledDraft& draft = drafts[i];
        const auto at = static_cast<std::int32_t>(i);
        const std::int32_t code = line.code();
        if (line.arguments.empty()) continue;
        if (code == codeValue(Code::DebugText)) {
            if (testPlay && startsWith(line, "ValWatch:")) return false;
            if (!testPlay && !line.strings.empty() && !startsWith(line, "MessageBox:")) setCode(line, Code::Comment);
        } else if (code == codeValue(Code::JumpToLabel)) {
            if (!labelsPrepared) buffers.labels.prepare(list);
            labelsPrepared = true;
            buffers.labels.compile(line, draft.jumpTargets, at);
        } else if (code == codeValue(Code::DatabaseOperation) || code == codeValue(Code::FastDbWrite) ||
                   code == codeValue(Code::FastDbRead)) {
            uncompileDatabaseOperation(line, draft);
            compileDatabaseOperation(line, draft, commonEvent);
        } else if ((code == codeValue(Code::CaseLabel) || code == codeValue(Code::ElseLabel)) && draft.jumpTargets.empty()) {
            const std::int32_t next = nextAtIndent[i];
            if (next < 0) continue;   // a damaged list: the line keeps searching when it runs
            draft.jumpTargets = {1, next};
            if (code == codeValue(Code::ElseLabel)) setCode(line, Code::FastElseLabel);
        } else if (code == codeValue(Code::NumberCondition) ||
                   (code >= codeValue(Code::FastIfGreater) && code <= codeValue(Code::FastIfBitsSet))) {
            compileNumberCondition(list, drafts, at, commonEvent, nextAtIndent);
        } else if (code == codeValue(Code::VariableOperation) || isFastArithmeticCode(code)) {
            compileVariableOperation(line, draft, commonEvent);
        }
    }
    return true;
}

// The pass reads every line's code first, and the lines of a list are small blocks spread over
// the heap: asking for the next list's blocks while this list is worked on lets their loads
// overlap instead of waiting for each in turn.
// Two lists ahead the lines themselves (their start and their compiled parts, which lie in
// another cache line), one list ahead the argument blocks they point to.
void prefetchLines(const Lines& lines) {
    for (const EventCommand& line : lines) {
        __builtin_prefetch(&line);
        __builtin_prefetch(&line.jumpTargets);
    }
}
void prefetchCodes(const Lines& lines) {
    for (const EventCommand& line : lines) __builtin_prefetch(line.arguments.data());
}

// A "ValWatch:" line in test play: the watch log sees only writes made through the command
// handlers, so every list goes back to what it was and the player is told why it runs slower.
void undoPass(CommonEventList& list, CommonEventList&& original) {
    list = std::move(original);
    kitSetWindowTitle(translateText("* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
    kitPumpMessages();
    kitWait(kValueWatchPauseMs);
}

}  // namespace

void optimizeCommonEvents() {
    CommonEventList& list = commonEventList();
    const bool testPlay = startupState().testPlay;
    CommonEventList original;
    if (testPlay) original = list;
    PassBuffers buffers;
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (index % kEventsBetweenMessagePumps == 0) kitPumpMessages();
        if (index + 4 < list.size()) prefetchLines(list[index + 4].commands);
        if (index + 2 < list.size()) prefetchCodes(list[index + 2].commands);
        Lines& lines = list[index].commands;
        loadCompiledDrafts(lines, buffers.drafts);
        markSkippableRuns(lines, buffers.drafts, testPlay);
        linkLoopContinues(lines, buffers.drafts);
        linkLoopEnds(lines, buffers.drafts);
        if (!compileLines(lines, static_cast<std::int32_t>(index), testPlay, buffers)) {
            undoPass(list, std::move(original));
            break;
        }
        storeCompiledDrafts(lines, buffers.drafts);
    }
    // Reserved and Auto starts take the lists as they are now.
    dropSharedCommonEventCommands();
}
