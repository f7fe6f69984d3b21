#pragma once
// The key configuration: which keyboard key and which pad button stand for confirm, cancel
// and sub. Kept in the saved system state and changed through system variables.

#include <cstdint>
#include <string>

// An input number as event scripts give it: 100 + scan code for a keyboard key (100..355),
// 300 + n for pad button n of pad 1 (301..320), 0 for no key. Pad codes overlap keyboard codes
// 301..320; the caller knows which device it means.
using InputCode = std::int32_t;
inline constexpr InputCode kKeyboardCodeBase = 100;
inline constexpr InputCode kPadCodeBase = 300;

enum KeySlot : int { kSlotConfirm = 0, kSlotCancel = 1, kSlotSub = 2 };

struct KeyConfig {
    // Keyboard slots as InputCodes, pad slots as pad button masks (button n = bit n + 3).
    std::int32_t keyboard[3] = {144, 145, 146};   // Z, X, C
    std::int32_t pad[3] = {16, 32, 64};           // buttons 1, 2, 3
};

// Puts the code into the slot (0 confirm, 1 cancel, 2 sub) of the keyboard or the pad. A slot
// of the same device that already holds the value takes the target slot's old value. Codes
// out of range (keyboard 100..355, pad 301..320) change nothing and are reported in test play.
// Returns the slot.
int assignKeyConfig(InputCode code, int slot, bool keyboard, KeyConfig& config);
// The slot's InputCode: the keyboard code as stored; for the pad 301..315 from the mask
// (0 for any mask that is not one of buttons 1..15).
InputCode keyConfigCode(int slot, bool keyboard, const KeyConfig& config);
// The display name of the slot's key, or "ボタンn" (translated) of its pad button; empty for a
// pad mask outside buttons 1..15.
std::string keyConfigName(int slot, bool keyboard, const KeyConfig& config);
// Pad mask of button 1..15, or 0.
int padButtonOfMask(std::int32_t mask);
