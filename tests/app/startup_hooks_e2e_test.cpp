// The lower floors reach the map and the running game only through entries that start-up (or
// the live records it makes) fills in: the variable store's characters, the error report's box,
// last error and call chain. The sample game played headless, with a map event that goes
// through each of them, shows that a normal start makes them all live.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamedata/common_event.h"
#include "gamedata/map_data.h"
#include "support/command_list_builder.h"
#include "support/common_event_writer.h"
#include "support/headless_player.h"
#include "support/sample_game.h"
#include "support/sample_game_characters.h"
#include "support/sample_game_events.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Code = EventCommandCode;
using support::readText;

constexpr std::int32_t kOnceVariable = 2000095;
constexpr std::int32_t kPlayerX = 2000080, kEventX = 2000081, kRefused = 2000082;
constexpr std::int32_t kHooksLog = 3000030;
constexpr std::int32_t kPlayerTileX = 9180000, kPlayerGraphic = 9180009;   // party member 0
constexpr std::int32_t kLastError = 9900054;
constexpr std::int32_t kOldCommonSelf = 1500005;   // refused on reading, with a report
constexpr std::int32_t kFirstCommonEventTarget = 500000;
constexpr std::int32_t kFromStringVariable = 1;
constexpr const char* kHooksLogFile = "hooks.txt";

std::int32_t eventField(std::int32_t eventId, std::int32_t field) { return 9100000 + eventId * 10 + field; }

// A common event that only reads a refused variable: the report names it and its caller.
CommonEventData refusingEvent(int index) {
    support::CommandListBuilder list;
    list.add(Code::VariableOperation, {kRefused, kOldCommonSelf, 0, 0});
    CommonEventData event = support::sampleCommonEvent(index, 1);
    event.trigger = 0;   // called only
    event.commands = list.build();
    return event;
}

// Runs once at the map's start: reads the player's cell and graphic, moves itself and reads its
// cell back, waits, calls the refusing common event, then writes what it read and the last error.
MapEventData probeEvent(std::int32_t id, std::int32_t refusing) {
    support::CommandListBuilder list;
    list.add(Code::NumberCondition, {1, kOnceVariable, 0, support::kConditionEqualsLiteral});
    list.add(Code::CaseLabel, {1});
    list.indent(1).add(Code::VariableOperation, {kOnceVariable, 1, 0, support::kLiteralOperands});
    list.add(Code::VariableOperation, {kPlayerX, kPlayerTileX, 0, 0});
    list.add(Code::VariableOperation, {eventField(id, 0), 3, 0, support::kLiteralOperands});
    list.add(Code::VariableOperation, {kEventX, eventField(id, 0), 0, 0});
    list.add(Code::StringOperation, {kHooksLog, 0}, {"\\v[80] \\v[81] "});
    list.add(Code::StringOperation, {kHooksLog, support::kStringAppend | kFromStringVariable, kPlayerGraphic});
    list.add(Code::Wait, {10});   // the confirm key is held by then
    list.add(Code::CallCommonEvent, {kFirstCommonEventTarget + refusing, 0});
    list.add(Code::StringOperation, {kHooksLog, support::kStringAppend}, {"\n"});
    list.add(Code::StringOperation, {kHooksLog, support::kStringAppend | kFromStringVariable, kLastError});
    list.add(Code::StringOperation, {kHooksLog, support::kStringSaveFile}, {kHooksLogFile});
    list.indent(0).add(Code::BranchEnd);
    return support::parallelMapEvent(id, "Probe", 1, 1, list.build());
}

TEST(StartupHooksEndToEnd, AStartMakesTheCharacterAndReportEntriesLive) {
    support::TempFolder folder;
    const fs::path data = folder.path / "Data";
    support::writeSampleGame(data);
    CommonEventList commonEvents;
    ASSERT_EQ(loadCommonEventFile((data / kCommonEventFileName).string(), commonEvents), 1);
    const auto refusing = static_cast<std::int32_t>(commonEvents.size());
    commonEvents.push_back(refusingEvent(refusing));
    const std::vector<std::uint8_t> bytes = support::writeCommonEventFile(commonEvents);
    std::ofstream(data / kCommonEventFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::int32_t probe = 0;
    ASSERT_TRUE(support::editSampleMap(data, [&](MapData& map) {
        probe = static_cast<std::int32_t>(map.events.size());
        map.events.push_back(probeEvent(probe, refusing));
    }));
    support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
    // The report waits for the confirm key, held while it is shown.
    std::ofstream(folder.path / "input.txt") << "5 key Z down\n30 key Z up\n";
    const int status = support::runHeadlessPlayer(folder.path, {.frames = 40, .input = true});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");

    const std::string log = readText(folder.path / kHooksLogFile);
    const std::string errors = readText(folder.path / "Game_ErrorLog.txt");
    std::string expected = std::to_string(support::kSampleStartX) + " 3 " + support::kSamplePlayerSheet + "\r\n";
    EXPECT_EQ(log.substr(0, log.find('\n') + 1), expected) << log;
    // The last error is the report's first line; the report names the common event and, after
    // it, the probe that called it.
    EXPECT_NE(log.find("1500000"), std::string::npos) << log;
    EXPECT_NE(errors.find("1500000"), std::string::npos) << errors;
    EXPECT_NE(errors.find("<=[ Ev" + std::to_string(probe)), std::string::npos) << errors;
}

}  // namespace
