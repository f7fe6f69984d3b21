#pragma once
// What the sample game gives the test-play tools: names for the normal variables (system
// database type 14), which the variable board (F9) lists, and a parallel common event that
// writes a line to the debug window once a second.

#include <vector>

#include "gamedata/common_event.h"
#include "support/database_writer.h"

namespace support {

inline constexpr int kSampleNamedVariables = 100;

// Appends type 14 to the sample's system types, which must end at type 13.
void addSampleTestPlayTypes(std::vector<SampleType>& systemTypes);

// Parallel (while variable 0 is 0 or more): a DebugText line, then a wait of 60 frames.
CommonEventData sampleDebugTextCommonEvent(int index);

}  // namespace support
