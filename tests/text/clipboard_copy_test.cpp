// Shown texts on the clipboard: the message command's copy of each message and the F2 copy of
// the selected choice line, both as plain text and only when Game.ini asks for them.

#include <cstdlib>

#include "app/shown_text_copy.h"
#include "base/control_sequence.h"
#include "kit/kit_core.h"
#include "system/event_interpreter.h"
#include "system/game_ini.h"
#include "text/text_support.h"

namespace {

// The kit runs once for the whole suite, while the player settings are saved and put back around
// each test because they are global. The clipboard starts with a known word, so a test can tell
// "nothing was copied" from "something was copied".
class ClipboardCopy : public TextTest {
protected:
    static void SetUpTestSuite() {
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        kitSetScreenMode(64, 48, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    static void TearDownTestSuite() { kitShutdown(); }
    void SetUp() override {
        TextTest::SetUp();
        savedPlayer = playerSettings();
        kitSetClipboardText("before");
    }
    void TearDown() override {
        playerSettings() = savedPlayer;
        TextTest::TearDown();
    }
    PlayerSettings savedPlayer;
};

TEST_F(ClipboardCopy, SelectedChoiceLineOnF2) {
    Game_RunState& run = liveRunState();
    // The line is in its stored form: the copy drops the colour sequence and turns the backslash
    // sequence into a real backslash, which gives ab\c.
    run.choiceStrings[1] = "a" + makeControlSequence(ControlSequenceKind::Color, 2) + "b" +
                           makeControlSequence(ControlSequenceKind::Backslash) + "c";
    // Selects the line by its index, here choiceStrings[1].
    run.choiceResult = 1;
    PlayerSettings& player = playerSettings();
    player.selectedTextToClipBoardF2 = 1;
    // The F2 setting alone copies nothing; clipBoardUse must be on as well.
    player.clipBoardUse = 0;
    copyShownTextToClipboard();
    EXPECT_EQ(kitGetClipboardText(), "before");
    player.clipBoardUse = 1;
    copyShownTextToClipboard();
    EXPECT_EQ(kitGetClipboardText(), "ab\\c");
    run.choiceResult = -1;   // no choice running, no string picture under the mouse
    // A fresh marker, since the clipboard still holds the text of the copy before and a repeated
    // copy would go unnoticed.
    kitSetClipboardText("kept");
    copyShownTextToClipboard();
    EXPECT_EQ(kitGetClipboardText(), "kept");
}

TEST_F(ClipboardCopy, MessagesWhenAskedFor) {
    EventInterpreter interpreter;
    EventCommand line;
    line.arguments = {101};
    // The command holds \c[1]Hi \\there; the colour code vanishes and the doubled backslash comes
    // out as one.
    line.strings = {"\\c[1]Hi \\\\there"};
    interpreter.runOwnCommands({line});
    // The message command is called directly below, so the interpreter has to stand on the line it
    // is to show.
    interpreter.pc = interpreter.currentCommandIndex = 0;
    PlayerSettings& player = playerSettings();
    player.mainTextToClipBoard = 0;
    player.clipBoardUse = 1;
    interpreter.cmdShowMessage();
    EXPECT_EQ(kitGetClipboardText(), "before");
    // Empties the shown text so that the second call doesn't start with the first message in it.
    liveRunState().messageText.clear();
    player.mainTextToClipBoard = 1;
    interpreter.cmdShowMessage();
    EXPECT_EQ(kitGetClipboardText(), "Hi \\there");
}

}  // namespace
