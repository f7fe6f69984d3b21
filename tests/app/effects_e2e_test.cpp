// The sample game played headless with its effects event added to the map: the step count
// appears as a string picture, the logo glides to its four corners, and the round mask image
// lights the dark veil where it is stamped. (The chest's and the plate's effects run when the
// player opens the chest and steps on the plate: map_events_e2e_test.cpp.)

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "gamedata/map_data.h"
#include "kit/files.h"
#include "kit/image_decode.h"
#include "support/headless_player.h"
#include "support/sample_game.h"
#include "support/sample_game_effects.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEffectsFrames = 520;

using support::readText;

class EffectsEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        addEffectsEvent();
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        fs::create_directories(folder.path / "frames");
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = kEffectsFrames, .dump = "all", .dumpFolder = folder.path / "frames"});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }
    void addEffectsEvent() {
        ASSERT_TRUE(support::editSampleMap(folder.path / "Data", [](MapData& map) {
            map.events.push_back(support::sampleEffectsEvent(static_cast<int>(map.events.size())));
        }));
    }
    std::optional<KitSurface> frame(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        const auto bytes = kitReadWholeFile((folder.path / "frames" / name).string());
        if (!bytes) return std::nullopt;
        const auto image = kitDecodePng(*bytes);
        if (!image) return std::nullopt;
        return image->pixels;
    }
    // Pixels that differ between two frames inside a rectangle.
    int differing(int a, int b, int x0, int y0, int x1, int y1) const {
        const auto fa = frame(a), fb = frame(b);
        if (!fa || !fb) return -1;
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += (fa->at(x, y) & 0xFFFFFF) != (fb->at(x, y) & 0xFFFFFF);
        return count;
    }
    static int brightness(std::uint32_t p) { return ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255); }

    support::TempFolder folder;
};

TEST_F(EffectsEndToEnd, StringPictureCornersAndSpotlight) {
    // The event starts when the step count's text first shows at the top left.
    int start = -1;
    for (int n = 1; n <= kEffectsFrames && start < 0; ++n) {
        const auto f = frame(n);
        ASSERT_TRUE(f) << n;
        for (int y = 8; y < 30 && start < 0; ++y)
            for (int x = 8; x < 100; ++x)
                // Plain white text cores; the sky behind the top row never gets this bright.
                if (brightness(f->at(x, y)) > 700) {
                    start = n;
                    break;
                }
    }
    ASSERT_GT(start, 0) << "the string picture never showed";
    ASSERT_LT(start + support::kSampleSpotFrame + 15, kEffectsFrames);

    // Halfway through the fan-out the logo differs from before and from where it ends.
    const int fan = start + support::kSampleFanStart;
    const int middle = fan + support::kSampleFanFrames / 2, end = fan + support::kSampleFanFrames + 5;
    EXPECT_GT(differing(fan - 2, middle, 160, 0, 480, 200), 500);
    EXPECT_GT(differing(middle, end, 160, 0, 480, 200), 500);

    // The veil darkens the corner until the disc is stamped; then its centre is lit.
    const auto before = frame(start + support::kSampleSpotFrame - 10);
    const auto after = frame(start + support::kSampleSpotFrame + 15);
    ASSERT_TRUE(before && after);
    EXPECT_LT(brightness(before->at(560, 360)), 120);
    EXPECT_GT(brightness(after->at(560, 360)), 200);
    EXPECT_LT(brightness(after->at(500, 310)), 120);
}

}  // namespace
