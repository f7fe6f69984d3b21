#pragma once
// The sample game's map events that move and that the player starts: a chest beside the path
// (the confirm key opens it, and its second page shows it open), a pressure plate on the path
// whose touch opens a gap in the yard's east wall with the map-cell command and zooms the map in
// and back, a sign that sends the player back a tile with a jump, a guard walking a repeating
// route round the house, a villager wandering and one coming toward the player in a fenced pen
// east of the trees, and a cave mouth leading to a small second map with a fade (and back).
// The opening pan's common event ends by inserting two followers and gathering them.

#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/common_event.h"
#include "gamedata/event_command.h"
#include "gamedata/map_data.h"
#include "support/archive_writer.h"
#include "support/database_writer.h"

namespace support {

// Tile positions on the sample map (the player starts at (9, 7) on the path row).
inline constexpr int kSampleChestX = 16, kSampleChestY = 6;
inline constexpr int kSamplePlateX = 17, kSamplePlateY = 7;
inline constexpr int kSampleSignX = 18, kSampleSignY = 6;
// The wall cell the plate turns into path.
inline constexpr int kSampleGapX = 19, kSampleGapY = 7;
inline constexpr int kSampleCaveX = 20, kSampleCaveY = 12;
// The guard starts at the lower-left corner of its loop round the house and walks it clockwise.
inline constexpr int kSampleGuardLeft = 21, kSampleGuardTop = 2, kSampleGuardRight = 28, kSampleGuardBottom = 9;
// The second map: its number in the map list, its size, where the player arrives and the way out.
inline constexpr int kSampleCaveMap = 1;
inline constexpr int kSampleCaveMapWidth = 20, kSampleCaveMapHeight = 15;
inline constexpr int kSampleCaveArrivalX = 10, kSampleCaveArrivalY = 11;
inline constexpr int kSampleCaveExitX = 10, kSampleCaveExitY = 12;
// Frames of the plate's map zoom: in over kSamplePlateZoomFrames, held, then back as long.
inline constexpr int kSamplePlateZoomFrames = 30, kSamplePlateZoomHold = 40;
inline constexpr const char* kSampleFollowerSheets[2] = {"CharaChip/follower1.png", "CharaChip/follower2.png"};

// A map event at (x, y) with these pages.
MapEventData mapEvent(std::int32_t id, const std::string& name, int x, int y, std::vector<EventPageData> pages);
// A map event at (x, y) of one page without a graphic or a start condition that runs the
// commands in parallel, from the map's first frame on.
MapEventData parallelMapEvent(std::int32_t id, const std::string& name, int x, int y, std::vector<EventCommand> commands);

// The map events above and the fence of the pen, appended after the map's own events.
void addSampleMapEvents(MapData& map);
// The character sheets, the second map's file and its row of the map list (system type 0).
void addSampleEventFiles(std::vector<ArchiveInputFile>& files, std::vector<SampleType>& systemTypes);
// The event with the party lines (two followers inserted, then gathered) before its end.
CommonEventData withSampleParty(CommonEventData event);

// The chest's list: its self variable 0 := 1 (the open page), then the opening effects.
std::vector<EventCommand> sampleChestCommands();
// The plate's list: the gap in the wall, the zoom in and back, its self variable 0 := 1.
std::vector<EventCommand> samplePlateCommands();

}  // namespace support
