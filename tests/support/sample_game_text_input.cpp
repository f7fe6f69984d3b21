/*
 * Builds a conversation as event commands and wraps it in a one-page map event. The typed name
 * goes into a string variable that the log line, the file and the greeting all read, so the entry
 * comes first. The key variable then picks one of two screen effects, and the done variable, set
 * last, makes the page's condition false.
 */
#include "support/sample_game_text_input.h"

#include "support/command_list_builder.h"

namespace support {

namespace {

using Code = EventCommandCode;

constexpr std::int32_t kEntryLength = 10;
constexpr std::int32_t kTypedSource = 3;
constexpr std::int32_t kWaitForConfirmOrSub = 0x10 | 0x40 | 0x80;
constexpr std::int32_t kEquals = 2, kRightIsLiteral = 0x10;
constexpr std::int32_t kFlash = 0x1000000;
constexpr std::int32_t kSaveFile = 0x600;

// Repeats one percentage in the three low bytes, so 50 gives 0x323232; a value above 255 would
// spill into the next byte.
constexpr std::int32_t toneWord(std::int32_t percent) { return percent | percent << 8 | percent << 16; }

}  // namespace

std::vector<EventCommand> sampleNameCommands() {
    CommandListBuilder list;
    list.add(Code::StringOperation, {kSampleNameVariable, kTypedSource, kEntryLength});
    list.add(Code::DebugText, {}, {"Name: \\s[10]"});
    list.add(Code::StringOperation, {kSampleNameVariable, kSaveFile}, {kSampleNameFile});
    // Two frames, so that the Enter which confirmed the name is not read as the confirm key.
    list.add(Code::Wait, {2});
    list.add(Code::KeyInput, {kSampleNameKeyVariable, kWaitForConfirmOrSub});
    // Two tests on the same key variable: value 10 leads to case 1, the dark tone, and 12 to case
    // 2, the flash.
    list.add(Code::NumberCondition, {2, kSampleNameKeyVariable, 10, kEquals | kRightIsLiteral,
                                     kSampleNameKeyVariable, 12, kEquals | kRightIsLiteral});
    list.add(Code::CaseLabel, {1});
    list.indent(1).add(Code::ColorTone, {toneWord(kSampleNameDarkPercent), 0});
    list.indent(0).add(Code::CaseLabel, {2});
    list.indent(1).add(Code::ColorTone, {kFlash | toneWord(200), 30});
    list.indent(0).add(Code::BranchEnd);
    list.add(Code::ShowMessage, {}, {"Hello, \\s[10]!"});
    list.add(Code::VariableOperation, {kSampleNameDoneVariable, 1, 0, 0x4 | 0x8});
    return list.build();
}

MapEventData sampleNameEvent(int id) {
    MapEventData event;
    event.id = id;
    event.name = "Name villager";
    event.x = 11;
    event.y = 7;
    event.pages.assign(1, EventPageData{});
    EventPageData& page = event.pages[0];
    page.graphicName.clear();
    page.trigger = static_cast<std::uint8_t>(EventTrigger::Auto);
    page.conditionOps = {0x21, 0x20, 0x20, 0x20};   // used, "="
    page.leftOperands[0] = kSampleNameDoneVariable;
    page.rightOperands[0] = 0;
    page.commands = sampleNameCommands();
    // Taken from the page's own list after it is filled, so the count always matches the commands.
    page.commandCount = static_cast<std::int32_t>(page.commands.size());
    return event;
}

}  // namespace support
