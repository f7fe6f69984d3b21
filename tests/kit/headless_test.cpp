// The kit driven through its headless backend, in-process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/graphics.h"
#include "kit/headless/input_script.h"
#include "kit/input.h"
#include "kit/kit_core.h"
#include "kit/timing.h"
#include "support/temp_folder.h"

namespace {

std::vector<ScriptedEvent> parse(const char* text) {
    std::string error;
    auto events = parseInputScript(text, error);
    EXPECT_TRUE(events) << error;
    return events.value_or(std::vector<ScriptedEvent>{});
}

}  // namespace

TEST(InputScript, ReadsEveryKindOfLineInFrameOrder) {
    const auto events = parse(
        "# comment\n"
        "5 key Z down\n"
        "2 press enter\r\n"
        "3 mouse 10 -4\n"
        "3 mouse-down right\n"
        "4 wheel -2\n"
        "4 pad-connect triggers\n"
        "4 pad-button 2 down\n"
        "4 pad-axis ry -2000\n"
        "4 pad-pov 9000\n"
        "4 pad-trigger right 200\n"
        "6 text こんにちは world\n"
        "7 focus off\n"
        "8 key 0x2C up\n"
        "9 close\n");
    ASSERT_EQ(events.size(), 15u);
    EXPECT_EQ(events[0].frame, 2);
    EXPECT_EQ(events[0].event.type, KitEventType::KeyDown);
    EXPECT_EQ(events[0].event.code, kitkey::Enter);
    EXPECT_EQ(events[1].frame, 3);            // Enter's release comes one frame after its press
    EXPECT_EQ(events[1].event.type, KitEventType::KeyUp);
    EXPECT_EQ(events[2].event.type, KitEventType::MouseMove);
    EXPECT_EQ(events[2].event.y, -4);
    EXPECT_EQ(events[3].event.code, 2);       // right mouse button
    EXPECT_EQ(events[5].event.code, 1);       // a pad with triggers
    EXPECT_EQ(events[6].event.code, 1);       // pad-button 2 is index 1
    EXPECT_EQ(events[7].event.value, -1000);  // axis clamped
    EXPECT_EQ(events[10].event.code, kitkey::Z);
    EXPECT_EQ(events[10].frame, 5);
    EXPECT_EQ(events[11].event.text, "こんにちは world");
    EXPECT_EQ(events[13].event.code, kitkey::Z);
    EXPECT_EQ(events[14].event.type, KitEventType::Close);
}

