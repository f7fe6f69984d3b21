/*
 * Hands out two function-local static name tables by reference, each created on first use; a
 * rebuild empties and refills the event table and leaves the file table alone.
 */
#include "events/common_event_names.h"

CommonEventNameMap& commonEventIndexByName() {
    static CommonEventNameMap names;
    return names;
}

CommonEventNameMap& commonFileIndexByName() {
    static CommonEventNameMap names;
    return names;
}

void rebuildCommonEventNames(const CommonEventList& list) {
    CommonEventNameMap& names = commonEventIndexByName();
    names.clear();
    for (std::size_t index = 0; index < list.size(); ++index)
        if (!list[index].name.empty()) names[list[index].name] = static_cast<std::int32_t>(index);
}
