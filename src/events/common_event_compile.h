#pragma once
// The line compilers of the common-event speed-up pass (common_event_optimizer.cpp runs them):
// conditions and variable operations get their operands compiled (events/compiled_operand.h)
// and, for the simple forms, a fast code the run loop carries out itself.

#include <cstdint>
#include <vector>

#include "events/compiled_draft.h"
#include "gamedata/event_command.h"

// For every line, the index of the next line with the same indent, or -1: the case lines of a
// condition, the end of a block and the next case are found by hopping along it, so searches
// stay linear on long lists.
std::vector<std::int32_t> nextLinesAtSameIndent(const std::vector<EventCommand>& list);
// The same into a buffer the caller reuses from list to list.
void nextLinesAtSameIndent(const std::vector<EventCommand>& list, std::vector<std::int32_t>& next);

// A NumberCondition line (or a FastIf line of an earlier pass, which is turned back first) at
// index `at`. Compiled when it has at most 4 conditions whose operands all have fixed places,
// and its case lines carry the values 1..n in order, optionally followed by an else line, up
// to its BranchEnd; its case lines then lead to the BranchEnd. A single condition gets a FastIf
// code (operators 0 to 6 only). Otherwise the line runs through the general handler.
// Its compiled parts, and those of its case lines, go to the drafts of the same indices.
void compileNumberCondition(std::vector<EventCommand>& list, std::vector<CompiledDraft>& drafts, std::int32_t at,
                            std::int32_t commonEvent, const std::vector<std::int32_t>& nextAtIndent);

// A VariableOperation line (or a fast arithmetic line of an earlier pass, turned back first).
// Compiled when it has one integer target and two plain operands with fixed places; the codes
// 210000 + 10a + c are given to the simple assignments and calculations.
// Its compiled parts go to `out`.
void compileVariableOperation(EventCommand& line, CompiledDraft& out, std::int32_t commonEvent);

// Whether a code is one of the fast arithmetic codes a pass may have written.
bool isFastArithmeticCode(std::int32_t code);
