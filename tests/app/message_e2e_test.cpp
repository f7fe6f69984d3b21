// The sample game played headless with scripted keys: the player walks onto the villager and
// talks to it with the confirm key; the greeting types out and waits for the key; the player
// walks on to the sign above and talks to it; the sign asks its two-way choice over its finished
// message, and the answer ("South") shows in the colour the branch's variable selects. The
// greeting's \v[91] is the sample's step counter, which the four steps there move to 2.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kit/files.h"
#include "kit/image_decode.h"
#include "gamedata/map_data.h"
#include "events/event_command_code.h"
#include "support/command_list_builder.h"
#include "support/headless_player.h"
#include "support/sample_game.h"
#include "support/sample_game_events.h"
#include "support/sample_game_messages.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The sample's opening picture show and pan run in the main interpreter for about 100 frames;
// the player can walk once they have ended.
constexpr int kMessageFirstStep = 200;
constexpr int kTalkToVillager = 240;
constexpr int kCloseGreeting = 310;
constexpr int kTalkToSign = 365;
constexpr int kDown = 405, kMessageConfirm = 415;
constexpr int kMessageFrames = 470;

using support::readText;

// The step-count discs: the count each needs and its left edge.
constexpr std::pair<int, int> kStepDiscs[] = {{1, 20}, {2, 100}};
constexpr int kDiscTop = 170;

// Pixels of exactly this colour in rows y0..y1 of a dumped frame (text cores are drawn in the
// plain colour; no tile of the sample has these colours).
int pngPixelsOf(const fs::path& png, std::uint32_t rgb, int x0, int y0, int x1, int y1) {
    const auto bytes = kitReadWholeFile(png.string());
    if (!bytes) return -1;
    const auto image = kitDecodePng(*bytes);
    if (!image) return -1;
    int count = 0;
    for (int y = y0; y < y1 && y < image->pixels.height; ++y)
        for (int x = x0; x < x1 && x < image->pixels.width; ++x) count += (image->pixels.at(x, y) & 0xFFFFFF) == rgb;
    return count;
}

class MessageEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        addStepProbe();
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        fs::create_directories(folder.path / "frames");
        // Half-tile steps: two to the right onto the villager, two up onto the sign.
        std::ofstream(folder.path / "input.txt") << kMessageFirstStep << " press Right\n" << kMessageFirstStep + 20 << " press Right\n"
                                                 << kTalkToVillager << " press Z\n"
                                                 << kCloseGreeting << " press Z\n"
                                                 << kCloseGreeting + 15 << " press Up\n" << kCloseGreeting + 35 << " press Up\n"
                                                 << kTalkToSign << " press Z\n"
                                                 << kDown << " press Down\n"
                                                 << kMessageConfirm << " press Z\n";
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = kMessageFrames, .dump = "all", .dumpFolder = folder.path / "frames", .input = true});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }
    // A parallel event that shows white discs left of the house once the step count reaches 1
    // (the first) and 2 (the second), so the frames show the count moving.
    void addStepProbe() {
        ASSERT_TRUE(support::editSampleMap(folder.path / "Data", [](MapData& map) {
            using Code = EventCommandCode;
            constexpr std::int32_t kAtLeastLiteral = 1 | 0x10;
            support::CommandListBuilder list;
            for (const auto& [steps, x] : kStepDiscs) {
                list.indent(0).add(Code::NumberCondition, {1, support::kSampleStepsVariable, steps, kAtLeastLiteral});
                list.add(Code::CaseLabel, {1});
                list.indent(1).add(Code::Picture, {0, 90 + steps, 0, 1, 1, 1, 255, x, kDiscTop, 100, 0, 0, 0x646464, 0},
                                   {"Picture/spot.png"});
                list.indent(0).add(Code::BranchEnd);
            }
            map.events.push_back(
                support::parallelMapEvent(static_cast<std::int32_t>(map.events.size()), "Step probe", 2, 1, list.build()));
        }));
    }
    // White pixels of the disc shown at x once the count reached its number.
    int discInk(int n, int x) const { return pngPixelsOf(frame(n), 0xFFFFFF, x, kDiscTop, x + 64, kDiscTop + 64); }
    fs::path frame(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        return folder.path / "frames" / name;
    }
    // Text of the message area: white (colour 0).
    int messageInk(int n) const { return pngPixelsOf(frame(n), 0xFFFFFF, 0, 290, 640, 420); }

    support::TempFolder folder;
};

TEST_F(MessageEndToEnd, GreetingThenChoiceThenAnswerWhileStepsAreCounted) {
    // Nothing shows until the player talks to the villager.
    EXPECT_EQ(messageInk(kTalkToVillager - 1), 0);
    // The greeting types out: some frame shows part of it, and it is whole before the key.
    const int whole = messageInk(kCloseGreeting - 1);
    ASSERT_GT(whole, 0) << readText(folder.path / "log.txt");
    EXPECT_EQ(messageInk(kTalkToSign - 1), 0) << "the sign waits to be talked to";
    bool halfway = false;
    for (int n = kTalkToVillager; n < kCloseGreeting && !halfway; ++n) {
        const int ink = messageInk(n);
        halfway = ink > whole / 5 && ink < whole * 4 / 5;
    }
    EXPECT_TRUE(halfway);
    EXPECT_GT(pngPixelsOf(frame(kCloseGreeting - 1), 0xFFD250, 0, 290, 640, 420), 0);   // "Hello" in colour 2

    // The choice over the sign's finished message: its two lines in the middle of the screen
    // while the message stays below.
    const int asking = kDown - 1;
    EXPECT_EQ(pngPixelsOf(frame(kCloseGreeting - 1), 0xFFFFFF, 200, 140, 440, 280), 0);
    EXPECT_GT(pngPixelsOf(frame(asking), 0xFFFFFF, 200, 140, 440, 280), 0);
    EXPECT_GT(messageInk(asking), 0);
    EXPECT_LT(messageInk(asking), whole);

    // "South": the branch sets the variable to 2, and the last message shows in colour 2.
    EXPECT_GT(pngPixelsOf(frame(kMessageFrames), 0xFFD250, 0, 290, 640, 420), 0);
    EXPECT_EQ(pngPixelsOf(frame(kMessageFrames), 0xFF7878, 0, 290, 640, 420), 0);   // not colour 1: not "North"

    // The step counter: nothing counted before the first step; half a tile is not a step yet; a
    // whole tile to the right is one; a whole tile up to the sign is the second.
    for (const auto& [steps, x] : kStepDiscs) EXPECT_EQ(discInk(kMessageFirstStep - 1, x), 0);
    EXPECT_EQ(discInk(kMessageFirstStep + 15, 20), 0);
    EXPECT_GT(discInk(kTalkToVillager - 1, 20), 0);
    EXPECT_EQ(discInk(kTalkToVillager - 1, 100), 0);
    EXPECT_GT(discInk(kTalkToSign - 1, 100), 0);
}

}  // namespace
