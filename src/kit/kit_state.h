#pragma once
// State the kit's own modules share (not for game code): the backend, the window settings,
// the back buffer and the device state the events built up.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/backend.h"
#include "kit/input.h"

struct KitPadDevice {
    bool connected = false;
    KitPadState state;
    KitPadTriggers triggers;
    double deadZone = 0.35;
};

// One finger on a touch screen, as the kit lists it.
struct KitTouchPoint {
    int device = 0;
    int id = 0;
    int x = 0, y = 0;              // back-buffer pixels, as the mouse's
    std::int64_t touchedAt = 0;    // frames presented when the finger went down
    bool lifted = false;           // lifted before any frame could read it: kept for one frame
};

// Fingers beyond this many are ignored until one of the listed fingers is lifted.
inline constexpr std::size_t kMaxTouchPoints = 16;

struct KitInputDevices {
    std::uint8_t keys[256] = {};
    int mouseX = 0, mouseY = 0;
    int mouseButtons = 0;
    int wheel = 0;
    KitPadDevice pad;
    std::vector<KitTouchPoint> touches;   // in the order the fingers went down
    std::string typedText;     // committed text not yet taken by a text-entry field
    std::string composition;   // the IME's text being composed
    bool anyPressSinceCheck = false;
};

struct KitState {
    const KitBackend* backend = nullptr;
    bool initialized = false;
    bool closed = false;
    bool active = true;
    bool runWhenInactive = false;
    bool hardwareRendering = true;
    bool cursorVisible = true;
    bool logEnabled = false;
    bool iconSet = false;
    KitWindowSettings window;
    int windowStyle = 7;
    int windowX = 0, windowY = 0;
    KitSurface backBuffer;
    std::int64_t presentedFrames = 0;
    std::int64_t maxFrames = 0;   // 0: no limit
    KitInputDevices input;
    std::vector<std::string> log;
    std::function<void()> restoreCallback;
    bool restorePending = false;   // a GraphicsReset came: the callback runs once the pump ends
};

KitState& kitState();
// The backend, chosen on first use even before kitInitialize (message boxes need it).
const KitBackend& kitBackend();
// Applies one device event to the kit's input state.
void kitApplyEvent(KitState& state, const KitEvent& event);
// Drops the lifted touch points a presented frame has had the chance to read; kitPumpMessages
// calls it before it takes new events.
void kitForgetLiftedTouches(KitState& state);
// Hands an event of a tool window to that window's handler (unknown windows: dropped).
void kitDeliverToolWindowEvent(const KitEvent& event);
void kitCloseAllToolWindows();
