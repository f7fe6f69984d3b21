// The message and choice commands together with the two windows, driven frame by frame with
// scripted input.

#include <memory>

#include "base/control_sequence.h"
#include "support/sample_game_messages.h"
#include "system/event_interpreter.h"
#include "system/input_state.h"
#include "text/message_windows.h"
#include "text/text_settings.h"
#include "text/text_support.h"
#include "text/window_requests.h"
#include "variables/game_variables.h"

namespace {

constexpr std::int32_t kShowMessage = 101;
constexpr std::int32_t kShowChoices = 102;

EventCommand message(const std::string& text, std::uint8_t indent = 0) {
    EventCommand line;
    line.arguments = {kShowMessage};
    line.strings = {text};
    line.indent = indent;
    return line;
}

// count choices, the cancel value (the branch state cancel gives; 1 = no cancel), exit flags.
EventCommand choices(std::vector<std::string> texts, int cancelValue, int flags = 0, std::uint8_t indent = 0) {
    EventCommand line;
    // Count in bits 0 to 3, cancel value from bit 4, exit flags from bit 8. Three texts with
    // cancel value 3 give 3 | 48 = 51.
    line.arguments = {kShowChoices, static_cast<std::int32_t>(texts.size() & 0xF) | cancelValue << 4 | flags << 8};
    line.strings = std::move(texts);
    line.indent = indent;
    return line;
}

// The input of a single frame, with nothing pressed by default. Vertical 2 moves the cursor down
// and 8 moves it up. The default mouse position lies off the screen, so it cannot hover over a
// choice.
struct Keys {
    bool confirm = false, cancel = false, sub = false, button11 = false;
    int vertical = 0;
    bool left = false, right = false;
    int mouseX = -100, mouseY = -100;
};

// Lets the commands and both windows work together without the game loop. A command writes its
// text and owner into the shared run state and sets waitMessage on its interpreter. The windows
// pick that up on a later frame, and on closing they clear waitMessage; a choice also writes its
// answer to branchStates at the indent of its line.
class MessageCommands : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        Game_SystemState& system = liveSystemState();
        // No delay and a fast text speed keep the frame counts in the tests short and exact.
        startDelaySetting(system) = 0;
        messageSpeedSetting(system) = 240;
        inputState() = InputState{};
        messageWindow.setup();
        choiceWindow.loadGraphics();
    }
    void TearDown() override {
        // The input state is shared, so a key pressed in the last frame must not reach the next
        // test.
        inputState() = InputState{};
        TextTest::TearDown();
    }

    // Starts the interpreter on the list, standing on its first line.
    void run(EventInterpreter& interpreter, std::vector<EventCommand> list) {
        interpreter.runOwnCommands(std::move(list));
        // The tests call the command methods directly, without the run loop, so both positions
        // have to be set to the first line by hand.
        interpreter.pc = interpreter.currentCommandIndex = 0;
    }
    void frame(const Keys& keys = {}) {
        // The fields are rewritten on each frame, so a key lasts exactly one frame unless it is
        // passed again.
        InputState& in = inputState();
        in.confirmPressed = keys.confirm;
        in.cancelPressed = keys.cancel;
        in.subPressed = keys.sub;
        in.button11Pressed = keys.button11;
        in.verticalRepeat = keys.vertical;
        in.mousePressed[kMouseLeft] = keys.left;
        in.mousePressed[kMouseRight] = keys.right;
        in.mouseX = keys.mouseX;
        in.mouseY = keys.mouseY;
        // The choice window goes first, so the message window updates after an answer has been
        // given and both can close in the same frame. Drawing follows both updates, so what
        // drawing finds is acted on one frame later.
        choiceWindow.update();
        messageWindow.update();
        messageWindow.draw();
        choiceWindow.draw();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // A choice list on its own, opened and past its start delay.
    void openChoices(EventInterpreter& interpreter, EventCommand line) {
        run(interpreter, {line});
        // A failed ASSERT leaves only this helper; the calling test still goes on.
        ASSERT_TRUE(interpreter.cmdShowChoices());
        frames(5);
        ASSERT_TRUE(choiceWindow.active);
        ASSERT_EQ(choiceWindow.startDelay, 0);
    }

    Game_MessageWindow messageWindow;
    Game_ChoiceWindow choiceWindow;
    EventInterpreter main;
};

