#pragma once
// The sample game's common-event call: a parallel common event counts up a variable once a
// second and calls an adding common event with the count and a literal as its two arguments,
// taking the sum back as the return value.

#include "gamedata/common_event.h"

namespace support {

// The normal variables the caller counts in and receives the sum in, and what it adds.
inline constexpr int kSampleCallCountVariable = 30;
inline constexpr int kSampleCallSumVariable = 31;
inline constexpr int kSampleCallAddend = 100;

// The parallel caller (it calls common event calleeIndex) and the adding callee.
CommonEventData sampleCallingEvent(int index, int calleeIndex);
CommonEventData sampleAddingEvent(int index);

}  // namespace support
