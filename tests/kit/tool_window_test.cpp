// Tool windows through the headless backend, and their input-script lines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "kit/files.h"
#include "kit/graphics.h"
#include "kit/headless/input_script.h"
#include "kit/image_decode.h"
#include "kit/input.h"
#include "kit/kit_core.h"
#include "kit/scan_codes.h"
#include "kit/tool_window.h"
#include "support/temp_folder.h"

namespace {

// Checks that scripted tool-window events are parsed, reach the callback given to
// kitOpenToolWindow, and stay apart from the main window's input. The larger test opens a window,
// presents an image to it and runs five frames in which the script sends it events, while the
// callback stores each one as a Received and closes the window on Close. Afterwards it compares
// the stored events, the dumped picture and the log. The script and dump settings must be in the
// environment before kitInitialize.
struct Received {
    int window;
    KitEventType type;
    int code, value, x, y;
};

}  // namespace

TEST(InputScript, ToolLinesAddressTheToolWindow) {
    std::string error;
    const auto events = parseInputScript("40 tool mouse 150 460\n40 tool mouse-down left\n45 tool key F3 down\n"
                                         "46 tool wheel -2\n50 tool close\n60 mouse 1 2\n",
                                         error);
    ASSERT_TRUE(events) << error;
    ASSERT_EQ(events->size(), 6u);
    // -1 marks an event for the tool window, as a script can't know the handle; the plain mouse
    // line that comes last keeps 0, the main window.
    for (int i = 0; i < 5; ++i) EXPECT_EQ((*events)[i].event.window, -1) << i;
    EXPECT_EQ((*events)[0].event.x, 150);
    EXPECT_EQ((*events)[2].event.code, kitScanCodeFromName("F3"));
    EXPECT_EQ((*events)[4].event.type, KitEventType::Close);
    EXPECT_EQ((*events)[5].event.window, 0);

    // No command at all, two commands that tool windows don't take, and a mouse position without
    // its y.
    for (const char* bad : {"1 tool\n", "1 tool pad-button 1 down\n", "1 tool text abc\n", "1 tool mouse 1\n"}) {
        EXPECT_FALSE(parseInputScript(bad, error)) << bad;
    }
}

