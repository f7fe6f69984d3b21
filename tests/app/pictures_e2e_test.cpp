// The sample game's pictures played headless: the auto-start picture event with the sign's
// cut-out and the pressure plate's capture (one Parallel event added to the sample's map
// here, as the player cannot yet step on the plate). Frames 15, 31 and 60 are dumped: the logo
// is half faded in at 15, the cut-out shows the tile sheet's flowers, and frame 60 matches its
// golden.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gamedata/map_data.h"
#include "kit/files.h"
#include "kit/image_decode.h"
#include "support/golden_frames.h"
#include "support/headless_player.h"
#include "support/sample_game.h"
#include "support/sample_game_pictures.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPlatePause = 70;

using support::readText;

KitSurface frameAt(const fs::path& folder, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    const auto bytes = kitReadWholeFile((folder / name).string());
    if (!bytes) return {};
    auto image = kitDecodePng(*bytes);
    return image ? std::move(image->pixels) : KitSurface();
}

int channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

class PicturesEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        addSignAndPlate();
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        fs::create_directories(folder.path / "frames");
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = 110, .dump = "all", .dumpFolder = folder.path / "frames"});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }
    void addSignAndPlate() {
        ASSERT_TRUE(support::editSampleMap(folder.path / "Data", [](MapData& map) {
            map.events.push_back(support::sampleSignAndPlatePictureEvent(static_cast<int>(map.events.size()), kPlatePause));
        }));
    }

    support::TempFolder folder;
};

TEST_F(PicturesEndToEnd, TheLogoFadesInTheCutOutAndTheCaptureShowAndFrame60MatchesItsGolden) {
    const fs::path frames = folder.path / "frames";
    const KitSurface at1 = frameAt(frames, 1), at15 = frameAt(frames, 15), at29 = frameAt(frames, 29);
    const KitSurface at31 = frameAt(frames, 31), at60 = frameAt(frames, 60);
    ASSERT_EQ(at15.width, 640) << readText(folder.path / "log.txt");
    ASSERT_EQ(at31.width, 640);

    // The logo fades in over 30 frames: opacity 255 k / 30 in frame k. A pixel of the logo
    // over still map lies between frames 1 and 29 (opacity 8 and 246) in proportion, and at
    // frame 15 (opacity 127) about halfway.
    for (int shift : {16, 8, 0}) {
        const int first = channel(at1.at(250, 260), shift), last = channel(at29.at(250, 260), shift);
        EXPECT_NEAR(channel(at15.at(250, 260), shift), first + (last - first) * (127 - 8) / (246 - 8), 2) << shift;
    }
    // In frame 31 the logo has begun its glide up: the pixel shows the map again.
    EXPECT_NE(at31.at(250, 260), at29.at(250, 260));

    // The sign's cut-out: the flowers tile three times its size, centred at (320, 200); the
    // second pixel of its top row is the tile's lighter border.
    EXPECT_EQ(at15.at(320 - 48 + 4, 200 - 48 + 1) & 0xFFFFFF, 0x6EBE64u);

    // The plate's shrunken screen capture in the top right corner, erased over 20 frames.
    const KitSurface before = frameAt(frames, kPlatePause - 1), shown = frameAt(frames, kPlatePause + 5);
    EXPECT_NE(shown.at(448 + 40, 8 + 60), before.at(448 + 40, 8 + 60));

    EXPECT_TRUE(support::matchesGoldenFrame(at60, fs::path(ZOKA_TEST_SOURCE_DIR) / "app" / "golden",
                                            "sample_pictures_frame60"));
}

}  // namespace
