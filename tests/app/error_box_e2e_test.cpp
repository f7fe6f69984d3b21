// The error report's box met at an action-key event, played headless: the tap that closes the
// box is taken by it, so the event in front of the player does not start again in the same frame
// and bring the box straight back.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "events/event_command_code.h"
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

// A variable the game may not read: reading it raises the error report.
constexpr std::int32_t kRefusedVariable = 1500005;
constexpr std::int32_t kTarget = 2000070;
// Once the sample's opening pan has ended, the player turns right at kTurnFrame and taps the key
// at kOpenFrame, with the event in front of it; the event's box is presented as kBoxFrame.
constexpr int kTurnFrame = 120, kOpenFrame = 130, kBoxFrame = 133, kFrames = 190;

// The report's dark green band across the screen.
bool showsTheBox(const KitSurface& frame) {
    const std::uint32_t pixel = frame.at(4, 284);
    const std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return r < 20 && b < 20 && g > 40;
}

// The reports in the error log: each ends with a line of dashes.
int reportsIn(const std::string& log) {
    int count = 0;
    for (std::size_t at = log.find("--------------------"); at != std::string::npos;
         at = log.find("--------------------", log.find('\n', at)))
        ++count;
    return count;
}

}  // namespace

TEST(ErrorBoxEndToEnd, TheTapThatClosesTheBoxDoesNotStartTheEventAgain) {
    for (const char* key : {"Z", "Enter"}) {
        SCOPED_TRACE(key);
        support::TempFolder folder;
        const fs::path game = folder.path, data = game / "Data";
        support::writeSampleGame(data);
        support::CommandListBuilder talk;
        talk.add(Code::VariableOperation, {kTarget, kRefusedVariable, 0, 0});
        ASSERT_TRUE(support::editSampleMap(data, [&](MapData& map) {
            EventPageData page;
            page.graphicName = support::kSampleFollowerSheets[1];
            page.direction = 2;
            page.trigger = static_cast<std::uint8_t>(EventTrigger::ActionKey);
            page.conditionOps = {0, 0, 0, 0};
            page.commands = talk.build();
            page.commandCount = static_cast<std::int32_t>(page.commands.size());
            map.events.push_back(support::mapEvent(static_cast<std::int32_t>(map.events.size()), "Refused read",
                                                   support::kSampleStartX + 1, support::kSampleStartY, {page}));
        }));
        support::placePlayer(game, ZOKA_PLAYER_PATH);
        // One tap opens the box, the next (in the box's frame) closes it.
        std::ofstream(game / "input.txt") << kTurnFrame << " press Right\n"
                                          << kOpenFrame << " press " << key << "\n"
                                          << kBoxFrame << " press " << key << "\n";
        const fs::path frames = game / "frames";
        fs::create_directories(frames);
        const int status = support::runHeadlessPlayer(
            game, {.frames = kFrames, .dump = std::to_string(kBoxFrame) + "," + std::to_string(kFrames),
                   .dumpFolder = frames, .input = true, .timeoutSeconds = 300});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(game / "stderr.txt");
        const auto box = support::readDumpedFrame(frames, kBoxFrame);
        ASSERT_TRUE(box && showsTheBox(*box)) << "the box is not in the frame the closing tap is given in";
        const std::string errors = readText(game / "Game_ErrorLog.txt");
        EXPECT_EQ(reportsIn(errors), 1) << errors;
        // A box shown again would have waited for a key that never comes, until the window closed.
        const auto last = support::readDumpedFrame(frames, kFrames);
        ASSERT_TRUE(last) << "the game did not go on to its last frame";
        EXPECT_FALSE(showsTheBox(*last));
    }
}
