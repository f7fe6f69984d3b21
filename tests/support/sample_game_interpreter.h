#pragma once
// The sample game's scripts that show the event interpreter at work: a Parallel map event that
// waits and then shakes the map, on the x axis and the y axis in turn (a NumberCondition picks
// the axis), and a parallel common event that counts loop rounds into a variable.

#include <vector>

#include "gamedata/common_event.h"
#include "gamedata/map_data.h"

namespace support {

// Frames the shaking event waits before each shake, and the shake's length.
inline constexpr int kSampleShakeWait = 180;
inline constexpr int kSampleShakeFrames = 40;
// The variable the parallel common event counts its loop rounds in (ten per round).
inline constexpr int kSampleLoopCountVariable = 2;

MapEventData sampleShakingEvent(int id);
// The parallel common event that counts loop rounds.
CommonEventData sampleLoopCounterEvent(int index);
// The record with its trigger set to "called only".
CommonEventData calledOnly(CommonEventData event);

}  // namespace support
