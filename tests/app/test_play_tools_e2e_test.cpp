// The test-play tools in the real executable, headless: the sample game started with
// Test_Of_Main and Use_Debug_Window, as `make test-play` starts it. The goldens of the sample's
// frames change whenever the sample game does: delete the png and run again with
// ZOKA_UPDATE_GOLDEN=1, then look at it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/graphics.h"
#include "support/headless_player.h"
#include "support/golden_frames.h"
#include "support/sample_game.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using support::runShellCommand;

using support::readText;

KitSurface dumped(const fs::path& png) {
    const int image = kitLoadImage(png.string());
    const KitSurface* pixels = kitImagePixels(image);
    KitSurface copy = pixels ? *pixels : KitSurface();
    kitDeleteImage(image);
    return copy;
}

std::string frameName(const char* prefix, int n) {
    char name[40];
    std::snprintf(name, sizeof name, "%s-%06d.png", prefix, n);
    return name;
}

// The debug window's text pane: white, with black lines of text 14 pixels apart from y = 2.
constexpr int kPaneLeft = 2, kPaneRight = 180, kFirstLineTop = 2, kLineHeight = 14;

bool inked(const KitSurface& tool, int x, int y) { return (tool.at(x, y) & 0xFFFFFF) != 0xFFFFFF; }

// Whether each of the pane's first lines holds any ink.
std::vector<bool> paneLinesWithText(const KitSurface& tool, int lines) {
    std::vector<bool> found(static_cast<std::size_t>(lines), false);
    for (int line = 0; line < lines; ++line)
        for (int y = kFirstLineTop + line * kLineHeight; y < kFirstLineTop + (line + 1) * kLineHeight; ++y)
            for (int x = kPaneLeft; x < kPaneRight; ++x)
                if (inked(tool, x, y)) found[static_cast<std::size_t>(line)] = true;
    return found;
}

bool sameLine(const KitSurface& tool, int a, int b) {
    for (int dy = 0; dy < kLineHeight; ++dy)
        for (int x = kPaneLeft; x < kPaneRight; ++x)
            if (inked(tool, x, kFirstLineTop + a * kLineHeight + dy) != inked(tool, x, kFirstLineTop + b * kLineHeight + dy))
                return false;
    return true;
}

}  // namespace

// The sample's parallel heartbeat writes a DebugText line once a second: the first shows in the
// dumped debug window at once, the second a second later, drawn the same as the first, and
// nothing in between.
TEST(TestPlayTools, DebugTextLinesShowInTheDumpedDebugWindow) {
    support::TempFolder folder;
    const fs::path game = folder.path;
    support::writeSampleGame(game / "Data");
    const std::string dir = game.string();
    const int code = runShellCommand("cd " + dir + " && ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=70 ZOKA_HEADLESS_DUMP=all "
                         "ZOKA_HEADLESS_DUMP_DIR=" + dir + " ZOKA_HEADLESS_LOG=" + dir + "/log.txt " +
                         ZOKA_PLAYER_PATH + " Test_Of_Main Use_Debug_Window 2>" + dir + "/stderr.txt");
    ASSERT_EQ(code, 0) << readText(game / "stderr.txt");

    int firstLine = 0, secondLine = 0;
    for (int frame = 1; frame <= 70; ++frame) {
        const KitSurface tool = dumped(game / frameName("tool1", frame));
        ASSERT_EQ(tool.width, 198) << frame;
        const std::vector<bool> lines = paneLinesWithText(tool, 3);
        EXPECT_FALSE(lines[2]) << "frame " << frame << ": one heartbeat a second";
        if (lines[0] && !firstLine) firstLine = frame;
        if (lines[1] && !secondLine) {
            secondLine = frame;
            EXPECT_TRUE(sameLine(tool, 0, 1)) << "frame " << frame << ": the same DebugText line twice";
        }
    }
    EXPECT_GE(firstLine, 1);
    EXPECT_LE(firstLine, 3);
    // Its Wait of 60 frames, and the frame in which the event starts over.
    EXPECT_GE(secondLine - firstLine, 60) << "first line at frame " << firstLine;
    EXPECT_LE(secondLine - firstLine, 61) << "first line at frame " << firstLine;
}

