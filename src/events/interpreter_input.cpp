// Key input and input control: KeyInput stores a key, pad, mouse or touch value into a
// variable, at once or once the player gives one; SimulateInput makes the next poll see
// inputs; SetInputAcceptance switches groups of inputs on and off.

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/input.h"
#include "system/event_interpreter.h"
#include "system/input_state.h"
#include "system/key_names.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

// A key input line packs item, selection, wait bit and device into one flag word. Without the wait
// bit cmdKeyInput calls updateKeyWait at once; with it, it sets waitKey and notes which keyboard
// or pad input is held as the wait begins. updateKeyWait decodes the line again, asks the reader
// of the chosen device and writes the result, and a wait goes on as long as that result is 0. The
// state shared by the three commands is InputState: key input reads it, while the other two raise
// simulated inputs or set acceptance flags in it.
constexpr std::int32_t kWaitForInput = 0x80;
// Set when the line asks about a single key or button, whose code is then the operand that
// cmdKeyInput keeps in keyInputCode.
constexpr std::int32_t kSingleCode = 0x1000;

// Bits 8 to 11 of the flag word hold one of these numbers, so the values belong to the event data
// and must not be renumbered.
enum KeyDevice : std::int32_t { kBasicKeys = 0, kKeyboard = 1, kPadButtons = 2, kMouse = 3, kPadSticks = 4, kDirectionPad = 5, kTouch = 6 };

// Basic-key bits of SimulateInput and SetInputAcceptance, with their key in each table.
struct BasicKeyBit {
    std::int32_t bit;
    std::uint8_t InputState::*simulated;
    InputAccept accept;
    // Kept apart from accept because mode 1 of cmdSetInputAcceptance leaves that one on and turns
    // this one off.
    InputAccept playerAccept;
};
// No entry uses 0x8, so that bit does nothing in the basic-key group of either command.
constexpr BasicKeyBit kBasicKeyBits[] = {
    {0x1, &InputState::simConfirm, kAcceptConfirm, kAcceptPlayerConfirm},
    {0x2, &InputState::simCancel, kAcceptCancel, kAcceptPlayerCancel},
    {0x4, &InputState::simSub, kAcceptSub, kAcceptPlayerSub},
    {0x10, &InputState::simDown, kAcceptDown, kAcceptPlayerDown},
    {0x20, &InputState::simLeft, kAcceptLeft, kAcceptPlayerLeft},
    {0x40, &InputState::simRight, kAcceptRight, kAcceptPlayerRight},
    {0x80, &InputState::simUp, kAcceptUp, kAcceptPlayerUp},
};

// Key codes begin at 100: code 130 gives index 30, and codes below 100 or above 355 land on the
// first or last entry.
std::size_t keyIndex(std::int32_t code) { return static_cast<std::size_t>(std::clamp(code - 100, 0, 255)); }

// Tenths of a degree clockwise from right (down 900, left 1800, up 2700); 0 at rest.
std::int32_t stickAngle(std::int32_t x, std::int32_t y) {
    // Rest is caught first because atan2 would turn it into 900, straight down. Exactly right
    // gives 0 as well, so only the length tells the two apart.
    if (x == 0 && y == 0) return 0;
    // With x first and y negated the angle is measured from straight up. The shortened pi lies
    // just below the real one, which keeps exact directions from being cut to one less: (1000, 0)
    // gives -900, and 2700 + 900 = 3600 wraps to 0.
    const auto turned = static_cast<std::int32_t>(std::atan2(static_cast<double>(x), -static_cast<double>(y)) / -3.1415926535 * 1800);
    return (2700 - turned) % 3600;
}

std::int32_t stickLength(std::int32_t x, std::int32_t y) {
    // The products are formed as doubles, so large values cannot overflow; the root is cut, and
    // (1000, 1000) gives 1414.
    return static_cast<std::int32_t>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
}

std::int32_t stickValue(const InputState& in, std::int32_t item) {
    switch (item) {
        case 1: return in.stickY;
        case 2: return in.stickX;
        case 3: return stickAngle(in.stickX, in.stickY);
        case 4: return stickLength(in.stickX, in.stickY);
        case 5: return in.stickRy;
        case 6: return in.stickRx;
        case 7: return stickAngle(in.stickRx, in.stickRy);
        case 8: return stickLength(in.stickRx, in.stickRy);
        // A pad without analogue triggers reads as released.
        case 9: return std::max(in.triggerLeft, 0) * 1000 / 255;
        case 10: return std::max(in.triggerRight, 0) * 1000 / 255;
        case 11: return in.stickZ;
        default: return 0;
    }
}

