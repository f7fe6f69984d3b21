// Touch points played headless: an input script puts fingers on the sample game's screen and
// lifts them, and a parallel event on the sample's map reads the three values of the first two
// points and of the third (past the count) with KeyInput every frame, appending them as one line
// to a text file.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamedata/map_data.h"
#include "support/command_list_builder.h"
#include "support/headless_player.h"
#include "support/sample_game.h"
#include "support/sample_game_events.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Code = EventCommandCode;
using support::readText;

constexpr std::int32_t kFirstValue = 2000060;   // seven variables from here
constexpr std::int32_t kStartedVariable = 2000067;
constexpr std::int32_t kTouchLog = 3000030;
constexpr const char* kTouchLogFile = "touch_log.txt";

constexpr std::int32_t kTouchItems[3] = {0x601, 0x602, 0x603};   // x, y, id

std::vector<EventCommand> touchReader() {
    support::CommandListBuilder list;
    list.add(Code::NumberCondition, {1, kStartedVariable, 0, support::kConditionEqualsLiteral});
    list.add(Code::CaseLabel, {1});
    list.indent(1).add(Code::StringOperation, {kTouchLog, 0}, {""});
    list.add(Code::VariableOperation, {kStartedVariable, 1, 0, support::variableFlags(0, 0)});
    list.indent(0).add(Code::BranchEnd);
    std::string line;
    for (std::int32_t point = 0; point < 2; ++point)
        for (std::int32_t item = 0; item < 3; ++item) {
            const std::int32_t variable = kFirstValue + point * 3 + item;
            list.add(Code::KeyInput, {variable, kTouchItems[item], point});
            line += "\\v[" + std::to_string(variable - 2000000) + "] ";
        }
    list.add(Code::KeyInput, {kFirstValue + 6, kTouchItems[0], 2});
    line += "\\v[" + std::to_string(kFirstValue + 6 - 2000000) + "]\n";
    list.add(Code::StringOperation, {kTouchLog, support::kStringAppend}, {line});
    list.add(Code::StringOperation, {kTouchLog, support::kStringSaveFile}, {kTouchLogFile});
    return list.build();
}

MapEventData touchReaderEvent(int id) { return support::parallelMapEvent(id, "Touch reader", 0, 0, touchReader()); }

// The log's lines with runs of equal lines folded into one, and how many frames each run lasted.
struct LineRun {
    std::string values;
    int frames;
};
std::vector<LineRun> runsOf(const std::string& log) {
    std::vector<LineRun> runs;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with('\r')) line.pop_back();   // the game writes its text files with CR LF
        if (!runs.empty() && runs.back().values == line) ++runs.back().frames;
        else runs.push_back({line, 1});
    }
    return runs;
}

TEST(TouchEndToEnd, KeyInputReadsTheFingersTheScriptPuts) {
    support::TempFolder folder;
    support::writeSampleGame(folder.path / "Data");
    ASSERT_TRUE(support::editSampleMap(folder.path / "Data", [](MapData& map) {
        map.events.push_back(touchReaderEvent(static_cast<int>(map.events.size())));
    }));
    support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
    std::ofstream(folder.path / "input.txt") << "20 touch-down 5 100 200\n"
                                                "24 touch-down -9 700 -30   # off the 640 x 480 screen\n"
                                                "28 touch-move 5 110 210\n"
                                                "32 touch-up 5\n"
                                                "36 touch-up -9\n"
                                                "40 touch-down 3 50 60      # a tap within one frame\n"
                                                "40 touch-up 3\n";
    const int status = support::runHeadlessPlayer(folder.path, {.frames = 50, .input = true});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");

    const std::vector<LineRun> runs = runsOf(readText(folder.path / kTouchLogFile));
    const char* none = "-1 -1 -1 -1 -1 -1 -1";
    const std::vector<std::string> expected = {
        none,
        "100 200 5 -1 -1 -1 -1",
        "100 200 5 640 0 9 -1",   // clamped to the screen; the id's size
        "110 210 5 640 0 9 -1",
        "640 0 9 -1 -1 -1 -1",    // the first finger lifted: the second moves up
        none,
        "50 60 3 -1 -1 -1 -1",
        none,
    };
    ASSERT_EQ(runs.size(), expected.size()) << readText(folder.path / kTouchLogFile);
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].values, expected[i]) << "run " << i;
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(runs[i].frames, 4) << "run " << i << " lasts as long as the script holds it";
    EXPECT_EQ(runs[6].frames, 1) << "the tap is read once";
}

}  // namespace
