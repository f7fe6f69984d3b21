#pragma once
// What starting a common event needs besides its list: whether its start condition holds (Auto
// and parallel common events), and one shared copy of its list for the starts that run a copy
// (reserved and Auto ones), so that a start costs a reference instead of a list copy.

#include <cstdint>

#include "gamedata/common_event.h"
#include "system/event_interpreter.h"

// The condition variable (a common self variable 1600000.. names the event's own) compared
// with the condition value by the operator in the trigger byte's high 4 bits: 0 >, 1 >=, 2 ==,
// 3 <=, 4 <, 5 !=, 6 all bits of the value set. Operators 7 and up never hold.
bool commonEventConditionHolds(const CommonEventData& event, std::int32_t index);

// The shared copy of common event index's list, made on first use; null past the list.
SharedCommandList sharedCommonEventCommands(std::int32_t index);
// Forgets every shared copy. Called whenever the lists change (the speed-up pass after every
// reading of CommonEvent.dat and every load, the ".common" loading): interpreters that run an
// old copy keep it, later starts take the new lists.
void dropSharedCommonEventCommands();