std::int32_t directionPadValue(const InputState& in, std::int32_t item) {
    const std::int32_t angle = in.povAngle;
    // A negative angle means no direction for every item, also for item 1, which otherwise goes by
    // pov4.
    if (angle < 0) return 0;
    // Hundredths of a degree clockwise from up. The limits are inclusive, so the diagonal 4500
    // sets both up and right; up needs two tests because its range crosses 0.
    const bool up = angle <= 4500 || angle >= 31500;
    const bool right = angle >= 4500 && angle <= 13500;
    const bool down = angle >= 13500 && angle <= 22500;
    const bool left = angle >= 22500 && angle <= 31500;
    switch (item) {
        case 1: {
            static constexpr std::int32_t kFour[] = {8, 6, 2, 4};
            const std::int32_t four = in.pov4;
            // Results follow the number pad: 9000 / 9000 = 1 picks 6, right. An angle between the
            // steps gives 0, and the limits keep the index inside the table.
            return four >= 0 && four % 9000 == 0 && four < 36000 ? kFour[four / 9000] : 0;
        }
        case 2: {
            static constexpr std::int32_t kEight[] = {8, 9, 6, 3, 2, 1, 4, 7};
            return angle % 4500 == 0 && angle < 36000 ? kEight[angle / 4500] : 0;
        }
        case 3: return up ? 8 : 0;
        case 4: return down ? 2 : 0;
        case 5: return left ? 4 : 0;
        case 6: return right ? 6 : 0;
        case 7: return down ? 2 : up ? 8 : 0;
        case 8: return left ? 4 : right ? 6 : 0;
        default: return 0;
    }
}

std::int32_t mouseValue(const InputState& in, std::int32_t item, std::int32_t selection, bool waiting) {
    switch (item) {
        case 0: {
            static constexpr MouseButtonIndex kButtons[] = {kMouseLeft, kMouseRight, kMouseMiddle};
            for (int b = 0; b < 3; ++b) {
                // Buttons are tried in the order left, right, middle, and the first one down wins:
                // selection 6 skips the left and gives 21 for the right before 22 for the middle.
                if (!(selection & (1 << b))) continue;
                const bool down = waiting ? in.mousePressed[kButtons[b]] != 0 : in.mouseHeld[kButtons[b]] != 0;
                if (down) return 20 + b;
            }
            return 0;
        }
        case 1: return in.mouseX;
        case 2: return in.mouseY;
        case 3: return in.wheel;
        default: return 0;
    }
}

// The kit lists touch points in back-buffer pixels, as it gives the mouse, so the game's
// pixels are those divided by the screen scale (a 320 x 240 game shown doubled).
std::int32_t touchValue(std::int32_t item, std::int32_t point) {
    // As -1 is not 0, a wait on a touch point that does not exist ends with -1 instead of going
    // on.
    if (item < 1 || item > 3 || point < 0 || kitCountTouches() <= point) return -1;
    int x = 0, y = 0;
    const int id = kitGetTouch(point, &x, &y);
    const StartupState& s = startupState();
    const int scale = std::max(s.screenScale, 1);
    // The upper limit is included: with a width of 640 and a scale of 2, x = 300 gives 150 and the
    // largest result is 320.
    if (item == 1) return std::clamp(x / scale, 0, s.screenWidth / scale);
    if (item == 2) return std::clamp(y / scale, 0, s.screenHeight / scale);
    // The one id without a positive counterpart reads as the largest value.
    return id == std::numeric_limits<int>::min() ? std::numeric_limits<std::int32_t>::max() : std::abs(id);
}

