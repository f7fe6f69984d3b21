// The sample game's sky, mist, button and pond sign played headless.
//
// The plain run: the panorama sky shows through the open cliff tiles at the map's top, exactly
// as the sample draws it, and while the opening pan moves the view it moves half as far
// (parallax 2); the mouse script moves the mouse over the button, which brightens, and away
// again, which brings it back. Its frame with the mouse over the button matches its golden.
//
// The pond run: an event added here puts the player on the shore below the pond sign once the
// opening events have run; the player reads the sign, whose message shows the shore's terrain
// tag (a probe added here shows a disc once the sign's variable holds it), and the mist drifts
// over the forest beside it. The message frame matches its golden.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "events/event_command_code.h"
#include "gamedata/map_data.h"
#include "support/command_list_builder.h"
#include "support/golden_frames.h"
#include "support/headless_player.h"
#include "support/sample_game.h"
#include "support/sample_game_events.h"
#include "support/sample_game_map.h"
#include "support/sample_game_pictures.h"
#include "support/sample_game_sky.h"
#include "support/temp_folder.h"
#include "support/pixel_channels.h"

namespace fs = std::filesystem;

namespace {

using support::readDumpedFrame;
using support::readText;



using support::pixelChannel;

using support::differingPixels;

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// ---- The plain run.

// The view is still in frame 1, pans right from about frame 31 and is well on its way at 45.
constexpr int kSkyStill = 1, kSkyPanning = 45;
constexpr int kMouseOver = 60, kBeforeOver = kMouseOver - 1, kOver = kMouseOver + 15;
constexpr int kMouseAway = 80, kAway = kMouseAway + 15;

// The open sky row, left of the pictures at the screen's top right.
constexpr int kSkyBandRight = 390, kSkyBandBottom = 30;

class SkyEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        fs::create_directories(frames());
        const int buttonCentreX = support::kSampleButtonX + support::kSampleButtonWidth / 2;
        const int buttonCentreY = support::kSampleButtonY + support::kSampleButtonHeight / 2;
        writeText(folder.path / "input.txt", std::to_string(kMouseOver) + " mouse " + std::to_string(buttonCentreX) + " " +
                                                 std::to_string(buttonCentreY) + "\n" + std::to_string(kMouseAway) +
                                                 " mouse 600 200\n");
        std::string dumps;
        for (const int n : {kSkyStill, kSkyPanning, kBeforeOver, kOver, kAway}) dumps += (dumps.empty() ? "" : ",") + std::to_string(n);
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = kAway, .dump = dumps, .dumpFolder = frames(), .input = true});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }
    fs::path frames() const { return folder.path / "frames"; }

    support::TempFolder folder;
};

// How far the map has moved left between two frames, found along rows of grass and path that
// no picture crosses; -1 when no shift up to six tiles fits.
int mapShift(const KitSurface& still, const KitSurface& moved) {
    for (int dx = 0; dx <= 6 * 32; ++dx) {
        bool fits = true;
        for (const int y : {110, 200, 300})
            for (int x = 70; x + dx < 560 && fits; x += 3) fits = moved.at(x, y) == still.at(x + dx, y);
        if (fits) return dx;
    }
    return -1;
}

// Whether the open sky row shows the sky image shifted left by skyShift, away from the cloud
// picture (which follows the map, shifted by mapShift).
bool showsSky(const KitSurface& frame, int skyShift, int mapShift) {
    const int cloudLeft = support::kSampleCloudX - mapShift;
    const int cloudRight = cloudLeft + support::kSampleCloudWidth;
    for (int y = 0; y < kSkyBandBottom; ++y)
        for (int x = 0; x < kSkyBandRight; ++x) {
            if (x >= cloudLeft && x < cloudRight) continue;
            const std::uint32_t sky = support::sampleSkyPixel((x + skyShift) % support::kSampleSkyWidth, y);
            if ((frame.at(x, y) & 0xFFFFFF) != (sky & 0xFFFFFF)) return false;
        }
    return true;
}

TEST_F(SkyEndToEnd, TheSkyShowsThroughTheCliffAndMovesAtHalfTheMapsSpeed) {
    const auto still = readDumpedFrame(frames(), kSkyStill), panning = readDumpedFrame(frames(), kSkyPanning);
    ASSERT_TRUE(still && panning) << readText(folder.path / "log.txt");

    EXPECT_TRUE(showsSky(*still, 0, 0));
    // The cloud under the map shows through the open tiles too: its rose tint over the sky.
    const int cloudCentreX = support::kSampleCloudX + support::kSampleCloudWidth / 2;
    const std::uint32_t cloud = still->at(cloudCentreX, 10), sky = support::sampleSkyPixel(cloudCentreX, 10);
    EXPECT_GT(pixelChannel(cloud, 16), pixelChannel(sky, 16) + 40);

    const int shift = mapShift(*still, *panning);
    ASSERT_GT(shift, 20) << "the pan has moved the view";
    // The sky's offset is the display's in 1/8 pixels divided by the parallax: half the map's
    // shift, the half pixel of an odd shift going either way.
    EXPECT_TRUE(showsSky(*panning, shift / 2, shift) || showsSky(*panning, (shift + 1) / 2, shift)) << shift;
    EXPECT_FALSE(showsSky(*panning, 0, shift)) << "the sky is not fixed to the screen";
    EXPECT_FALSE(showsSky(*panning, shift, shift)) << "nor fixed to the map";
}

