// Golden frames of the message and choice windows drawn by the headless kit, compared with
// tests/text/golden/<name>.png. Text pixels may differ a little between FreeType versions, so
// a few differing pixels are allowed, as in the kit's own text tests.
// ZOKA_UPDATE_GOLDEN=1 writes missing goldens; a reviewer checks them by eye before committing.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>

#include "gamedata/database_load.h"
#include "kit/files.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/image_decode.h"
#include "kit/kit_core.h"
#include "kit/png_writer.h"
#include "base/game_folders.h"
#include "support/image_writer.h"
#include "support/golden_frames.h"
#include "support/temp_folder.h"
#include "text/cell_image_cache.h"
#include "text/message_windows.h"
#include "text/text_support.h"
#include "text/window_requests.h"

namespace {

const std::filesystem::path kGoldenFolder = std::filesystem::path(ZOKA_TEST_SOURCE_DIR) / "text" / "golden";
// A frame here is 160 x 120 = 19200 pixels, so 120 is about 0.6 percent of it.
constexpr int kAllowedDifferingPixels = 120;

::testing::AssertionResult matchesGolden(const KitSurface& actual, const std::string& name) {
    return support::nearlyMatchesGoldenFrame(actual, kGoldenFolder, name, kAllowedDifferingPixels);
}

// Asks rgba for each pixel, row by row from the top. The callback packs red in the highest byte
// and alpha in the lowest: 0x203080D0 becomes the bytes 20 30 80 D0, so its alpha is 208.
std::vector<std::uint8_t> png(int width, int height, const std::function<std::uint32_t(int, int)>& rgba) {
    support::PngLayout layout;
    layout.width = width;
    layout.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = rgba(x, y);
            layout.rows.insert(layout.rows.end(), {static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                                                   static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
        }
    return support::writePng(layout);
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Each pair is text first, number second, but a DbRecord takes its numbers before its texts, so
// {"wait.png", 2} becomes the numbers {2} and the texts {"wait.png"}.
DbTable stringsAndNumbers(const std::vector<std::pair<std::string, int>>& records) {
    DbTable table;
    table.itemKinds = {2000, 1000};
    table.records.clear();
    for (const auto& [text, number] : records) table.records.push_back(DbRecord{{number}, {text}, {}});
    return table;
}

class WindowDraw : public TextTest {
protected:
    // The kit starts once for the whole suite. The 160 x 120 mode has to agree with the screen
    // size that SetUp puts in the startup state for each test.
    static void SetUpTestSuite() {
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        kitSetScreenMode(160, 120, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    static void TearDownTestSuite() { kitShutdown(); }

    // The shared set-up runs first because it saves the startup state and settings changed below
    // and empties SystemDatabase. The image files, folder path, tables and fonts must be in place
    // before the last two calls, after which the tests expect the images to be loaded.
    void SetUp() override {
        TextTest::SetUp();
        setTextMetrics(nullptr);
        StartupState& s = startupState();
        s.screenWidth = 160;
        s.screenHeight = 120;
        s.tileSize = 16;
        savedFolders = gameFolders();
        gameFolders().dataFolderPath = folder.path.string() + "/";
        // A 12 x 12 skin of 4-pixel cells: a blue body with a light frame.
        writeFile(folder.path / "skin.png", png(12, 12, [](int x, int y) -> std::uint32_t {
                      const bool frame = x == 0 || y == 0 || x == 11 || y == 11;
                      return frame ? 0xE0E0F0FFu : 0x203080D0u;
                  }));
        // A 12 x 24 cursor of two animation cells, and a 8 x 16 wait cursor of two cells.
        writeFile(folder.path / "cursor.png", png(12, 24, [](int x, int y) -> std::uint32_t {
                      // The remainder by 12 draws the same hollow box in both cells, so the cursor
                      // looks alike at either animation step.
                      return x == 0 || x == 11 || y % 12 == 0 || y % 12 == 11 ? 0xFFFF60FFu : 0x00000000u;
                  }));
        writeFile(folder.path / "wait.png", png(8, 16, [](int x, int y) -> std::uint32_t {
                      // The two cells hold unlike triangles: the first shrinks downwards from 8
                      // white pixels to 1, the second grows from 0 to 7, so the picture shows
                      // which animation step was drawn.
                      return (y < 8 ? x + y < 8 : x < y - 8) ? 0xFFFFFFFFu : 0;
                  }));
        SystemDatabase.tables.resize(13);
        SystemDatabase.typeDefs.resize(13);
        SystemDatabase.tables[10] = stringsAndNumbers({{"wait.png", 2}, {"skin.png", 0}, {"cursor.png", 2}});
        DbTable colors;
        colors.itemKinds = {1000, 1001, 1002};
        colors.records = {DbRecord{{255, 255, 255}, {}, {}}, DbRecord{{255, 200, 40}, {}, {}}};
        SystemDatabase.tables[12] = colors;
        gameSettings().bytes[14] = 1;   // plain (not antialiased) text: stable pixels
        selectDefaultFonts();
        for (std::string& face : fontCache().slotFaces) face = "MS Gothic";
        liveSystemState().messageFontSize = 12;
        startDelaySetting(liveSystemState()) = 0;
        messageSpeedSetting(liveSystemState()) = 1000;
        waitCursorXSetting(liveSystemState()) = 80;
        choiceXSetting(liveSystemState()) = 80;
        choiceYSetting(liveSystemState()) = 16;
        messageWindow.setup();
        choiceWindow.loadGraphics();
    }
    // Images and fonts are let go while the kit still runs, since it shuts down only after the
    // last test. The base part comes last and puts back the startup state and settings, but not
    // the folders, which are restored here.
    void TearDown() override {
        messageWindow.setup();
        choiceWindow.releaseGraphics();
        releaseCellImages();
        fontCache().reset();
        gameFolders() = savedFolders;
        TextTest::TearDown();
    }
    // Both windows are updated before either is drawn, and the choice window is drawn last, so it
    // lies on top. The back buffer stays the draw target afterwards, and that is the surface the
    // tests compare.
    void frame() {
        choiceWindow.update();
        messageWindow.update();
        kitSetDrawTarget(kKitBackBuffer);
        kitClearScreen();
        messageWindow.draw();
        choiceWindow.draw();
    }

    support::TempFolder folder;
    GameFolders savedFolders;
    Game_MessageWindow messageWindow;
    Game_ChoiceWindow choiceWindow;
};

TEST_F(WindowDraw, MessageWithWaitCursor) {
    ASSERT_TRUE(messageWindow.cursorLoaded);
    EXPECT_EQ(messageWindow.cursorCells, 2);
    liveRunState().messageText = "Hello \x01\x06\x02\x0e\x0e\x0f\x01there\nsecond line";
    messageWindow.update();
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_TRUE(messageWindow.waitingAtEnd);
    EXPECT_TRUE(matchesGolden(*kitDrawTargetSurface(), "message_window"));
}

TEST_F(WindowDraw, ChoiceWithSkinAndCursor) {
    ASSERT_TRUE(choiceWindow.skinLoaded);
    ASSERT_TRUE(choiceWindow.cursorLoaded);
    // 24 pixels of image over 2 animation cells leave 12 per cell, and a third of that is 4.
    EXPECT_EQ(choiceWindow.cursorCellHeight, 4);
    Game_RunState& run = liveRunState();
    run.choiceText = "Yes\nNo\nMaybe\n";
    choiceCount(run) = 3;
    choiceCancelIndex(run) = -1;
    // Twelve frames are enough for the window to reach full opacity; a picture taken earlier could
    // catch it part-way.
    for (int i = 0; i < 12; ++i) frame();
    EXPECT_EQ(choiceWindow.alpha, 255);
    EXPECT_TRUE(matchesGolden(*kitDrawTargetSurface(), "choice_window"));
}

}  // namespace
