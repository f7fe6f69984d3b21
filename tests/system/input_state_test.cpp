/*
 * Plays scripted device events into the global kit state, polls once per frame and checks the
 * InputState that comes out. Events change only the devices; pollInput then derives held, newly
 * pressed and repeating inputs, using what the InputState kept from earlier polls. The order and
 * number of polls therefore matter as much as the events. The last test records such a run in a
 * replay log and polls a second InputState from that log alone.
 */
#include "system/input_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/kit_state.h"
#include "kit/scan_codes.h"
#include "system/replay_log.h"

namespace {

KitEvent keyDown(int code) { return {KitEventType::KeyDown, code}; }
KitEvent keyUp(int code) { return {KitEventType::KeyUp, code}; }
KitEvent mouseMove(int x, int y) { return {.type = KitEventType::MouseMove, .x = x, .y = y}; }
// Code 1 is the button that the polled state reports under kMouseLeft.
KitEvent mouseDown() { return {KitEventType::MouseDown, 1}; }
KitEvent mouseUp() { return {KitEventType::MouseUp, 1}; }

// Drives the kit's device state by events and polls a fresh InputState once per frame.
class InputPolling : public testing::Test {
protected:
    // The kit state is global and outlives the fixture, so devices left over from another test are
    // cleared here. The window is made active because an inactive one hides the keys from the
    // game. The poll settings are not touched.
    void SetUp() override {
        kitState().input = KitInputDevices{};
        kitState().active = true;
        resetInputState(input);
        replay.log = ReplayLog();
    }
    void TearDown() override { kitState().input = KitInputDevices{}; }

    // Applies all of a frame's events before the single poll, so changes in one list are seen
    // together. Without events it lets one more poll pass with the devices as they were.
    void frame(const std::vector<KitEvent>& events = {}) {
        for (const KitEvent& e : events) kitApplyEvent(kitState(), e);
        pollInput(input, settings, replay);
    }

    InputState input;
    InputPollSettings settings;
    ReplaySession replay;
};

// Directions are numbered as on a number pad: 8 up, 2 down, 4 left, 6 right, 7 up-left. With Up
// held, pressing Left gives 7 in direction8 but 4 in direction4, as Left came last; letting Up go
// and pressing it again makes direction4 8 while direction8 is 7 once more.
TEST_F(InputPolling, OppositeDirectionsAndTheSoleDirectionFollowTheLastPress) {
    struct Frame {
        std::vector<KitEvent> events;
        int direction8, direction4, vertical, horizontal;
    };
    const Frame frames[] = {
        {{keyDown(kitkey::Up)}, 8, 8, 8, 0},
        {{keyDown(kitkey::Down)}, 2, 2, 2, 0},    // the later press wins the axis
        {{keyUp(kitkey::Down)}, 8, 8, 8, 0},      // and gives it back when let go
        {{keyDown(kitkey::Left)}, 7, 4, 8, 4},
        {{keyUp(kitkey::Up)}, 4, 4, 0, 4},
        {{keyDown(kitkey::Up)}, 7, 8, 8, 4},
        {{keyUp(kitkey::Up)}, 4, 4, 0, 4},        // left takes over the sole direction
        {{keyUp(kitkey::Left), keyDown(kitkey::Numpad6)}, 6, 6, 0, 6},
        {{keyUp(kitkey::Numpad6)}, 0, 0, 0, 0},
    };
    int n = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(++n);
        frame(f.events);
        EXPECT_EQ(input.direction8, f.direction8);
        EXPECT_EQ(input.direction4, f.direction4);
        EXPECT_EQ(input.vertical, f.vertical);
        EXPECT_EQ(input.horizontal, f.horizontal);
    }
}

// The keys stay down through the second, empty frame: held remains 1 while the pressed and changed
// values fall back to 0. Escape then sets both the cancel flag and its own.
TEST_F(InputPolling, PressedFlagsLastOnePoll) {
    frame({keyDown(kitkey::Z), keyDown(kitkey::Right)});
    EXPECT_EQ(input.confirmHeld, 1);
    EXPECT_EQ(input.confirmPressed, 1);
    EXPECT_EQ(input.directionPressed, 6);
    EXPECT_EQ(input.direction8Changed, 6);
    EXPECT_EQ(input.horizontalPressed, 6);
    frame();
    EXPECT_EQ(input.confirmHeld, 1);
    EXPECT_EQ(input.confirmPressed, 0);
    EXPECT_EQ(input.directionPressed, 0);
    EXPECT_EQ(input.direction8Changed, 0);
    EXPECT_EQ(input.horizontalPressed, 0);
    frame({keyUp(kitkey::Z), keyDown(kitkey::Escape)});
    EXPECT_EQ(input.confirmHeld, 0);
    EXPECT_EQ(input.cancelPressed, 1);
    EXPECT_EQ(input.escPressed, 1);
}

