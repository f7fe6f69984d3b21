// The kit driven through its headless backend, in-process.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kit/graphics.h"
#include "kit/headless/headless_backend.h"
#include "kit/headless/input_script.h"
#include "kit/input.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "kit/platform.h"
#include "kit/sdl/sdl_keymap.h"
#include "kit/timing.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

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
        "5 key Z down   # a comment after the words\n"
        "2 press enter\r\n"
        "3 mouse 10 -4\n"
        "3 mouse-down right\n"
        "4 wheel -2\n"
        "4 pad-connect triggers\n"
        "4 pad-button 2 down\n"
        "4 pad-axis ry -2000\n"
        "4 pad-pov 9000\n"
        "4 pad-trigger right 200\n"
        "6 text こんにちは world #1\n"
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
    EXPECT_EQ(events[11].event.text, "こんにちは world #1");   // text runs to the end of the line
    EXPECT_EQ(events[13].event.code, kitkey::Z);
    EXPECT_EQ(events[14].event.type, KitEventType::Close);
}

TEST(InputScript, TouchLinesCarryTheIdAndBackBufferPixels) {
    const auto events = parse(
        "3 touch-down -2147483648 10 -20   # any int is an id\n"
        "4 touch-move -2147483648 700 480\n"
        "4 touch-up -2147483648\n");
    ASSERT_EQ(events.size(), 3u);
    const KitEvent& down = events[0].event;
    EXPECT_EQ(down.type, KitEventType::TouchDown);
    EXPECT_EQ(down.code, -2147483647 - 1);
    EXPECT_EQ(down.x, 10);
    EXPECT_EQ(down.y, -20);
    EXPECT_EQ(events[1].event.type, KitEventType::TouchMove);
    EXPECT_EQ(events[1].event.x, 700);
    EXPECT_EQ(events[2].event.type, KitEventType::TouchUp);
    EXPECT_EQ(events[2].frame, 4);
}

