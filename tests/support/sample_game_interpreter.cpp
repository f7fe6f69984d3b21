/*
 * Builds two scripts with CommandListBuilder, one that shakes the screen on alternating axes and
 * one that counts loop rounds, and wraps the first in a parallel map event and the second in a
 * parallel common event.
 */
#include "support/sample_game_interpreter.h"

#include "support/command_list_builder.h"
#include "support/common_event_writer.h"
#include "support/sample_game_events.h"

namespace support {

namespace {

using Code = EventCommandCode;

constexpr std::int32_t kAxisVariable = 2000001;
constexpr std::int32_t kShakeX = 0x0032;   // kind 0 (x), strength 2^2, speed 2^3
constexpr std::int32_t kShakeY = 0x0132;   // kind 1 (y)
constexpr std::uint8_t kInterpreterParallelAlways = 0x03;

std::vector<EventCommand> shakingScript() {
    CommandListBuilder list;
    list.add(Code::Wait, {kSampleShakeWait});
    list.add(Code::NumberCondition, {1, kAxisVariable, 0, 0x02});   // axis variable == 0
    list.add(Code::CaseLabel, {1});
    list.indent(1).add(Code::ShakeScreen, {kShakeX, kSampleShakeFrames});
    // Flips the axis for the next run: a 0 shakes on x and stores 1, a 1 shakes on y and stores 0.
    list.add(Code::VariableOperation, {kAxisVariable, 1, 0, variableFlags(0, 0)});
    list.indent(0).add(Code::ElseLabel, {0});
    list.indent(1).add(Code::ShakeScreen, {kShakeY, kSampleShakeFrames});
    list.add(Code::VariableOperation, {kAxisVariable, 0, 0, variableFlags(0, 0)});
    list.indent(0).add(Code::BranchEnd);
    return list.build();
}

std::vector<EventCommand> countingScript() {
    CommandListBuilder list;
    list.add(Code::LoopCount, {10});
    list.indent(1).add(Code::VariableOperation, {2000000 + kSampleLoopCountVariable, 1, 0, variableFlags(1, 0)});
    list.indent(0).add(Code::LoopEnd);
    // Spaces the repeated passes by 60 frames, so the counter rises by 10 a pass and not without
    // pause.
    list.add(Code::Wait, {60});
    return list.build();
}

}  // namespace

MapEventData sampleShakingEvent(int id) { return parallelMapEvent(id, "Shaker", 1, 1, shakingScript()); }

CommonEventData sampleLoopCounterEvent(int index) {
    // Supplies the record's other fields; trigger, name and commands are overwritten below.
    CommonEventData event = sampleCommonEvent(index, 1);
    event.trigger = kInterpreterParallelAlways;
    event.name = "Loop counter";
    event.commands = countingScript();
    return event;
}

CommonEventData calledOnly(CommonEventData event) {
    event.trigger = 0;
    return event;
}

}  // namespace support
