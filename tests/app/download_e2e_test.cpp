// The sample game's download board played headless: the player steps onto the board and talks
// to it; it reads the URL in "download_url.txt", downloads the test server's text into "dl/"
// and shows that text in a message. The server runs on the loopback, so the transfer takes real
// time (the job's half-second pause among it), which the headless clock knows nothing of: the
// input script holds the frame after the talk until the file is in place, however long a busy
// machine takes, and the game's own wait then shows the message within a few frames.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/files.h"
#include "kit/image_decode.h"
#include "support/headless_player.h"
#include "support/http_test_server.h"
#include "support/sample_game.h"
#include "support/sample_game_download.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The opening picture show holds the player for about 100 frames.
constexpr int kDownloadFirstStep = 200;
constexpr int kTalk = 250;
constexpr int kDownloadFrames = 1800;
// Three lines, where the board's own hint has two: the frame tells the served text from it.
constexpr const char* kServedText = "Fresh news\nfrom the test\nserver";

using support::readText;

// The lines of white message text in a dumped frame: bands of rows holding its plain colour
// (no tile of the sample has it) above the message's wait cursor, -1 when the frame cannot be
// read.
int messageLines(const fs::path& png) {
    const auto bytes = kitReadWholeFile(png.string());
    if (!bytes) return -1;
    const auto image = kitDecodePng(*bytes);
    if (!image) return -1;
    // A gap of a few rows stays inside a line (an underscore below its letters).
    constexpr int kLineGap = 4;
    int lines = 0, lastInk = -kLineGap - 1;
    for (int y = 290; y < 430 && y < image->pixels.height; ++y) {
        bool ink = false;
        for (int x = 0; x < image->pixels.width && !ink; ++x) ink = (image->pixels.at(x, y) & 0xFFFFFF) == 0xFFFFFF;
        if (!ink) continue;
        if (y - lastInk > kLineGap) ++lines;
        lastInk = y;
    }
    return lines;
}

fs::path frame(const fs::path& folder, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    return folder / name;
}

class DownloadEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(game / "Data");
        support::placePlayer(game, ZOKA_PLAYER_PATH);
        fs::create_directories(game / "frames");
        fs::create_directories(served);
        std::ofstream(served / "news.txt", std::ios::binary) << kServedText;
        // A proxy in the test's environment must not stand between the game and the loopback.
        std::ofstream(game / "Game.ini", std::ios::binary) << "Proxy=NO\r\n";
        // Two half-tile steps left onto the board, then the action key.
        std::ofstream(game / "input.txt") << kDownloadFirstStep << " press Left\n"
                                          << kDownloadFirstStep + 20 << " press Left\n"
                                          << kTalk << " press Z\n";
    }

    // A wait for the downloaded file that ran out of time fails the test.
    int play() {
        const std::string dump = std::to_string(kTalk - 1) + "," + std::to_string(kDownloadFrames);
        const int status = support::runHeadlessPlayer(
            game, {.frames = kDownloadFrames, .dump = dump, .dumpFolder = game / "frames", .input = true, .timeoutSeconds = 300});
        const std::string log = readText(game / "log.txt");
        EXPECT_EQ(log.find("wait-file:"), std::string::npos) << log;
        return status;
    }

    support::TempFolder folder;
    fs::path game = folder.path / "game";
    fs::path served = folder.path / "served";
};

TEST_F(DownloadEndToEnd, TheBoardDownloadsTheUrlAndShowsTheText) {
    fs::create_directories(folder.path / "server");
    support::HttpTestServer server(fs::path(ZOKA_TEST_SOURCE_DIR) / "net" / "http_test_server.py",
                                   folder.path / "server", served);
    ASSERT_TRUE(server.running());
    std::ofstream(game / support::kSampleDownloadUrlFile) << server.httpUrl("/files/news.txt") << "\r\n";
    std::ofstream(game / "input.txt", std::ios::app) << kTalk + 2 << " wait-file dl/news.txt\n";

    const int status = play();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(game / "stderr.txt");
    EXPECT_EQ(readText(game / "dl" / "news.txt"), kServedText);
    EXPECT_FALSE(fs::exists(game / "news.txt_tmp"));
    EXPECT_EQ(messageLines(frame(game / "frames", kTalk - 1)), 0) << "nothing shows before the talk";
    EXPECT_EQ(messageLines(frame(game / "frames", kDownloadFrames)), 3)
        << "the served text is in the message\n" << readText(game / "log.txt") << readText(game / "Game_ErrorLog.txt");
}

// Without the file the board says how to use it, and nothing is downloaded.
TEST_F(DownloadEndToEnd, WithoutTheUrlFileTheBoardExplainsItself) {
    const int status = play();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(game / "stderr.txt");
    EXPECT_FALSE(fs::exists(game / "dl"));
    EXPECT_EQ(messageLines(frame(game / "frames", kDownloadFrames)), 2);
}

}  // namespace