TEST_F(MessageCommands, MessageWaitsForConfirm) {
    run(main, {message("Hello")});
    ASSERT_TRUE(main.cmdShowMessage());
    EXPECT_EQ(main.waitMessage, 1);
    EXPECT_EQ(liveRunState().messageText, "Hello");
    EXPECT_EQ(lastMessageText(liveRunState()), "Hello");
    frame();   // picked up
    EXPECT_TRUE(messageWindow.active);
    EXPECT_EQ(liveRunState().messageBusy, 1);
    EXPECT_FLOAT_EQ(messageWindow.text.originX, 16.0f);
    EXPECT_FLOAT_EQ(messageWindow.text.originY, 304.0f);
    frame();
    EXPECT_DOUBLE_EQ(messageWindow.text.progress, 8.0);   // speed 240: 8 units a frame
    EXPECT_TRUE(messageWindow.waitingAtEnd);
    // Frames without a key must not release the interpreter, however long the text has been
    // complete.
    frames(3);
    EXPECT_EQ(main.waitMessage, 1);
    frame({.confirm = true});
    EXPECT_EQ(main.waitMessage, 0);
    EXPECT_FALSE(messageWindow.active);
    // Closing also empties the shared state, which frees it for the next message from another
    // interpreter.
    EXPECT_EQ(messageWaitMode(liveRunState()), -1);
    EXPECT_EQ(liveRunState().messageOwner, nullptr);
    EXPECT_TRUE(liveRunState().messageText.empty());
}

TEST_F(MessageCommands, EmptyMessageIsASpaceAndPendingTextsWait) {
    run(main, {message("")});
    ASSERT_TRUE(main.cmdShowMessage());
    // Closing leaves messageText empty, so an empty message would look like none at all; the space
    // keeps it pending.
    EXPECT_EQ(liveRunState().messageText, " ");
    EventInterpreter other;
    run(other, {message("second")});
    // False means the command has not been carried out. The shared text is taken, so neither kind
    // of command may overwrite it.
    EXPECT_FALSE(other.cmdShowMessage());   // runs again next frame
    EXPECT_FALSE(other.cmdShowChoices());
    EXPECT_EQ(liveRunState().messageText, " ");
}

TEST_F(MessageCommands, PlacementFromSettings) {
    Game_SystemState& system = liveSystemState();
    messageXSetting(system) = 40;
    messageYSetting(system) = 100;
    // Positions in the settings are multiplied by the scale: 40 becomes 80 and 100 becomes 200.
    startupState().screenScale = 2;
    run(main, {message("x")});
    main.cmdShowMessage();
    frame();
    EXPECT_FLOAT_EQ(messageWindow.text.originX, 80.0f);
    EXPECT_FLOAT_EQ(messageWindow.text.originY, 200.0f);
}

TEST_F(MessageCommands, StartDelay) {
    startDelaySetting(liveSystemState()) = 3;
    run(main, {message("abc")});
    main.cmdShowMessage();
    frame();   // picked up
    // The pickup frame does not count down. A delay of 3 uses up the next three frames, and typing
    // starts on the fifth.
    EXPECT_EQ(messageWindow.startDelay, 3);
    frames(2);
    EXPECT_EQ(messageWindow.startDelay, 1);
    EXPECT_DOUBLE_EQ(messageWindow.text.progress, 0.0);
    frame();   // the delay ends: placed, no typing yet
    EXPECT_EQ(messageWindow.startDelay, 0);
    EXPECT_DOUBLE_EQ(messageWindow.text.progress, 0.0);
    frame();
    EXPECT_DOUBLE_EQ(messageWindow.text.progress, 8.0);
}

TEST_F(MessageCommands, AutoCloseReleasesWithoutAKey) {
    run(main, {message("ab\\^")});
    main.cmdShowMessage();
    frame();
    frame();   // fully shown and drawn: the walk reaches the auto close
    EXPECT_EQ(main.waitMessage, 1);
    // The code was met while drawing, after that frame's update, so the window can close only now.
    frame();
    EXPECT_EQ(main.waitMessage, 0);
}