TEST_F(SkyEndToEnd, TheButtonBrightensWhileTheMouseIsOverIt) {
    const auto before = readDumpedFrame(frames(), kBeforeOver), over = readDumpedFrame(frames(), kOver), away = readDumpedFrame(frames(), kAway);
    ASSERT_TRUE(before && over && away) << readText(folder.path / "log.txt");
    // The button's plate between its rounded ends (the map moves behind the corners).
    const int x0 = support::kSampleButtonX + 8, y0 = support::kSampleButtonY;
    const int x1 = support::kSampleButtonX + support::kSampleButtonWidth - 8, y1 = y0 + support::kSampleButtonHeight;

    int brighter = 0, darker = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (const int shift : {16, 8, 0}) {
                const int was = pixelChannel(before->at(x, y), shift), now = pixelChannel(over->at(x, y), shift);
                brighter += now > was;
                darker += now < was;
            }
    EXPECT_GT(brighter, (x1 - x0) * (y1 - y0));
    EXPECT_EQ(darker, 0);
    // The body's blue of 140 at 150 %.
    EXPECT_EQ(pixelChannel(over->at(x0 + 12, y0 + 8), 0), 210);
    EXPECT_EQ(differingPixels(*before, *away, x0, y0, x1, y1), 0) << "back to its colour once the mouse has left";

    EXPECT_TRUE(support::matchesGoldenFrame(*over, support::goldenFolder("app"), "sample_button_hover"));
}

// ---- The pond run.

constexpr int kPressUp = 200, kPressConfirm = 220;
constexpr int kMistEarly = 230, kMistLate = 290;
constexpr int kReading = 340;
constexpr int kProbePicture = 93;
constexpr int kProbeSize = 64;

class PondSignEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        addTransferAndProbe();
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        fs::create_directories(frames());
        writeText(folder.path / "input.txt",
                  std::to_string(kPressUp) + " press Up\n" + std::to_string(kPressConfirm) + " press Z\n");
        std::string dumps;
        for (const int n : {kPressConfirm - 1, kMistEarly, kMistLate, kReading}) dumps += (dumps.empty() ? "" : ",") + std::to_string(n);
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = kReading, .dump = dumps, .dumpFolder = frames(), .input = true});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }
    // An Auto event that moves the player below the pond sign once the opening pan and picture
    // events have run, and a parallel probe that shows a white disc at the top left while the
    // sign's variable holds the shore's tag.
    void addTransferAndProbe() {
        ASSERT_TRUE(support::editSampleMap(folder.path / "Data", [](MapData& map) {
            using Code = EventCommandCode;
            constexpr std::int32_t kThisSelfVariable0 = 1100000;
            support::CommandListBuilder transfer;
            transfer.add(Code::VariableOperation, {kThisSelfVariable0, 1, 0, 0x4 | 0x8});
            transfer.add(Code::Transfer, {-1, support::kSamplePondReadX, support::kSamplePondReadY, -1, 0});
            MapEventData mover;
            mover.id = static_cast<std::int32_t>(map.events.size());
            mover.name = "To the pond";
            EventPageData& page = mover.pages.front();
            page.graphicName.clear();
            page.trigger = static_cast<std::uint8_t>(EventTrigger::Auto);
            page.conditionOps = {0x21, 0x21, 0x21, 0x20};   // used, "="
            page.leftOperands = {kThisSelfVariable0, support::kSampleScrollDoneVariable, support::kSamplePicturesShownVariable, 0};
            page.rightOperands = {0, 1, 1, 0};
            page.commands = transfer.build();
            page.commandCount = static_cast<std::int32_t>(page.commands.size());
            map.events.push_back(mover);

            support::CommandListBuilder probe;
            probe.add(Code::NumberCondition, {1, support::kSamplePondTagVariable, support::kSampleShoreTag, 2 | 0x10});
            probe.add(Code::CaseLabel, {1});
            probe.indent(1).add(Code::Picture, {0, kProbePicture, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464, 0},
                                {"Picture/spot.png"});
            probe.indent(0).add(Code::BranchEnd);
            map.events.push_back(support::parallelMapEvent(mover.id + 1, "Tag probe", 0, 0, probe.build()));
        }));
    }
    fs::path frames() const { return folder.path / "frames"; }
    static int probeInk(const KitSurface& f) {
        int count = 0;
        for (int y = 0; y < kProbeSize; ++y)
            for (int x = 0; x < kProbeSize; ++x) count += (f.at(x, y) & 0xFFFFFF) == 0xFFFFFF;
        return count;
    }

    support::TempFolder folder;
};

TEST_F(PondSignEndToEnd, TheSignShowsTheShoresTerrainTagWhileTheMistDrifts) {
    const auto beforeReading = readDumpedFrame(frames(), kPressConfirm - 1), reading = readDumpedFrame(frames(), kReading);
    const auto mistEarly = readDumpedFrame(frames(), kMistEarly), mistLate = readDumpedFrame(frames(), kMistLate);
    ASSERT_TRUE(beforeReading && reading && mistEarly && mistLate) << readText(folder.path / "log.txt");

    EXPECT_EQ(probeInk(*beforeReading), 0);
    EXPECT_GT(probeInk(*reading), 1000) << "the sign's variable holds the shore's tag";

    // The forest east of the shore (screen x from 416 on, above the message window): nothing
    // there moves but the mist.
    EXPECT_GT(differingPixels(*mistEarly, *mistLate, 420, 120, 640, 280), 500);

    EXPECT_TRUE(support::matchesGoldenFrame(*reading, support::goldenFolder("app"), "sample_pond_sign"));
}

}  // namespace
