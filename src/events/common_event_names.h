#pragma once
// Common events by name, for calls that name the event instead of numbering it, and the
// ".common" export files already added to the list, by file name.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "gamedata/common_event.h"

using CommonEventNameMap = std::unordered_map<std::string, std::int32_t>;

CommonEventNameMap& commonEventIndexByName();
CommonEventNameMap& commonFileIndexByName();

// Every common event with a non-empty name maps its name to its index; of two events with the
// same name the later one wins.
void rebuildCommonEventNames(const CommonEventList& list = commonEventList());
