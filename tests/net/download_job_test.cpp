// Files downloaded in an earlier run are moved into the program folder at start-up.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/download_job.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(DownloadedData, TreeMovesOverTheProgramFolder) {
    support::TempFolder folder;
    const fs::path downloads = folder.path / "_NetDownloadData";
    fs::create_directories(downloads / "Data/Picture/new");
    fs::create_directories(folder.path / "Data/Picture");
    std::ofstream(folder.path / "Data/Picture/a.png") << "old";
    std::ofstream(downloads / "Data/Picture/a.png") << "new";
    std::ofstream(downloads / "Data/Picture/new/b.png") << "b";
    std::ofstream(downloads / "top.txt") << "top";

    EXPECT_TRUE(applyDownloadedData(folder.path.string() + "/"));
    EXPECT_EQ(readText(folder.path / "Data/Picture/a.png"), "new");
    EXPECT_EQ(readText(folder.path / "Data/Picture/new/b.png"), "b");
    EXPECT_EQ(readText(folder.path / "top.txt"), "top");
    EXPECT_FALSE(fs::exists(downloads));
}

TEST(DownloadedData, NothingToMoveIsNoFailure) {
    support::TempFolder folder;
    EXPECT_TRUE(applyDownloadedData(folder.path.string() + "/"));
}

TEST(DownloadedData, LinksAreNotFollowed) {
    support::TempFolder folder;
    support::TempFolder outside;
    std::ofstream(outside.path / "secret.txt") << "secret";
    fs::create_directories(folder.path / "_NetDownloadData");
    fs::create_symlink(outside.path / "secret.txt", folder.path / "_NetDownloadData/link.txt");
    EXPECT_FALSE(applyDownloadedData(folder.path.string() + "/"));
    EXPECT_FALSE(fs::exists(folder.path / "link.txt"));
    EXPECT_TRUE(fs::exists(outside.path / "secret.txt"));
}

TEST(DownloadJob, AbortClearsTheWaitOfARunningJob) {
    std::int32_t wait = 1;
    downloadJob() = DownloadJob{true, &wait};
    abortDownload();
    EXPECT_EQ(wait, 0);
    EXPECT_FALSE(downloadJob().busy);
    abortDownload();   // nothing runs: nothing happens
}