TEST(ToolWindow, HeadlessOpensPresentsDumpsRoutesAndCloses) {
    support::TempFolder folder(true);
    // The Z line lacks "tool" and goes to the main window, and the mouse-up in frame 4 comes two
    // frames after the close. Neither may reach the callback.
    std::ofstream("input.txt") << "1 tool mouse 150 460\n"
                                  "1 tool mouse-down left\n"
                                  "1 key Z down\n"
                                  "2 tool key F3 down\n"
                                  "2 tool close\n"
                                  "4 tool mouse-up left\n";
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_HEADLESS_INPUT", (folder.path / "input.txt").c_str(), 1);
    setenv("ZOKA_HEADLESS_DUMP", "2", 1);
    setenv("ZOKA_HEADLESS_DUMP_DIR", folder.path.c_str(), 1);
    setenv("ZOKA_HEADLESS_LOG", (folder.path / "log.txt").c_str(), 1);
    setenv("ZOKA_MAX_FRAMES", "0", 1);
    kitSetScreenMode(640, 480, 32, 60);
    kitSetWindowScale(1.0);
    ASSERT_EQ(kitInitialize(), 0);

    std::vector<Received> received;
    // The callback holds received by reference, so the vector has to outlive the window.
    const int tool = kitOpenToolWindow("tools", 40, 30, 700, 0, [&](int window, const KitEvent& e) {
        received.push_back({window, e.type, e.code, e.value, e.x, e.y});
        // The window is closed from within its own callback, so the kit has to cope with it
        // disappearing while an event is being delivered.
        if (e.type == KitEventType::Close) kitCloseToolWindow(window);
    });
    ASSERT_GT(tool, 0);
    EXPECT_TRUE(kitIsToolWindowOpen(tool));

    const int image = kitMakeScreenImage(40, 30);
    kitSetDrawTarget(image);
    kitDrawShapeRect(0, 0, 40, 30, kitMakeColor(10, 20, 30), 1);
    kitDrawShapeRect(5, 5, 15, 25, kitMakeColor(250, 128, 1), 1);
    // Drawing goes back to the back buffer before the frames start; the image is then only read.
    kitSetDrawTarget(kKitBackBuffer);
    ASSERT_EQ(kitPresentToolWindow(tool, image), 0);
    EXPECT_EQ(kitPresentToolWindow(tool + 100, image), -1);
    EXPECT_EQ(kitPresentToolWindow(tool, image + 100), -1);

    // Five frames pass the last script line, in frame 4, so a wrongly delivered mouse-up would
    // have arrived by the count below.
    for (int frame = 0; frame < 5; ++frame) {
        kitPresentFrame();
        ASSERT_EQ(kitPumpMessages(), 0);   // the tool window's close box does not end the program
    }
    ASSERT_EQ(received.size(), 4u);   // the mouse-up came after the window had closed
    // Button events carry no position: the mouse-down has (0, 0), although the move before it went
    // to (150, 460).
    const Received expected[] = {{tool, KitEventType::MouseMove, 0, 0, 150, 460},
                                 {tool, KitEventType::MouseDown, 1, 0, 0, 0},
                                 {tool, KitEventType::KeyDown, kitScanCodeFromName("F3"), 0, 0, 0},
                                 {tool, KitEventType::Close, 0, 0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].window, expected[i].window);
        EXPECT_EQ(received[i].type, expected[i].type);
        EXPECT_EQ(received[i].code, expected[i].code);
        EXPECT_EQ(received[i].x, expected[i].x);
        EXPECT_EQ(received[i].y, expected[i].y);
    }
    EXPECT_FALSE(kitIsToolWindowOpen(tool));
    std::uint8_t keys[256];
    kitGetKeyboardState(keys);
    // The script never releases Z, so it still counts as down after the five frames.
    EXPECT_EQ(keys[kitScanCodeFromName("Z")], 1);   // the main window's own event

    // The dumped tool window is the image bit for bit.
    const auto bytes = kitReadWholeFile("tool" + std::to_string(tool) + "-000002.png");
    ASSERT_TRUE(bytes);
    const auto dumped = kitDecodePng(*bytes);
    ASSERT_TRUE(dumped);
    const KitSurface* pixels = kitImagePixels(image);
    ASSERT_NE(pixels, nullptr);
    // The image was presented once, before the first frame, yet it is what frame 2 dumps: the
    // window keeps its last picture until another is presented.
    EXPECT_EQ(dumped->pixels.pixels, pixels->pixels);
    EXPECT_TRUE(std::filesystem::exists("frame-000002.png"));
    // The dump setting names frame 2 only, so frame 1 must have left no file.
    EXPECT_FALSE(std::filesystem::exists("tool" + std::to_string(tool) + "-000001.png"));

    // Handles are never given again; the log names what happened.
    const int second = kitOpenToolWindow("again", 10, 10, 0, 0, nullptr);
    EXPECT_GT(second, tool);
    EXPECT_EQ(kitOpenWithDefaultProgram("DebugLog.txt"), 0);
    EXPECT_EQ(kitCloseToolWindow(second), 0);
    // Closing the same handle twice fails the second time, without touching any other window.
    EXPECT_EQ(kitCloseToolWindow(second), -1);
    int x = 0, y = 0, w = 0, h = 0;
    kitGetDisplayBounds(&x, &y, &w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    kitGetMainWindowRect(&x, &y, &w, &h);
    EXPECT_EQ(w, 640);
    // Shut down before the log is read, so that everything written to it is in the file.
    kitShutdown();
    std::ifstream logFile("log.txt");
    const std::string log((std::istreambuf_iterator<char>(logFile)), {});
    EXPECT_NE(log.find("tool window " + std::to_string(tool) + " opened 40x30 at 700,0 \"tools\""), std::string::npos);
    EXPECT_NE(log.find("tool window " + std::to_string(tool) + " closed"), std::string::npos);
    EXPECT_NE(log.find("open with the default program: DebugLog.txt"), std::string::npos);
    // The environment belongs to the whole process, so the script, dump and log settings would
    // otherwise reach the tests that run later.
    for (const char* name : {"ZOKA_HEADLESS_INPUT", "ZOKA_HEADLESS_DUMP", "ZOKA_HEADLESS_DUMP_DIR",
                             "ZOKA_HEADLESS_LOG", "ZOKA_MAX_FRAMES"})
        unsetenv(name);
}
