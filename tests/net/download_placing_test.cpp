// A download whose destination lies on another file system than its temporary file: the body is
// copied beside the destination and renamed over it. Each case runs in a child process whose
// mount namespace puts a small tmpfs at the destination folder.

#include "download_fixture.h"

#include "support/small_disk.h"

namespace {

std::string filesUrl(const std::string& name) { return serverPlace().server.httpUrl("/files/" + name); }

}  // namespace

TEST_F(DownloadTest, ACopyAcrossFileSystemsThatFailsLeavesNothingBeside) {
    const std::string body(100 * 1024, 'n');
    std::ofstream(serverPlace().files.path / "big.bin", std::ios::binary) << body;
    const fs::path disk = game.path / "dl";
    fs::create_directories(disk);
    const std::string placing =
        "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";
    struct Case {
        const char* name;
        const char* diskSize;
        std::size_t oldBytes;   // of the file already at the destination
        bool placed;
    };
    const Case cases[] = {
        {"room for the copy", "256k", 64 * 1024, true},
        {"a full disk", "64k", 60 * 1024, false},
        {"room for part of the copy", "128k", 64 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = support::inChildWithTmpfs(disk, c.diskSize, [&] {
            const std::string old(c.oldBytes, 'o');
            std::ofstream(disk / "big.bin", std::ios::binary) << old;
            if (!download({filesUrl("big.bin"), "dl/"})) return false;
            const bool placedAsExpected = c.placed ? stateVariable() == 1 && reports.empty() && fileText(disk / "big.bin") == body
                                                   : stateVariable() == -1 && reports.size() == 1 &&
                                                         reports[0].line1 == placing &&
                                                         reports[0].line2 == (disk / "big.bin").string() &&
                                                         fileText(disk / "big.bin") == old;
            return placedAsExpected && support::leftoverTemporaries(disk, "big.bin.").empty() &&
                   support::leftoverTemporaries(game.path, "big.bin_tmp").empty();
        });
        if (outcome == support::ChildOutcome::Skipped) GTEST_SKIP() << "no mount namespace for the test";
        EXPECT_EQ(outcome, support::ChildOutcome::Passed);
    }
}
