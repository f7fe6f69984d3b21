#pragma once
// What a backend reports from its devices. The kit core turns these into the keyboard, mouse
// and pad state that the kit... input queries read, so both backends share one set of rules.

#include <cstdint>
#include <string>

enum class KitEventType : std::uint8_t {
    Close,          // the window was closed
    Focus,          // value: 1 active, 0 inactive
    KeyDown,        // code: kit scan code
    KeyUp,
    MouseMove,      // x, y: back-buffer pixels
    MouseDown,      // code: mouse bit (1 left, 2 right, 4 middle)
    MouseUp,
    Wheel,          // value: steps, positive away from the user
    PadButton,      // code: button index 0..31, value: 1 down, 0 up
    PadAxis,        // code: KitPadAxis, value: -1000..1000
    PadPov,         // value: hundredths of a degree clockwise from up, -1 centred
    PadTrigger,     // code: 0 left, 1 right, value: 0..255
    PadConnected,   // value: 1 connected, 0 gone; code: 1 when it has triggers (XInput-like)
    Text,           // text: committed UTF-8 text
    Composition,    // text: the IME's text being composed (empty when it ends)
    Maximized,      // value: 1 the user maximised the window, 0 restored it
    Resized,        // x, y: the window's new client size in pixels
    GraphicsReset,  // the window's drawing device was lost and made again, or it moved display
    TouchDown,      // a finger touched: code its id, value its touch device, x, y back-buffer pixels
    TouchMove,      // a finger moved: the same fields
    TouchUp,        // a finger was lifted: code its id, value its touch device
};

enum KitPadAxis : int { kPadAxisX, kPadAxisY, kPadAxisZ, kPadAxisRx, kPadAxisRy, kPadAxisRz, kPadAxisCount };

struct KitEvent {
    KitEventType type = KitEventType::Close;
    int code = 0;
    int value = 0;
    int x = 0;
    int y = 0;
    std::string text;
    // 0 the main window; otherwise the tool window (kit/tool_window.h) the event belongs to.
    // An input script's "tool" lines carry -1: the tool window opened last.
    int window = 0;
};
