// The sample game played headless with scripted keys once the opening pan has ended (and the
// pan's common event has given the player two followers): the player walks right along the
// path, goes round to the left of the chest and opens it with the confirm key (which turns the
// hue of the cloud in the sky), walks back to the path and on to the pressure plate, whose list
// opens the gap in the east wall and zooms the map in and back; it reads the sign from its left,
// which turns it about and makes it jump back down a tile; then it walks through the gap, down
// into the cave mouth (a fade to the cave map) and back out. Two frames are compared with
// goldens: the open chest, and the followers in line behind the player on the plate with the
// gap open.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "kit/files.h"
#include "kit/image_decode.h"
#include "support/golden_frames.h"
#include "support/headless_player.h"
#include "support/sample_game.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Each key is pressed once every kStepFrames frames: one half-tile step each.
constexpr int kStepFrames = 10;
// The player steps on the plate at about frame 360; its list runs until about 490 (the zoom in
// over 30 frames, held 40, back over 30, then a wait of 30), and the player cannot move before.
constexpr int kWalkToChest = 100, kBeforeChest = 249, kChestOpen = 290, kWalkToPlate = 300;
constexpr int kZoomed = 410, kZoomedBack = 470, kOnPlate = 500;
constexpr int kWalkToSign = 510, kReadingSign = 545, kSentBack = 575;
constexpr int kWalkToCave = 580, kInCave = 810, kWalkOut = 850, kBackOut = 950;
constexpr int kMapEventsFrames = kBackOut;


using support::readText;

class MapEventsEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        fs::create_directories(folder.path / "frames");
        std::ofstream input(folder.path / "input.txt");
        int frame = 0;
        auto press = [&](const char* key, int times) {
            for (int i = 0; i < times; ++i, frame += kStepFrames) input << frame << " press " << key << "\n";
        };
        // Six tiles right along the path, a tile up beside the chest, a step toward it (which
        // only turns the player: the chest blocks) and the confirm key.
        frame = kWalkToChest;
        press("Right", 12);
        press("Up", 2);
        press("Right", 1);
        press("Z", 1);
        // Back down to the path and two tiles right, onto the plate.
        frame = kWalkToPlate;
        press("Down", 2);
        press("Right", 4);
        // A tile up beside the sign, a step toward it (it blocks) and the confirm key.
        frame = kWalkToSign;
        press("Up", 2);
        press("Right", 1);
        press("Z", 1);
        // Three tiles right through the gap, down the grass beyond the wall into the cave mouth.
        frame = kWalkToCave;
        press("Right", 6);
        press("Down", 10);
        // The way out lies a tile below where the player arrives in the cave.
        frame = kWalkOut;
        press("Down", 2);
        input.close();
        std::string dumps;
        for (const int n : {kBeforeChest, kChestOpen, kZoomed, kZoomedBack, kOnPlate, kReadingSign, kSentBack, kInCave, kBackOut})
            dumps += (dumps.empty() ? "" : ",") + std::to_string(n);
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = kMapEventsFrames, .dump = dumps, .dumpFolder = folder.path / "frames", .input = true});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }

    std::optional<KitSurface> frame(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        const auto bytes = kitReadWholeFile((folder.path / "frames" / name).string());
        if (!bytes) return std::nullopt;
        auto image = kitDecodePng(*bytes);
        if (!image) return std::nullopt;
        return std::move(image->pixels);
    }
    // Pixels of a rectangle that differ between two frames.
    int differing(const KitSurface& a, const KitSurface& b, int x0, int y0, int x1, int y1) const {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += (a.at(x, y) & 0xFFFFFF) != (b.at(x, y) & 0xFFFFFF);
        return count;
    }
    // Pixels of the sample's grass colours (green well above red and blue) below the pictures
    // at the top of the screen.
    static int grassPixels(const KitSurface& f) {
        int count = 0;
        for (int y = 100; y < 460; y += 4)
            for (int x = 0; x < 640; x += 4) {
                const std::uint32_t p = f.at(x, y);
                const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
                count += g > 130 && r < 100 && b < 100;
            }
        return count;
    }

    support::TempFolder folder;
};

TEST_F(MapEventsEndToEnd, ChestPlateSignAndCave) {
    const auto beforeChest = frame(kBeforeChest), chest = frame(kChestOpen), zoomed = frame(kZoomed), zoomedBack = frame(kZoomedBack);
    const auto onPlate = frame(kOnPlate), reading = frame(kReadingSign), sentBack = frame(kSentBack);
    const auto inCave = frame(kInCave), backOut = frame(kBackOut);
    ASSERT_TRUE(beforeChest && chest && zoomed && zoomedBack && onPlate && reading && sentBack && inCave && backOut)
        << readText(folder.path / "log.txt");

    // The chest's second page: open, glowing with the blink its list started.
    EXPECT_TRUE(support::matchesGoldenFrame(*chest, support::goldenFolder("app"), "sample_chest_open"));
    // The chest turns the hue of the cloud under the map, which shows through the open sky row
    // at the top (the view stands still between the two frames): the cloud's pixels change,
    // the sky beside it does not.
    EXPECT_GT(differing(*beforeChest, *chest, 0, 0, 230, 28), 1000);
    EXPECT_EQ(differing(*beforeChest, *chest, 240, 0, 390, 28), 0);
    // The plate pressed under the player, the two followers a tile apart behind it on the path,
    // and the path running on through the gap in the wall.
    EXPECT_TRUE(support::matchesGoldenFrame(*onPlate, support::goldenFolder("app"), "sample_plate_followers"));

    // The plate's zoom: grass and path below the followers, away from every picture and
    // character, are enlarged while it holds and exactly as before once it has come back.
    EXPECT_GT(differing(*zoomed, *onPlate, 40, 260, 200, 300), 2000);
    EXPECT_EQ(differing(*zoomedBack, *onPlate, 40, 260, 200, 300), 0);

    // The view stays put while the player stands left of the sign (tile row 6) and after the
    // sign's route has sent it back onto the plate (row 7): the player's face shows in the upper
    // row, then in the lower one, at the screen column where it stands.
    constexpr std::uint32_t kFace = 0xEBC396;
    EXPECT_EQ(reading->at(320, 190) & 0xFFFFFF, kFace);
    EXPECT_NE(sentBack->at(320, 190) & 0xFFFFFF, kFace);
    EXPECT_EQ(sentBack->at(320, 222) & 0xFFFFFF, kFace);

    // The cave map has no grass; back out through the way out, the sample map's grass shows again.
    EXPECT_GT(grassPixels(*onPlate), 1000);
    EXPECT_EQ(grassPixels(*inCave), 0);
    EXPECT_GT(grassPixels(*backOut), 1000);
}

}  // namespace
