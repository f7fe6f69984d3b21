// Text-entry fields driven by scripted keys and text, as the headless backend delivers them.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <variant>
#include <vector>

#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/kit_state.h"
#include "kit/text_input.h"
#include "kit/timing.h"
#include "support/temp_folder.h"

namespace {

// Feeds typed text, key presses and IME composition into the kit's shared state and checks what
// text-entry fields make of them. A field is created, activated, given events and then polled with
// kitGetTextInputState, which returns 0 while it is open, 1 once confirmed, 2 once cancelled and
// -1 for a stale handle. The fixture's run() does this frame by frame, while tests that depend on
// timing or on several events in one frame call apply() and poll themselves. The last test takes
// the longer way, through an input script, presented frames and the message pump.
void useHeadlessWithoutScript() {
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    unsetenv("ZOKA_HEADLESS_INPUT");
    unsetenv("ZOKA_HEADLESS_DUMP");
    unsetenv("ZOKA_MAX_FRAMES");
}

// One frame's input: typed text, a key press (down this frame, up the next), or composition.
struct Type {
    // UTF-8 text, borrowed from the caller; the tests pass string literals.
    const char* text;
};
struct Press {
    int key;
};
// A composition stays open across the steps that follow, since run() doesn't end it. Ending it
// takes a Composition event with empty text, sent through apply().
struct Compose {
    const char* text;
};
using Step = std::variant<Type, Press, Compose>;

class TextInput : public ::testing::Test {
protected:
    void SetUp() override {
        useHeadlessWithoutScript();
        kitSetScreenMode(160, 60, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    void TearDown() override { kitShutdown(); }

    // Hands the event straight to the shared state, so it takes effect without kitPumpMessages or
    // a presented frame.
    static void apply(KitEventType type, int code = 0, const char* text = "") {
        KitEvent e{type, code};
        e.text = text;
        kitApplyEvent(kitState(), e);
    }

    // Each step is one frame, after which the game asks for the field's state.
    static int run(int field, const std::vector<Step>& steps) {
        // Polled before the first step, so an empty list also returns the field's current state.
        int state = kitGetTextInputState(field);
        for (const Step& step : steps) {
            if (auto* t = std::get_if<Type>(&step)) apply(KitEventType::Text, 0, t->text);
            if (auto* c = std::get_if<Compose>(&step)) apply(KitEventType::Composition, 0, c->text);
            if (auto* p = std::get_if<Press>(&step)) apply(KitEventType::KeyDown, p->key);
            state = kitGetTextInputState(field);
            // The key goes up only after the field was polled with it down. The poll after the
            // release lets the same key in the next step count as a new press.
            if (auto* p = std::get_if<Press>(&step)) apply(KitEventType::KeyUp, p->key);
            // Replaces the state from the poll above, so a result of 1 or 2 has to last: Enter
            // followed by more typing must still end at 1.
            state = kitGetTextInputState(field);
        }
        return state;
    }
};

TEST_F(TextInput, EditingKeysWorkOnWholeCharacters) {
    using namespace kitkey;
    struct Case {
        const char* name;
        int maxBytes;
        std::vector<Step> steps;
        const char* text;
        // Expected cursor as a byte offset, not a character count: each kana takes 3 bytes, so one
        // step left from the end of "あいう" goes from 9 to 6.
        int cursor;
    };
    // Two cases traced: "abc" has its cursor at 3, two steps left make it 1, and "X" gives "aXbc"
    // with the cursor at 2. With a maximum of 5, "abあい" needs 2 + 3 + 3 bytes, so "あ" just fits
    // and "い" is dropped whole.
    const Case cases[] = {
        {"typing", 100, {Type{"abc"}, Type{"de"}}, "abcde", 5},
        {"insert after moving left", 100, {Type{"abc"}, Press{Left}, Press{Left}, Type{"X"}}, "aXbc", 2},
        {"left over kana", 100, {Type{"あいう"}, Press{Left}}, "あいう", 6},
        {"backspace removes a kana", 100, {Type{"あいう"}, Press{Backspace}}, "あい", 6},
        {"home and delete", 100, {Type{"あいう"}, Press{Home}, Press{Delete}}, "いう", 0},
        {"end after home", 100, {Type{"ab"}, Press{Home}, Press{End}, Type{"c"}}, "abc", 3},
        {"right stops at the end", 100, {Type{"a"}, Press{Right}, Press{Right}}, "a", 1},
        {"backspace at the start", 100, {Type{"ab"}, Press{Home}, Press{Backspace}}, "ab", 0},
        {"maximum in bytes", 5, {Type{"abあい"}}, "abあ", 5},
        {"full field takes nothing more", 3, {Type{"abc"}, Press{Home}, Type{"z"}}, "abc", 0},
        {"control characters dropped", 100, {Type{"a\tb\x01"}}, "ab", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new field for each case, since the maximum is fixed at creation and the text and
        // cursor must start empty.
        const int field = kitCreateTextInput(c.maxBytes, 1, 0, 0);
        ASSERT_GT(field, 0);
        ASSERT_EQ(kitActivateTextInput(field), 0);
        EXPECT_EQ(run(field, c.steps), 0);
        EXPECT_EQ(kitGetTextInputString(field), c.text);
        EXPECT_EQ(kitGetTextInputCursor(field), c.cursor);
        kitDeleteTextInput(field);
    }
}

TEST_F(TextInput, CharacterFilters) {
    // The flags go by position: the second argument allows Esc, the third keeps single-byte
    // characters only, the fourth numbers only, and the fifth, optional, double-byte characters
    // only.
    const int digits = kitCreateTextInput(20, 0, 0, 1);
    kitActivateTextInput(digits);
    run(digits, {Type{"-12a３3-"}});
    // The full-width "３" is dropped, not converted, which would give "-1233". A minus sign is
    // taken at the start but not after digits.
    EXPECT_EQ(kitGetTextInputString(digits), "-123");
    const int single = kitCreateTextInput(20, 0, 1, 0);
    kitActivateTextInput(single);
    run(single, {Type{"aあb"}});
    EXPECT_EQ(kitGetTextInputString(single), "ab");
    const int wide = kitCreateTextInput(20, 0, 0, 0, 1);
    kitActivateTextInput(wide);
    run(wide, {Type{"aあb"}});
    EXPECT_EQ(kitGetTextInputString(wide), "あ");
}

TEST_F(TextInput, EnterConfirmsAndEscCancelsWhenAllowed) {
    const int cancellable = kitCreateTextInput(20, 1, 0, 0);
    kitActivateTextInput(cancellable);
    EXPECT_EQ(run(cancellable, {Type{"name"}, Press{kitkey::Enter}, Type{"more"}}), 1);
    EXPECT_EQ(kitGetTextInputString(cancellable), "name");   // nothing typed after confirming
    // Activating a confirmed field opens it again; its state goes from 1 back to open, so that Esc
    // can now cancel it.
    kitActivateTextInput(cancellable);
    EXPECT_EQ(run(cancellable, {Press{kitkey::Escape}}), 2);
    const int fixed = kitCreateTextInput(20, 0, 0, 0);
    kitActivateTextInput(fixed);
    // Without the cancel flag Esc leaves the field open, which is why the keypad's Enter can still
    // confirm it on the next line.
    EXPECT_EQ(run(fixed, {Press{kitkey::Escape}}), 0);
    EXPECT_EQ(run(fixed, {Press{kitkey::NumpadEnter}}), 1);
}

TEST_F(TextInput, OnlyTheActiveFieldTakesInput) {
    const int first = kitCreateTextInput(20, 0, 0, 0);
    const int second = kitCreateTextInput(20, 0, 0, 0);
    kitActivateTextInput(first);
    run(first, {Type{"one"}});
    kitActivateTextInput(second);
    run(second, {Type{"two"}});
    EXPECT_EQ(kitGetTextInputString(first), "one");
    EXPECT_EQ(kitGetTextInputString(second), "two");
    // -1 leaves no field active. The text and the Enter that follow reach nobody: the string stays
    // "two" and the state 0.
    kitActivateTextInput(-1);
    run(second, {Type{"three"}, Press{kitkey::Enter}});
    EXPECT_EQ(kitGetTextInputString(second), "two");
    EXPECT_EQ(kitGetTextInputState(second), 0);
}

// The Enter that closed the message before the field opened must not confirm the field.
TEST_F(TextInput, KeysHeldBeforeActivationWaitForANewPress) {
    // Text that arrived before the field existed must not appear in it, just as the held Enter
    // must not confirm it.
    apply(KitEventType::Text, 0, "typed earlier");
    apply(KitEventType::KeyDown, kitkey::Enter);
    const int field = kitCreateTextInput(20, 0, 0, 0);
    kitActivateTextInput(field);
    EXPECT_EQ(kitGetTextInputState(field), 0);
    EXPECT_EQ(kitWait(1000), 0);   // held long enough to repeat, but Enter never repeats
    EXPECT_EQ(kitGetTextInputState(field), 0);
    EXPECT_EQ(kitGetTextInputString(field), "");
    // Only the release makes the key count again; the next press is then a new one and confirms.
    apply(KitEventType::KeyUp, kitkey::Enter);
    EXPECT_EQ(run(field, {Press{kitkey::Enter}}), 1);
}

TEST_F(TextInput, HeldKeysRepeat) {
    const int field = kitCreateTextInput(100, 0, 0, 0);
    kitActivateTextInput(field);
    run(field, {Type{"abcdefghij"}});
    // The press itself deletes one letter at the first poll, leaving nine; the key then stays down
    // for the rest of the test.
    apply(KitEventType::KeyDown, kitkey::Backspace);
    kitGetTextInputState(field);
    EXPECT_EQ(kitGetTextInputString(field), "abcdefghi");
    kitWait(400);
    kitGetTextInputState(field);
    EXPECT_EQ(kitGetTextInputString(field), "abcdefghi");   // not yet repeating
    // The waits add up to 520 here and 580 after the next one. The first repeat falls between 400
    // and 520 and the second by 580, so nine letters become seven.
    kitWait(120);
    kitGetTextInputState(field);
    kitWait(60);
    kitGetTextInputState(field);
    EXPECT_EQ(kitGetTextInputString(field), "abcdefg");
}

TEST_F(TextInput, ImeCompositionKeepsItsKeys) {
    const int field = kitCreateTextInput(100, 1, 0, 0);
    kitActivateTextInput(field);
    // Enter and Esc while composing, and the Enter that commits, belong to the IME.
    EXPECT_EQ(run(field, {Compose{"にほん"}, Press{kitkey::Escape}, Press{kitkey::Enter}}), 0);
    // The frame in which the IME commits brings the end of the composition, the text and the
    // Enter that committed it.
    apply(KitEventType::Composition, 0, "");
    // All three events are applied before the next poll, so the field finds the composition
    // already over and Enter down at once. It must still leave that Enter to the IME.
    apply(KitEventType::Text, 0, "日本");
    apply(KitEventType::KeyDown, kitkey::Enter);
    EXPECT_EQ(kitGetTextInputState(field), 0);
    apply(KitEventType::KeyUp, kitkey::Enter);
    EXPECT_EQ(kitGetTextInputString(field), "日本");
    EXPECT_EQ(run(field, {Press{kitkey::Enter}}), 1);
}

// The game places a field anywhere: at and near the ends of the int range its text, its
// composition and its cursor lie off the target, drawn without overflowing.
TEST_F(TextInput, AFieldAtTheEndsOfTheIntRangeDrawsNothing) {
    const int field = kitCreateTextInput(100, 1, 0, 0);
    kitActivateTextInput(field);
    run(field, {Type{"abc"}, Compose{"にほん"}});
    const int screen = kitMakeScreenImage(160, 60);
    ASSERT_EQ(kitSetDrawTarget(screen), 0);
    const KitSurface& pixels = *kitImagePixels(screen);
    // A copy to compare with, while the reference above keeps showing the image's live pixels.
    const KitPixels before = pixels.pixels;
    // Starting at INT_MAX - 5, adding even the width of a few letters passes the end of the int
    // range; at INT_MIN, subtracting does.
    for (int x : {INT_MIN, INT_MIN + 1, 0, INT_MAX - 5, INT_MAX})
        for (int y : {INT_MIN, INT_MIN + 1, 0, INT_MAX - 5, INT_MAX}) {
            // The only pair of the 25 that lies on the target, where the field would show.
            if (x == 0 && y == 0) continue;
            ASSERT_EQ(kitDrawTextInput(x, y, field, 0), 0);
            ASSERT_TRUE(pixels.pixels == before) << x << ", " << y;
        }
    // Proves that the field had something to draw, so the unchanged pixels above come from its
    // position and not from an empty field.
    kitDrawTextInput(4, 4, field, 0);
    EXPECT_FALSE(pixels.pixels == before) << "on the target the field shows";
}

TEST_F(TextInput, CtrlVPastesTheFirstLine) {
    kitSetClipboardText("pasted\r\nsecond line");
    const int field = kitCreateTextInput(100, 0, 0, 0);
    kitActivateTextInput(field);
    // Ctrl is pressed outside run() so that it stays down across the whole V press.
    apply(KitEventType::KeyDown, kitkey::LeftCtrl);
    run(field, {Press{kitkey::V}});
    apply(KitEventType::KeyUp, kitkey::LeftCtrl);
    run(field, {Press{kitkey::V}});   // V alone is typed text, not a key command
    EXPECT_EQ(kitGetTextInputString(field), "pasted");
}

TEST_F(TextInput, SetStringCutsAtACharacterAndStaleHandlesAreHarmless) {
    const int field = kitCreateTextInput(7, 0, 0, 0);
    // "ab" and "あ" take 5 bytes and "い" would make 8, over the maximum of 7, so the cut falls at
    // 5. The cursor moves to the end of the new text.
    EXPECT_EQ(kitSetTextInputString(field, "abあいう"), 0);
    EXPECT_EQ(kitGetTextInputString(field), "abあ");
    EXPECT_EQ(kitGetTextInputCursor(field), 5);
    EXPECT_EQ(kitSetTextInputCursor(field, 3), 0);   // inside "あ": to its start
    EXPECT_EQ(kitGetTextInputCursor(field), 2);
    EXPECT_EQ(kitDeleteTextInput(field), 0);
    // After deletion the handle is refused by the calls below: -1, or an empty string where text
    // is returned.
    EXPECT_EQ(kitGetTextInputState(field), -1);
    EXPECT_EQ(kitGetTextInputString(field), "");
    EXPECT_EQ(kitSetTextInputString(field, "x"), -1);
    EXPECT_EQ(kitActivateTextInput(field), -1);
    EXPECT_EQ(kitDrawTextInput(0, 0, field, 1), -1);
    EXPECT_EQ(kitDeleteTextInput(field), -1);
    EXPECT_EQ(kitCreateTextInput(0, 0, 0, 0), -1);
}

TEST_F(TextInput, DrawsTextCursorAndComposition) {
    kitSetDefaultFont("MS Gothic");
    kitSetDefaultFontSize(16);
    kitSetDefaultFontType(0);
    // Green text, red cursor and blue composition background, so one pixel's colour tells which
    // part was drawn there.
    kitSetTextInputColors(0x00FF00, 0xFF0000, 0x0000FF, -1, -1, -1, -1, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1);
    const int field = kitCreateTextInput(100, 0, 0, 0);
    kitActivateTextInput(field);
    run(field, {Type{"ab"}});
    ASSERT_EQ(kitDrawTextInput(10, 10, field, 1), 0);
    const KitSurface& s = *kitDrawTargetSurface();
    EXPECT_EQ(s.at(10 + 16, 12) & 0xFFFFFF, 0xFF0000u);   // the cursor after two half-width letters
    int green = 0;
    for (int x = 10; x < 26; ++x)
        for (int y = 10; y < 26; ++y) green += (s.at(x, y) & 0xFFFFFF) == 0x00FF00;
    EXPECT_GT(green, 10);
    kitClearScreen();
    // Not polled before drawing: the composition shows at the cursor, starting at x = 10 + 16 =
    // 26, and the pixel checked lies just inside its background.
    apply(KitEventType::Composition, 0, "か");
    kitDrawTextInput(10, 10, field, 1);
    EXPECT_EQ(s.at(10 + 16 + 1, 11) & 0xFFFFFF, 0x0000FFu);   // the composition's background
    kitClearScreen();
    // The composition is still pending but no longer shown, so the same pixel at (27, 11) changes
    // from blue to the cursor's red.
    kitUseIme(0);
    kitDrawTextInput(10, 10, field, 1);
    EXPECT_EQ(s.at(10 + 16 + 1, 11) & 0xFFFFFF, 0xFF0000u);   // no composition shown: the cursor
    kitUseIme(1);
}

// A headless run: the input script's "text" lines are what the player typed.
TEST(TextInputScript, CommittedTextComesFromTheInputScript) {
    // Entering the folder makes the relative "input.txt" below the same file as the full path
    // given to the kit.
    support::TempFolder folder(/*enter=*/true);
    // The leading numbers are frames. Backspace removes "は" from "こんにちは" before "！" is added,
    // giving "こんにち！".
    std::ofstream("input.txt") << "1 text こんにちは\n2 press Backspace\n3 text ！\n4 press Enter\n";
    useHeadlessWithoutScript();
    setenv("ZOKA_HEADLESS_INPUT", (folder.path / "input.txt").c_str(), 1);
    ASSERT_EQ(kitInitialize(), 0);
    // kitInitialize has taken the script by now; removing the variable at once keeps it from later
    // tests even if an assertion ends this one early.
    unsetenv("ZOKA_HEADLESS_INPUT");
    const int field = kitCreateTextInput(100, 0, 0, 0);
    kitActivateTextInput(field);
    int frames = 0;
    // The limit of 10 frames keeps the test from running forever if the Enter in frame 4 never
    // confirms the field.
    while (kitGetTextInputState(field) == 0 && frames < 10) {
        kitPresentFrame();
        ASSERT_EQ(kitPumpMessages(), 0);
        ++frames;
    }
    EXPECT_EQ(kitGetTextInputState(field), 1);
    EXPECT_EQ(kitGetTextInputString(field), "こんにち！");
    kitShutdown();
}

}  // namespace
