/*
 * Evaluates a common event's start condition and hands out cached copies of its command list. The
 * copies sit in one program-wide vector indexed like the event list, filled on demand and emptied
 * as a whole. An edit that keeps a list's length goes unnoticed here, so it has to be followed by
 * a drop.
 */
#include "variables/common_event_starts.h"

#include <vector>

#include "gamedata/variable_id.h"
#include "variables/number_compare.h"

namespace {

std::vector<SharedCommandList>& sharedLists() {
    static std::vector<SharedCommandList> lists;
    return lists;
}

}  // namespace

bool commonEventConditionHolds(const CommonEventData& event, std::int32_t index) {
    VariableId id = event.conditionVariable;
    if (id >= kVarThisCommonSelf && id <= 1699999)
        id = static_cast<VariableId>(std::int64_t{kVarCommonSelf} + std::int64_t{index} * 100 + id % 100);
    std::int32_t value = id;
    // Below this limit the id itself is the left operand; without an installed reader a variable
    // counts as 0.
    if (id >= kVarLiteralLimit) {
        const auto& get = interpreterServices().getNumber;
        value = get ? get(id, -1) : 0;
    }
    return compareNumbers(event.trigger >> 4, value, event.conditionValue);
}

SharedCommandList sharedCommonEventCommands(std::int32_t index) {
    const CommonEventList& list = commonEventList();
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
    auto& lists = sharedLists();
    if (lists.size() < list.size()) lists.resize(list.size());
    SharedCommandList& shared = lists[static_cast<std::size_t>(index)];
    const CommandList& current = list[static_cast<std::size_t>(index)].commands;
    // A list whose length changed behind our back is copied again; the callers that change
    // lists in place drop the copies themselves.
    if (!shared || shared->size() != current.size()) shared = std::make_shared<const CommandList>(current);
    return shared;
}

void dropSharedCommonEventCommands() { sharedLists().clear(); }
