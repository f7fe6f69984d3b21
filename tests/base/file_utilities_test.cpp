/*
 * Checks path vetting, folder creation, tree moving, text writing and small text helpers against
 * literal expected results. The tests that touch the disk each make their own support::TempFolder
 * and do their work beneath it, so none depends on what another left behind. Written bytes are
 * read back through readAll, while the ring behind intToText is checked through a pointer it
 * returned earlier.
 */
#include "base/file_utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF as two bytes on Windows too, which the line-end checks need. A file that
// cannot be opened reads as "".
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(IsSafeFilePath, RefusesNamesThatLeaveTheGameFolder) {
    struct Case {
        const char* name;
        bool safeLoose;
        bool safeStrict;
    };
    // Two dots count only as a whole folder name: "..a" passes, ".." and "a/../b" do not. A dot
    // right before a separator is refused too, as in "a.\b". Both expected columns agree in each
    // row, so the second argument changes nothing for these names.
    const Case cases[] = {
        {"a/b.txt", true, true},   {"a\\b.txt", true, true}, {"", true, true},
        {"..a", true, true},       {"..a/b", true, true},    {"C:/x", false, false},
        {"%TEMP%/x", false, false}, {"./x", false, false},   {"a/../b", false, false},
        {"\\\\server\\x", false, false}, {"//x", false, false},
        // Absolute on this system, and the parent folder itself.
        {"/etc/passwd", false, false}, {"\\x", false, false}, {"..", false, false},
        {"../x", false, false},    {"..\\x", false, false},  {"a.\\b", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSafeFilePath(c.name, 0), c.safeLoose) << c.name;
        EXPECT_EQ(isSafeFilePath(c.name, 1), c.safeStrict) << c.name;
    }
}

TEST(CreateFolderPath, CreatesEachFolderAndReturnsTheFileName) {
    support::TempFolder folder;
    const std::string base = folder.path.string();
    EXPECT_EQ(createFolderPath("save\\data\\s01.sav", base), "s01.sav");
    EXPECT_TRUE(fs::is_directory(folder.path / "save" / "data"));
    // The ".." does not climb: x appears inside the base folder, and the base may end in a slash.
    EXPECT_EQ(createFolderPath("../x/y", base + "/"), "y");
    EXPECT_TRUE(fs::is_directory(folder.path / "x"));
    EXPECT_FALSE(fs::exists(folder.path.parent_path() / "x" / "y"));
    EXPECT_EQ(createFolderPath("SAVE/more/z", base), "z");  // the existing folder in another case
    EXPECT_TRUE(fs::is_directory(folder.path / "save" / "more"));
    EXPECT_EQ(createFolderPath("f", base), "f");
}

TEST(MoveFolderTree, MovesFilesAndFoldersOverTheTarget) {
    support::TempFolder folder;
    const fs::path from = folder.path / "from", to = folder.path / "to";
    fs::create_directories(from / "sub");
    fs::create_directories(to);
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // the move.
    std::ofstream(from / "a.txt") << "new";
    std::ofstream(from / "sub" / "b.txt") << "b";
    std::ofstream(from / ".hidden") << "h";
    std::ofstream(to / "a.txt") << "old";
    EXPECT_EQ(moveFolderTree(from.string(), to.string()), 1);
    EXPECT_EQ(readAll(to / "a.txt"), "new");
    EXPECT_EQ(readAll(to / "sub" / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(from / "a.txt"));
    EXPECT_FALSE(fs::exists(from / "sub"));
    EXPECT_TRUE(fs::exists(from / ".hidden"));
    EXPECT_EQ(moveFolderTree((folder.path / "missing").string(), to.string()), 0);
    // The trailing slash makes the two strings differ although they name one folder, so comparing
    // the raw text would not catch this case.
    EXPECT_EQ(moveFolderTree(to.string(), to.string() + "/"), 0);
    EXPECT_EQ(moveFolderTree("", to.string()), 0);
    EXPECT_EQ(moveFolderTree(std::string(300, 'a'), to.string()), 0);
}

TEST(WriteTextFile, WritesWindowsLineEndsOrReportsFailure) {
    support::TempFolder folder;
    // Only the bare LF gains a CR; the CR LF pair is not doubled, so 6 characters become 7 bytes.
    EXPECT_EQ(writeTextFile("a\nb\r\nc", (folder.path / "log.txt").string()), 1);
    EXPECT_EQ(readAll(folder.path / "log.txt"), "a\r\nb\r\nc");
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeTextFile("x", (folder.path / "no" / "such" / "log.txt").string()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("log.txt"), std::string::npos);
}

TEST(TextUtilities, EncodingsAndReplacement) {
    EXPECT_EQ(urlEncode("a b&c/\xC3\xA9"), "a+b&c%2F%C3%A9");
    EXPECT_EQ(urlEncode("*-.=_~"), "*-.=_%7E");
    const std::uint8_t bytes[] = {'M', 'a', 'n', 'M', 'a', 0xFF};
    EXPECT_EQ(base64Encode(std::span(bytes, 3)), "TWFu");
    EXPECT_EQ(base64Encode(std::span(bytes, 5)), "TWFuTWE=");
    // The bytes 4D 61 FF split into the 6-bit values 19, 22, 7 and 63, hence T, W, H and /.
    EXPECT_EQ(base64Encode(std::span(bytes, 6)), "TWFuTWH/");
    EXPECT_EQ(base64Encode({}), "");
    // The search must go on behind the inserted text, or each new "a" would match again without
    // end.
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAll("a--b--", "--", "+"), "a+b+");
    EXPECT_STREQ(intToText(-15), "-15");
    EXPECT_STREQ(intToText(INT32_MIN), "-2147483648");
}

TEST(TextUtilities, IntToTextRingHoldsTen) {
    const char* first = intToText(1);
    // Nine more calls use up the ring of ten, so the next one, intToText(11), lands in the slot
    // that first points to.
    for (int i = 2; i <= 10; ++i) intToText(i);
    EXPECT_STREQ(first, "1");
    intToText(11);
    EXPECT_STREQ(first, "11");
}

TEST(IsMovieFile, ExtensionAfterADot) {
    struct Case {
        const char* name;
        bool movie;
    };
    const Case cases[] = {{"op.Mp4", true}, {".avi", true}, {"x.OGV", true}, {"a.mpg", true},
                          {"op.mp3", false}, {"avi", false}, {"opavi", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(isMovieFile(c.name), c.movie) << c.name;
}

TEST(CopyTextToClipboard, EmptyTextLeavesTheClipboardAlone) {
    EXPECT_FALSE(copyTextToClipboard(""));
}

}  // namespace
