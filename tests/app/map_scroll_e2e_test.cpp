// The sample game played headless: its Auto common event pans the view 6 tiles right and back
// to the player, with the scroll wait, while the pond's water animates further right. Frames 1
// (still), 45 (mid-pan) and 150 (back) are compared with tests/app/golden; a change that
// moves what the sample draws shows there first. To renew a golden, delete it, run with
// ZOKA_UPDATE_GOLDEN=1 and look at the new image before committing it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "kit/files.h"
#include "kit/image_decode.h"
#include "support/headless_player.h"
#include "support/golden_frames.h"
#include "support/sample_game.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStill = 1, kPanning = 45, kBack = 150;

using support::readText;

class MapScrollEndToEnd : public testing::Test {
protected:
    support::TempFolder folder;

    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        const std::string dumps = std::to_string(kStill) + "," + std::to_string(kPanning) + "," + std::to_string(kBack);
        const int status =
            support::runHeadlessPlayer(folder.path, {.frames = kBack, .dump = dumps, .dumpFolder = folder.path});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }

    std::optional<KitDecodedImage> frame(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        const auto bytes = kitReadWholeFile((folder.path / name).string());
        if (!bytes) return std::nullopt;
        return kitDecodePng(*bytes);
    }
};

// Rows through the map that no picture or window of the sample crosses in these frames.
constexpr int kMapRows[] = {110, 200, 300};

// Whether frame b shows frame a's map moved left by dx pixels along the map rows.
bool movedLeftBy(const KitSurface& a, const KitSurface& b, int dx) {
    for (const int y : kMapRows)
        for (int x = 70; x + dx < 560; x += 3)
            if (b.at(x, y) != a.at(x + dx, y)) return false;
    return true;
}

TEST_F(MapScrollEndToEnd, ThePanMovesTheViewRightAndBackToThePlayer) {
    const auto still = frame(kStill), panning = frame(kPanning), back = frame(kBack);
    ASSERT_TRUE(still && panning && back);

    int shift = 0;
    for (int dx = 1; dx <= 6 * 32 && shift == 0; ++dx)
        if (movedLeftBy(still->pixels, panning->pixels, dx)) shift = dx;
    EXPECT_GT(shift, 0) << "mid-pan the view has moved right by part of the 6 tiles";
    EXPECT_TRUE(movedLeftBy(still->pixels, back->pixels, 0)) << "the view is back on the player";

    const fs::path golden = fs::path(ZOKA_TEST_SOURCE_DIR) / "app" / "golden";
    EXPECT_TRUE(support::matchesGoldenFrame(still->pixels, golden, "sample-pan-frame-1"));
    EXPECT_TRUE(support::matchesGoldenFrame(panning->pixels, golden, "sample-pan-frame-45"));
    EXPECT_TRUE(support::matchesGoldenFrame(back->pixels, golden, "sample-pan-frame-150"));
}

}  // namespace