TEST(TestPlayTools, DebugWindowViewersAndReloadInTheSampleGame) {
    support::TempFolder folder;
    const fs::path game = folder.path;
    support::writeSampleGame(game / "Data");
    // Events of frame n are read after frame n is shown and used by the next frame's poll.
    // F7 (frame 10) opens the picture list, which shows frame 12; Escape leaves it. F9 (frame
    // 20) opens the variable board (frame 22); Enter shows its second page (frame 23), a
    // click ends it. Frame 30: a click on the debug
    // window's save button; the report of the save waits for Enter. Frame 40: F11 reloads the
    // game data.
    std::ofstream(game / "input.txt") << "10 key F7 down\n11 key F7 up\n12 key Escape down\n13 key Escape up\n"
                                         "20 key F9 down\n21 key F9 up\n22 key Enter down\n23 key Enter up\n23 mouse-down left\n"
                                         "24 mouse-up left\n"
                                         "30 tool mouse 165 460\n30 tool mouse-down left\n30 key Enter down\n"
                                         "31 tool mouse-up left\n32 key Enter up\n"
                                         "40 press F11\n";
    const std::string dir = game.string();
    const int code = runShellCommand("cd " + dir + " && ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=60 ZOKA_HEADLESS_DUMP=all "
                         "ZOKA_HEADLESS_DUMP_DIR=" + dir + " ZOKA_HEADLESS_LOG=" + dir + "/log.txt ZOKA_HEADLESS_INPUT=" +
                         dir + "/input.txt " + ZOKA_PLAYER_PATH + " Test_Of_Main Use_Debug_Window 2>" + dir +
                         "/stderr.txt");
    EXPECT_EQ(code, 0) << readText(game / "stderr.txt");
    const std::string log = readText(game / "log.txt");
    EXPECT_NE(log.find("tool window 1 opened 198x480"), std::string::npos) << log;

    // The debug window is dumped with every frame.
    const KitSurface tool = dumped(game / frameName("tool1", 5));
    EXPECT_EQ(tool.width, 198);
    EXPECT_EQ(tool.height, 480);

    // The picture list and the first page of the variable board over the running sample.
    const fs::path goldens = fs::path(ZOKA_TEST_SOURCE_DIR) / "app" / "golden";
    EXPECT_TRUE(support::matchesGoldenFrame(dumped(game / frameName("frame", 12)), goldens, "sample_picture_list_f7"));
    EXPECT_TRUE(support::matchesGoldenFrame(dumped(game / frameName("frame", 22)), goldens, "sample_variable_viewer_f9"));

    // The save button wrote the log and reported it; the opener was asked once.
    EXPECT_NE(readText(game / "DebugLog.txt").find("Heartbeat: one second of play -->["), std::string::npos)
        << "the saved text holds the heartbeat's DebugText line";
    EXPECT_NE(readText(game / "Game_ErrorLog.txt").find("DebugLog.txt"), std::string::npos);
    EXPECT_NE(log.find("open with the default program: " + (game / "DebugLog.txt").string()), std::string::npos);

    // The game ran on after the reload, and the window closed with the game.
    EXPECT_TRUE(fs::exists(game / frameName("frame", 60)));
    EXPECT_NE(log.find("tool window 1 closed"), std::string::npos);
}