TEST(InputScript, RejectsBadLinesNamingTheLine) {
    for (const char* bad : {"x key Z down", "1 key Nope down", "1 key Z sideways", "1 mouse 3",
                            "1 pad-button 0 down", "1 pad-axis w 1", "1 dance", "-1 close",
                            "1 press Z X", "1 close now", "1 pad-connect trigers", "1 graphics-reset now",
                            "1 tool graphics-reset", "1 touch-down 1 2", "1 touch-down one 2 3",
                            "1 touch-move 1 2 3 4", "1 touch-down 2147483648 0 0", "1 touch-move 1 0 -2147483649",
                            "1 touch-up", "1 touch-up 1 2", "1 tool touch-down 1 2 3", "1 wait-file",
                            "1 wait-file a b", "1 tool wait-file a"}) {
        std::string error;
        EXPECT_FALSE(parseInputScript(std::string("# first\n") + bad, error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

// The example in the README is a script that runs.
TEST(InputScript, TheReadmeExampleParses) {
    std::ifstream readme(std::string(ZOKA_TEST_SOURCE_DIR) + "/../README.md");
    std::string line, script;
    bool inExample = false;
    while (std::getline(readme, line)) {
        if (line.starts_with("An input script has")) inExample = true;
        else if (inExample && line.starts_with("    ")) script += line.substr(4) + "\n";
        else if (inExample && !script.empty() && !line.empty()) break;
    }
    ASSERT_FALSE(script.empty());
    const auto events = parse(script.c_str());
    EXPECT_EQ(events.size(), 24u);
    EXPECT_EQ(events.back().event.type, KitEventType::Close);
    EXPECT_EQ(events[events.size() - 3].waitForFile, "dl/news.txt");
    EXPECT_TRUE(events[events.size() - 2].waitForMidi);
}

// SDL numbers its scan codes by USB usage: A 4, Enter 40, "=" 46, "[" 47, "'" 52, "`" 53, Up 82,
// keypad Enter 88, the Japanese keys 135..139 and the half/full-width key 148.
TEST(ScanCodes, FromSdlByPositionWithTheJapaneseKeys) {
    struct Case { int sdl; int us; int japanese; };
    const Case cases[] = {
        {4, kitkey::A, kitkey::A},              {40, kitkey::Enter, kitkey::Enter},
        {46, kitkey::Equals, kitkey::Circumflex}, {47, kitkey::LeftBracket, kitkey::At},
        {52, kitkey::Apostrophe, kitkey::Colon}, {53, kitkey::Grave, kitkey::Kanji},
        {82, kitkey::Up, kitkey::Up},            {88, kitkey::NumpadEnter, kitkey::NumpadEnter},
        {135, kitkey::Ro, kitkey::Ro},           {136, kitkey::Kana, kitkey::Kana},
        {137, kitkey::Yen, kitkey::Yen},         {138, kitkey::Convert, kitkey::Convert},
        {139, kitkey::NoConvert, kitkey::NoConvert}, {148, kitkey::Kanji, kitkey::Kanji},
        {0, 0, 0},                               {-1, 0, 0},   {100000, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kitScanCodeFromSdl(c.sdl, false), c.us) << c.sdl;
        EXPECT_EQ(kitScanCodeFromSdl(c.sdl, true), c.japanese) << c.sdl;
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
    setenv("ZOKA_HEADLESS_INPUT", (folder.path / "input.txt").c_str(), 1);
    setenv("ZOKA_HEADLESS_DUMP", "2", 1);
    setenv("ZOKA_HEADLESS_DUMP_DIR", folder.path.c_str(), 1);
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
    KitSurface shown;
    ASSERT_TRUE(kitCaptureWindow(shown));      // the last frame presented
    EXPECT_EQ(shown.width, 640);
    EXPECT_EQ(shown.height, 480);

    // The window manager's maximise and restore reach the kit's window state.
    kitApplyEvent(kitState(), {KitEventType::Maximized, 0, 1});
    EXPECT_TRUE(kitIsWindowMaximized());
    kitApplyEvent(kitState(), {KitEventType::Maximized, 0, 0});
    EXPECT_FALSE(kitIsWindowMaximized());
    // Resizing by hand changes the scale; the size a scale of 1.01 gives keeps it exact.
    ASSERT_EQ(kitSetWindowScale(1.01), 0);
    kitApplyEvent(kitState(), {KitEventType::Resized, 0, 0, 646, 484});
    EXPECT_EQ(kitGetWindowScale(), 1.01);
    kitApplyEvent(kitState(), {KitEventType::Resized, 0, 0, 960, 720});
    EXPECT_EQ(kitGetWindowScale(), 1.5);
    kitSetWindowScale(1.0);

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

// A wait-file line holds its frame until another thread has made the file, named from the game
// folder. The wait ends by the file, not by its time limit: the log has no time-out line.
TEST(HeadlessKit, AWaitFileLineHoldsTheFrameUntilTheFileExists) {
    support::TempFolder folder;
    const fs::path log = folder.path / "log.txt";
    std::ofstream(folder.path / "input.txt") << "1 wait-file made/late.txt\n1 key Z down\n";
    fs::create_directories(folder.path / "made");
    setProgramFolder(folder.path.string());
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_HEADLESS_INPUT", (folder.path / "input.txt").c_str(), 1);
    setenv("ZOKA_HEADLESS_LOG", log.c_str(), 1);
    setenv("ZOKA_MAX_FRAMES", "4", 1);
    ASSERT_EQ(kitInitialize(), 0);
    std::atomic<bool> made = false;
    std::thread maker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        made = true;
        std::ofstream(folder.path / "made" / "late.txt") << "x";
    });
    kitPresentFrame();
    ASSERT_EQ(kitPumpMessages(), 0);
    EXPECT_TRUE(made) << "the pump waited for the file";
    std::uint8_t keys[256];
    kitGetKeyboardState(keys);
    EXPECT_EQ(keys[kitkey::Z], 1) << "the frame's other lines follow";
    maker.join();
    EXPECT_EQ(kitShutdown(), 0);
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text.find("wait-file"), std::string::npos) << "the wait ran out instead of seeing the file:\n" << text;
    setProgramFolder("");
    unsetenv("ZOKA_HEADLESS_INPUT");
    unsetenv("ZOKA_HEADLESS_LOG");
    unsetenv("ZOKA_MAX_FRAMES");
}

// ZOKA_HEADLESS_FRAME_TIMES: when the window closes, a line per presented frame with its real
// time, processor time and time spent waiting for a processor. The second frame spends 20 ms of
// the thread's processor time, so its line reads that much, on a busy machine too; the third
// sleeps 20 ms, which is neither processor time nor a wait for a processor, so what its line
// leaves of the real time is at least that. It starts from no other headless setting, whatever
// the tests before it left, and leaves none.
TEST(HeadlessKit, TheFrameTimesFileHoldsALinePerPresentedFrame) {
    support::TempFolder folder;
    const fs::path times = folder.path / "frame-times.txt";
    struct Settings {
        Settings(const fs::path& times) {
            for (const char* name : {"ZOKA_HEADLESS_INPUT", "ZOKA_HEADLESS_LOG", "ZOKA_HEADLESS_DUMP", "ZOKA_HEADLESS_STOP_AT"})
                unsetenv(name);
            setenv("ZOKA_KIT_BACKEND", "headless", 1);
            setenv("ZOKA_HEADLESS_FRAME_TIMES", times.c_str(), 1);
            setenv("ZOKA_MAX_FRAMES", "0", 1);
        }
        ~Settings() {
            kitShutdown();
            unsetenv("ZOKA_HEADLESS_FRAME_TIMES");
            unsetenv("ZOKA_MAX_FRAMES");
        }
    } settings(times);
    ASSERT_EQ(kitInitialize(), 0);
    const auto threadMicros = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    };
    kitPresentFrame();
    for (const long long start = threadMicros(); threadMicros() - start < 20'000;) {
    }
    kitPresentFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kitPresentFrame();
    kitPresentFrame();
    EXPECT_FALSE(fs::exists(times)) << "written when the window closes";
    EXPECT_EQ(kitShutdown(), 0);
    std::ifstream in(times);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line[0], '#');
    long long frame = 0, real[4] = {}, thread[4] = {}, waiting[4] = {};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(std::getline(in, line)) << i;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lld %lld %lld %lld", &frame, &real[i], &thread[i], &waiting[i]), 4) << line;
        EXPECT_EQ(frame, i + 1);
        EXPECT_GE(waiting[i], 0) << line;
        // A frame's wait is at most the real time its processor time leaves. The processor time
        // itself comes from the scheduler's clock, which on a loaded virtual machine runs tens of
        // microseconds apart from the real one over a short frame.
        EXPECT_LE(waiting[i], std::max(real[i] - thread[i], 0LL)) << line;
        EXPECT_LE(thread[i], real[i] + 1000) << line;
    }
    EXPECT_FALSE(std::getline(in, line)) << line;
    EXPECT_GE(thread[1], 20'000);
    EXPECT_GE(real[1], 20'000);
    EXPECT_LT(thread[3], thread[1]);
    EXPECT_GE(real[2] - thread[2] - waiting[2], 20'000 - 3);
}

// Lost graphics: the program's restore handler runs once per pump however many resets came,
// after the pump's other events, and is forgotten when the kit shuts down.
TEST(HeadlessKit, AGraphicsResetRunsTheRestoreCallbackOncePerPump) {
    support::TempFolder folder(true);
    std::ofstream("input.txt") << "1 graphics-reset\n1 graphics-reset\n1 key Z down\n";
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_HEADLESS_INPUT", (folder.path / "input.txt").c_str(), 1);
    setenv("ZOKA_MAX_FRAMES", "0", 1);
    ASSERT_EQ(kitInitialize(), 0);
    int calls = 0;
    bool keySeen = false;
    kitSetRestoreCallback([&] {
        ++calls;
        std::uint8_t keys[256];
        kitGetKeyboardState(keys);
        keySeen = keys[kitkey::Z] != 0;
    });
    ASSERT_EQ(kitPumpMessages(), 0);
    EXPECT_EQ(calls, 0);
    kitPresentFrame();
    ASSERT_EQ(kitPumpMessages(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(keySeen);
    kitPresentFrame();
    ASSERT_EQ(kitPumpMessages(), 0);
    EXPECT_EQ(calls, 1);
    kitShutdown();
    EXPECT_FALSE(kitState().restoreCallback);
    unsetenv("ZOKA_HEADLESS_INPUT");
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

// Relative paths in the settings mean the folder the program was started in, not the working
// folder of the moment (the player changes into the game's folder as it starts).
TEST(HeadlessKit, RelativeSettingsAreTakenFromTheStartFolder) {
    const std::string start = startFolder();
    support::TempFolder elsewhere(true);
    setenv("ZOKA_HEADLESS_INPUT", "input.txt", 1);
    setenv("ZOKA_HEADLESS_DUMP_DIR", "frames", 1);
    setenv("ZOKA_HEADLESS_LOG", "/tmp/headless.log", 1);
    std::string error;
    auto settings = readHeadlessSettings(error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->inputScript, start + "input.txt");
    EXPECT_EQ(settings->dumpFolder, start + "frames");
    EXPECT_EQ(settings->logFile, "/tmp/headless.log");
    unsetenv("ZOKA_HEADLESS_INPUT");
    unsetenv("ZOKA_HEADLESS_DUMP_DIR");
    unsetenv("ZOKA_HEADLESS_LOG");
    settings = readHeadlessSettings(error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->inputScript, "");
    EXPECT_EQ(settings->dumpFolder, start) << "the dumps go to the start folder by default";
    EXPECT_EQ(settings->logFile, "");
}

TEST(HeadlessKit, StopFrameIsOneFrameNumberFromOne) {
    struct Case {
        const char* value;
        long long stopAt;   // -1: refused
    };
    const Case cases[] = {{"", 0}, {"1", 1}, {"120", 120}, {"0", -1}, {"1,2", -1}, {"x", -1}, {"-3", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("ZOKA_HEADLESS_STOP_AT", c.value, 1);
        std::string error;
        const auto settings = readHeadlessSettings(error);
        if (c.stopAt < 0) {
            EXPECT_FALSE(settings);
            EXPECT_NE(error.find("ZOKA_HEADLESS_STOP_AT"), std::string::npos);
        } else {
            ASSERT_TRUE(settings) << error;
            EXPECT_EQ(settings->stopAtFrame, c.stopAt);
        }
    }
    unsetenv("ZOKA_HEADLESS_STOP_AT");
}

// A message box shown before the kit starts goes to the log the environment names; a log that
// is a pipe or a device is written to and stays what it is.
TEST(HeadlessKit, MessageBoxesBeforeTheKitStartsGoToTheLog) {
    ASSERT_FALSE(kitIsInitialized());
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    support::TempFolder folder;
    const fs::path file = folder.path / "log.txt";
    setenv("ZOKA_HEADLESS_LOG", file.c_str(), 1);
    EXPECT_TRUE(kitShowMessageBox("Error!", "into a file"));
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "message box \"Error!\": into a file");

    const fs::path pipe = folder.path / "log.fifo";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);   // so that the writer can open it
    ASSERT_GE(reader, 0);
    setenv("ZOKA_HEADLESS_LOG", pipe.c_str(), 1);
    EXPECT_TRUE(kitShowMessageBox("Error!", "into a pipe"));
    char buffer[256] = {};
    const ssize_t n = read(reader, buffer, sizeof buffer - 1);
    close(reader);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "message box \"Error!\": into a pipe\n");
    EXPECT_TRUE(fs::is_fifo(pipe));
    unsetenv("ZOKA_HEADLESS_LOG");
}

// A log that is a regular file: emptied when this process first writes to it, then appended to.
// A title waits for the next line (titles change every few frames), every other line is written
// as it is logged, and the lines of a second run of the kit follow the first run's.
TEST(HeadlessKit, TheLogFileIsEmptiedOnceAndKeepsItsLinesInOrder) {
    ASSERT_FALSE(kitIsInitialized());
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    support::TempFolder folder;
    const fs::path file = folder.path / "log.txt";
    std::ofstream(file) << "an earlier run's line\n";
    setenv("ZOKA_HEADLESS_LOG", file.c_str(), 1);
    const auto text = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    kitSetScreenMode(64, 48, 32, 60);
    ASSERT_EQ(kitInitialize(), 0);
    kitSetWindowTitle("first title");
    EXPECT_TRUE(kitShowMessageBox("Note", "after the title"));
    const std::string first = text();
    EXPECT_EQ(first.find("an earlier run's line"), std::string::npos);
    const std::size_t title = first.find("\"first title\"");
    ASSERT_NE(title, std::string::npos) << first;
    EXPECT_GT(first.find("message box \"Note\": after the title"), title) << "logged at once, after the title";
    kitShutdown();

    ASSERT_EQ(kitInitialize(), 0);
    kitSetWindowTitle("second title");
    kitShutdown();
    const std::string both = text();
    EXPECT_EQ(both.rfind(first, 0), 0u) << both;
    const std::size_t closed = both.find("window closed");
    ASSERT_NE(closed, std::string::npos);
    const std::size_t second = both.find("\"second title\"");
    EXPECT_GT(second, closed);
    EXPECT_NE(both.find("window closed", second), std::string::npos) << "the title came out when the window closed";

    // A run after the file was removed starts it again.
    fs::remove(file);
    ASSERT_EQ(kitInitialize(), 0);
    kitSetWindowTitle("third title");
    kitShutdown();
    EXPECT_NE(text().find("\"third title\""), std::string::npos);
    unsetenv("ZOKA_HEADLESS_LOG");
}
