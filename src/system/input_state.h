#pragma once
// All input of the game: one InputState polled once a frame from the kit's keyboard, first pad
// and mouse, merged with inputs that event commands simulate and filtered by the keys they
// disabled. The rest of the game reads held and newly pressed flags, directions in several
// forms (8-way, 4-way with the last-pressed direction winning, per axis, with key repeat),
// function and modifier keys, and the mouse.

#include <cstdint>

#include "kit/input.h"
#include "system/key_config.h"

struct ReplaySession;

// Accept flags, set by the input-control command.
enum InputAccept : int {
    kAcceptConfirm, kAcceptCancel, kAcceptSub, kAcceptUp, kAcceptDown, kAcceptLeft, kAcceptRight,
    // The same seven for the player's own reaction (read by the player's input update).
    kAcceptPlayerConfirm, kAcceptPlayerCancel, kAcceptPlayerSub, kAcceptPlayerUp, kAcceptPlayerDown,
    kAcceptPlayerLeft, kAcceptPlayerRight,
    kAcceptMouse, kAcceptPad, kAcceptCount
};

enum MouseButtonIndex : int { kMouseLeft = 0, kMouseRight = 1, kMouseMiddle = 2 };

inline constexpr int kSimulatedMouseNone = -1000;
inline constexpr std::int32_t kPadButton11Bit = 0x4000;
inline constexpr std::int32_t kPadButton12Bit = 0x8000;

// What polling keeps from the previous poll besides the state itself.
struct InputPollHistory {
    bool polledBefore = false;
    std::uint8_t confirm = 0, cancel = 0, sub = 0, button11 = 0;
    std::uint8_t up = 0, down = 0, left = 0, right = 0;
    std::uint8_t ctrl = 0, shift = 0, screenshot = 0, enter = 0, esc = 0, winKey = 0;
    std::uint8_t functionKeys[13] = {};
    std::int32_t direction8 = 0;
    std::int32_t sameDirectionPolls = 0;
    bool activeBefore[2] = {false, false};   // [0] the last poll, [1] the one before
};

struct InputState {
    std::uint8_t mousePrevHeld[3] = {};
    std::uint8_t up = 0, down = 0, left = 0, right = 0;
    std::uint8_t ctrlHeld = 0, shiftHeld = 0, ctrlPressed = 0, shiftPressed = 0, altHeld = 0;
    std::uint8_t upPressed = 0, downPressed = 0, leftPressed = 0, rightPressed = 0;
    // Per axis, the later-pressed of two opposite directions.
    std::uint8_t verticalUp = 0, verticalDown = 0, horizontalLeft = 0, horizontalRight = 0;
    // The one direction that counts when only one may: the most recently pressed.
    std::uint8_t soleUp = 0, soleDown = 0, soleLeft = 0, soleRight = 0;
    std::uint8_t mouseHeld[3] = {}, mousePressed[3] = {};
    std::int32_t mouseX = 0, mouseY = 0;       // game-screen pixels
    std::int32_t direction8 = 0;               // numpad-style 1..9, 0 none
    std::int32_t direction4 = 0;               // 8, 2, 4, 6 from the sole flags
    std::int32_t directionPressed = 0;
    std::int32_t direction4Repeat = 0;
    std::int32_t direction8Changed = 0;
    std::int32_t direction8Repeat = 0;
    std::int32_t wheel = 0;
    std::int32_t mouseDeltaX = 0, mouseDeltaY = 0;
    std::int32_t vertical = 0, verticalPressed = 0, verticalRepeat = 0;        // 8 or 2
    std::int32_t horizontal = 0, horizontalPressed = 0, horizontalRepeat = 0;  // 4 or 6
    std::uint8_t confirmLive = 0, cancelLive = 0, subLive = 0, button11Live = 0;
    std::uint8_t confirmHeld = 0, cancelHeld = 0, subHeld = 0, button11Held = 0;
    std::uint8_t confirmPressed = 0, cancelPressed = 0, subPressed = 0, button11Pressed = 0;
    // Indexed by the key's number (F2 = 2 .. F12 = 12); F1 is the system's and not read.
    std::uint8_t functionKeyHeld[13] = {}, functionKeyPressed[13] = {};
    std::uint8_t f10Released = 0;
    std::uint8_t screenshotKeyHeld = 0, screenshotKeyPressed = 0;
    std::int32_t lastMouseX = 0, lastMouseY = 0;
    std::int32_t rawMouseX = 0, rawMouseY = 0;
    std::uint8_t keys[256] = {};         // after enabling and simulation
    std::uint8_t rawKeys[256] = {};      // the physical keyboard, also while inactive
    std::uint8_t previousKeys[256] = {};
    std::int32_t confirmRepeat = 0, cancelRepeat = 0;
    std::int32_t confirmHeldFrames = 0, cancelHeldFrames = 0;
    std::uint8_t enterHeld = 0, enterPressed = 0;
    std::int32_t padButtons = 0;         // button n = bit n + 3; triggers set buttons 11 and 12

    // Simulated inputs, cleared after every poll.
    std::uint8_t simConfirm = 0, simCancel = 0, simSub = 0, simUp = 0, simDown = 0, simLeft = 0, simRight = 0;
    std::uint8_t simKeys[256] = {};
    std::uint8_t simMouseLeft = 0, simMouseMiddle = 0, simMouseRight = 0, simWheelSet = 0;
    std::int32_t simMouseX = kSimulatedMouseNone, simMouseY = kSimulatedMouseNone, simWheel = kSimulatedMouseNone;

    std::uint8_t keyEnabled[256] = {};
    std::uint8_t accept[kAcceptCount] = {};
    std::uint8_t escHeld = 0, escPressed = 0;
    std::uint8_t povSeenCentred = 0;     // hat directions count only once it has read centred
    std::uint8_t winKeyHeld = 0, winKeyPressed = 0;

    KitPadState pad;                     // the kit's raw state of pad 1
    std::int32_t povAngle = -1;          // hundredths of a degree, -1 centred
    std::int32_t povCardinal = -1;       // the last cardinal angle seen
    std::int32_t pov4 = -1;              // the angle resolved to one cardinal direction
    std::int32_t stickX = 0, stickY = 0, stickRx = 0, stickRy = 0, stickZ = 0;
    std::int32_t triggerLeft = -1, triggerRight = -1;   // 0..255, -1 without triggers
    std::uint8_t simulatedEnterLatch = 0;

    InputPollHistory history;
};

// What polling takes from the rest of the game (the saved system state and start-up).
struct InputPollSettings {
    KeyConfig keyConfig;
    std::int32_t keyRepeatDelay = 16;
    std::int32_t keyRepeatInterval = 5;
    bool povAccepted = true;       // the game lets the pad's hat steer
    bool sticksAccepted = true;    // the game lets the pad's stick steer
    bool hideMouseCursor = false;
    std::int32_t frameStep = 1;
    std::int32_t screenWidth = 640, screenHeight = 480, screenScale = 1;
};

enum class InputPollSource {
    Game,        // the game's poll: records into the replay, or plays it back
    LiveDevices, // the devices only, nothing recorded or played (the error report's wait)
};

// The program's input state.
InputState& inputState();

// One poll of the live state with the live system state's settings.
void pollInput(InputPollSource source = InputPollSource::Game);
// One poll of the given state.
void pollInput(InputState& input, const InputPollSettings& settings, ReplaySession& replay,
               InputPollSource source = InputPollSource::Game);

// At every start of a game: clears what the last game left and accepts every key again.
void resetInputState(InputState& input);
void resetInputState();
