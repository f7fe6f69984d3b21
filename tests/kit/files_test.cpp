#include "kit/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string_view>
#include <vector>

#include "support/held_step.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        write("Data/BasicData/Game.dat", "game");
        write("Data/Picture/Title.png", "title");
        write("Data/Picture/face.PNG", "face");
        write("Data/Picture/map01.mps", "map");
        kitForgetFolderListings();
    }
    void write(const std::string& relative, const std::string& text) {
        fs::create_directories((folder.path / relative).parent_path());
        std::ofstream(folder.path / relative, std::ios::binary) << text;
    }
    support::TempFolder folder{/*enter=*/true};
};

TEST_F(FileLayer, ResolvesBackslashesAndAnyLetterCase) {
    struct Case { const char* asked; const char* found; };
    const Case cases[] = {
        {"Data/BasicData/Game.dat", "Data/BasicData/Game.dat"},
        {"data\\basicdata\\GAME.DAT", "Data/BasicData/Game.dat"},
        {"DATA\\Picture\\FACE.png", "Data/Picture/face.PNG"},
        {"Data//Picture/title.png", "Data/Picture/Title.png"},
        {"./data/picture/title.png", "./Data/Picture/Title.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(kitResolvePath(c.asked).value_or("(none)"), c.found);
    }
}

TEST_F(FileLayer, MissingComponentsFailUnlessOnlyTheLastIsForWriting) {
    EXPECT_FALSE(kitResolvePath("Data/Nothing/Game.dat"));
    EXPECT_FALSE(kitResolvePath("Data/BasicData/Nothing.dat"));
    EXPECT_FALSE(kitResolvePath(""));
    EXPECT_EQ(kitResolvePath("data/basicdata/New.sav", false).value_or(""), "Data/BasicData/New.sav");
    EXPECT_FALSE(kitResolvePath("data/nofolder/New.sav", false));
}

TEST_F(FileLayer, SeesFilesCreatedAndRemovedAfterTheFolderWasCached) {
    ASSERT_TRUE(kitResolvePath("data/picture/title.png"));
    write("Data/Picture/Later.png", "later");
    EXPECT_EQ(kitResolvePath("DATA/PICTURE/LATER.PNG").value_or(""), "Data/Picture/Later.png");
    // Replaced by a file spelled differently: opening finds the new spelling.
    fs::remove(folder.path / "Data/Picture/Title.png");
    write("Data/Picture/TITLE.png", "new");
    const auto bytes = kitReadWholeFile("data/picture/title.png");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "new");
}


