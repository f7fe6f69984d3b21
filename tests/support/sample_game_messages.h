#pragma once
// The sample game's message windows: the window skin, the message wait cursor and the choice
// cursor (system database type 10), the text colours (type 12), three icons, and the command
// lists of the wandering villager's greeting and of the sign's two-way choice.

#include <vector>

#include "gamedata/common_event.h"
#include "gamedata/event_command.h"
#include "gamedata/map_data.h"
#include "support/archive_writer.h"
#include "support/database_writer.h"

namespace support {

// The variable the sign's choice sets: 1 for "North", 2 for "South".
inline constexpr std::int32_t kSampleSignAnswerVariable = 2000092;
// The variable the villager's greeting shows through \v[91].
inline constexpr std::int32_t kSampleStepsVariable = 2000091;
// The player's tile position as x * 1000 + y, this frame and the last one the step counter saw.
inline constexpr std::int32_t kSamplePlayerTileVariable = 2000098;
inline constexpr std::int32_t kSampleLastTileVariable = 2000099;
// How far the talk has come: 0 before the greeting, 1 after it, 2 once the sign was answered.
inline constexpr std::int32_t kSampleTalkVariable = 2000093;

// "SystemFile/window_skin.png", "SystemFile/message_cursor.png", "SystemFile/choice_cursor.png"
// and "BasicData/icon001.png" to "icon003.png".
void addSampleMessageFiles(std::vector<ArchiveInputFile>& files);

// Puts the window images into system database type 10 and the colour list into type 12 of
// the sample's system types (which must reach type 12).
void addSampleMessageTypes(std::vector<SampleType>& systemTypes);

// The villager's greeting: a colour, a bigger word, the steps variable, an icon and a line of
// ruby, then the end of the list.
std::vector<EventCommand> sampleVillagerGreetingCommands();
// The sign asks "North" or "South" (no cancel); the answer branches into setting the answer
// variable to 1 or 2, and a last message is shown in the text colour of that number.
std::vector<EventCommand> sampleSignChoiceCommands();

// Map events the player talks to with the confirm key, one after the other: the villager (on
// tile (10, 7), right of the start) greets, then the sign (on tile (10, 6), above the
// villager) asks. Neither shows a graphic, so the player stands on them to talk.
MapEventData sampleVillagerEvent(int id);
MapEventData sampleSignEvent(int id);
// Appends the villager and the sign to the map's events.
void addSampleTalkEvents(MapData& map);

// A parallel common event that adds 1 to the steps variable whenever the player's tile position
// differs from the one it saw the frame before (a map transfer counts as a step).
CommonEventData sampleStepCounterEvent(int index);

}  // namespace support
