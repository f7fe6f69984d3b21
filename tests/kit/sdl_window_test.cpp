// The windowed backend on a virtual X server. The test program starts itself again under
// xvfb-run with the sdl backend chosen, since a process picks its backend once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/tool_window.h"

namespace {

constexpr const char* kChildSetting = "ZOKA_SDL_WINDOW_TEST_CHILD";

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    EXPECT_EQ(kitCloseToolWindow(tool), 0);
    EXPECT_EQ(kitPumpMessages(), 0);

    EXPECT_EQ(kitShutdown(), 0);
    EXPECT_FALSE(kitIsInitialized());
}

}  // namespace

TEST(SdlWindow, OpensPresentsAndClosesOnAVirtualDisplay) {
    if (std::getenv(kChildSetting)) {
        checkWindowShowsTheFrame();
        return;
    }
    if (run("command -v xvfb-run >/dev/null") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    // Test programs run side by side: each looks for a free display from its own number on.
    const std::string display = std::to_string(100 + getpid() % 800);
    const int code = run(std::string(kChildSetting) + "=1 ZOKA_KIT_BACKEND=sdl SDL_AUDIODRIVER=dummy "
                         "xvfb-run -a -n " + display + " -s '-screen 0 800x600x24' /proc/" +
                         std::to_string(getpid()) + "/exe --gtest_filter=SdlWindow.* --gtest_brief=1");
    EXPECT_EQ(code, 0);
}