TEST_F(MessageCommands, KeyWaitInsideTheText) {
    run(main, {message("ab\\!cd")});
    main.cmdShowMessage();
    frames(2);
    EXPECT_TRUE(messageWindow.text.waitingForKey);
    frames(3);
    // Two letters of 10 each: the pen stays behind "ab" while the text waits.
    EXPECT_EQ(messageWindow.text.penX, 20);
    // The first confirm only resumes the text, and the second one closes the message.
    frame({.confirm = true});
    EXPECT_FALSE(messageWindow.text.waitingForKey);
    EXPECT_EQ(messageWindow.text.penX, 40);
    EXPECT_EQ(main.waitMessage, 1);
    frame({.confirm = true});
    EXPECT_EQ(main.waitMessage, 0);
}

TEST_F(MessageCommands, CloseMessageFromAnotherInterpreter) {
    run(main, {message("Hello")});
    main.cmdShowMessage();
    frames(2);
    EventInterpreter parallel;
    // The request goes through shared state, so it releases main although another interpreter made
    // it.
    parallel.cmdCloseMessage();
    frame();
    EXPECT_EQ(main.waitMessage, 0);
    EXPECT_FALSE(messageWindow.active);
}

TEST_F(MessageCommands, MessageWithChoicesClosesInOneFrame) {
    run(main, {message("A longer question?", 1), choices({"Yes", "No"}, 1, 0, 1)});
    ASSERT_TRUE(main.cmdShowMessage());
    // Showing the message also takes in the choice line after it, so no separate call of
    // cmdShowChoices is needed.
    EXPECT_EQ(main.pc, 1);   // stands on the choice line, which the run loop passes
    EXPECT_EQ(messageFollowedByChoice(liveRunState()), 1);
    frame();   // the message is picked up; the choice waits for it
    frame({.confirm = true});   // typing: neither window takes the key
    EXPECT_FALSE(choiceWindow.active);
    EXPECT_TRUE(messageWindow.active);
    frames(3);
    ASSERT_TRUE(choiceWindow.active);
    EXPECT_EQ(main.waitMessage, 1);
    frame({.vertical = 2});
    frame({.confirm = true});
    EXPECT_EQ(main.waitMessage, 0);
    // Branch states of choices start at 2: the second choice has index 1 and gives 3. The lines
    // have indent 1, hence slot 1.
    EXPECT_EQ(main.branchStates[1], 3);
    EXPECT_FALSE(choiceWindow.active);
    EXPECT_FALSE(messageWindow.active);
}