// The basic keys: confirm, cancel and sub by the selection bits, then the directions of the
// item. While waiting a key counts when newly pressed (or on its repeat pulse, where the game
// asks for repeats); directions then repeat only while no selected repeating key is held.
std::int32_t basicKeyValue(const InputState& in, std::int32_t item, std::int32_t selection, bool waiting) {
    const Game_SystemState& system = liveSystemState();
    const bool confirmRepeats = system.sysVar59 == 1, cancelRepeats = system.sysVar60 == 1;
    // The order sets the priority: confirm, cancel and sub come before any direction held at the
    // same time.
    if (selection & 1) {
        if (waiting ? in.confirmPressed || (confirmRepeats && in.confirmRepeat) : in.confirmHeld) return 10;
    }
    if (selection & 2) {
        if (waiting ? in.cancelPressed || (cancelRepeats && in.cancelRepeat) : in.cancelHeld) return 11;
    }
    if (selection & 4) {
        if (waiting ? in.subPressed : in.subHeld) return 12;
    }
    const bool repeatingKeyHeld = ((selection & 1) && confirmRepeats && in.confirmHeld) ||
                                  ((selection & 2) && cancelRepeats && in.cancelHeld);
    // For the combined items a held repeating key blanks the whole result, whereas items 3 to 6
    // still take a new press.
    auto held = [&](std::int32_t value, std::int32_t repeated) { return waiting ? (repeatingKeyHeld ? 0 : repeated) : value; };
    auto direction = [&](std::uint8_t down, std::uint8_t pressed, std::int32_t value) -> std::int32_t {
        if (!waiting) return down ? value : 0;
        // Single directions borrow the repeat pulse of direction4, so they repeat in step with it.
        return pressed || (down && in.direction4Repeat != 0 && !repeatingKeyHeld) ? value : 0;
    };
    switch (item) {
        case 1: return held(in.direction4, in.direction4Repeat);
        case 2: return held(in.direction8, in.direction8Repeat);
        case 3: return direction(in.up, in.upPressed, 8);
        case 4: return direction(in.down, in.downPressed, 2);
        case 5: return direction(in.left, in.leftPressed, 4);
        case 6: return direction(in.right, in.rightPressed, 6);
        case 7: return held(in.vertical, in.verticalRepeat);
        case 8: return held(in.horizontal, in.horizontalRepeat);
        default: return 0;
    }
}

}  // namespace

bool EventInterpreter::cmdKeyInput() {
    const EventCommand* line = currentCommand();
    if (!line) return true;
    const std::int32_t flags = argument(2);
    // Read once here, so a wait keeps checking the same code even if the variable behind the
    // operand changes later.
    keyInputCode = (flags & kSingleCode) && line->arguments.size() >= 4 ? readNumber(argument(3)) : 0;
    if (!(flags & kWaitForInput)) {
        // keyInputCode has to be set before this call, which hands it to the keyboard and pad
        // readers.
        updateKeyWait();
        return true;
    }
    waitKey = 1;
    const InputState& in = inputState();
    const std::int32_t device = (flags >> 8) & 0xF;
    if (device == kKeyboard) {
        readKeyCode(in, true, false, keyMemory[0], 0);
    } else if (device == kPadButtons) {
        // Cleared first, so no code from an earlier wait remains when no button is held.
        keyMemory[1] = 0;
        for (int k = 0; k < 15; ++k) {
            // Button bits start at 0x10 and the lowest one set wins: 0x40 is k = 2 and stores 303.
            if (in.padButtons & (0x10 << k)) {
                keyMemory[1] = 301 + k;
                break;
            }
        }
    }
    return true;
}

