/*
 * Builds two pieces of test-play data: a table of variable names and a parallel event that repeats
 * a debug line. They share no state; the names go straight into the caller's list, while the event
 * is returned for the caller to place.
 */
#include "support/sample_game_test_play.h"

#include <stdexcept>
#include <string>

#include "support/event_command_writer.h"
#include "support/sample_game_messages.h"

namespace support {

void addSampleTestPlayTypes(std::vector<SampleType>& systemTypes) {
    // A type's number is its position in the list, so the append needs exactly 14 entries before
    // it; a second call throws.
    if (systemTypes.size() != 14) throw std::logic_error("the variable names go to system type 14");
    SampleType names = sampleType("Variables", {1000}, kSampleNamedVariables);
    names.def.recordNames.assign(kSampleNamedVariables, std::string());
    for (int i = 0; i < kSampleNamedVariables; ++i) names.def.recordNames[static_cast<std::size_t>(i)] = "Var" + std::to_string(i);
    // The id's last two digits pick the row: 2000042 would give row 42. The loop must run first,
    // or it would overwrite these names.
    names.def.recordNames[kSampleStepsVariable % 100] = "Steps";
    names.def.recordNames[kSampleSignAnswerVariable % 100] = "Sign answer";
    names.def.recordNames[kSampleTalkVariable % 100] = "Talk";
    systemTypes.push_back(names);
}

CommonEventData sampleDebugTextCommonEvent(int index) {
    constexpr std::int32_t kDebugTextCode = 106, kWaitCode = 180, kEndOfListCode = 0;
    CommonEventData record;
    record.id = index;
    record.name = "Debug heartbeat";
    record.trigger = 0x10 | static_cast<std::uint8_t>(CommonEventTrigger::Parallel);   // variable >= 0: always
    record.conditionVariable = 2000000;
    record.conditionValue = 0;
    record.commands = {
        makeCommand(kDebugTextCode, {}, {"Heartbeat: one second of play"}),
        makeCommand(kWaitCode, {60}),
        makeCommand(kEndOfListCode),
    };
    return record;
}

}  // namespace support
