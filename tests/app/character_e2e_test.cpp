// The sample game played headless with held arrow keys: once the opening pan has ended, the
// player walks right along the path, then up through the shed's doorway, its head under the
// roof. Two frames are compared with goldens: the player stepping right, then in the doorway.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The opening pan holds the player until about frame 90.
constexpr int kStart = 100;
constexpr int kRightFrames = 40, kUpFrames = 30;
constexpr int kCharacterFrames = kStart + 95;


using support::readText;

class CharacterEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        fs::create_directories(folder.path / "frames");
        std::ofstream(folder.path / "input.txt") << kStart << " key Right down\n"
                                                 << kStart + kRightFrames << " key Right up\n"
                                                 << kStart + kRightFrames << " key Up down\n"
                                                 << kStart + kRightFrames + kUpFrames << " key Up up\n";
        const int status = support::runHeadlessPlayer(folder.path, {.frames = kCharacterFrames,
                                                                    .dump = "all",
                                                                    .dumpFolder = folder.path / "frames",
                                                                    .log = false,
                                                                    .input = true});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }

    ::testing::AssertionResult frameMatches(int n, const std::string& golden) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        const auto bytes = kitReadWholeFile((folder.path / "frames" / name).string());
        if (!bytes) return ::testing::AssertionFailure() << "no frame " << n;
        const auto image = kitDecodePng(*bytes);
        if (!image) return ::testing::AssertionFailure() << "frame " << n << " does not decode";
        return support::matchesGoldenFrame(image->pixels, support::goldenFolder("app"), golden);
    }

    support::TempFolder folder;
};

TEST_F(CharacterEndToEnd, ThePlayerWalksRightThenUpUnderTheRoof) {
    EXPECT_TRUE(frameMatches(kStart + kRightFrames, "walk_right"));
    EXPECT_TRUE(frameMatches(kStart + 90, "walk_under_roof"));
}

}  // namespace
