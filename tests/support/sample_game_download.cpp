/*
 * Builds the map event that loads a URL from a file, downloads it and shows the reply. Two string
 * variables carry the data: one holds the file's text and then just its first line, the other the
 * received text. The commands form a two-way branch, and addDownloadBoard puts them on a page
 * started by the action key.
 */
#include "support/sample_game_download.h"

#include <string>

#include "events/event_command_code.h"
#include "support/command_list_builder.h"

namespace support {

namespace {

using Code = EventCommandCode;

// String operation flags: the operation in bits 8-11, the source kind in bits 0-3.
constexpr std::int32_t kLoadFileFromLiteral = 0x500;
constexpr std::int32_t kFirstLineOfVariable = 0x200 | 1;
// String condition operators, in the top four bits of each operand word.
constexpr std::int32_t kEqual = 0, kNotEqual = 1 << 28;
// What loading a missing file gives.
constexpr const char* kNoFile = "<NoFile>";
constexpr std::int32_t kWaitForTheEnd = 0x2;

std::vector<EventCommand> downloadBoardCommands() {
    // The text codes use the number within the string variables, so 3000020 becomes \s[20].
    const std::string urlCode = "\\s[" + std::to_string(kSampleDownloadUrlVariable - 3000000) + "]";
    const std::string textCode = "\\s[" + std::to_string(kSampleDownloadTextVariable - 3000000) + "]";
    CommandListBuilder list;
    list.add(Code::StringOperation, {kSampleDownloadUrlVariable, kLoadFileFromLiteral, 0}, {kSampleDownloadUrlFile});
    list.add(Code::StringOperation, {kSampleDownloadUrlVariable, kFirstLineOfVariable, kSampleDownloadUrlVariable});
    // Both tests look at the same variable with opposite operators, so exactly one case runs. The
    // operator bits cannot disturb the variable number, as 3000020 is below 2^28.
    list.add(Code::StringCondition, {2, kEqual | kSampleDownloadUrlVariable, kNotEqual | kSampleDownloadUrlVariable},
             {kNoFile, kNoFile});
    list.add(Code::CaseLabel, {1});
    list.indent(1).add(Code::ShowMessage, {}, {"Write a URL into download_url.txt\nin the game folder, then read me again."});
    list.indent(0).add(Code::CaseLabel, {2});
    // The wait flag keeps the message below from showing the text variable before the download has
    // ended. The indent stays at 1 until it is set again, so that message belongs to this case
    // too.
    list.indent(1).add(Code::Download, {kWaitForTheEnd, kSampleDownloadTextVariable, 0}, {urlCode, kSampleDownloadFolder});
    list.add(Code::ShowMessage, {}, {textCode});
    list.indent(0).add(Code::BranchEnd);
    return list.build();
}

}  // namespace

void addDownloadBoard(MapData& map) {
    MapEventData event;
    event.id = static_cast<std::int32_t>(map.events.size());
    event.name = "Download board";
    event.x = kSampleDownloadBoardX;
    event.y = kSampleDownloadBoardY;
    event.pages.assign(1, EventPageData{});
    EventPageData& page = event.pages[0];
    page.graphicName.clear();
    page.trigger = static_cast<std::uint8_t>(EventTrigger::ActionKey);
    page.commands = downloadBoardCommands();
    page.commandCount = static_cast<std::int32_t>(page.commands.size());
    map.events.push_back(std::move(event));
    map.header.eventCount = static_cast<std::int32_t>(map.events.size());
}

}  // namespace support
