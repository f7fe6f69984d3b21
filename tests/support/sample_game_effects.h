#pragma once
// The sample game's picture effects: a string picture of the step count, the logo fanned out by
// a delayed four-corner move, the sign's cut-out copied to three numbers fanned by extended
// moves, and a dark picture over the cave corner lit by a round mask image at the player; and
// the lines the chest (flash, shake, the cloud's hue filter) and the pressure plate (the map
// zoom and back) run when the player opens or steps on them.

#include <vector>

#include "gamedata/event_command.h"
#include "gamedata/map_data.h"
#include "support/archive_writer.h"

namespace support {

inline constexpr int kSampleStepsPicture = 60;
inline constexpr int kSampleDarkPicture = 70;
inline constexpr int kSampleFannedPictures[3] = {52, 53, 54};
// Frames from the event's start: the logo's fan-out, the spotlight stamped.
inline constexpr int kSampleFanStart = 20, kSampleFanFrames = 40;
inline constexpr int kSampleSpotFrame = 170;

// "Picture/dark.png" (a dark veil) and "Picture/spot.png" (a white disc on black, a mask image).
void addSampleEffectFiles(std::vector<ArchiveInputFile>& files);

// The effects in order with their waits; ends with the end of the list.
std::vector<EventCommand> sampleEffectCommands();
// The chest's opening effects, run by the chest's own list (the running event is the chest).
std::vector<EventCommand> sampleChestEffectCommands();
// The map zooms to 150 % about the screen centre over `frames`, holds `hold` frames, zooms back
// over `frames` and waits for that to end.
std::vector<EventCommand> sampleMapZoomCommands(std::int32_t frames, std::int32_t hold);
// An Auto map event that runs the commands once, after the sample's pan and picture events
// (the end-to-end test adds it to the map).
MapEventData sampleEffectsEvent(int id);

}  // namespace support
