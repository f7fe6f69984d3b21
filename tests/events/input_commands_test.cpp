// The player's text entry, key input, input control, colour tone, transition start and debug
// text, run by interpreters on a live game. Text entries get their typing as the headless kit
// delivers a script's "text" lines and keys.

#include <limits>
#include <memory>

#include "gamedata/game_settings.h"
#include "interpreter_fixture.h"
#include "kit/font.h"
#include "kit/kit_state.h"
#include "kit/scan_codes.h"
#include "kit/text_input.h"
#include "system/input_state.h"
#include "variables/picture_watch.h"

namespace {

using Code = EventCommandCode;
constexpr VariableId kName = 3000001;

void deliver(KitEventType type, int code = 0, const char* text = "") {
    KitEvent e{type, code};
    e.text = text;
    kitApplyEvent(kitState(), e);
}
void type(const char* text) { deliver(KitEventType::Text, 0, text); }
// A key goes down, the interpreter reads the field, the key comes up again.
void press(EventInterpreter& in, int key) {
    deliver(KitEventType::KeyDown, key);
    in.update();
    deliver(KitEventType::KeyUp, key);
}

// Starts each test from fresh input state, data version 300 and UTF-8 game text; a test that needs
// old data lowers the version itself. Tests may end with an entry still open, so TearDown deletes
// the kit's fields before the base fixture goes.
class TextEntry : public InterpreterGame {
protected:
    void SetUp() override {
        InterpreterGame::SetUp();
        inputState() = InputState{};
        startupState().gameDataVersion = 300;
        savedUtf8 = gameDataTextIsUtf8;
        gameDataTextIsUtf8 = 1;
    }
    void TearDown() override {
        kitDeleteAllTextInputs();
        gameDataTextIsUtf8 = savedUtf8;
        InterpreterGame::TearDown();
    }
    // A list that asks for the name (flags: operation and entry bits; kind 3), then sets
    // variable 1 to 1.
    std::vector<EventCommand> askName(std::int32_t flags, std::int32_t length = 20) {
        support::CommandListBuilder list;
        list.add(Code::StringOperation, {kName, flags | 3, length});
        list.add(Code::VariableOperation, {var(1), 1, 0, 0x4 | 0x8});
        return list.build();
    }
    // Typing and keys reach the field when the interpreter asks for its state.
    void confirmWith(EventInterpreter& in, const char* typed) {
        // The text is applied first, so the one update inside press finds both the whole text and
        // Enter.
        type(typed);
        press(in, kitkey::Enter);
    }
    std::string name() { return mainInterpreter().readString(kName); }
    int savedUtf8 = 1;
};

// Follows one entry from start to confirmation. Starting it sets "Sir " aside, empties the
// variable and raises the pending and wait flags. Updates then hold the list until Enter, which
// joins kept and typed text, stores the result and lowers both flags.
TEST_F(TextEntry, ConfirmStoresTheTypedTextWithBackslashesStored) {
    EventInterpreter in;
    mainInterpreter().writeString(kName, "Sir ");
    runOnce(in, askName(0x100));   // Append: the kept text is the target's
    EXPECT_EQ(name(), "") << "the operation goes on with empty texts meanwhile";
    EXPECT_EQ(liveRunState().stringInputPending, 1);
    EXPECT_EQ(liveSystemState().inputWaitState, 1);
    in.update();
    EXPECT_EQ(variable(1), 0) << "the entry holds the interpreter";
    confirmWith(in, "A\\b");
    // A typed backslash is stored as the three bytes 01 02 01. The literal is split before b
    // because a hex escape takes in all hex digits that follow it, and b is one.
    EXPECT_EQ(name(), std::string("Sir A\x01\x02\x01" "b"));
    EXPECT_EQ(variable(1), 1) << "the next line runs in the same update";
    EXPECT_EQ(liveRunState().stringInputPending, 0);
    EXPECT_EQ(liveSystemState().inputWaitState, 0);
    EXPECT_EQ(in.stringInput.handle, 0);
}

// Escape drops what was typed and brings back the text that the start of the entry had set aside.
// The wait state tells the two endings apart: -1 after a cancel, 0 after a confirmation.
TEST_F(TextEntry, CancelWritesTheKeptTextBack) {
    EventInterpreter in;
    mainInterpreter().writeString(kName, "before");
    runOnce(in, askName(0x100 | 0x1000));
    type("typed");
    press(in, kitkey::Escape);
    EXPECT_EQ(name(), "before");
    EXPECT_EQ(liveSystemState().inputWaitState, -1);
    EXPECT_EQ(variable(1), 1);
}

// An open entry blocks those of other interpreters: the second keeps pc on its line and tries
// again at its next update. Its entry does not append, so Bo replaces the Ann stored by the first.
TEST_F(TextEntry, ASecondEntryWaitsWhileOneIsOpen) {
    EventInterpreter first, second;
    runOnce(first, askName(0));
    runOnce(second, askName(0));
    EXPECT_EQ(second.pc, 0) << "the line runs again next frame";
    EXPECT_EQ(second.stringInput.handle, 0);
    confirmWith(first, "Ann");
    second.update();
    EXPECT_NE(second.stringInput.handle, 0) << "started once the first has ended";
    confirmWith(second, "Bo");
    EXPECT_EQ(name(), "Bo");
}

// Destroying the interpreter must end its entry, put the old text back and clear the pending flag.
// With the flag left set, the entry started at the end would go on waiting.
TEST_F(TextEntry, AnInterpreterDestroyedMidEntryHandsOverTheKeptText) {
    mainInterpreter().writeString(kName, "kept");
    {
        auto in = std::make_unique<EventInterpreter>();
        runOnce(*in, askName(0x100));
        // The copy is destroyed before *in, being declared later. If it held the handle too, both
        // destructors would try to end the same entry.
        EventInterpreter copy = *in;   // a save snapshot's copy never owns the entry
        EXPECT_EQ(copy.stringInput.handle, 0);
    }
    EXPECT_EQ(name(), "kept");
    EXPECT_EQ(liveRunState().stringInputPending, 0);
    EventInterpreter next;
    runOnce(next, askName(0));
    EXPECT_NE(next.stringInput.handle, 0) << "a new entry may start";
}

TEST_F(TextEntry, LengthRuleAndPrefilledText) {
    struct Case {
        const char* name;
        int version;
        std::int32_t length;
        const char* stored;
    };
    // Ten characters are typed, so the stored text shows the limit: a length of 2 is raised to 4,
    // and under version 200 a length of 4 allows 4 * 1.5 = 6.
    const Case cases[] = {
        {"at least 4", 300, 2, "abcd"},
        {"old data counts legacy bytes: x 1.5", 200, 4, "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startupState().gameDataVersion = c.version;
        EventInterpreter in;
        runOnce(in, askName(0, c.length));
        confirmWith(in, "abcdefghij");
        EXPECT_EQ(name(), c.stored);
    }
    startupState().gameDataVersion = 300;
    mainInterpreter().writeString(kName, "x\x01\x02\x01");
    EventInterpreter in;
    // Flag 0x2000 opens the field with the target's present text. The bytes 01 02 01 become one
    // backslash for display and are turned back on confirmation, so confirming untouched text
    // changes nothing.
    runOnce(in, askName(0x2000));
    EXPECT_EQ(kitGetTextInputString(in.stringInput.handle), "x\\") << "the stored backslash is shown as typed";
    confirmWith(in, "");
    EXPECT_EQ(name(), "x\x01\x02\x01");
}

// The caller has no entry of its own, so drawing must go down to its children to find the open
// one. The kit's default font type shows whether that happened: it goes from 0 to 1 when sysVar42
// is 2.
TEST_F(TextEntry, TheEntryOfACalledCommonEventIsDrawnFromItsCaller) {
    EventInterpreter caller;
    caller.children.emplace_back();
    caller.children.front().callDepth = 1;
    runOnce(caller.children.front(), askName(0));
    ASSERT_NE(caller.children.front().stringInput.handle, 0);
    liveSystemState().sysVar42 = 2;
    kitSetDefaultFontType(0);
    EventInterpreter idle;
    idle.drawStringInput();
    EXPECT_EQ(kitGetDefaultFontType(), 0) << "no entry: no kit setting changes";
    caller.drawStringInput();
    EXPECT_EQ(kitGetDefaultFontType(), 1) << "font type 2 is the kit's edged type";
    liveSystemState().sysVar42 = 5;
    caller.drawStringInput();
    EXPECT_EQ(kitGetDefaultFontType(), 1) << "other values keep the kit's type";
}

// Tests here write the input state by hand and then run KeyInput. One interpreter serves the whole
// test, so a wait begun by readKey can go on with in.update().
class KeyInputCommand : public InterpreterGame {
protected:
    void SetUp() override {
        InterpreterGame::SetUp();
        inputState() = InputState{};
        resetInputState(inputState());
    }
    // Runs KeyInput (target variable 2) with the flags; returns the stored value.
    std::int32_t readKey(std::int32_t flags, std::int32_t extra = 0) {
        support::CommandListBuilder list;
        list.add(Code::KeyInput, {var(2), flags, extra});
        // No row of the tables expects -99, so getting it back means that the command has stored
        // nothing, as during a wait.
        variable(2) = -99;
        runOnce(in, list.build());
        return variable(2);
    }
    EventInterpreter in;
};

TEST_F(KeyInputCommand, DeviceTable) {
    struct Case {
        const char* name;
        std::int32_t flags;
        void (*setUp)(InputState&);
        std::int32_t value;
    };
    // The 0xF00 bits of the flags choose the device, and the low four bits its item. Directions
    // are keypad digits: 2 down, 4 left, 6 right, 8 up. Stick angles are tenths of a degree
    // clockwise from right, so down is 900. povAngle is in hundredths of a degree clockwise from
    // up, with -1 for centred: 22500 is down-left, digit 1, and 31500, up-left, still counts as
    // up.
    const Case cases[] = {
        {"nothing pressed", 0x10 | 0x20, [](InputState&) {}, 0},
        {"confirm held", 0x10, [](InputState& s) { s.confirmHeld = 1; }, 10},
        {"cancel before direction", 0x20 | 1, [](InputState& s) { s.cancelHeld = 1; s.direction4 = 6; }, 11},
        {"sub", 0x40, [](InputState& s) { s.subHeld = 1; }, 12},
        {"four directions", 1, [](InputState& s) { s.direction4 = 2; }, 2},
        {"eight directions", 2, [](InputState& s) { s.direction8 = 9; }, 9},
        {"up held", 3, [](InputState& s) { s.up = 1; }, 8},
        {"right held", 6, [](InputState& s) { s.right = 1; }, 6},
        {"vertical", 7, [](InputState& s) { s.vertical = 8; }, 8},
        {"keyboard any key", 0x100, [](InputState& s) { s.keys[kitkey::Z] = 1; }, 100 + kitkey::Z},
        {"keyboard asked key not held", 0x100 | 0x1000, [](InputState& s) { s.keys[kitkey::Z] = 1; }, 0},
        {"pad button 2", 0x200, [](InputState& s) { s.padButtons = 0x20; }, 302},
        {"mouse right", 0x300 | 0x20 | 0x40, [](InputState& s) { s.mouseHeld[kMouseRight] = 1; }, 21},
        {"mouse x", 0x301, [](InputState& s) { s.mouseX = 123; }, 123},
        {"wheel", 0x303, [](InputState& s) { s.wheel = -2; }, -2},
        {"stick right", 0x403, [](InputState& s) { s.stickX = 1000; }, 0},
        {"stick down", 0x403, [](InputState& s) { s.stickY = 1000; }, 900},
        {"stick left", 0x403, [](InputState& s) { s.stickX = -1000; }, 1800},
        {"stick up", 0x403, [](InputState& s) { s.stickY = -1000; }, 2700},
        {"stick at rest", 0x403, [](InputState&) {}, 0},
        {"stick length", 0x404, [](InputState& s) { s.stickX = 300; s.stickY = 400; }, 500},
        {"second stick angle", 0x407, [](InputState& s) { s.stickRy = 1000; }, 900},
        {"left trigger", 0x409, [](InputState& s) { s.triggerLeft = 255; }, 1000},
        {"no triggers", 0x40A, [](InputState&) {}, 0},
        {"pad four-way", 0x501, [](InputState& s) { s.povAngle = 9000; s.pov4 = 9000; }, 6},
        {"pad eight-way", 0x502, [](InputState& s) { s.povAngle = 22500; }, 1},
        {"pad centred", 0x502, [](InputState& s) { s.povAngle = -1; }, 0},
        {"pad up item", 0x503, [](InputState& s) { s.povAngle = 31500; }, 8},
        {"pad down item", 0x504, [](InputState& s) { s.povAngle = 18000; }, 2},
        {"pad vertical, up", 0x507, [](InputState& s) { s.povAngle = 0; }, 8},
        {"pad horizontal, left", 0x508, [](InputState& s) { s.povAngle = 27000; }, 4},
        {"touch: no device", 0x601, [](InputState&) {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inputState() = InputState{};
        c.setUp(inputState());
        // Flag 0x1000 asks for one key, given as 100 plus its scan code. The row that uses it asks
        // for X while Z is down, and so reads 0.
        EXPECT_EQ(readKey(c.flags, c.flags & 0x1000 ? 100 + kitkey::X : 0), c.value);
        EXPECT_EQ(in.waitKey, 0);
    }
}

// The kit lists fingers in back-buffer pixels; a doubled 320 x 240 game reads its own pixels,
// clamped to its screen, and the size of the id.
TEST_F(KeyInputCommand, TouchPointsInTheGamesPixels) {
    startupState().screenWidth = 640;
    startupState().screenHeight = 480;
    startupState().screenScale = 2;
    kitState().input.touches.clear();
    // The second field is the finger's id, the last two its position. (301, 500) halves to (150,
    // 250), and 250 is cut to 240, the height of the game's own screen.
    kitApplyEvent(kitState(), {KitEventType::TouchDown, -7, 0, 301, 500});
    kitApplyEvent(kitState(), {KitEventType::TouchDown, std::numeric_limits<int>::min(), 0, -9, 3});
    struct Case {
        const char* name;
        std::int32_t flags, point, value;
    };
    const Case cases[] = {
        {"x halved", 0x601, 0, 150},   {"y clamped to the screen", 0x602, 0, 240},
        {"id's size", 0x603, 0, 7},    {"x clamped at 0", 0x601, 1, 0},
        {"y halved", 0x602, 1, 1},     {"the id no int can negate", 0x603, 1, 2147483647},
        {"past the count", 0x601, 2, -1}, {"item 4", 0x604, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readKey(c.flags, c.point), c.value);
    }
    // The touch list belongs to the kit, not to the input state that SetUp renews, so it is
    // emptied here.
    kitState().input.touches.clear();
}

// Flag 0x80 makes the command wait for a key that is down now but was not before. Z is set in both
// key arrays and cannot end the wait; X, set only in the current one, does. For the basic keys
// confirmPressed, not confirmHeld, marks a new press.
TEST_F(KeyInputCommand, AWaitedKeyEndsOnlyOnANewPress) {
    InputState& s = inputState();
    s.keys[kitkey::Z] = s.previousKeys[kitkey::Z] = 1;   // held since before the wait
    EXPECT_EQ(readKey(0x100 | 0x80), -99);
    EXPECT_EQ(in.waitKey, 1);
    in.update();
    EXPECT_EQ(in.waitKey, 1) << "the held key does not count";
    s.keys[kitkey::X] = 1;
    in.update();
    EXPECT_EQ(in.waitKey, 0);
    EXPECT_EQ(variable(2), 100 + kitkey::X);

    inputState() = InputState{};
    inputState().confirmHeld = 1;
    EXPECT_EQ(readKey(0x10 | 0x80), -99) << "a held confirm key is no press while waiting";
    inputState().confirmPressed = 1;
    in.update();
    EXPECT_EQ(variable(2), 10);
}

// The top bits of the first argument pick the device: 0 the basic keys, 1 << 28 the keyboard, 2u
// << 28 the mouse. The commands fill only the sim fields; confirm is not held until pollInput
// takes it over and clears it.
TEST_F(KeyInputCommand, SimulatedInputShowsAtTheNextPoll) {
    support::CommandListBuilder list;
    list.add(Code::SimulateInput, {0x1 | 0x40});
    // Key codes start at 100, so 400 means index 300, which is brought down to 255.
    list.add(Code::SimulateInput, {1 << 28, 400});
    list.add(Code::SimulateInput, {static_cast<std::int32_t>(2u << 28) | 0x8 | 0x10, 30, 40});
    runOnce(in, list.build());
    const InputState& s = inputState();
    EXPECT_EQ(s.simConfirm, 1);
    EXPECT_EQ(s.simRight, 1);
    EXPECT_EQ(s.simCancel, 0);
    EXPECT_EQ(s.simKeys[255], 1) << "code 400 presses the last key";
    EXPECT_EQ(s.simMouseX, 30);
    EXPECT_EQ(s.simWheel, 30);
    pollInput();
    EXPECT_EQ(inputState().confirmHeld, 1);
    EXPECT_EQ(inputState().simConfirm, 0) << "a simulation lives for one poll";
}

// The mode sits from bit 8 up, and the bits below name the keys, here confirm and up. Mode 0 sets
// both the plain and the player flag of confirm, mode 1 clears the player flag alone, and modes 2
// and 3 leave both clear.
TEST_F(KeyInputCommand, AcceptanceModes) {
    const struct {
        std::int32_t mode;
        std::uint8_t accepted, steers;
    } cases[] = {{0, 1, 1}, {1, 1, 0}, {2, 0, 0}, {3, 0, 0}};
    InputState& s = inputState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        support::CommandListBuilder list;
        list.add(Code::SetInputAcceptance, {0x1 | 0x80 | c.mode << 8});
        runOnce(in, list.build());
        EXPECT_EQ(s.accept[kAcceptConfirm], c.accepted);
        EXPECT_EQ(s.accept[kAcceptPlayerConfirm], c.steers);
        EXPECT_EQ(s.accept[kAcceptUp], c.accepted);
        EXPECT_EQ(s.accept[kAcceptCancel], 1) << "keys not named keep their flags";
    }
    support::CommandListBuilder list;
    // The order matters: -1 turns the keys off as a whole, and the next line turns Z back on. The
    // other way round, Z would end up off. The third line names the pad and leaves the mouse as it
    // was.
    list.add(Code::SetInputAcceptance, {1 << 28 | 0x100, -1});
    list.add(Code::SetInputAcceptance, {1 << 28, 100 + kitkey::Z});
    list.add(Code::SetInputAcceptance, {1 << 28 | 0x100 | 2});
    runOnce(in, list.build());
    EXPECT_EQ(s.keyEnabled[kitkey::X], 0);
    EXPECT_EQ(s.keyEnabled[kitkey::Z], 1);
    EXPECT_EQ(s.accept[kAcceptPad], 0);
    EXPECT_EQ(s.accept[kAcceptMouse], 1);
}

class ScreenCommands : public InterpreterGame {};

TEST_F(ScreenCommands, ToneAndFlashInBothForms) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> arguments;
        bool flash;
        std::array<std::int16_t, 3> value;
        std::int16_t frames;
    };
    // The short form packs three percentages into the first argument; the long form lists them
    // after the frame count. A tone is neutral at 100: (50 - 100) * 255 / 100 truncates to -127,
    // and 200 gives 255. A flash, marked by 0x1000000, scales from zero, so 200 gives 510.
    // Durations are the given count plus one. The four arguments of the last row include the
    // command code; green and blue then stay at neutral 0.
    const Case cases[] = {
        {"short tone", {50 | 100 << 8 | 200 << 16, 0}, false, {-127, 0, 255}, 1},
        {"long tone", {0, 9, 0, 100, 150}, false, {-255, 0, 127}, 10},
        {"short flash", {0x1000000 | 200 | 200 << 8 | 200 << 16, 4}, true, {510, 510, 510}, 5},
        {"long flash", {0x1000000, 2, 100, 0, 100}, true, {255, 0, 255}, 3},
        {"four arguments read only red", {0, 1, 0}, false, {-255, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        liveSystemState().tone = ScreenTone{};
        liveSystemState().tone.current = {10, 20, 30};
        support::CommandListBuilder list;
        list.add(Code::ColorTone, c.arguments);
        EventInterpreter in;
        runOnce(in, list.build());
        const ScreenTone& tone = liveSystemState().tone;
        if (c.flash) {
            EXPECT_EQ(tone.flash, c.value);
            EXPECT_EQ(tone.flashLeft, c.frames);
            EXPECT_EQ(tone.flashLength, c.frames);
            EXPECT_EQ(tone.remaining, -1);
        } else {
            EXPECT_EQ(tone.target, c.value);
            EXPECT_EQ(tone.remaining, c.frames);
            EXPECT_EQ(tone.total, c.frames);
            EXPECT_EQ(tone.start, (std::array<std::int16_t, 3>{10, 20, 30}));
        }
    }
}

// While a transition runs, pc stays on the command and the line after it waits too. Once
// transitionActive is 0, the next update starts the new transition, loads its counter from
// transitionFrames and runs the following line.
TEST_F(ScreenCommands, ExecuteTransitionWaitsForARunningOne) {
    Game_RunState& run = liveRunState();
    run.transitionActive = 1;
    run.transitionFrames = 12;
    support::CommandListBuilder list;
    list.add(Code::ExecuteTransition);
    list.add(Code::VariableOperation, {var(1), 1, 0, 0x4 | 0x8});
    EventInterpreter in;
    runOnce(in, list.build());
    EXPECT_EQ(in.pc, 0) << "retried next frame";
    EXPECT_EQ(variable(1), 0);
    run.transitionActive = 0;
    in.update();
    EXPECT_EQ(run.transitionActive, 1);
    EXPECT_EQ(run.transitionCounter, 12);
    EXPECT_EQ(variable(1), 1);
}

// The watch lists are global, so both are emptied after each test to keep a watched id from
// reaching the next one.
class DebugTextCommand : public InterpreterGame {
protected:
    void SetUp() override {
        InterpreterGame::SetUp();
        pictureWatchList().clear();
    }
    void TearDown() override {
        pictureWatchList().clear();
        valueWatchList().clear();
        InterpreterGame::TearDown();
    }
    void debugText(EventInterpreter& in, const std::string& text) {
        support::CommandListBuilder list;
        list.add(Code::VariableOperation, {var(3), 5, 0, 0x4 | 0x8});
        list.add(Code::DebugText, {}, {text});
        runOnce(in, list.build());
    }
};

// PictureWatch switches even while the log window is closed. ValWatch ids are resolved to the
// running event's own variables before they are listed, so OFF must run under the same common
// event to remove what ON added.
TEST_F(DebugTextCommand, WatchSwitchesAndTheirReports) {
    EventInterpreter common;
    common.commonEventId = 7;
    debugText(common, "PictureWatch:ON=\\v[3]");
    EXPECT_TRUE(pictureWatchList().contains(5)) << "the number may come from a value code";
    EXPECT_TRUE(debugLog().changed);
    EXPECT_TRUE(debugLog().text.empty()) << "the window is closed: nothing is logged";
    debugText(common, "PictureWatch:5");
    EXPECT_FALSE(pictureWatchList().contains(5)) << "without ON= the switch stops watching";

    debugLog().open = true;
    EventInterpreter byEvent;
    byEvent.mapEventId = 4;
    struct Case {
        EventInterpreter* in;
        const char* text;
        VariableId watched;
    };
    // Common event 7 turns 1600003 into 15000000 + 7 * 100 + 3 = 15000703. Map event 4 turns
    // 1100002 into 1000000 + 4 * 10 + 2 = 1000042.
    const Case cases[] = {{&common, "ValWatch:ON=1600003", 15000703},
                          {&byEvent, "ValWatch:ON=1100002", 1000042},
                          {&byEvent, "ValWatch:ON=9190002", 9100042}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.in->mapEventId = c.in == &byEvent ? 4 : -1;
        debugText(*c.in, c.text);
        EXPECT_TRUE(valueWatchList().contains(c.watched));
        EXPECT_NE(debugLog().text.find(std::to_string(c.watched)), std::string::npos);
    }
    common.mapEventId = -1;
    const auto before = valueWatchList();
    debugText(common, "ValWatch:ON=1100002");
    EXPECT_EQ(valueWatchList(), before) << "no map event: reported, nothing watched";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].line1.find("1100002"), std::string::npos);
    debugText(common, "ValWatch:OFF=1600003");
    EXPECT_FALSE(valueWatchList().contains(15000703));
}

// With the window closed, plain text does not even set changed, unlike a watch switch. With it
// open, value codes are expanded, a line feed becomes CR LF and the location follows the last
// line.
TEST_F(DebugTextCommand, LogTextWithItsLocationOnlyWhileTheWindowIsOpen) {
    Game_Event& event = addEvent(3, EventTrigger::ActionKey, {});
    (void)event;
    EventInterpreter in;
    in.mapEventId = 3;
    debugText(in, "closed \\v[3]");
    EXPECT_TRUE(debugLog().text.empty());
    EXPECT_FALSE(debugLog().changed);

    debugLog().open = true;
    support::CommandListBuilder list;
    list.add(Code::VariableOperation, {var(3), 5, 0, 0x4 | 0x8});
    list.add(Code::DebugText, {}, {"v=\\v[3]\nnext"});
    in.runOwnCommands(list.build());
    in.pc = 0;
    in.mapEventId = 3;
    liveRunState().stepCount = 0;
    in.update();
    // In 3/1, 3 is the map event and 1 the zero-based index of the DebugText line, second in its
    // list.
    EXPECT_EQ(debugLog().text, "v=5\r\nnext -->[MapEv3/1\x8D\x73]\r\n");
    EXPECT_TRUE(debugLog().changed);
    debugLog().text.clear();
    debugText(in, "MessageBox:box \\v[3]");
    EXPECT_NE(debugLog().text.find("MessageBox:box 5 -->["), std::string::npos) << "the box's text is logged too";
    debugLog().text.clear();
    debugText(in, "valwatch:ON=5");
    EXPECT_NE(debugLog().text.find("valwatch:ON=5 -->["), std::string::npos) << "other letter case is a log text";
}

}  // namespace