TEST_F(InputPolling, HeldKeysRepeatAfterTheDelayThenEveryInterval) {
    struct Case {
        int frameStep;
        std::vector<int> repeats;
    };
    // With a frame step of 1 the first repeat comes on poll 16 and then every 5 polls; with a step
    // of 2 it comes on poll 8 and then every 2.
    const Case cases[] = {{1, {16, 21, 26}}, {2, {8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameStep);
        // The framework runs SetUp once per test, so it is called again here to start each case
        // with cleared devices and counters.
        SetUp();
        settings.frameStep = c.frameStep;
        std::vector<int> seen;
        frame({keyDown(kitkey::Enter)});
        for (int poll = 1; poll <= 30; ++poll) {
            // The press above was already poll 1, so the loop polls from 2 on. The press itself is
            // not a repeat and does not appear in the lists.
            if (poll > 1) frame();
            if (input.confirmRepeat) seen.push_back(poll);
        }
        EXPECT_EQ(seen, c.repeats);
        frame({keyUp(kitkey::Enter)});
    }
}

TEST_F(InputPolling, DirectionsRepeatWhileTheSameDirectionIsHeld) {
    frame({keyDown(kitkey::Down)});
    std::vector<int> repeats;
    // The press was poll 1, so counting starts at 2. From the first repeat on the interval is 5
    // polls, as for the confirm key.
    for (int poll = 2; poll <= 27; ++poll) {
        frame();
        if (input.direction4Repeat) repeats.push_back(poll);
    }
    // The same-direction count starts at 0 on the press, so the first repeat is one poll later
    // than a held confirm key's.
    EXPECT_EQ(repeats, (std::vector<int>{17, 22, 27}));
}

TEST_F(InputPolling, MouseButtonsCountInsideTheWindowAndStayHeldWhenDraggedOut) {
    struct Frame {
        std::vector<KitEvent> events;
        int held, pressed, x;
    };
    // The reported x stops at 640, so both 700 and 900 read as 640. What counts is where the
    // button goes down: a press outside never becomes held, while one begun at 100 stays held at
    // 900 until it is released.
    const Frame frames[] = {
        {{mouseMove(700, 10), mouseDown()}, 0, 0, 640},   // pressed outside: ignored, clamped
        {{mouseUp(), mouseMove(100, 10)}, 0, 0, 100},
        {{mouseDown()}, 1, 1, 100},
        {{mouseMove(900, 10)}, 1, 0, 640},                 // dragged out: still held
        {{mouseUp()}, 0, 0, 640},
    };
    int n = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(++n);
        frame(f.events);
        EXPECT_EQ(input.mouseHeld[kMouseLeft], f.held);
        EXPECT_EQ(input.mousePressed[kMouseLeft], f.pressed);
        EXPECT_EQ(input.mouseX, f.x);
    }
}

TEST_F(InputPolling, SimulatedInputsLastOnePollAndIgnoreDisabledKeys) {
    input.keyEnabled[kitkey::Z] = 0;
    // Z stays physically down for the next two frames as well. The final 0 therefore shows both
    // that the simulated key was used up by one poll and that the disabled key is still ignored.
    frame({keyDown(kitkey::Z)});
    EXPECT_EQ(input.confirmHeld, 0);   // the physical key is disabled
    input.simKeys[kitkey::Z] = 1;
    input.simUp = 1;
    frame();
    EXPECT_EQ(input.confirmHeld, 1);   // an event's simulated key still counts
    EXPECT_EQ(input.up, 1);
    frame();
    EXPECT_EQ(input.confirmHeld, 0);
    EXPECT_EQ(input.up, 0);
    // This blocks the cancel input as a whole, although the X key itself is still enabled.
    input.accept[kAcceptCancel] = 0;
    frame({keyDown(kitkey::X)});
    EXPECT_EQ(input.cancelHeld, 0);
}

TEST_F(InputPolling, InactiveWindowReadsNothingButTheRawKeyboard) {
    kitState().active = false;
    frame({keyDown(kitkey::Z), keyDown(kitkey::F5)});
    EXPECT_EQ(input.rawKeys[kitkey::Z], 1);
    EXPECT_EQ(input.keys[kitkey::Z], 0);
    EXPECT_EQ(input.confirmHeld, 0);
    EXPECT_EQ(input.functionKeyHeld[5], 0);
    kitState().active = true;
    // No new event is sent: F5 has been down all along. It was not counted as held while the
    // window was inactive, so the first active poll sees it as newly pressed.
    frame();
    EXPECT_EQ(input.functionKeyPressed[5], 1);
}

