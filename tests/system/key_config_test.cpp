/*
 * Checks how keys and pad buttons are coded, stored in slots, named and read from the polled
 * input. A keyboard code is the scan code plus 100, so Z, scan code 44, is 144, and it is stored
 * unchanged. Pad codes start at 301 for button 1 but are stored as bit masks starting at 16, and
 * keyConfigCode turns the mask back into a code. The reading tests fill an InputState by hand, so
 * no device or poll is involved.
 */
#include "system/key_config.h"

#include <gtest/gtest.h>

#include "catalogue/translate.h"
#include "kit/scan_codes.h"
#include "system/input_state.h"
#include "system/key_names.h"

namespace {

// By default confirm holds 144 and cancel 145. Giving 145 to confirm hands 144 to cancel, so no
// two slots end up with the same key. For the pad the same swap works on masks: 302 becomes 32,
// and cancel gets confirm's old 16.
TEST(KeyConfig, AssigningAHeldValueSwapsTheSlots) {
    KeyConfig config;
    EXPECT_EQ(assignKeyConfig(145, kSlotConfirm, true, config), kSlotConfirm);   // X, held by cancel
    EXPECT_EQ(config.keyboard[kSlotConfirm], 145);
    EXPECT_EQ(config.keyboard[kSlotCancel], 144);
    assignKeyConfig(145, kSlotConfirm, true, config);   // the value it holds: nothing changes
    EXPECT_EQ(config.keyboard[kSlotCancel], 144);

    assignKeyConfig(302, kSlotConfirm, false, config);   // pad button 2, held by cancel
    EXPECT_EQ(config.pad[kSlotConfirm], 32);
    EXPECT_EQ(config.pad[kSlotCancel], 16);
}

TEST(KeyConfig, PadCodesBecomeMasksAndOutOfRangeCodesChangeNothing) {
    struct Case {
        InputCode code;
        bool keyboard;
        std::int32_t stored;      // what slot sub holds afterwards
        InputCode readBack;
    };
    // From 301 to 316 the mask doubles with each code: 301 is 16 and 315 is 0x40000. Codes 318 and
    // 319 share the masks of buttons 7 and 10, so they read back as 307 and 310. Masks without a
    // button code read back as 0.
    const Case cases[] = {
        {301, false, 16, 301},      {315, false, 0x40000, 315}, {316, false, 0x80000, 0},
        {318, false, 1024, 307},    {319, false, 8192, 310},    {320, false, 4194304, 0},
        {300, false, 64, 303},      {321, false, 64, 303},      {100, true, 100, 100},
        {355, true, 355, 355},      {99, true, 146, 146},       {356, true, 146, 146},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A fresh configuration for each case makes a refused code visible: slot sub keeps its
        // default, 64 on the pad or 146 on the keyboard. The accepted keyboard codes run from 100
        // to 355.
        KeyConfig config;
        assignKeyConfig(c.code, kSlotSub, c.keyboard, config);
        EXPECT_EQ(c.keyboard ? config.keyboard[kSlotSub] : config.pad[kSlotSub], c.stored);
        EXPECT_EQ(keyConfigCode(kSlotSub, c.keyboard, config), c.readBack);
    }
}

TEST(KeyNames, NamesKeysAndPadButtons) {
    const int language = SystemLanguage;
    // The names depend on the global language: 0 gives Japanese ones and 1 English. The old value
    // is put back at the end for the other tests.
    SystemLanguage = 0;
    EXPECT_EQ(keyName(7), "6");
    EXPECT_EQ(keyName(11), "0");
    EXPECT_EQ(keyName(13), "???");
    EXPECT_EQ(keyName(44), "Z");
    EXPECT_EQ(keyName(43), "\\");
    EXPECT_EQ(keyName(200), "↑");
    EXPECT_EQ(keyName(212), "???");
    EXPECT_EQ(keyName(-1), "???");
    KeyConfig config;
    EXPECT_EQ(keyConfigName(kSlotConfirm, true, config), "Z");   // 144 is scan code 44
    EXPECT_EQ(keyConfigName(kSlotCancel, false, config), "ボタン2");
    // This mask belongs to no button, so the name is empty, just as its code reads back as 0.
    config.pad[kSlotSub] = 0x80000;
    EXPECT_EQ(keyConfigName(kSlotSub, false, config), "");
    SystemLanguage = 1;
    EXPECT_EQ(keyName(29), "Left Ctrl");
    SystemLanguage = language;
}

// The last argument picks the key: a code asks about that key alone, 0 searches for one that is
// held. Code 145 gives 0 because X is not down.
TEST(ReadKeyCode, ScansForHeldKeysSkippingTextKeys) {
    InputState input;
    input.keys[kitkey::Z] = input.keys[kitkey::Enter] = input.keys[kitkey::Space] = 1;
    int last = 0;
    EXPECT_EQ(readKeyCode(input, false, false, last, 144), 144);
    EXPECT_EQ(readKeyCode(input, false, false, last, 145), 0);
    EXPECT_EQ(readKeyCode(input, false, false, last, 0), 144);   // Enter and Space are never found

    // With remember, a key counts only on the poll where it is newly pressed.
    EXPECT_EQ(readKeyCode(input, true, false, last, 0), 144);
    EXPECT_EQ(last, kitkey::Z);
    // Marks Z as already down on the poll before, so it is no longer new; finding nothing also
    // sets last back to 0.
    input.previousKeys[kitkey::Z] = 1;
    EXPECT_EQ(readKeyCode(input, true, false, last, 0), 0);
    EXPECT_EQ(last, 0);
}

TEST(ReadPadCode, TheFirstHeldButtonDecides) {
    InputState input;
    input.padButtons = 16 | 32;   // buttons 1 and 2
    InputCode last = 301;
    // Button 2 is held too, but the search ends at button 1 and does not go on to report it.
    EXPECT_EQ(readPadCode(input, true, false, last, 0), 0);   // button 1 was reported already
    last = 0;
    EXPECT_EQ(readPadCode(input, true, false, last, 0), 301);
    EXPECT_EQ(last, 301);
    // Without remember, last plays no part and a given code is simply checked against the held
    // buttons: 302 is down, 303 is not.
    EXPECT_EQ(readPadCode(input, false, false, last, 302), 302);
    EXPECT_EQ(readPadCode(input, false, false, last, 303), 0);
    EXPECT_EQ(readPadCode(input, false, false, last, 316), 0);
}

}  // namespace
