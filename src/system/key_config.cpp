/*
 * Stores and reads back the inputs assigned to three slots per device. Assignment turns an input
 * code into its stored form, the code itself for the keyboard and a bit mask for the pad; the
 * readers turn a mask back into a button number through one shared lookup. The configuration
 * belongs to the caller.
 */
#include "system/key_config.h"

#include <string>

#include "base/error_report.h"
#include "catalogue/translate.h"
#include "system/key_names.h"
#include "system/startup_state.h"

namespace {

constexpr int kPadButtonsNamed = 15;

bool validSlot(int slot) { return slot >= 0 && slot < 3; }

// Pad codes 318..320 do not follow the shift of 301..317: they name the masks of buttons 7
// and 10 again and bit 22.
std::int32_t padMaskOfCode(InputCode code) {
    switch (code) {
        case 318: return 1024;
        case 319: return 8192;
        case 320: return 4194304;
        default: return 16 << (code - 301);
    }
}

void reportOutOfRange(bool keyboard) {
    if (!startupState().testPlay) return;
    reportError(keyboard ? translateText("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました")
                         : translateText("ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました"),
                "", "");
}

}  // namespace

int padButtonOfMask(std::int32_t mask) {
    for (int button = 1; button <= kPadButtonsNamed; ++button)
        if (mask == (16 << (button - 1))) return button;
    return 0;
}

int assignKeyConfig(InputCode code, int slot, bool keyboard, KeyConfig& config) {
    const bool inRange = keyboard ? (code >= 100 && code <= 355) : (code >= 301 && code <= 320);
    if (!inRange) {
        reportOutOfRange(keyboard);
        return slot;
    }
    if (!validSlot(slot)) return slot;
    std::int32_t* slots = keyboard ? config.keyboard : config.pad;
    const std::int32_t value = keyboard ? code : padMaskOfCode(code);
    // Must run before the slot is overwritten, because a duplicate takes its old value. With pad
    // slots 16, 32, 64, code 303 for slot 0 gives mask 64, so slot 2 receives 16 and the result is
    // 64, 32, 16.
    for (int other = 0; other < 3; ++other)
        if (other != slot && slots[other] == value) slots[other] = slots[slot];
    slots[slot] = value;
    return slot;
}

InputCode keyConfigCode(int slot, bool keyboard, const KeyConfig& config) {
    if (!validSlot(slot)) return 0;
    if (keyboard) return config.keyboard[slot];
    // Codes 316, 317 and 320 can be assigned, but their masks lie beyond button 15, so they read
    // back as 0.
    const int button = padButtonOfMask(config.pad[slot]);
    return button ? kPadCodeBase + button : 0;
}

std::string keyConfigName(int slot, bool keyboard, const KeyConfig& config) {
    if (!validSlot(slot)) return {};
    if (keyboard) return keyName(config.keyboard[slot] - kKeyboardCodeBase);
    const int button = padButtonOfMask(config.pad[slot]);
    if (!button) return {};
    return translateText("ボタン" + std::to_string(button));
}
