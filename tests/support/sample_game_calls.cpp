/*
 * Builds common events that call one another. One pair passes two numbers to a callee and takes
 * their sum back; the other helper moves an event's commands two calls down. A call names its
 * callee as a base number plus the event's index, so the indices given here must match the
 * callees' places in the common event file.
 */
#include "support/sample_game_calls.h"

#include <string>
#include <utility>

#include "support/command_list_builder.h"
#include "support/common_event_writer.h"

namespace support {

namespace {

using Code = EventCommandCode;

constexpr std::uint8_t kParallelAlways = 0x03;
constexpr std::uint8_t kCallOnly = 0x00;
constexpr std::int32_t kTwoNumbersWithReturn = 2 | (1 << 24);
constexpr std::int32_t kFirstCommonEventTarget = 500000;

constexpr std::int32_t variable(int n) { return 2000000 + n; }

}  // namespace

CommonEventData sampleCallingEvent(int index, int calleeIndex) {
    CommonEventData event = sampleCommonEvent(index, 1);
    event.trigger = kParallelAlways;
    event.name = "Caller";
    CommandListBuilder list;
    // The count rises before the call: from 4 it becomes 5, the callee gets 5 and 100, and 105
    // lands in variable 31. The wait then holds off the next round.
    list.add(Code::VariableOperation, {variable(kSampleCallCountVariable), 1, 0, variableFlags(1, 0)});
    list.add(Code::CallCommonEvent, {kFirstCommonEventTarget + calleeIndex, kTwoNumbersWithReturn,
                                     variable(kSampleCallCountVariable), kSampleCallAddend,
                                     variable(kSampleCallSumVariable)});
    list.add(Code::Wait, {60});
    event.commands = list.build();
    return event;
}

CommonEventData sampleAddingEvent(int index) {
    CommonEventData event = sampleCommonEvent(index, 1);
    event.trigger = kCallOnly;
    event.name = "Add";
    // Must name the self variable that the command below writes, or the caller gets something
    // other than the sum.
    event.resultSlot = 2;
    CommandListBuilder list;
    list.add(Code::VariableOperation, {1600002, 1600000, 1600001, variableFlags(0, 0)});   // self 2 = self 0 + self 1
    event.commands = list.build();
    return event;
}

SampleCallChain sampleTwoLevelCall(CommonEventData event, int middleIndex, int innerIndex) {
    auto callOnly = [](int index, std::string name) {
        CommonEventData callee = sampleCommonEvent(index, 1);
        callee.trigger = kCallOnly;
        callee.name = std::move(name);
        return callee;
    };
    auto callLine = [](int callee) {
        CommandListBuilder list;
        list.add(Code::CallCommonEvent, {kFirstCommonEventTarget + callee, 0});
        return list.build();
    };
    // The caller is a copy of the event, so this must come before the commands are moved out. With
    // indices 10 and 11, the caller targets 500010 and the middle event 500011.
    SampleCallChain chain{event, callOnly(middleIndex, event.name + " (call)"), callOnly(innerIndex, event.name + " (lines)")};
    chain.inner.commands = std::move(event.commands);
    chain.middle.commands = callLine(innerIndex);
    chain.caller.commands = callLine(middleIndex);
    return chain;
}

}  // namespace support
