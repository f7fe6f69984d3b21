#pragma once
// The sample game's guest book: the innkeeper keeps it in changeable-database type 1 ("Guest
// book": the items "Guest" and "Visits", its first record named "Innkeeper"). Each visit adds a
// record in the player's name, counts the names, notes the count in the innkeeper's own record
// (found by name), writes the book to "GuestBook.csv" and tells the count.

#include <vector>

#include "gamedata/event_command.h"
#include "gamedata/map_data.h"
#include "support/database_writer.h"

namespace support {

// The variable the count of names in the book is read into.
inline constexpr std::int32_t kGuestCountVariable = 2000094;

// Appends the guest-book type to the changeable database's types (as type 1).
void addGuestBookType(std::vector<SampleType>& changeableTypes);

// One visit, without the innkeeper's message.
std::vector<EventCommand> sampleGuestBookVisitCommands();
// The visit, then the message "Names in the book: <count>".
std::vector<EventCommand> sampleInnkeeperCommands();

// The innkeeper, started by the action key, beside the path.
void addInnkeeperEvent(MapData& map);

}  // namespace support
