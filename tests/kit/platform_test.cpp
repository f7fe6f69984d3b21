#include "kit/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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
