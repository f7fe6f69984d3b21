#pragma once
// The sample game's picture effects: a string picture of the step count, the logo fanned out by
// a delayed four-corner move, the chest's flash, shake and the cloud's hue filter, the sign's
// cut-out copied to three numbers fanned by extended moves, the plate's map zoom and back, and
// a dark picture over the cave corner lit by a round mask image at the player.

#include <vector>

#include "gamedata/event_command.h"
#include "gamedata/map_data.h"
#include "support/archive_writer.h"

namespace support {

inline constexpr int kSampleStepsPicture = 60;
inline constexpr int kSampleDarkPicture = 70;
inline constexpr int kSampleFannedPictures[3] = {52, 53, 54};
// Frames from the event's start: the logo's fan-out ends, the chest opens, the plate is
// stepped on (zoom in over 30 frames, back over 30), the spotlight is stamped.
inline constexpr int kSampleFanStart = 20, kSampleFanFrames = 40;
inline constexpr int kSampleChestFrame = 70;
inline constexpr int kSamplePlateFrame = 100, kSampleZoomFrames = 30;
inline constexpr int kSampleSpotFrame = 170;

// "Picture/dark.png" (a dark veil) and "Picture/spot.png" (a white disc on black, a mask image).
void addSampleEffectFiles(std::vector<ArchiveInputFile>& files);

// The effects in order with their waits; ends with the end of the list.
std::vector<EventCommand> sampleEffectCommands();
// An Auto map event that runs the commands once, after the sample's pan and picture events
// (the end-to-end test adds it to the map).
MapEventData sampleEffectsEvent(int id);

}  // namespace support
