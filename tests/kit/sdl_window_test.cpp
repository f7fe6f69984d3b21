// The windowed backend on a virtual X server. The test program starts itself again on the
// server's display with the sdl backend chosen, since a process picks its backend once. The
// pointer is moved and clicked with XTest, as a player's mouse would, and the keyboard focus is
// read from the X server.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/tool_window.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"

// Last: Xlib's macros (None, True, Status...) must not reach the kit's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr const char* kChildSetting = "ZOKA_SDL_WINDOW_TEST_CHILD";

using support::runShellCommand;

// The window with that title, searched for through the whole tree below from.
Window findWindow(Display* display, Window from, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, from, &name) && name) {
        const bool same = title == name;
        XFree(name);
        if (same) return from;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, from, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = findWindow(display, children[i], title);
    if (children) XFree(children);
    return found;
}

Window focusedWindow(Display* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

// Pumps the kit's messages until the tool window's handler has seen a button release, or a
// minute has passed (far above what a loaded machine's X server takes).
void pumpUntilRelease(const std::vector<KitEvent>& seen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto released = [&] {
        for (const KitEvent& e : seen)
            if (e.type == KitEventType::MouseUp) return true;
        return false;
    };
    while (!released() && std::chrono::steady_clock::now() < end) {
        kitPumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A click of the real pointer at (x, y) of the tool window reaches its handler in the tool
// window's pixels, and neither opening the window nor clicking in it takes the keyboard focus
// from the main window.
void checkToolWindowClickAndFocus() {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(x, &eventBase, &errorBase, &major, &minor));
    const Window root = DefaultRootWindow(x);
    const Window mainWindow = findWindow(x, root, "zoka window test");
    ASSERT_NE(mainWindow, 0u);
    // No window manager runs: the focus is given to the main window as a desktop would.
    XSetInputFocus(x, mainWindow, RevertToParent, CurrentTime);
    XSync(x, False);

    // In the top-left corner, clear of the main window (centred on the display), so that the
    // pointer lands on the tool window whichever is stacked above.
    int mainX = 0, mainY = 0, mainWidth = 0, mainHeight = 0;
    kitGetMainWindowRect(&mainX, &mainY, &mainWidth, &mainHeight);
    ASSERT_GE(mainX, 72);
    std::vector<KitEvent> seen;
    const int tool = kitOpenToolWindow("zoka click tool", 72, 56, 0, 0, [&](int window, const KitEvent& e) {
        EXPECT_EQ(window, e.window);
        seen.push_back(e);
    });
    ASSERT_GT(tool, 0);
    const int image = kitMakeScreenImage(72, 56);
    ASSERT_EQ(kitPresentToolWindow(tool, image), 0);
    kitPumpMessages();
    XSync(x, False);
    const Window toolWindow = findWindow(x, root, "zoka click tool");
    ASSERT_NE(toolWindow, 0u);
    EXPECT_EQ(focusedWindow(x), mainWindow) << "opening the tool window took the focus";

    int left = 0, top = 0;
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(x, toolWindow, root, 0, 0, &left, &top, &child));
    XTestFakeMotionEvent(x, -1, left + 30, top + 40, CurrentTime);
    XSync(x, False);
    kitPumpMessages();
    // SDL drops a press that comes within 10 ms of a window's focus change (a click that
    // activates a window); the player's clicks come later than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kitPumpMessages();
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
    pumpUntilRelease(seen);

    bool pressed = false, released = false;
    for (const KitEvent& e : seen) {
        EXPECT_EQ(e.window, tool);
        if (e.type == KitEventType::MouseDown || e.type == KitEventType::MouseUp) {
            EXPECT_EQ(e.code, 1) << "the left button";
            EXPECT_EQ(e.x, 30);
            EXPECT_EQ(e.y, 40);
            (e.type == KitEventType::MouseDown ? pressed : released) = true;
        }
    }
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(released);
    XSync(x, False);
    EXPECT_EQ(focusedWindow(x), mainWindow) << "the click took the focus";

    EXPECT_EQ(kitCloseToolWindow(tool), 0);
    kitDeleteImage(image);
    XCloseDisplay(x);
}

void checkWindowShowsTheFrame() {
    kitSetScreenMode(320, 240, 32, 60);
    kitSetWindowScale(2.0);
    kitSetWindowTitle("zoka window test");
    kitSetWindowIcon(100);
    ASSERT_EQ(kitInitialize(), 0);
    ASSERT_STREQ(kitBackendName(), "sdl");
    kitDrawShapeRect(0, 0, 160, 240, kitMakeColor(255, 0, 0), 1);
    kitDrawShapeRect(160, 0, 320, 240, kitMakeColor(0, 0, 255), 1);
    ASSERT_EQ(kitPresentFrame(), 0);
    EXPECT_EQ(kitPumpMessages(), 0);

    KitSurface shown;
    ASSERT_TRUE(kitCaptureWindow(shown));
    EXPECT_EQ(shown.width, 640);   // the back buffer at the window scale
    EXPECT_EQ(shown.height, 480);
    if (shown.width == 640 && shown.height == 480) {
        EXPECT_EQ(shown.at(100, 300) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(shown.at(500, 100) & 0xFFFFFF, 0x0000FFu);
    }

    // A tool window beside it shows its image and leaves the main window as it was.
    int events = 0;
    const int tool = kitOpenToolWindow("zoka tool", 100, 80, 700, 0, [&](int, const KitEvent&) { ++events; });
    ASSERT_GT(tool, 0);
    const int image = kitMakeScreenImage(100, 80);
    ASSERT_EQ(kitPresentToolWindow(tool, image), 0);
    EXPECT_EQ(kitPumpMessages(), 0);
    EXPECT_TRUE(kitIsToolWindowOpen(tool));
    int x = 0, y = 0, w = 0, h = 0;
    kitGetDisplayBounds(&x, &y, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // No window manager runs: no panel takes room and the window has no title bar.
    kitGetFullScreenClientSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(kitCloseToolWindow(tool), 0);
    EXPECT_EQ(kitPumpMessages(), 0);

    checkToolWindowClickAndFocus();
    EXPECT_EQ(kitShutdown(), 0);
    EXPECT_FALSE(kitIsInitialized());
}

}  // namespace

TEST(SdlWindow, OpensPresentsAndClosesOnAVirtualDisplay) {
    if (std::getenv(kChildSetting)) {
        checkWindowShowsTheFrame();
        return;
    }
    if (!support::VirtualDisplay::available()) GTEST_SKIP() << "Xvfb is not installed";
    const support::VirtualDisplay display("800x600x24");
    ASSERT_FALSE(display.name().empty()) << display.failure();
    // The child runs the whole filter, whichever share of the tests this process was given.
    const int code = runShellCommand(std::string(kChildSetting) + "=1 " + display.environment() +
                                     " ZOKA_KIT_BACKEND=sdl SDL_AUDIODRIVER=dummy GTEST_TOTAL_SHARDS=1 GTEST_SHARD_INDEX=0 /proc/" +
                                     std::to_string(getpid()) + "/exe --gtest_filter=SdlWindow.* --gtest_brief=1");
    EXPECT_EQ(code, 0);
}
