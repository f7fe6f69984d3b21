#pragma once
// The compiled parts of the lines of one list while the speed-up pass works on it, and where
// they are stored when the list is done: in one block per list, shared by its lines, so a pass
// makes one allocation per list instead of two small ones per compiled line, and the new
// memory it touches is only the values themselves.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gamedata/event_command.h"

// One line's jump targets and operands as the pass builds them.
struct CompiledDraft {
    std::vector<std::int32_t> jumpTargets;
    std::vector<CompiledOperand> operands;
};

// Starts a list's drafts from the parts its lines hold now (a rerun of the pass starts from
// what the last one wrote). The drafts keep their room from list to list.
void loadCompiledDrafts(const std::vector<EventCommand>& list, std::vector<CompiledDraft>& drafts);

// Points every line of the list at its draft's values, copied into one new block for the list,
// unless every line holds those values already; a block is freed when the last line (or copy
// of a line) using it goes.
void storeCompiledDrafts(std::vector<EventCommand>& list, const std::vector<CompiledDraft>& drafts);
