// The kit's touch points: the list the device events build, and the windowed backend's
// mapping of SDL's finger events, pushed into SDL's queue as the device would send them.

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kit/input.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "support/temp_folder.h"

namespace {

struct Point {
    int id, x, y;
    bool operator==(const Point&) const = default;
};

std::vector<Point> touches() {
    std::vector<Point> points;
    for (int i = 0; i < kitCountTouches(); ++i) {
        Point p{};
        p.id = kitGetTouch(i, &p.x, &p.y);
        points.push_back(p);
    }
    return points;
}

void touch(KitEventType type, int id, int x = 0, int y = 0, int device = 0) {
    kitApplyEvent(kitState(), {type, id, device, x, y});
}

// The rules of the list, on the kit's state without a backend.
class TouchList : public testing::Test {
protected:
    void SetUp() override {
        kitState().input.touches.clear();
        savedFrames = std::exchange(kitState().presentedFrames, 5);
    }
    void TearDown() override {
        kitState().input.touches.clear();
        kitState().presentedFrames = savedFrames;
    }
    std::int64_t savedFrames = 0;
};

TEST_F(TouchList, FingersInTheOrderTheyTouchedAndLaterOnesMoveUp) {
    touch(KitEventType::TouchDown, 9, 10, 20);
    touch(KitEventType::TouchDown, 3, 30, 40);
    touch(KitEventType::TouchDown, 9, 11, 21, 2);   // the same id on another device is another finger
    touch(KitEventType::TouchMove, 3, -5, 700);     // not clamped: the finger slid off the picture
    touch(KitEventType::TouchMove, 4, 1, 1);        // no such finger
    EXPECT_EQ(touches(), (std::vector<Point>{{9, 10, 20}, {3, -5, 700}, {9, 11, 21}}));
    ++kitState().presentedFrames;
    touch(KitEventType::TouchUp, 9);
    EXPECT_EQ(touches(), (std::vector<Point>{{3, -5, 700}, {9, 11, 21}}));
    touch(KitEventType::TouchUp, 4);
    EXPECT_EQ(kitCountTouches(), 2) << "the lift of an unknown finger changes nothing";

    int x = 7, y = 7;
    EXPECT_EQ(kitGetTouch(2, &x, &y), -1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(kitGetTouch(-1, &x, &y), -1);
}

TEST_F(TouchList, ATapWithinOneFrameIsKeptUntilAFrameIsPresented) {
    touch(KitEventType::TouchDown, 1, 100, 50);
    touch(KitEventType::TouchUp, 1);
    touch(KitEventType::TouchMove, 1, 0, 0);        // a lifted finger does not move
    kitForgetLiftedTouches(kitState());
    EXPECT_EQ(touches(), (std::vector<Point>{{1, 100, 50}})) << "no frame has been presented";
    ++kitState().presentedFrames;
    kitForgetLiftedTouches(kitState());
    EXPECT_EQ(kitCountTouches(), 0);

    // Touching again with the same id before the tap was read gives one point, held.
    touch(KitEventType::TouchDown, 2, 1, 1);
    touch(KitEventType::TouchUp, 2);
    touch(KitEventType::TouchDown, 2, 5, 6);
    ++kitState().presentedFrames;
    kitForgetLiftedTouches(kitState());
    EXPECT_EQ(touches(), (std::vector<Point>{{2, 5, 6}}));
}

TEST_F(TouchList, FingersPastTheLimitAreIgnoredUntilLifted) {
    for (int id = 0; id < static_cast<int>(kMaxTouchPoints) + 1; ++id) touch(KitEventType::TouchDown, id, id, id);
    ASSERT_EQ(kitCountTouches(), static_cast<int>(kMaxTouchPoints));
    ++kitState().presentedFrames;
    const int extra = static_cast<int>(kMaxTouchPoints);
    touch(KitEventType::TouchUp, 0);                 // room for one more, but the extra finger
    touch(KitEventType::TouchMove, extra, 1, 1);     //   that touched while the list was full
    EXPECT_EQ(kitCountTouches(), extra - 1);         //   stays out
    touch(KitEventType::TouchUp, extra);
    touch(KitEventType::TouchDown, 99, 7, 8);
    EXPECT_EQ(touches().back(), (Point{99, 7, 8}));
    EXPECT_EQ(touches().front().id, 1);
}

constexpr const char* kChildSetting = "ZOKA_SDL_TOUCH_TEST_CHILD";

SDL_Window* windowTitled(const char* title) {
    for (Uint32 id = 1; id < 64; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id); w && std::string(SDL_GetWindowTitle(w)) == title) return w;
    return nullptr;
}

void pushFinger(SDL_Window* window, Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.windowID = SDL_GetWindowID(window);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// A 320 x 240 back buffer in a window at scale 2, then widened by hand to 1280 x 480: the picture
// is shown at 640 x 480 between two bars 320 pixels wide.
void checkFingersInBackBufferPixels() {
    kitSetScreenMode(320, 240, 32, 60);
    kitSetWindowScale(2.0);
    kitSetWindowTitle("zoka touch test");
    ASSERT_EQ(kitInitialize(), 0);
    ASSERT_STREQ(kitBackendName(), "sdl");
    SDL_Window* window = windowTitled("zoka touch test");
    ASSERT_NE(window, nullptr);

    pushFinger(window, SDL_FINGERDOWN, 7, 0.5f, 0.25f);
    pushFinger(window, SDL_FINGERDOWN, (SDL_FingerID{1} << 32) | 5, 0.0f, 1.0f);
    ASSERT_EQ(kitPumpMessages(), 0);
    EXPECT_EQ(touches(), (std::vector<Point>{{7, 160, 60}, {5, 0, 239}}));
    pushFinger(window, SDL_FINGERMOTION, 7, 0.75f, 0.5f);
    ASSERT_EQ(kitPumpMessages(), 0);
    EXPECT_EQ(touches().front(), (Point{7, 240, 120}));

    SDL_SetWindowSize(window, 1280, 480);
    ASSERT_EQ(kitPumpMessages(), 0);
    pushFinger(window, SDL_FINGERMOTION, 7, 0.1f, 0.5f);    // on the left bar
    pushFinger(window, SDL_FINGERMOTION, 5, 0.3f, 0.0f);    // a tenth into the picture
    ASSERT_EQ(kitPumpMessages(), 0);
    EXPECT_EQ(touches(), (std::vector<Point>{{7, 0, 120}, {5, 32, 0}}));
    pushFinger(window, SDL_FINGERMOTION, 7, 0.95f, 0.5f);   // on the right bar
    pushFinger(window, SDL_FINGERUP, (SDL_FingerID{1} << 32) | 5, 0.3f, 0.0f);
    ASSERT_EQ(kitPumpMessages(), 0);
    EXPECT_EQ(touches().front(), (Point{7, 319, 120}));
    EXPECT_EQ(kitCountTouches(), 2) << "lifted before a frame was presented: kept for one";
    ASSERT_EQ(kitPresentFrame(), 0);
    ASSERT_EQ(kitPumpMessages(), 0);
    EXPECT_EQ(touches(), (std::vector<Point>{{7, 319, 120}}));
    EXPECT_EQ(kitShutdown(), 0);
}

using support::runShellCommand;

}  // namespace

// The process picks its backend once, so the check runs in a child started with the sdl
// backend on SDL's window-less video driver.
TEST(SdlTouch, FingersBecomeBackBufferPixels) {
    if (std::getenv(kChildSetting)) {
        checkFingersInBackBufferPixels();
        return;
    }
    // The child runs the whole filter, whichever share of the tests this process was given.
    const int code = runShellCommand(std::string(kChildSetting) + "=1 ZOKA_KIT_BACKEND=sdl SDL_VIDEODRIVER=dummy " +
                         "SDL_AUDIODRIVER=dummy GTEST_TOTAL_SHARDS=1 GTEST_SHARD_INDEX=0 /proc/" + std::to_string(getpid()) +
                         "/exe --gtest_filter=SdlTouch.* --gtest_brief=1");
    EXPECT_EQ(code, 0);
}