// The KeyInput line is the one before pc while waiting (the run has passed it), else the
// current one.
void EventInterpreter::updateKeyWait() {
    const Game_RunState& run = liveRunState();
    // waitKey stays as it is, so a pending wait carries on at a later call.
    if (run.loadedThisFrame || liveSystemState().inputWaitState == 1) return;
    const bool waiting = waitKey != 0;
    const EventCommand* line = currentCommand();
    if (waiting) {
        const CommandList* list = commands();
        line = list && pc >= 1 && static_cast<std::size_t>(pc - 1) < list->size() ? &(*list)[static_cast<std::size_t>(pc - 1)] : nullptr;
    }
    if (!line) {
        // Without its line the wait could never be met, so it is dropped.
        waitKey = 0;
        return;
    }
    // Operands that a short line lacks read as 0. They come unresolved: arg(1) must stay the
    // variable's reference for writeNumber.
    const auto arg = [&](std::size_t n) { return n < line->arguments.size() ? line->arguments[n] : 0; };
    const std::int32_t flags = arg(2);
    // For example, flags 0x3A0 mean device 3, selection 2, item 0 and the wait bit: wait for the
    // right mouse button, then store 21.
    const std::int32_t item = flags & 0xF, selection = (flags >> 4) & 0x7, device = (flags >> 8) & 0xF;
    const InputState& in = inputState();
    std::int32_t value = 0;
    switch (device) {
        case kBasicKeys: value = basicKeyValue(in, item, selection, waiting); break;
        case kKeyboard: value = readKeyCode(in, false, waiting, keyMemory[0], keyInputCode); break;
        case kPadButtons: value = readPadCode(in, false, waiting, keyMemory[1], keyInputCode); break;
        case kMouse: value = mouseValue(in, item, selection, waiting); break;
        case kPadSticks: value = stickValue(in, item); break;
        case kDirectionPad: value = directionPadValue(in, item); break;
        case kTouch: value = touchValue(item, readNumber(arg(3))); break;
        default: break;
    }
    // This holds for positions and sticks too: a mouse x of 0 keeps the wait going.
    if (waiting && value == 0) return;
    writeNumber(arg(1), value);
    waitKey = 0;
}

void EventInterpreter::cmdSimulateInput() {
    InputState& in = inputState();
    const std::int32_t flags = argument(1);
    // Made unsigned before the shift, so a set top bit gives 8 to 15 and not a negative number.
    const auto category = static_cast<std::uint32_t>(flags) >> 28;
    if (category == 0) {
        // Flags are only raised here; a key whose bit is clear keeps an earlier request.
        for (const BasicKeyBit& key : kBasicKeyBits)
            if (flags & key.bit) in.*key.simulated = 1;
    } else if (category == 1) {
        in.simKeys[keyIndex(readNumber(argument(2)))] = 1;
    } else if (category == 2) {
        if (flags & 0x1) in.simMouseLeft = 1;
        if (flags & 0x2) in.simMouseRight = 1;
        if (flags & 0x4) in.simMouseMiddle = 1;
        if (flags & 0x8) {
            in.simMouseX = readNumber(argument(2));
            in.simMouseY = readNumber(argument(3));
        }
        // Shares operand 2 with the position, so with both bits set the x coordinate is also the
        // wheel value.
        if (flags & 0x10) {
            in.simWheel = readNumber(argument(2));
            in.simWheelSet = 1;
        }
    }
}

void EventInterpreter::cmdSetInputAcceptance() {
    InputState& in = inputState();
    const std::int32_t flags = argument(1);
    const auto category = static_cast<std::uint32_t>(flags) >> 28;
    if (category == 0) {
        const std::int32_t mode = (flags >> 8) & 0x3;
        // Mode 0 turns both entries on, mode 1 only the first, 2 and 3 neither: flags 0x1F0 keep
        // the four directions accepted but switch their player entries off.
        const std::uint8_t accepted = mode <= 1 ? 1 : 0, steers = mode == 0 ? 1 : 0;
        for (const BasicKeyBit& key : kBasicKeyBits) {
            if (!(flags & key.bit)) continue;
            in.accept[key.accept] = accepted;
            in.accept[key.playerAccept] = steers;
        }
    } else if (category == 1) {
        // The bit means off here, so a clear bit enables.
        const std::uint8_t on = (flags & 0x100) ? 0 : 1;
        const std::int32_t kind = flags & 0xF;
        if (kind == 0) {
            // Tests the operand as written: a variable that holds -1 goes through keyIndex instead
            // and reaches entry 0.
            if (argument(2) == -1)
                std::fill(std::begin(in.keyEnabled), std::end(in.keyEnabled), on);
            else
                in.keyEnabled[keyIndex(readNumber(argument(2)))] = on;
        } else if (kind == 1) {
            in.accept[kAcceptMouse] = on;
        } else if (kind == 2) {
            in.accept[kAcceptPad] = on;
        } else if (kind == 3) {
            std::fill(std::begin(in.keyEnabled), std::end(in.keyEnabled), on);
            in.accept[kAcceptMouse] = in.accept[kAcceptPad] = on;
        }
    }
}