TEST(InputScript, RejectsBadLinesNamingTheLine) {
    for (const char* bad : {"x key Z down", "1 key Nope down", "1 key Z sideways", "1 mouse 3",
                            "1 pad-button 0 down", "1 pad-axis w 1", "1 dance", "-1 close"}) {
        std::string error;
        EXPECT_FALSE(parseInputScript(std::string("# first\n") + bad, error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

TEST(ScanCodes, NamesAndNumbers) {
    EXPECT_EQ(kitScanCodeFromName("Esc"), 1);
    EXPECT_EQ(kitScanCodeFromName("UP"), 200);
    EXPECT_EQ(kitScanCodeFromName("1"), kitkey::Key1);   // single digits name the digit keys
    EXPECT_EQ(kitScanCodeFromName("44"), 44);
    EXPECT_EQ(kitScanCodeFromName("0x94"), kitkey::Kanji);
    EXPECT_EQ(kitScanCodeFromName("256"), -1);
    EXPECT_EQ(kitScanCodeFromName(""), -1);
}

// One kit life in this process: the backend is chosen once, so every check of the running
// kit lives in this test.
TEST(HeadlessKit, ClockInputFramesAndShutdown) {
    support::TempFolder folder(true);
    std::ofstream("input.txt") << "0 pad-connect\n"
                                  "1 key Z down\n"
                                  "1 mouse 30 40\n"
                                  "1 mouse-down left\n"
                                  "1 pad-axis x 900\n"
                                  "1 pad-button 1 down\n"
                                  "2 key Z up\n"
                                  "2 wheel 3\n"
                                  "2 text abc\n";
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_HEADLESS_INPUT", "input.txt", 1);
    setenv("ZOKA_HEADLESS_DUMP", "2", 1);
    setenv("ZOKA_HEADLESS_DUMP_DIR", ".", 1);
    setenv("ZOKA_MAX_FRAMES", "4", 1);
    ASSERT_EQ(kitInitialize(), 0);
    EXPECT_STREQ(kitBackendName(), "headless");

    // The virtual clock moves only when waited on or read.
    const std::int64_t before = kitGetTimeUs();
    EXPECT_EQ(kitWait(100), 0);
    const std::int64_t waited = kitGetTimeUs() - before;
    EXPECT_GE(waited, 100000);
    EXPECT_LT(waited, 101000);

    std::uint8_t keys[256];
    ASSERT_EQ(kitPumpMessages(), 0);
    kitGetKeyboardState(keys);
    EXPECT_EQ(keys[kitkey::Z], 0);      // frame 1 events wait for the first frame
    kitPresentFrame();
    ASSERT_EQ(kitPumpMessages(), 0);
    kitGetKeyboardState(keys);
    EXPECT_EQ(keys[kitkey::Z], 1);
    int x = 0, y = 0;
    kitGetMousePosition(&x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(kitGetMouseButtons(), 1);
    EXPECT_EQ(kitGetPadButtons(1), 4 | 16);   // stick right past the dead zone, button 1
    EXPECT_EQ(kitGetPadButtons(2), 0);        // only one pad

    kitPresentFrame();
    ASSERT_EQ(kitPumpMessages(), 0);
    kitGetKeyboardState(keys);
    EXPECT_EQ(keys[kitkey::Z], 0);
    EXPECT_EQ(kitGetMouseWheel(1), 3);
    EXPECT_EQ(kitGetMouseWheel(0), 0);
    EXPECT_TRUE(std::filesystem::exists("frame-000002.png"));
    EXPECT_FALSE(std::filesystem::exists("frame-000001.png"));

    kitPresentFrame();
    kitPresentFrame();
    EXPECT_EQ(kitPumpMessages(), -1);         // four frames shown: the window "closes"
    EXPECT_EQ(kitPumpMessages(), -1);
    EXPECT_TRUE(kitIsCloseRequested(0));
    EXPECT_EQ(kitWait(10), -1);
    EXPECT_EQ(kitShutdown(), 0);
    EXPECT_EQ(kitShutdown(), 0);
    EXPECT_FALSE(kitIsInitialized());
    EXPECT_TRUE(kitShowMessageBox("title", "headless message boxes answer OK"));
}

TEST(HeadlessKit, BackBufferKeepsTheLastFrameAfterAPresent) {
    // Screen captures taken while the next frame is being updated read the frame just shown.
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    unsetenv("ZOKA_HEADLESS_INPUT");
    unsetenv("ZOKA_HEADLESS_DUMP");
    unsetenv("ZOKA_MAX_FRAMES");
    kitSetScreenMode(32, 24, 32, 60);
    ASSERT_EQ(kitInitialize(), 0);
    kitSetDrawTarget(kKitBackBuffer);
    kitDrawShapeRect(4, 4, 20, 12, kitMakeColor(200, 100, 50), 1);
    const int before = kitMakeImage(32, 24);
    kitCaptureScreenToImage(0, 0, 32, 24, before);
    ASSERT_EQ(kitPresentFrame(), 0);
    const int after = kitMakeImage(32, 24);
    ASSERT_EQ(kitCaptureScreenToImage(0, 0, 32, 24, after), 0);
    EXPECT_EQ(kitImagePixels(after)->pixels, kitImagePixels(before)->pixels);
    EXPECT_EQ(kitImagePixels(after)->at(10, 8), 0xFFC86432u);
    kitShutdown();
}