TEST_F(InputPolling, PadButtonsSticksHatAndTriggers) {
    kitApplyEvent(kitState(), {KitEventType::PadConnected, 1, 1});
    struct Frame {
        std::vector<KitEvent> events;
        int confirm, button11, direction8, pov4;
    };
    // A trigger at 10 holds button 11 and at 9 no longer does. A stick at -1000 on the Y axis
    // points up. The hat gives its angle in hundredths of a degree, so 9000 is right and 4500
    // up-right, with -1 for centred. pov4 reduces that to four directions: it is -1 until the hat
    // is first used, and keeps its last value, here 0, after the hat is let go.
    const Frame frames[] = {
        {{{KitEventType::PadButton, 0, 1}}, 1, 0, 0, -1},                  // button 1 = confirm
        {{{KitEventType::PadButton, 0, 0}, {KitEventType::PadTrigger, 0, 10}}, 0, 1, 0, -1},
        {{{KitEventType::PadTrigger, 0, 9}, {KitEventType::PadAxis, kPadAxisY, -1000}}, 0, 0, 8, -1},
        {{{KitEventType::PadAxis, kPadAxisY, 0}, {KitEventType::PadPov, 0, 9000}}, 0, 0, 6, 9000},
        {{{KitEventType::PadPov, 0, 4500}}, 0, 0, 9, 0},   // rolled from right to up-right: up
        {{{KitEventType::PadPov, 0, -1}}, 0, 0, 0, 0},
    };
    int n = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(++n);
        frame(f.events);
        EXPECT_EQ(input.confirmHeld, f.confirm);
        EXPECT_EQ(input.button11Held, f.button11);
        EXPECT_EQ(input.direction8, f.direction8);
        EXPECT_EQ(input.pov4, f.pov4);
    }
    // A full push to the right must give no direction once sticks are not accepted.
    settings.sticksAccepted = false;
    frame({{KitEventType::PadAxis, kPadAxisX, 1000}});
    EXPECT_EQ(input.right, 0);
}

// The recording is made by the ordinary frame() calls, as pollInput is handed the fixture's replay
// session each time. The script mixes empty frames with frames that change several keys, so the
// log must keep both the lengths and the changes right.
TEST_F(InputPolling, ARecordedReplayPlaysBackTheSameButtonsFrameByFrame) {
    const std::vector<std::vector<KitEvent>> script = {
        {keyDown(kitkey::Up)}, {}, {keyDown(kitkey::Z)}, {keyUp(kitkey::Up), keyDown(kitkey::Left)}, {}, {},
        {keyUp(kitkey::Z), keyDown(kitkey::X)}, {keyUp(kitkey::Left), keyUp(kitkey::X)}, {keyDown(kitkey::Right)},
        {keyDown(kitkey::LeftShift)}, {keyUp(kitkey::Right), keyUp(kitkey::LeftShift)}, {},
    };
    struct Seen {
        int d8, d4, confirm, confirmPressed, cancel, sub;
        bool operator==(const Seen&) const = default;
    };
    // Reads the fixture's input at the time of the call, which is why the playback loop copies its
    // own state there before comparing.
    const auto seen = [&] {
        return Seen{input.direction8, input.direction4, input.confirmHeld, input.confirmPressed, input.cancelHeld,
                    input.subHeld};
    };
    std::vector<Seen> recorded;
    for (const auto& events : script) {
        frame(events);
        recorded.push_back(seen());
    }
    // Has to come before the log is handed to the playback session below, which would otherwise
    // start from a log without the flushed part.
    replay.log.flushRun();

    ReplaySession playback;
    playback.log = replay.log;
    playback.playing = true;
    // With the devices cleared, the buttons seen during playback can come only from the log.
    kitState().input = KitInputDevices{};
    InputState played;
    resetInputState(played);
    for (std::size_t i = 0; i < script.size(); ++i) {
        SCOPED_TRACE(i);
        pollInput(played, settings, playback);
        input = played;
        EXPECT_EQ(seen(), recorded[i]);
    }
    // All 12 frames have been played, yet the session is not marked as ended.
    EXPECT_FALSE(playback.ended);
    EXPECT_EQ(playback.log.framesPlayed, static_cast<int>(script.size()));
}

}  // namespace
