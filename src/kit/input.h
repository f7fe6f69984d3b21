#pragma once
// Keyboard, mouse and pad state as of the last kitPumpMessages.

#include <cstdint>

#include "kit/scan_codes.h"

// Copies the held state of every scan code (1 held, 0 not) into keys[256]. 0.
int kitGetKeyboardState(std::uint8_t keys[256]);
// Mouse position in back-buffer pixels. 0.
int kitGetMousePosition(int* x, int* y);
int kitSetMousePosition(int x, int y);
// Held buttons: left 1, right 2, middle 4.
int kitGetMouseButtons();
// Wheel steps since the last reset; clear = 1 resets the count.
int kitGetMouseWheel(int clear);

// Pad numbers start at 1. The button mask: down 1, left 2, right 4, up 8 (from the stick past
// the dead zone, the hat, or the d-pad), then button n at bit n + 3 (button 1 = 16).
int kitGetPadButtons(int pad);
int kitSetPadDeadZone(int pad, double zone);
int kitGetPadCount();

// The raw state of a pad, in the layout the game's key-input commands read.
struct KitPadState {
    int x = 0, y = 0, z = 0;          // -1000..1000
    int rx = 0, ry = 0, rz = 0;
    int slider[2] = {0, 0};
    int pov[4] = {-1, -1, -1, -1};    // hundredths of a degree clockwise from up, -1 centred
    std::uint8_t buttons[32] = {};    // 128 held, 0 not
};
int kitGetPadDirectInputState(int pad, KitPadState* out);

// Pads with analogue triggers (game controllers) also report these; -1 when the pad has none.
struct KitPadTriggers {
    bool available = false;
    int left = 0, right = 0;          // 0..255
};
int kitGetPadTriggers(int pad, KitPadTriggers* out);

// The fingers on a touch screen, oldest touch first (index 0), at most 16.
int kitCountTouches();
// Position of the point in back-buffer pixels, like the mouse's (not clamped: a finger may
// slide off the picture), and its id as the device numbers its fingers, which may be any int,
// -1 included. An index that lists no point gives -1 with x = y = 0: check the index against
// kitCountTouches first.
int kitGetTouch(int index, int* x, int* y);
