#include "kit/platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

TEST(CrtRand, GivesTheRuntimeSequence) {
    struct Case { std::uint32_t seed; int first[4]; };
    const Case cases[] = {
        {1, {41, 18467, 6334, 26500}},
        {0, {38, 7719, 21238, 2437}},
        {12345, {7584, 19164, 25795, 22125}},
    };
    for (const Case& c : cases) {
        crtSrand(c.seed);
        for (int expected : c.first) EXPECT_EQ(crtRand(), expected) << "seed " << c.seed;
    }
}

TEST(CrtRand, ResultsStayWithinFifteenBits) {
    crtSrand(0xDEADBEEF);
    for (int i = 0; i < 10000; ++i) {
        const int r = crtRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 0x7FFF);
    }
}

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(FileOperations, WriteAtomicallyReplacesWholeAndLeavesNoTemporaryFile) {
    support::TempFolder folder(true);
    fs::create_directories("Save");
    ASSERT_TRUE(writeFileAtomically("save\\Game.ini", "first"));
    ASSERT_TRUE(writeFileAtomically("SAVE/game.ini", "second"));
    EXPECT_EQ(readText("Save/Game.ini"), "second");   // existing spelling kept
    EXPECT_EQ(std::distance(fs::directory_iterator("Save"), fs::directory_iterator{}), 1);
    EXPECT_FALSE(writeFileAtomically("NoFolder/x.txt", "x"));
}

TEST(FileOperations, WriteFailureIsReportedAndLeavesNothingBehind) {
    support::TempFolder folder(true);
    // A folder in the file's place makes the final rename fail, even for root.
    fs::create_directories("Game.ini/inside");
    EXPECT_FALSE(writeFileAtomically("Game.ini", "settings"));
    EXPECT_TRUE(fs::is_directory("Game.ini/inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 1);  // no temporary left
}

// Once the file is renamed into place the write has happened: a folder that cannot be opened
// (the player may write but not read it) or synced (a file system without folder sync, a
// failing disk) leaves it a success.
TEST(FileOperations, AWriteIsDoneOnceRenamedWhateverTheFolderSyncAnswers) {
    support::TempFolder folder(true);
    fs::create_directories("Save");
    ASSERT_TRUE(writeFileAtomically("Save/Game.ini", "old"));
    for (const int syncError : {EACCES, EIO, EINVAL, ENOTSUP}) {
        SCOPED_TRACE(syncError);
        std::vector<std::string> synced;
        kitSetFolderSyncForTests([&](const std::string& syncedFolder) {
            synced.push_back(syncedFolder);
            return syncError;
        });
        int failure = -1;
        const std::string text = "new " + std::to_string(syncError);
        EXPECT_TRUE(writeFileAtomically("Save/Game.ini", text, &failure));
        kitSetFolderSyncForTests({});
        EXPECT_EQ(failure, 0);
        EXPECT_EQ(readText("Save/Game.ini"), text);
        ASSERT_EQ(synced.size(), 1u);
        EXPECT_TRUE(fs::equivalent(synced[0], "Save")) << synced[0];
    }
    EXPECT_EQ(std::distance(fs::directory_iterator("Save"), fs::directory_iterator{}), 1);
}

// Temporary files of writes that never reached their rename go with the next write into their
// folder; those a running write may own stay: one locked (as a running write holds its own),
// one modified within the last minute. Other names, links and folders are not touched.
TEST(FileOperations, AWriteRemovesTheTemporaryFilesOfKilledWrites) {
    support::TempFolder folder(true);
    fs::create_directories("Save");
    fs::create_directories("Outside");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    const auto make = [&](const fs::path& path, bool aged) {
        std::ofstream(path) << "half a save";
        if (aged) fs::last_write_time(path, old);
    };
    for (const char* name : {".zoka-write-a1b2c3", ".zoka-write-ZZZZZZ", ".zoka-write-locked", ".zoka-write-12345",
                             ".zoka-write-1234567", "zoka-write-abcdef"})
        make(fs::path("Save") / name, true);
    make("Save/.zoka-write-fresh1", false);
    make("Outside/target", true);
    fs::create_symlink(fs::current_path() / "Outside/target", "Save/.zoka-write-link00");
    fs::create_directories("Save/.zoka-write-folder");
    fs::last_write_time("Save/.zoka-write-folder", old);
    const int held = ::open("Save/.zoka-write-locked", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(writeFileAtomically("save/SaveData01.sav", "whole"));
    ::close(held);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator("Save")) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"SaveData01.sav", ".zoka-write-locked", ".zoka-write-fresh1",
                                           ".zoka-write-12345", ".zoka-write-1234567", "zoka-write-abcdef",
                                           ".zoka-write-link00", ".zoka-write-folder"}));
    EXPECT_EQ(readText("Outside/target"), "half a save");

    // A name without a folder is the working folder's: its temporary files are named and taken
    // as anywhere else.
    make(".zoka-write-a1b2c3", true);
    ASSERT_TRUE(writeFileAtomically("Game.ini", "settings"));
    EXPECT_FALSE(fs::exists(".zoka-write-a1b2c3"));
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find("zoka-write"), std::string::npos) << entry.path();
}