TEST_F(MessageCommands, ChoiceResults) {
    struct Case {
        const char* name;
        int cancelValue, flags;
        Keys keys;
        bool closeRequest;
        std::int32_t branch;
    };
    // Flag bits 0, 1 and 2 allow the two extra keys and the close request to answer 100, 101 and
    // 102. Without bit 2, a close request answers with the choice under the cursor.
    const Case cases[] = {
        {"confirm on the first", 1, 0, {.confirm = true}, false, 2},
        {"cancel with cancel index 1", 3, 0, {.cancel = true}, false, 3},
        {"cancel not allowed", 1, 0, {.cancel = true}, false, -1},
        {"first extra key", 1, 1, {.sub = true}, false, 100},
        {"second extra key", 1, 2, {.button11 = true}, false, 101},
        {"extra key not enabled", 1, 0, {.sub = true}, false, -1},
        {"close request with bit 2", 1, 4, {}, true, 102},
        {"close request without bit 2", 1, 0, {.vertical = 2}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventInterpreter interpreter;
        // A value that no answer gives, so a row expecting -1 shows that nothing was written.
        interpreter.branchStates[0] = -1;
        openChoices(interpreter, choices({"A", "B", "C"}, c.cancelValue, c.flags));
        if (c.closeRequest) {
            // A temporary interpreter is enough, as the request does not depend on who owns the
            // choice.
            EventInterpreter().cmdCloseChoices();
            frame(c.keys);   // the request wins before any key
        } else {
            frame(c.keys);
        }
        EXPECT_EQ(interpreter.branchStates[0], c.branch);
        EXPECT_EQ(interpreter.waitMessage, c.branch == -1 ? 1 : 0);
        if (choiceWindow.active) {
            // Rows without an answer leave the window open, while their interpreter ends with this
            // pass. The owner is cleared before closing so that nothing is written to it, and the
            // next row starts with a closed window.
            liveRunState().choiceOwner = nullptr;
            choiceWindow.close();
        }
    }
}

TEST_F(MessageCommands, CursorMovesWrapAndStartWhereAsked) {
    liveSystemState().choiceInitialCursor = 7;
    openChoices(main, choices({"A", "B", "C"}, 1));
    // The requested 7 is limited to the last of three choices, index 2. The request counts once
    // and is then set back to 0.
    EXPECT_EQ(choiceWindow.selection, 2);
    EXPECT_EQ(liveSystemState().choiceInitialCursor, 0);
    frame({.vertical = 2});
    EXPECT_EQ(choiceWindow.selection, 0);
    EXPECT_EQ(liveRunState().choiceResult, 0);
    frame({.vertical = 8});
    EXPECT_EQ(choiceWindow.selection, 2);
    frame({.vertical = 8});
    EXPECT_EQ(choiceWindow.selection, 1);
}

TEST_F(MessageCommands, EmptyLinesAreSkipped) {
    // A line that sets its own top records no height: the cursor passes over it.
    openChoices(main, choices({"A", "\\ay[0]", "C"}, 1));
    EXPECT_EQ(choiceWindow.text.lineHeights[1], 0);
    frame({.vertical = 2});
    // Skipped lines keep their index, so "C" is still 2 and would answer 4.
    EXPECT_EQ(choiceWindow.selection, 2);
    frame({.vertical = 8});
    EXPECT_EQ(choiceWindow.selection, 0);
}

TEST_F(MessageCommands, AllEmptyChoicesSettleAtOnce) {
    run(main, {choices({"", ""}, 3, 0, 2)});
    // With no text to show, no window is needed: the cancel value is stored at once and the
    // interpreter does not wait.
    EXPECT_TRUE(main.cmdShowChoices());
    EXPECT_EQ(main.waitMessage, 0);
    EXPECT_EQ(main.branchStates[2], 3);
    EXPECT_TRUE(liveRunState().choiceText.empty());
    run(main, {message("m"), choices({}, 4)});
    main.cmdShowMessage();
    // Empty choices after a message are settled by the message command itself, so the message is
    // shown without a choice attached.
    EXPECT_EQ(messageFollowedByChoice(liveRunState()), 0);
    EXPECT_EQ(main.branchStates[0], 4);
}

TEST_F(MessageCommands, ZeroCountClosesWithTheCancelIndex) {
    EventCommand line = choices({"A", "B"}, 4);
    // The texts are still there, so the line is not an empty choice; 2 | 64 becomes 64, which
    // leaves only the cancel value.
    line.arguments[1] &= ~0xF;   // a damaged count of 0
    run(main, {line});
    main.cmdShowChoices();
    frame();
    EXPECT_FALSE(choiceWindow.active);
    EXPECT_EQ(main.branchStates[0], 4);
    EXPECT_EQ(main.waitMessage, 0);
}

TEST_F(MessageCommands, MouseHoverAndClick) {
    mouseModeSetting(liveSystemState()) = 1;
    openChoices(main, choices({"A", "B", "C"}, 3));
    // Whole-number division: 128 / 10 gives 12.
    const int m = 4 * 32 / 10;
    // Two pixels below the top of the second line, so the point is clearly inside that line and
    // not on its edge.
    const int secondLineY = choiceWindow.y + 1 + m + choiceWindow.text.lineTops[1] + 2;
    frame({.mouseX = choiceWindow.x + m - 1, .mouseY = secondLineY});
    EXPECT_EQ(choiceWindow.selection, 1);
    frame({.left = true, .mouseX = choiceWindow.x + m - 1, .mouseY = secondLineY});
    // The click takes the hovered line, index 1, which gives 1 + 2 = 3.
    EXPECT_EQ(main.branchStates[0], 3);
}

TEST_F(MessageCommands, MouseClickEndsAMessageInMouseMode) {
    mouseModeSetting(liveSystemState()) = 1;
    run(main, {message("Hi")});
    main.cmdShowMessage();
    frames(2);
    // The mouse is at its default place off the screen, so the click counts wherever it lands.
    frame({.left = true});
    EXPECT_EQ(main.waitMessage, 0);
}

TEST_F(MessageCommands, OwnerDestroyedWhileItsMessageShows) {
    auto parallel = std::make_unique<EventInterpreter>();
    run(*parallel, {message("Hello"), choices({"A", "B"}, 1)});
    parallel->cmdShowMessage();
    frames(2);
    // The run state holds plain pointers to the owner. Moving an interpreter must redirect them,
    // or they would point at the old object.
    EventInterpreter moved = std::move(*parallel);
    EXPECT_EQ(liveRunState().messageOwner, &moved);   // moved with the interpreter
    EXPECT_EQ(liveRunState().choiceOwner, &moved);
    // Destroying the emptied source must leave the pointers alone, since they now belong to the
    // moved interpreter.
    parallel.reset();
    {
        // This one takes over ownership and dies at the end of the block, which has to clear both
        // pointers.
        EventInterpreter gone = std::move(moved);
    }
    EXPECT_EQ(liveRunState().messageOwner, nullptr);
    EXPECT_EQ(liveRunState().choiceOwner, nullptr);
    // The windows outlive their owner: the message still finishes and its choices still open
    // before the key arrives.
    frames(6);
    frame({.confirm = true});   // closes with nobody to write to
    EXPECT_FALSE(choiceWindow.active);
    EXPECT_FALSE(messageWindow.active);
}

TEST_F(MessageCommands, TwelveStringsKeepTenSlots) {
    std::vector<std::string> texts;
    for (int i = 0; i < 12; ++i) texts.push_back("c" + std::to_string(i));
    run(main, {choices(texts, 1)});
    main.cmdShowChoices();
    // Index 9 is the last separate slot. The joined text still has twelve lines, and a count of 12
    // fits in its four bits.
    EXPECT_EQ(liveRunState().choiceStrings[9], "c9");
    EXPECT_EQ(std::count(liveRunState().choiceText.begin(), liveRunState().choiceText.end(), '\n'), 12);
    EXPECT_EQ(choiceCount(liveRunState()), 12);
}

TEST_F(MessageCommands, SampleSignAnswersItsCaseLine) {
    const std::vector<EventCommand> sign = support::sampleSignChoiceCommands();
    run(main, sign);
    ASSERT_TRUE(main.cmdShowMessage());
    ASSERT_EQ(main.pc, 1);
    // No key is needed here; the choices open by themselves once the message is fully shown.
    frames(8);
    ASSERT_TRUE(choiceWindow.active);
    frame({.vertical = 2});
    frame({.confirm = true});
    EXPECT_EQ(main.waitMessage, 0);
    // "South" gives the state its case line (the second) waits for.
    EXPECT_EQ(main.branchStates[0], sign[4].arguments[1]);
}

TEST_F(MessageCommands, SampleGreetingExpandsItsCodes) {
    run(main, support::sampleVillagerGreetingCommands());
    // The set must exist before the step count is stored in it; 100 zeros give it room.
    liveVariables().numberSets.assign(1, std::vector<std::int32_t>(100, 0));
    liveVariables().setVariable(support::kSampleStepsVariable, 42);
    ASSERT_TRUE(main.cmdShowMessage());
    // Read before a single frame has run, so the command itself expands the text. Variables are
    // already replaced by their values, while icon, ruby and colour codes remain as control
    // sequences.
    const std::string& text = liveRunState().messageText;
    EXPECT_NE(text.find("walked 42 steps"), std::string::npos);
    EXPECT_NE(text.find(makeControlSequence(ControlSequenceKind::Icon, 1)), std::string::npos);
    EXPECT_NE(text.find(makeControlSequence(ControlSequenceKind::Ruby) + "旅人,たびびと]"), std::string::npos);
    EXPECT_NE(text.find(makeControlSequence(ControlSequenceKind::Color, 2) + "Hello"), std::string::npos);
    // The step count and the resized set live in the shared store, so they are dropped before the
    // next test.
    resetLiveVariables();
}

}  // namespace
