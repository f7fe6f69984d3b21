#pragma once
// The sample game's text entry: a villager asks the player's name, logs it to the debug window
// in test play, saves it to a text file, then waits for the confirm key (which darkens the screen) or the sub key (which
// flashes it) and greets the player by name.

#include <cstdint>
#include <vector>

#include "gamedata/event_command.h"
#include "gamedata/map_data.h"

namespace support {

// String variable 10 keeps the name; normal variable 95 the key read; 96 is set to 1 once the
// talk is over, which ends the Auto page.
inline constexpr std::int32_t kSampleNameVariable = 3000010;
inline constexpr std::int32_t kSampleNameKeyVariable = 2000095;
inline constexpr std::int32_t kSampleNameDoneVariable = 2000096;
// The file in the game folder the name is saved to.
inline constexpr const char* kSampleNameFile = "player_name.txt";
// The tone the confirm key gives: every channel at 50 % (-127).
inline constexpr std::int32_t kSampleNameDarkPercent = 50;

std::vector<EventCommand> sampleNameCommands();

// An Auto event that runs the list once (while the done variable is 0). The sample's map does
// not hold it, as it would hold every other game started from the sample: tests add it.
MapEventData sampleNameEvent(int id);

}  // namespace support