bool endsInPart(std::string_view name) { return name.ends_with(".part"); }

// The places that put files into a folder without writing there first take the leftovers by
// the writes' own rule; files a writer marks while it writes go only with their mark, so that
// a whole one, or one of the same name made by anybody else, stays.
TEST(FileOperations, LeftoversGoByTheRuleOfTheWrites) {
    support::TempFolder folder(true);
    fs::create_directories("Dest");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    const auto make = [&](const fs::path& path, bool aged, bool marked) {
        std::ofstream(path) << "part of a file";
        if (aged) fs::last_write_time(path, old);
        return !marked || ::setxattr(path.c_str(), "user.test.partial", "1", 1, 0) == 0;
    };
    make("Dest/.zoka-write-q1w2e3", true, false);
    make("Dest/.zoka-write-fresh1", false, false);
    removeStaleWriteTemporaries("Dest");
    EXPECT_FALSE(fs::exists("Dest/.zoka-write-q1w2e3"));
    EXPECT_TRUE(fs::exists("Dest/.zoka-write-fresh1"));

    if (!make("killed.part", true, true)) GTEST_SKIP() << "no extended attributes where the test runs";
    make("whole.part", true, false);
    make("fresh.part", false, true);
    make("locked.part", true, true);
    make("other.name", true, true);
    const int held = ::open("locked.part", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    removeStaleMarkedFiles("", endsInPart, "user.test.partial");
    ::close(held);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(".")) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Dest", "whole.part", "fresh.part", "locked.part", "other.name"}));
}

// The copy that puts a file in place across file systems: whole or not at all, and nothing
// left beside the target whatever stops it.
TEST(FileOperations, CopyAtomicallyPutsTheWholeFileOrNothing) {
    support::TempFolder folder(true);
    fs::create_directories("Dest");
    const std::string big(3 * 1024 * 1024 + 7, 'b');   // more than one chunk of the copy
    std::ofstream("big.bin", std::ios::binary) << big;
    fs::create_symlink(fs::current_path() / "big.bin", "link.bin");
    struct Case {
        const char* name;
        const char* from;
        bool mayRename;
        bool copied;
        int failure;
    };
    const Case cases[] = {
        {"a file of several chunks", "big.bin", true, true, 0},
        {"a missing source", "missing.bin", true, false, ENOENT},
        {"a source that is a link", "link.bin", true, false, ELOOP},
        {"a copy its caller no longer wants", "big.bin", false, false, ECANCELED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFileAtomically("Dest/target.bin", "old"));
        int asked = 0, failure = -1;
        EXPECT_EQ(copyFileAtomically(c.from, "Dest/target.bin", [&] { ++asked; return c.mayRename; }, &failure), c.copied);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(asked, c.failure == 0 || c.failure == ECANCELED ? 1 : 0) << "asked once the copy is whole";
        EXPECT_EQ(readText("Dest/target.bin"), c.copied ? big : "old");
        EXPECT_EQ(std::distance(fs::directory_iterator("Dest"), fs::directory_iterator{}), 1) << "no temporary left";
    }
}

