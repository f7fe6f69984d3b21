/*
 * Checks the choice of default faces and rendering modes from the game settings, the cache of font
 * handles, and the loading of numbered icons from a folder or a list file. Font tests write a
 * setting byte, run the selection and read the shared font cache, or swap the cache's create
 * function to watch what it asks for. Icon tests write small images into a temporary data folder
 * and read the shared icon list, where an icon's number is its index. All of this state is global,
 * so the fixtures save what they replace and restore it afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/game_folders.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "support/image_writer.h"
#include "support/temp_folder.h"
#include "text/font_cache.h"
#include "text/icon_list.h"
#include "text/text_support.h"

namespace {

class Fonts : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        setTextMetrics(nullptr);
        savedCache = fontCache();
    }
    void TearDown() override {
        // Puts back the create function along with the faces. Tests install functions that refer
        // to their own local variables, which are gone once the test body ends, so none may stay
        // in the cache.
        fontCache() = savedCache;
        fontCache().reset();
        TextTest::TearDown();
    }
    std::string faceFor(int language) {
        // The setting is a signed number in an unsigned byte: -5 is stored as 251. Values outside
        // -128 to 127 would not survive the casts.
        gameSettings().bytes[17] = static_cast<std::uint8_t>(static_cast<std::int8_t>(language));
        selectDefaultFonts();
        return fontCache().defaultFace;
    }
    FontCache savedCache;
};

// The language is taken modulo 100, so 102 selects the same face as 2. The expected names are
// worked out from the fonts installed on the machine, as the selection itself depends on them.
TEST_F(Fonts, DefaultFaceByLanguage) {
    EXPECT_EQ(faceFor(102), faceFor(2));   // remainder 100
    EXPECT_EQ(faceFor(-5), faceFor(0));    // a negative remainder takes the Japanese list
    EXPECT_EQ(faceFor(0), kitIsFontInstalled("Meiryo", -1) ? "Meiryo" : "MS UI Gothic");
    std::string western = "Arial";
    for (const char* face : {"Segoe UI", "Times New Roman", "MS Serif"})
        if (kitIsFontInstalled(face, -1)) {
            // The first installed face of the list wins, so the loop must stop here; Arial remains
            // when none is found.
            western = face;
            break;
        }
    EXPECT_EQ(faceFor(6), western);
    const std::string before = faceFor(5);
    EXPECT_EQ(faceFor(9), before);   // 8 and more keep the face
    EXPECT_EQ(liveSystemState().fontFaceText, before);
    // A face set by the game for slot 0 goes before the default face.
    EXPECT_EQ(fontCache().slotFaces[0], gameSettings().fontFaceSetting(0).empty() ? before
                                                                                   : gameSettings().fontFaceSetting(0));
}

TEST_F(Fonts, RenderingModes) {
    struct Case {
        int setting, scale, plain, outline, antialias;
    };
    // Setting 0 is the antialiased row and setting 2 the one with doubled text scale; 7, outside
    // the range, gives the same as 1.
    const Case cases[] = {{0, 100, 34, 35, 1}, {1, 100, 0, 1, 0}, {2, 200, 0, 1, 0}, {7, 100, 0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        gameSettings().bytes[14] = static_cast<std::uint8_t>(c.setting);
        selectDefaultFonts();
        EXPECT_EQ(fontCache().textScale, c.scale);
        EXPECT_EQ(fontCache().plainFontType, c.plain);
        EXPECT_EQ(fontCache().outlineFontType, c.outline);
        EXPECT_EQ(fontCache().defaultAntialias, c.antialias);
    }
}

TEST_F(Fonts, ResetAfterMoreThanAHundredCreations) {
    FontCache& cache = fontCache();
    int made = 0;
    // Returns 1, 2, 3 and so on, so a handle's value tells which creation made it.
    cache.create = [&](std::string_view, int, int, int, int, int) { return ++made; };
    cache.reset();
    // 101 different sizes make 101 entries. The cache still accepts the last one because only 100
    // creations came before it.
    for (int size = 1; size <= 101; ++size) cache.getHandle(0, size, 5, 0, 1);
    EXPECT_EQ(cache.creationCount, 101);
    EXPECT_EQ(cache.handle(0, 1, 0, 1), 1);
    cache.getHandle(0, 1, 5, 0, 1);   // existed, but the cache is full: all go first
    EXPECT_EQ(cache.creationCount, 1);
    // Size 1 had handle 1 and is now the 102nd creation, while size 2 reads 0, which means no
    // entry.
    EXPECT_EQ(cache.handle(0, 1, 0, 1), 102);
    EXPECT_EQ(cache.handle(0, 2, 0, 1), 0);
}

// A face that fails is tried a second time, then reported, and the default face takes its place in
// the slot.
TEST_F(Fonts, FaceThatCannotBeMade) {
    FontCache& cache = fontCache();
    std::vector<std::string> faces;
    // Fails for each face and records the order in which they were asked for.
    cache.create = [&](std::string_view face, int, int, int, int, int) {
        faces.emplace_back(face);
        return -1;
    };
    cache.defaultFace = "Fallback";
    cache.slotFaces = {"A", "B", "Broken", "D"};
    cache.getHandle(2, 20, 5, 1, 0);
    EXPECT_EQ(faces, (std::vector<std::string>{"Broken", "Broken", "Fallback"}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "Broken");
    EXPECT_EQ(reports[0].line2, "This font was not generable.");
    EXPECT_EQ(cache.slotFaces[2], "Fallback");
    EXPECT_EQ(cache.handle(2, 20, 1, 0), -1);   // kept until the next reset
    // The stored -1 counts as an entry, so a repeated request neither calls create again nor
    // repeats the report.
    cache.getHandle(2, 20, 5, 1, 0);
    EXPECT_EQ(faces.size(), 3u);
}

TEST_F(Fonts, SetFontSlot) {
    selectDefaultFonts();
    // An empty name clears the slot's value to 0 and falls back to the game's own face, or to the
    // default face if the game sets none.
    EXPECT_TRUE(setFontSlot(2, ""));
    EXPECT_EQ(liveSystemState().fontSlotValues[2], 0);
    const std::string& fromGame = gameSettings().fontFaceSetting(2);
    EXPECT_EQ(fontCache().slotFaces[2], fromGame.empty() ? fontCache().defaultFace : fromGame);
    setFontSlot(1, "MS Gothic");   // stood in for, so installed
    EXPECT_EQ(liveSystemState().fontSlotValues[1], 1);
    EXPECT_EQ(fontCache().slotFaces[1], "MS Gothic");
    // Slots 0 to 3 are the entries of slotFaces; 4 goes to the system's face text instead.
    setFontSlot(4, "MS Gothic");
    EXPECT_EQ(liveSystemState().fontFaceText, "MS Gothic");
}

// Writes a square image with four bytes per pixel, each 200. The side length is what lets a test
// recognise the icon by its width.
void writeIcon(const std::filesystem::path& path, int size) {
    support::PngLayout png;
    png.width = png.height = size;
    png.rows.assign(static_cast<std::size_t>(size * size * 4), 200);
    const auto bytes = support::writePng(png);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

class Icons : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        savedFolders = gameFolders();
        gameFolders().dataFolderPath = (folder.path / "Data").string() + "/";
        std::filesystem::create_directories(folder.path / "Data" / "BasicData");
    }
    void TearDown() override {
        // The list is global and its images belong to the kit, so they are freed here. Numbers
        // without an icon hold 0 and must be passed over.
        for (const int handle : iconList().handles)
            if (handle > 0) kitDeleteImage(handle);
        gameFolders() = savedFolders;
        TextTest::TearDown();
    }
    std::filesystem::path basicData() const { return folder.path / "Data" / "BasicData"; }
    support::TempFolder folder;
    GameFolders savedFolders;
};

// The name's case doesn't matter, and leading zeros are accepted in icon007 but not in the
// four-digit icon0999, whose place stays 0. The list runs to the highest number found, 1000, and
// so has 1001 entries.
TEST_F(Icons, FolderListing) {
    writeIcon(basicData() / "icon007.png", 8);
    writeIcon(basicData() / "Icon1000.PNG", 12);
    writeIcon(basicData() / "icon0999.png", 8);
    writeIcon(basicData() / "icon12.png", 8);
    // The working folder belongs to the whole process; a listing that left it changed would break
    // later relative paths.
    const auto before = std::filesystem::current_path();
    loadIconList();
    EXPECT_EQ(std::filesystem::current_path(), before);
    const IconList& icons = iconList();
    ASSERT_EQ(icons.handles.size(), 1001u);
    EXPECT_GT(icons.handles[7], 0);
    EXPECT_GT(icons.handles[12], 0);
    EXPECT_GT(icons.handles[1000], 0);
    EXPECT_EQ(icons.handles[999], 0);
    EXPECT_EQ(icons.widths[1000], 12);
}

TEST_F(Icons, ListFile) {
    writeIcon(basicData() / "icon5.png", 8);
    writeIcon(basicData() / "icon0012.png", 8);
    // Here icon0012.png counts as 12, unlike a zero-padded four-digit name in a folder listing. It
    // appears twice, once before a bare line feed and once as the last name, and the list still
    // ends at 12 + 1 entries.
    const std::string list = "icon5.png\r\nicon0012.png\nab\nmissing1.png\nicon0012.png";
    std::ofstream(basicData() / "EncodedIconList.xxxxx", std::ios::binary) << list << '\0' << "icon7.png";
    loadIconList();
    const IconList& icons = iconList();
    ASSERT_EQ(icons.handles.size(), 13u);
    EXPECT_GT(icons.handles[5], 0);
    EXPECT_GT(icons.handles[12], 0);
    EXPECT_EQ(icons.handles[1], 0);   // "missing1.png" reads 1 and is not there
    // A listed file that is not on disk leaves its place at 0 without a report.
    EXPECT_TRUE(reports.empty());
}

TEST(IconListFile, Lines) {
    // Seven lines leave four files, numbered 5, 12, 0 and 1234. A carriage return, an empty line
    // and a last line without a line feed are all accepted, and 0012 reads as decimal 12, not as
    // octal 10.
    const std::string text = "icon5.png\nicon0012.png\r\niconx.png\nab\n\nicon-3.png\nicon1234";
    const std::vector<IconFile> files = parseIconListFile(std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].number, 5);
    EXPECT_EQ(files[0].name, "BasicData\\icon5.png");
    EXPECT_EQ(files[1].number, 12);
    EXPECT_EQ(files[2].number, 0);
    EXPECT_EQ(files[3].number, 1234);
}

}  // namespace
