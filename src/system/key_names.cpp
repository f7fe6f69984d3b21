/*
 * Turns keyboard scan codes into display names and picks a key or pad button out of an already
 * polled input state. Names come from a fixed table, except the digits 1 to 9, which are computed.
 * The two reads change nothing in the input state; what they remember between calls lives in the
 * caller's last-key and last-button variables, so the same variable has to be passed each time for
 * a repeat to be recognised.
 */
#include "system/key_names.h"

#include <array>

#include "catalogue/translate.h"
#include "kit/scan_codes.h"
#include "system/input_state.h"

namespace {

struct KeyNameRow {
    int scanCode;
    const char* name;
    // When set, the name goes through the translation lookup before it is returned.
    bool translated;
};

// Digits 1..9 (scan codes 2..10) are made from the code, not listed.
constexpr KeyNameRow kKeyNames[] = {
    {1, "ESC", false},      {11, "0", false},        {12, "-", false},       {14, "BS", false},
    {15, "TAB", false},     {16, "Q", false},        {17, "W", false},       {18, "E", false},
    {19, "R", false},       {20, "T", false},        {21, "Y", false},       {22, "U", false},
    {23, "I", false},       {24, "O", false},        {25, "P", false},       {26, "[", false},
    {27, "]", false},       {28, "Enter", false},    {29, "左Ctrl", true},   {30, "A", false},
    {31, "S", false},       {32, "D", false},        {33, "F", false},       {34, "G", false},
    {35, "H", false},       {36, "J", false},        {37, "K", false},       {38, "L", false},
    {39, ";", true},        {42, "左Shift", true},   {43, "\\", false},      {44, "Z", false},
    {45, "X", false},       {46, "C", false},        {47, "V", false},       {48, "B", false},
    {49, "N", false},       {50, "M", false},        {51, ",", true},        {52, ".", false},
    {53, "/", false},       {54, "右Shift", true},   {55, "Num *", false},   {56, "左Alt", true},
    {57, "SPACE", false},   {58, "Caps", false},     {59, "F1", false},      {60, "F2", false},
    {61, "F3", false},      {62, "F4", false},       {63, "F5", false},      {64, "F6", false},
    {65, "F7", false},      {66, "F8", false},       {67, "F9", false},      {68, "F10", false},
    {69, "NumLock", false}, {70, "Scroll", false},   {71, "Num 7", false},   {72, "Num 8", false},
    {73, "Num 9", false},   {74, "Num -", false},    {75, "Num 4", false},   {76, "Num 5", false},
    {77, "Num 6", false},   {78, "Num +", false},    {79, "Num 1", false},   {80, "Num 2", false},
    {81, "Num 3", false},   {82, "Num 0", false},    {83, "Num .", false},   {87, "F11", false},
    {88, "F12", false},     {125, "\\", false},      {144, "^", false},      {145, "@", false},
    {146, ":", true},       {156, "Num Enter", false}, {157, "右Ctrl", true}, {181, "Num /", false},
    {184, "右Alt", true},   {197, "Pause", false},   {199, "HOME", false},   {200, "↑", true},
    {201, "PageUp", false}, {203, "←", true},        {205, "→", true},       {207, "END", false},
    {208, "↓", true},       {209, "PageDown", false}, {211, "DEL", false},
};

constexpr int kPadButtonsRead = 15;

// Keys the "any key" scan never reports: they type or confirm text rather than choose a key.
bool skippedByScan(int scanCode) {
    switch (scanCode) {
        case kitkey::Backspace:
        case kitkey::Enter:
        case kitkey::LeftShift:
        case kitkey::RightShift:
        case kitkey::Space:
        case kitkey::CapsLock:
        case kitkey::Kana: return true;
        default: return false;
    }
}

// Button 1 is bit 4 (mask 16) and button 15 is bit 18, the same layout as the configured pad
// masks.
bool padButtonHeld(const InputState& input, int button) { return (input.padButtons >> (button + 3)) & 1; }

// One held button decides: the same as last time reports nothing.
InputCode reportPadButton(bool remember, InputCode& lastButton, InputCode code) {
    // A repeat leaves lastButton as it is, so a button that stays down keeps returning 0. Without
    // remember, a different button clears the stored one.
    if (code == lastButton) return 0;
    lastButton = remember ? code : 0;
    return code;
}

}  // namespace

std::string keyName(int scanCode) {
    // Scan code 2 gives character 49, which is '1', and 10 gives 57, which is '9'; the '0' key is
    // code 11 and comes from the table.
    if (scanCode >= 2 && scanCode <= 10) return std::string(1, static_cast<char>(scanCode + 47));
    for (const KeyNameRow& row : kKeyNames)
        if (row.scanCode == scanCode) return row.translated ? translateText(row.name) : row.name;
    return "???";
}

InputCode readKeyCode(const InputState& input, bool remember, bool newOnly, int& lastKey, InputCode code) {
    if (remember) lastKey = 0;
    // The range maps exactly onto indexes 0 to 255 of the key array. This path ignores newOnly and
    // the list of skipped keys.
    if (code >= 100 && code <= 355) return input.keys[code - kKeyboardCodeBase] == 1 ? code : 0;
    for (int scan = 2; scan <= 146; ++scan) {
        if (!input.keys[scan] || skippedByScan(scan)) continue;
        // With neither flag set, the lowest held scan code wins and lastKey is left untouched.
        if (!remember && !newOnly) return scan + kKeyboardCodeBase;
        // A key already down at the previous poll is passed over and the scan goes on, so a new
        // key with a higher code is still found behind it.
        if (scan != lastKey && !input.previousKeys[scan]) {
            lastKey = remember ? scan : 0;
            return scan + kKeyboardCodeBase;
        }
    }
    lastKey = 0;
    return 0;
}

InputCode readPadCode(const InputState& input, bool remember, bool newOnly, InputCode& lastButton, InputCode code) {
    // Clearing first means a held button can never match lastButton, so it is reported on every
    // call.
    if (!remember && !newOnly) lastButton = 0;
    if (code < 300 || code > 320) {
        // The lowest held button settles the result. With remember set, holding button 1 and then
        // pressing button 3 still returns 0, because button 1 is found first and is a repeat.
        for (int button = 1; button <= kPadButtonsRead; ++button)
            if (padButtonHeld(input, button)) return reportPadButton(remember, lastButton, kPadCodeBase + button);
    } else if (code >= 301 && code <= 315 && padButtonHeld(input, code - kPadCodeBase)) {
        return reportPadButton(remember, lastButton, code);
    }
    // Reached when nothing suitable is held, and also for codes 300 and 316 to 320. Forgetting the
    // button lets its next press count as new.
    lastButton = 0;
    return 0;
}
