// The sample game played headless with an event that makes a string variable grow without
// end: a parallel event that sets it to eight letters and appends it to itself forty times.
// The text stops at the program's text bound, every line that would pass it is reported in
// the error box and the log, and the event goes on to its next line.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "events/event_command_code.h"
#include "gamedata/map_data.h"
#include "base/text_bound.h"
#include "support/append_loop_game.h"
#include "support/command_list_builder.h"
#include "support/headless_player.h"
#include "support/sample_game.h"
#include "support/sample_game_events.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Code = EventCommandCode;
using support::readText;

constexpr std::int32_t kGrowthOnce = 2000060;
constexpr std::int32_t kDoubled = 3000040, kGoesOn = 3000041;
constexpr std::int32_t kAppendVariable = support::kStringAppend | 1;
constexpr int kDoublings = 40;
// 8 << 22 bytes is the bound itself: the lines after the 22nd are refused.
constexpr int kRefusedLines = kDoublings - 22;

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

TEST(GrowthEndToEnd, AStringDoubledFortyTimesStopsAtTheBoundAndTheGameGoesOn) {
    support::TempFolder folder;
    const fs::path game = folder.path;
    support::writeSampleGame(game / "Data");

    // Once, after a wait that lets the input script's held key come down first.
    support::CommandListBuilder list;
    list.add(Code::NumberCondition, {1, kGrowthOnce, 0, support::kConditionEqualsLiteral}).add(Code::CaseLabel, {1}).indent(1);
    list.add(Code::VariableOperation, {kGrowthOnce, 1, 0, support::kLiteralOperands});
    list.add(Code::Wait, {5});
    list.add(Code::StringOperation, {kDoubled, 0, 0}, {"abcdefgh"});
    for (int i = 0; i < kDoublings; ++i) list.add(Code::StringOperation, {kDoubled, kAppendVariable, kDoubled});
    list.add(Code::StringOperation, {kGoesOn, 0, 0}, {"goes on"});
    list.add(Code::StringOperation, {kGoesOn, support::kStringSaveFile, 0}, {"after.txt"});
    list.indent(0).add(Code::BranchEnd);
    ASSERT_TRUE(support::editSampleMap(game / "Data", [&](MapData& map) {
        map.events.push_back(
            support::parallelMapEvent(static_cast<std::int32_t>(map.events.size()), "Doubling", 1, 1, list.build()));
    }));
    support::placePlayer(game, ZOKA_PLAYER_PATH);
    // The confirm key held: each report's box is acknowledged once it has been held a moment.
    std::ofstream(game / "input.txt") << "1 key Z down\n";

    const int status = support::runHeadlessPlayer(game, {.frames = 40, .input = true, .timeoutSeconds = 300});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readText(game / "stderr.txt");
    EXPECT_EQ(readText(game / "after.txt"), "goes on") << "the event went on after the refused lines";

    const std::string log = readText(game / "Game_ErrorLog.txt");
    const int refused = count(log, "【文字列操作】文字列が長すぎるため処理できませんでした") +
                        count(log, "[String operation] The text would be too long; the operation was not carried out");
    EXPECT_EQ(refused, kRefusedLines) << log.substr(0, 2000);
    EXPECT_EQ(readText(game / "stderr.txt").find("bad_alloc"), std::string::npos);
}

// A text built by appends, line by line as a log is: each append adds to the text where it
// lies, so the 32,768 appends of 1 KiB that reach the bound run in one frame, the two after
// them are refused and reported, and the event goes on to write the text out.
TEST(GrowthEndToEnd, ATextBuiltByAppendsReachesTheBoundInOneFrame) {
    constexpr int kFitting = static_cast<int>(kMaxTextBytes / support::kAppendedLiteralBytes);
    support::TempFolder folder;
    const fs::path game = folder.path;
    ASSERT_TRUE(support::writeAppendLoopGame(game, kFitting + 2));
    support::placePlayer(game, ZOKA_PLAYER_PATH);
    std::ofstream(game / "input.txt") << "1 key Z down\n";

    const int status = support::runHeadlessPlayer(game, {.frames = 40, .input = true, .timeoutSeconds = 300});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readText(game / "stderr.txt");
    const std::string text = readText(game / support::kAppendedTextFile);
    EXPECT_EQ(text.size(), kMaxTextBytes);
    EXPECT_EQ(text.substr(0, 30), "abcdefghijklmnopqrstuvwxyzabcd");
    EXPECT_EQ(text.substr(support::kAppendedLiteralBytes - 4, 8), "ghijabcd") << "the appends follow each other";
    const std::string log = readText(game / "Game_ErrorLog.txt");
    const int refused = count(log, "【文字列操作】文字列が長すぎるため処理できませんでした") +
                        count(log, "[String operation] The text would be too long; the operation was not carried out");
    EXPECT_EQ(refused, 2) << log.substr(0, 2000);
}
