#pragma once
// The sample game's pictures: the images and the movie they show (drawn and encoded here), the
// auto-start common event that puts them on screen, and the command lists of the sign (a
// cut-out of the tile sheet) and the pressure plate (a shrunken screen capture that fades out).

#include <vector>

#include "gamedata/common_event.h"
#include "gamedata/event_command.h"
#include "gamedata/map_data.h"
#include "support/archive_writer.h"

namespace support {

// The picture numbers the sample uses.
inline constexpr int kSampleLogoPicture = 10;
inline constexpr int kSampleCutOutPicture = 50;
inline constexpr int kSampleCapturePicture = 51;
// The cloud under the map: its number, and its top-left corner in map pixels (it follows the
// map scroll) at zoom 200 (256 x 128).
inline constexpr int kSampleCloudPicture = -100000;
inline constexpr int kSampleCloudX = 150, kSampleCloudY = -50;
inline constexpr int kSampleCloudWidth = 256, kSampleCloudHeight = 128;
// The variable the picture event sets once it has run, so that it runs once.
inline constexpr std::int32_t kSamplePicturesShownVariable = 2000090;

// "Picture/logo.png", "Picture/window.png", "Picture/compass.png", "Picture/cloud.png" and the
// one-second 64 x 48 movie "Picture/clouds_loop.mpg".
void addSamplePictureFiles(std::vector<ArchiveInputFile>& files);

// Auto-start while the variable above is 0: the logo fades in at the centre over 30 frames,
// then glides up and shrinks; a window picture frames a status area above the windows; a
// gradient bar; an outlined circle; a compass turned in 45-degree steps by delayed moves; a
// tinted cloud under the map that follows the map scroll; the looping movie in a corner.
CommonEventData samplePictureCommonEvent(int index);

// The sign: a cut-out of the tile sheet. The pressure plate: the screen captured, shown shrunk
// in a corner and erased over 20 frames.
std::vector<EventCommand> sampleSignPictureCommands();
std::vector<EventCommand> samplePlatePictureCommands();

// The two as one Parallel map event at the sign's place, for a headless run while the player
// cannot yet step on the plate: the sign's cut-out at once, the plate's capture platePause
// frames later, then it waits out the run.
MapEventData sampleSignAndPlatePictureEvent(int id, int platePause);

}  // namespace support
