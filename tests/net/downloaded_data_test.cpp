// The downloaded data moved into the data folder where the disk has little room left, and across
// file systems. Each case runs in a child process with a mount namespace of its own, where a
// small tmpfs stands for the disk; where the system gives no such namespace the case is skipped.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "net/download_job.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs `body` in a child process whose mount namespace has a tmpfs of the size given at
// mountPoint; the body's checks become its outcome.
void checkOnTmpfs(const fs::path& mountPoint, const std::string& size, const std::function<bool()>& body) {
    const support::ChildOutcome outcome = support::inChildWithTmpfs(mountPoint, size, body);
    if (outcome == support::ChildOutcome::Skipped) GTEST_SKIP() << "no mount namespace for the test";
    EXPECT_EQ(outcome, support::ChildOutcome::Passed);
}

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    return out.good();
}

}  // namespace

// A copy across file systems cut off by the end of an earlier start left its temporary file in
// the folder it was moving into; the next move takes it, by the rule every write follows.
TEST(DownloadedData, TheMoveRemovesTheTemporaryFilesOfCopiesCutOff) {
    support::TempFolder folder;
    const fs::path data = folder.path / "Data", update = data / "_NetDownloadData";
    fs::create_directories(update / "BGM");
    fs::create_directories(data / "BGM");
    ASSERT_TRUE(writeText(update / "BGM/theme.ogg", "new"));
    ASSERT_TRUE(writeText(data / "BGM/.zoka-write-k1ll3d", std::string(4096, 'p')));
    ASSERT_TRUE(writeText(data / "BGM/.zoka-write-fresh1", "a write now"));
    fs::last_write_time(data / "BGM/.zoka-write-k1ll3d", fs::file_time_type::clock::now() - std::chrono::minutes(5));
    EXPECT_TRUE(applyDownloadedData(data.string() + "/"));
    EXPECT_EQ(contentsOf(data / "BGM/theme.ogg"), "new");
    EXPECT_FALSE(fs::exists(data / "BGM/.zoka-write-k1ll3d"));
    EXPECT_TRUE(fs::exists(data / "BGM/.zoka-write-fresh1")) << "a running write's may be";
}

// 160 KB of disk holding a 64 KB file and its 64 KB update: a copy beside the target needs 64 KB
// more than there is; the update moves in whole anyway, every file of it, in its order.
TEST(DownloadedDataOnDisk, AnUpdateMovesInWhereTheDiskHasNoRoomForACopy) {
    support::TempFolder folder;
    const fs::path disk = folder.path / "disk";
    fs::create_directories(disk);
    checkOnTmpfs(disk, "160k", [&] {
        const fs::path data = disk / "Data", update = data / "_NetDownloadData";
        std::error_code error;
        fs::create_directories(update / "Picture", error);
        fs::create_directories(data / "Picture", error);
        const std::string oldBytes(64 * 1024, 'o'), newBytes(64 * 1024, 'n');
        if (error || !writeText(data / "Picture/big.png", oldBytes) || !writeText(update / "Picture/big.png", newBytes) ||
            !writeText(update / "Picture/small.png", "s") || !writeText(update / "top.txt", "top"))
            return false;
        // The disk cannot hold a third copy: what the old move needed.
        if (writeText(disk / "probe", newBytes)) return false;
        fs::remove(disk / "probe", error);
        const bool moved = applyDownloadedData(data.string() + "/");
        return moved && contentsOf(data / "Picture/big.png") == newBytes && contentsOf(data / "Picture/small.png") == "s" &&
               contentsOf(data / "top.txt") == "top" && !fs::exists(update);
    });
}

// The update folder's "Picture" is another file system: its files are copied over and removed,
// and the rest of the update, on the data folder's own, is renamed.
TEST(DownloadedDataOnDisk, FilesOnAnotherFileSystemAreCopiedOver) {
    support::TempFolder folder;
    const fs::path data = folder.path / "Data", update = data / "_NetDownloadData";
    fs::create_directories(update / "Picture");
    fs::create_directories(data / "Picture");
    std::ofstream(data / "Picture/a.png") << "old";
    std::ofstream(update / "top.txt") << "top";
    checkOnTmpfs(update / "Picture", "1m", [&] {
        if (!writeText(update / "Picture/a.png", "new") || !writeText(update / "Picture/b.png", "b")) return false;
        struct stat mounted {}, dataDisk {};
        if (::stat((update / "Picture").c_str(), &mounted) != 0 || ::stat(data.c_str(), &dataDisk) != 0 ||
            mounted.st_dev == dataDisk.st_dev)
            return false;
        // The mount point itself cannot be removed, so the update folder stays and the move
        // reports that; every file has moved.
        applyDownloadedData(data.string() + "/");
        return contentsOf(data / "Picture/a.png") == "new" && contentsOf(data / "Picture/b.png") == "b" &&
               contentsOf(data / "top.txt") == "top" && !fs::exists(update / "Picture/a.png") &&
               !fs::exists(update / "Picture/b.png") && !fs::exists(update / "top.txt");
    });
}
