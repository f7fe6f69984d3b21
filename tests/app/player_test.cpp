// The real executable, started as a player would start it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace {

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Player, RunsHeadlessForTheAskedFramesAndDumpsOne) {
    support::TempFolder folder;
    const std::string dumps = folder.path.string();
    const int code = run("ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=30 ZOKA_HEADLESS_DUMP=30 "
                         "ZOKA_HEADLESS_DUMP_DIR=" + dumps + " " ZOKA_PLAYER_PATH " -f " + dumps +
                         " 2>" + dumps + "/stderr.txt");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(std::filesystem::exists(folder.path / "frame-000030.png"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "frame-000031.png"));
}

TEST(Player, RefusesABadBackendSetting) {
    EXPECT_NE(run("ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=lots " ZOKA_PLAYER_PATH " 2>/dev/null"), 0);
}

// The windowed backend on a virtual X server: the window opens, shows frames and closes.
TEST(Player, OpensAWindowUnderAVirtualDisplay) {
    if (run("command -v xvfb-run >/dev/null") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const int code = run("ZOKA_KIT_BACKEND=sdl ZOKA_MAX_FRAMES=20 SDL_AUDIODRIVER=dummy "
                         "xvfb-run -a -s '-screen 0 800x600x24' " ZOKA_PLAYER_PATH " 2>/dev/null");
    EXPECT_EQ(code, 0);
}