// A copy whose process ends part way (killed, the power gone) cannot remove its temporary file;
// it is named and locked as every write's, so the next write into the folder takes it once it
// is old enough. The source is a pipe, so the copy is surely part way when it is killed.
TEST(FileOperations, ACopyCutOffByItsProcessEndIsRemovedByTheNextWrite) {
    support::TempFolder folder(true);
    fs::create_directories("Dest");
    ASSERT_EQ(::mkfifo("source", 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(copyFileAtomically("source", "Dest/target.bin") ? 0 : 1);
    const int pipe = ::open("source", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    ASSERT_EQ(::write(pipe, "part", 4), 4);
    const auto leftovers = [] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator("Dest")) found.push_back(entry.path());
        return found;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((leftovers().size() != 1 || fs::file_size(leftovers()[0]) != 4) && std::chrono::steady_clock::now() < until)
        ::usleep(1000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipe);
    const auto cutOff = leftovers();
    ASSERT_EQ(cutOff.size(), 1u) << "the copy's temporary file, with the bytes it had";
    EXPECT_FALSE(fs::exists("Dest/target.bin"));

    fs::last_write_time(cutOff[0], fs::file_time_type::clock::now() - std::chrono::minutes(5));
    ASSERT_TRUE(writeFileAtomically("Dest/other.txt", "next"));
    EXPECT_EQ(leftovers(), std::vector<fs::path>{fs::path("Dest/other.txt")});
}

TEST(FileOperations, RenameRefusesAnExistingTargetAndCopyHonoursFailIfExists) {
    support::TempFolder folder(true);
    ASSERT_TRUE(writeFileAtomically("a.sav", "A"));
    ASSERT_TRUE(writeFileAtomically("b.sav", "B"));
    EXPECT_FALSE(renameFileNoReplace("A.SAV", "b.sav"));
    EXPECT_EQ(readText("b.sav"), "B");
    EXPECT_TRUE(renameFileNoReplace("A.SAV", "a.sav.broken"));
    EXPECT_FALSE(fileExists("a.sav"));
    EXPECT_TRUE(fileExists("A.SAV.BROKEN"));

    EXPECT_FALSE(copyFile("b.sav", "a.sav.broken", true));
    EXPECT_TRUE(copyFile("B.sav", "a.sav.broken", false));
    EXPECT_EQ(readText("a.sav.broken"), "B");
    EXPECT_FALSE(copyFile("missing", "c.sav", false));

    // Folders move too, and an existing one is not replaced, even an empty one.
    ASSERT_TRUE(createFolder("Old"));
    ASSERT_TRUE(createFolder("Taken"));
    EXPECT_FALSE(renameFileNoReplace("old", "taken"));
    EXPECT_TRUE(renameFileNoReplace("old", "New"));
    EXPECT_TRUE(folderExists("new"));
    EXPECT_FALSE(folderExists("old"));
}

TEST(FileOperations, FoldersAndRemoval) {
    support::TempFolder folder(true);
    EXPECT_TRUE(createFolder("Save"));
    EXPECT_FALSE(createFolder("SAVE"));          // exists, whatever the case
    EXPECT_FALSE(createFolder("a/b"));           // parent missing
    EXPECT_TRUE(folderExists("save"));
    ASSERT_TRUE(writeFileAtomically("Save/x", "x"));
    EXPECT_FALSE(removeFolder("save"));          // not empty
    EXPECT_TRUE(removeFile("SAVE/X"));
    EXPECT_TRUE(removeFolder("save"));
    EXPECT_FALSE(folderExists("Save"));
}

TEST(TextLines, CrLfAddsCarriageReturnsOnlyWhereMissing) {
    EXPECT_EQ(toCrLf("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(toCrLf("\n\n"), "\r\n\r\n");
    EXPECT_EQ(toCrLf("no end"), "no end");
}

// The start folder stays what it was when the program started, whatever the working folder
// becomes; the program folder is the start folder until start-up names the game's folder.
TEST(ProgramFolder, StartFolderStaysAndTheGameFolderIsNamed) {
    const std::string start = startFolder();
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start.back(), '/');
    EXPECT_EQ(programFolder(), start);
    {
        support::TempFolder elsewhere(true);
        EXPECT_EQ(startFolder(), start);
        EXPECT_EQ(fromStartFolder("frames/log.txt"), start + "frames/log.txt");
        EXPECT_EQ(fromStartFolder("/tmp/log.txt"), "/tmp/log.txt");
        EXPECT_EQ(fromStartFolder(""), "");
        setProgramFolder(elsewhere.path.string());
        EXPECT_EQ(programFolder(), elsewhere.path.string() + "/");
    }
    setProgramFolder("");
    EXPECT_EQ(programFolder(), start);
}

TEST(SystemFigures, LocaleLanguageAndMemory) {
    struct Case { const char* all; const char* lang; bool japanese; };
    const Case cases[] = {{"", "ja_JP.UTF-8", true}, {"C", "ja_JP.UTF-8", false}, {"ja_JP", "en_US", true},
                          {"", "", false}};
    struct Saved { const char* name; std::optional<std::string> value; };
    std::vector<Saved> saved;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        saved.push_back({name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt});
    for (const Case& c : cases) {
        setenv("LC_ALL", c.all, 1);
        unsetenv("LC_MESSAGES");
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(localeIsJapanese(), c.japanese) << c.all << " / " << c.lang;
    }
    for (const Saved& s : saved)
        if (s.value) setenv(s.name, s.value->c_str(), 1);
        else unsetenv(s.name);
    const MemoryFigures memory = memoryFigures();
    EXPECT_GT(memory.totalPhysical, 0u);
    EXPECT_GT(memory.availablePhysical, 0u);
    EXPECT_LE(memory.availablePhysical, memory.totalPhysical);
    EXPECT_GT(memory.processResident, 0u);
}