// Use_Debug_Window opens the window in window mode, in test play or not; full screen opens none.
TEST(TestPlayTools, UseDebugWindowOpensItOnlyInWindowMode) {
    struct Case {
        const char* name;
        const char* arguments;
        int windowModeFlag;
        bool opens;
    };
    const Case cases[] = {
        {"test play, window", "Test_Of_Main Use_Debug_Window", 1, true},
        {"test play, full screen", "Test_Of_Main Use_Debug_Window", 0, false},
        {"no test play, window", "Use_Debug_Window", 1, true},
        {"no test play, full screen", "Use_Debug_Window", 0, false},
        {"test play without the token", "Test_Of_Main", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TempFolder folder;
        const fs::path game = folder.path;
        support::writeSampleGame(game / "Data");
        std::ofstream(game / "Game.ini") << "Start=0\r\nWindowModeFlag=" << c.windowModeFlag << "\r\n";
        const std::string dir = game.string();
        EXPECT_EQ(runShellCommand("cd " + dir + " && ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=3 ZOKA_HEADLESS_LOG=" + dir +
                      "/log.txt " + ZOKA_PLAYER_PATH + " " + c.arguments + " 2>/dev/null"),
                  0);
        EXPECT_EQ(readText(game / "log.txt").find("tool window 1 opened") != std::string::npos, c.opens);
    }
}

// F8 held in test play: the overlay over the running sample, listing its pictures and their
// images, the loaded sounds, the running parallel common events with their lines and the main
// interpreter's event.
TEST(TestPlayTools, OverlayOverTheSampleGameMatchesItsGolden) {
    support::TempFolder folder;
    const fs::path game = folder.path;
    support::writeSampleGame(game / "Data");
    std::ofstream(game / "input.txt") << "60 key F8 down\n";
    const std::string dir = game.string();
    const int code = runShellCommand("cd " + dir + " && ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=66 ZOKA_HEADLESS_DUMP=65 "
                         "ZOKA_HEADLESS_DUMP_DIR=" + dir + " ZOKA_HEADLESS_LOG=" + dir + "/log.txt ZOKA_HEADLESS_INPUT=" +
                         dir + "/input.txt " + ZOKA_PLAYER_PATH + " Test_Of_Main 2>" + dir + "/stderr.txt");
    ASSERT_EQ(code, 0) << readText(game / "stderr.txt");
    EXPECT_TRUE(support::matchesGoldenFrame(dumped(game / frameName("frame", 65)),
                                            fs::path(ZOKA_TEST_SOURCE_DIR) / "app" / "golden", "sample_overlay_f8"));
}

// A graphics reset (images reloaded in place) and leaving full screen with Shift+F11 (images
// made anew) in the middle of the sample's play: the frames after them are the frames of a run
// without either.
TEST(TestPlayTools, RebuildingTheImagesLeavesTheFramesAsTheyWere) {
    support::TempFolder folder;
    const fs::path game = folder.path;
    support::writeSampleGame(game / "Data");
    const std::string dir = game.string();
    const struct {
        const char* name;
        const char* script;
    } runs[] = {
        {"none", ""},
        {"reset", "30 graphics-reset\n"},
        {"window", "29 key LShift down\n30 press F11\n32 key LShift up\n"},
    };
    for (const auto& r : runs) {
        std::ofstream(game / "Game.ini") << "WindowModeFlag=0\r\n";
        std::ofstream(game / (std::string(r.name) + ".txt")) << r.script;
        fs::create_directories(game / r.name);
        const int code = runShellCommand("cd " + dir + " && ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=40 ZOKA_HEADLESS_DUMP=all "
                             "ZOKA_HEADLESS_DUMP_DIR=" + dir + "/" + r.name + " ZOKA_HEADLESS_LOG=" + dir + "/" + r.name +
                             "/log.txt ZOKA_HEADLESS_INPUT=" + dir + "/" + r.name + ".txt " + ZOKA_PLAYER_PATH +
                             " Test_Of_Main 2>" + dir + "/stderr.txt");
        ASSERT_EQ(code, 0) << readText(game / "stderr.txt");
    }
    EXPECT_NE(readText(game / "window" / "log.txt").find(" windowed "), std::string::npos)
        << readText(game / "window" / "log.txt");
    // The detailed title counts the images in use: rebuilding them leaves none behind.
    const auto lastImageCount = [&](const char* name) {
        const std::string log = readText(game / name / "log.txt");
        const std::string sign = "ｽﾌﾟﾗｲﾄ";
        const std::size_t at = log.rfind(sign);
        return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + sign.size());
    };
    EXPECT_GT(lastImageCount("none"), 0);
    for (const char* name : {"reset", "window"}) EXPECT_EQ(lastImageCount(name), lastImageCount("none")) << name;
    for (const char* name : {"reset", "window"}) {
        for (int frame = 30; frame <= 40; ++frame) {
            const KitSurface rebuilt = dumped(game / name / frameName("frame", frame));
            ASSERT_EQ(rebuilt.width, 640) << name << " " << frame;
            EXPECT_TRUE(rebuilt.pixels == dumped(game / "none" / frameName("frame", frame)).pixels)
                << name << ", frame " << frame;
        }
    }
}
