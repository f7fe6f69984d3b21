#pragma once
// Key names for key-configuration texts, and the key-input reads that event commands make on
// the polled input by InputCode.

#include <cstdint>
#include <string>

#include "system/key_config.h"

struct InputState;

// The display name of a keyboard scan code; "???" for codes without a name and outside 1..211.
std::string keyName(int scanCode);

// A keyboard key by InputCode. code 100..355 asks for that key: the code when it is held, else 0.
// Any other code scans scan codes 2..146 for a held key (never Backspace, Enter, the Shifts,
// Space, Caps Lock or Kana). With remember or newOnly set a key counts only when it differs from
// lastKey and was not held at the previous poll; remember keeps the key found in lastKey.
InputCode readKeyCode(const InputState& input, bool remember, bool newOnly, int& lastKey, InputCode code);
// A pad button of pad 1 by InputCode: 301..315 asks for that button; a code outside 300..320
// takes the first held of buttons 1..15, which counts only when it differs from lastButton.
InputCode readPadCode(const InputState& input, bool remember, bool newOnly, InputCode& lastButton, InputCode code);
