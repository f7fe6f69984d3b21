#pragma once
// The sample game's common-event calls: a parallel common event counts up a variable once a
// second and calls an adding common event with the count and a literal as its two arguments,
// taking the sum back as the return value; and an event whose lines run two calls down, so the
// main interpreter shows a chain of three while it waits.

#include "gamedata/common_event.h"

namespace support {

// The normal variables the caller counts in and receives the sum in, and what it adds.
inline constexpr int kSampleCallCountVariable = 30;
inline constexpr int kSampleCallSumVariable = 31;
inline constexpr int kSampleCallAddend = 100;

// The parallel caller (it calls common event calleeIndex) and the adding callee.
CommonEventData sampleCallingEvent(int index, int calleeIndex);
CommonEventData sampleAddingEvent(int index);

// An event and the two call-only common events its lines now run in: `caller` keeps the event's
// number, name and trigger and calls `middle`, which calls `inner`, which holds the original
// lines. A call takes no frame, so the event keeps its timing to the frame.
struct SampleCallChain {
    CommonEventData caller;
    CommonEventData middle;
    CommonEventData inner;
};
SampleCallChain sampleTwoLevelCall(CommonEventData event, int middleIndex, int innerIndex);

}  // namespace support