// File systems that stamp a folder at a clock tick (or FAT's two seconds) leave its time unchanged
// when a file is added in the tick the folder was listed in. Such a file is found all the same;
// a folder whose stamp is long past is trusted.
TEST_F(FileLayer, SeesAFileAddedWithinTheFolderStampsTick) {
    const fs::path picture = folder.path / "Data/Picture";
    const auto stampFolder = [&](fs::file_time_type when) { fs::last_write_time(picture, when); };

    const fs::file_time_type now = fs::last_write_time(picture);
    ASSERT_FALSE(kitResolvePath("data/picture/same_tick.png"));
    write("Data/Picture/Same_Tick.png", "tick");
    stampFolder(now);
    EXPECT_EQ(kitResolvePath("data/picture/same_tick.png").value_or(""), "Data/Picture/Same_Tick.png");

    stampFolder(now - std::chrono::hours(1));
    kitForgetFolderListings();
    ASSERT_FALSE(kitResolvePath("data/picture/older.png"));
    write("Data/Picture/Older.png", "older");
    EXPECT_EQ(kitResolvePath("data/picture/older.png").value_or(""), "Data/Picture/Older.png")
        << "a changed stamp is seen";
}
// Large reads are split over threads; the bytes, the position and later small reads must come
// out as from one sequential read, also when the read asks for more than is left.
TEST_F(FileLayer, LargeReadsMatchTheFileAndKeepThePosition) {
    std::string text(9'500'003, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>((i * 2654435761u) >> 13);
    write("Data/Big.dat", text);
    const auto whole = kitReadWholeFile("data/big.dat");
    ASSERT_TRUE(whole);
    EXPECT_TRUE(std::string(whole->begin(), whole->end()) == text);  // not printed: 9 MB

    const int file = kitOpenFile("data/big.dat");
    ASSERT_GT(file, 0);
    const std::string_view expected(text);
    std::vector<char> buffer(text.size() + 100);
    const auto read = [&](std::int64_t size) {
        const std::int64_t got = kitReadFile(buffer.data(), size, file);
        return std::string_view(buffer.data(), static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    };
    EXPECT_EQ(read(3), expected.substr(0, 3));  // leaves the stdio buffer filled ahead
    const auto middle = static_cast<std::int64_t>(text.size() - 13);
    EXPECT_TRUE(read(middle) == expected.substr(3, text.size() - 13));
    EXPECT_EQ(read(4), expected.substr(text.size() - 10, 4));  // goes on where the large read ended
    EXPECT_EQ(kitEndOfFile(file), 0);
    EXPECT_EQ(kitSeekFile(file, 5, 0), 0);
    EXPECT_TRUE(read(static_cast<std::int64_t>(buffer.size())) == expected.substr(5));  // short at the end
    EXPECT_EQ(kitEndOfFile(file), 1);
    EXPECT_EQ(kitCloseFile(file), 0);
}

TEST_F(FileLayer, OpenReadSeekAndClose) {
    const int file = kitOpenFile("data\\picture\\title.png");
    ASSERT_GT(file, 0);
    EXPECT_EQ(kitGetOpenFileSize(file), 5);
    char buffer[8] = {};
    EXPECT_EQ(kitReadFile(buffer, 3, file), 3);
    EXPECT_EQ(std::string(buffer, 3), "tit");
    EXPECT_EQ(kitEndOfFile(file), 0);
    EXPECT_EQ(kitSeekFile(file, -2, 2), 0);
    EXPECT_EQ(kitReadFile(buffer, 8, file), 2);
    EXPECT_EQ(std::string(buffer, 2), "le");
    EXPECT_EQ(kitEndOfFile(file), 1);
    EXPECT_EQ(kitSeekFile(file, 1, 2), -1);   // past the end
    EXPECT_EQ(kitCloseFile(file), 0);
    // The handle is stale now: every operation refuses it quietly.
    EXPECT_EQ(kitReadFile(buffer, 1, file), -1);
    EXPECT_EQ(kitCloseFile(file), -1);
    EXPECT_EQ(kitOpenFile("data/picture/none.png"), 0);
    EXPECT_EQ(kitOpenFile("data/picture"), 0);  // a folder is not a file
    EXPECT_EQ(kitGetFileSize("DATA/BASICDATA/game.dat"), 4);
    EXPECT_EQ(kitGetFileSize("missing"), -1);
}

class SlowStream final : public KitFileStream {
public:
    explicit SlowStream(support::HeldStep& slow) : slow_(slow) {}
    std::int64_t size() const override { return 1; }
    std::int64_t tell() const override { return 0; }
    bool seek(std::int64_t) override { return true; }
    std::size_t read(std::span<std::uint8_t>) override {
        slow_.pass();
        return 0;
    }

private:
    support::HeldStep& slow_;
};

// Plain files, except "slow-read" (whose reads stay inside), "slow-open" and "slow-find*".
class SlowStreams final : public KitFileStreams {
public:
    std::unique_ptr<KitFileStream> open(std::string_view path) override {
        if (path == "slow-read") return std::make_unique<SlowStream>(slow);
        if (path == "slow-open") slow.pass();
        return kitPlainFileStreams().open(path);
    }
    std::unique_ptr<KitFileFinder> find(std::string_view pattern) override {
        if (pattern == "slow-find*") slow.pass();
        return kitPlainFileStreams().find(pattern);
    }
    support::HeldStep slow;
};

// A slow read, open or search on one thread (a movie's thread at batch priority reading a block,
// a loader opening a file on a slow disk) holds up no other thread's calls on other files: each
// of them completes while the slow one is still inside.
TEST_F(FileLayer, ASlowCallOnOneThreadHoldsUpNoOtherThreadsCalls) {
    for (const std::string_view slowCall : {"read", "open", "find"}) {
        SCOPED_TRACE(slowCall);
        SlowStreams streams;
        kitSetFileStreams(&streams);
        const int slowFile = kitOpenFile("slow-read");
        ASSERT_GT(slowFile, 0);
        ASSERT_TRUE(streams.slow.runUntilHeld([&] {
            char byte = 0;
            KitFindData found;
            if (slowCall == "read") {
                EXPECT_EQ(kitReadFile(&byte, 1, slowFile), 0);
            } else if (slowCall == "open") {
                EXPECT_EQ(kitOpenFile("slow-open"), 0);
            } else {
                EXPECT_EQ(kitFindFirstFile("slow-find*", &found), -1);
            }
        }));

        // The other calls run on a thread of their own only so that a file layer that made them
        // wait fails here instead of hanging the test.
        auto other = std::async(std::launch::async, [] {
            const int file = kitOpenFile("data/picture/title.png");
            EXPECT_GT(file, 0);
            char buffer[8] = {};
            EXPECT_EQ(kitReadFile(buffer, 8, file), 5);
            EXPECT_EQ(kitSeekFile(file, 1, 0), 0);
            EXPECT_EQ(kitTellFile(file), 1);
            EXPECT_EQ(kitEndOfFile(file), 0);
            EXPECT_EQ(kitGetOpenFileSize(file), 5);
            EXPECT_EQ(kitCloseFile(file), 0);
            EXPECT_EQ(kitGetFileSize("data/basicdata/game.dat"), 4);
            KitFindData found;
            const int search = kitFindFirstFile("data/picture/*.png", &found);
            EXPECT_GE(search, 0);
            EXPECT_EQ(kitFindNextFile(search, &found), 0);
            EXPECT_EQ(kitFindClose(search), 0);
            EXPECT_GE(kitCountOpenFiles(), 1);
        });
        const bool finished = other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        const bool stillHeld = streams.slow.held();
        streams.slow.letGo();
        other.get();
        EXPECT_EQ(kitCloseFile(slowFile), 0);
        kitSetFileStreams(nullptr);
        EXPECT_TRUE(finished) << "the other calls waited for the slow " << slowCall;
        EXPECT_TRUE(stillHeld) << "the other calls finished while the slow " << slowCall << " went on";
    }
}

TEST_F(FileLayer, FindsWithWindowsWildcardsInNameOrder) {
    KitFindData found;
    const int search = kitFindFirstFile("data\\picture\\*.png", &found);
    ASSERT_GT(search, 0);
    std::vector<std::string> names{found.name};
    while (kitFindNextFile(search, &found) == 0) names.push_back(found.name);
    EXPECT_EQ(names, (std::vector<std::string>{"face.PNG", "Title.png"}));
    EXPECT_EQ(kitFindClose(search), 0);
    EXPECT_EQ(kitFindNextFile(search, &found), -1);
    EXPECT_EQ(kitFindFirstFile("data/picture/*.ogg", &found), -1);

    const int all = kitFindFirstFile("Data/*.*", &found);
    ASSERT_GT(all, 0);
    EXPECT_EQ(found.name, "BasicData");
    EXPECT_TRUE(found.isFolder);
    kitFindClose(all);
}

// Letters sort as capitals on NTFS, so "_" comes after them; "?" also finds shorter names.
TEST_F(FileLayer, ListsInNtfsOrderAndMatchesShortNamesWithQuestionMarks) {
    for (const char* name : {"icon_b.png", "iconA.png", "icon7.png", "icon12.png", "icon1000.png", "icon0012.png"})
        write(std::string("Data/BasicData/") + name, "i");
    auto list = [](const std::string& pattern) {
        std::vector<std::string> names;
        KitFindData found;
        const int search = kitFindFirstFile(pattern, &found);
        if (search < 0) return names;
        do names.push_back(found.name);
        while (kitFindNextFile(search, &found) == 0);
        kitFindClose(search);
        return names;
    };
    EXPECT_EQ(list("data/basicdata/icon???.png"),
              (std::vector<std::string>{"icon12.png", "icon7.png", "iconA.png", "icon_b.png"}));
    EXPECT_EQ(list("data/basicdata/icon????.png"),
              (std::vector<std::string>{"icon0012.png", "icon1000.png", "icon12.png", "icon7.png", "iconA.png",
                                        "icon_b.png"}));
}

TEST(WildcardMatch, FollowsWindowsRules) {
    struct Case { const char* pattern; const char* name; bool match; };
    const Case cases[] = {
        {"*.*", "README", true},   {"*", "a.b", true},          {"*.png", "A.PNG", true},
        {"*.png", "a.png.bak", false}, {"*.png", "a.b.png", true}, {"map??.mps", "Map01.mps", true},
        {"?", "あ", true},          {"a*b*c", "aXXbYYc", true},   {"a*b*c", "aXXbYY", false},
        {"icon???.png", "icon001.png", true}, {"", "", true},    {"x", "", false},
        // "?" also matches nothing before a dot or at the end, but never takes the dot.
        {"map??.mps", "map1.mps", true}, {"map??.mps", "map.mps", true}, {"map??.mps", "map123.mps", false},
        {"a?", "a", true},         {"a?c", "ac", false},        {"?.txt", "a.b.txt", false},
        // A trailing dot means "no extension"; a star before a dot stops at the last dot.
        {"*.", "README", true},    {"*.", "a.txt", false},      {"read*.", "readme", true},
        {"*.t*", "a.b.txt", true}, {"*.b", "a.b.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kitWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FoldCase, FoldsLettersBeyondAscii) {
    EXPECT_EQ(kitFoldCase("GAME.DAT"), "game.dat");
    EXPECT_EQ(kitFoldCase("ÉTÉ Ωμέγα ДОМ ＡＢＣ"), "été ωμέγα дом ａｂｃ");
    EXPECT_EQ(kitFoldCase("データ"), "データ");
    EXPECT_EQ(kitFoldCase("\xff\xfe"), "\xff\xfe");   // bytes that are not UTF-8 stay as they are
}
