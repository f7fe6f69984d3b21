// Data a game downloaded into "Data/_NetDownloadData" during one run is part of its data at the
// next start: the real executable plays the updated game.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/sample_game.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

TEST(PlayerDownloadedData, AnUpdateDownloadedEarlierIsPlayedAtTheNextStart) {
    support::TempFolder folder;
    const fs::path data = folder.path / "Data";
    support::writeSampleGame(data, "Old Title");
    // The update: a newer Game.dat, downloaded into the update folder by an earlier run.
    const fs::path update = data / "_NetDownloadData";
    support::writeSampleGame(update, "Updated Title");
    for (const auto& entry : fs::directory_iterator(update))
        if (entry.path().filename() != "BasicData") fs::remove_all(entry.path());
    for (const auto& entry : fs::directory_iterator(update / "BasicData"))
        if (entry.path().filename() != "Game.dat") fs::remove(entry.path());

    const fs::path player = folder.path / "zoka-player";
    std::error_code error;
    fs::create_hard_link(ZOKA_PLAYER_PATH, player, error);
    if (error) fs::copy_file(ZOKA_PLAYER_PATH, player);
    const std::string dir = folder.path.string();
    const int status = std::system(("cd " + dir + " && ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=3 ZOKA_HEADLESS_LOG=" +
                                    dir + "/log.txt " + player.string() + " 2>" + dir +
                                    "/stderr.txt")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::ifstream in(folder.path / "log.txt");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("Updated Title"), std::string::npos) << log.str();
    EXPECT_FALSE(fs::exists(update)) << "the emptied update folder is removed";
    EXPECT_TRUE(fs::exists(data / "MapData/Map000.mps")) << "the rest of the data stays";
}
