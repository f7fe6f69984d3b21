/*
 * Turns window and device events into the kit's shared state and answers the game's input queries
 * from it. kitApplyEvent is the entry for events; the query functions read what it last stored, so
 * they see nothing newer than the last event applied. Key, button and touch presses also raise one
 * shared flag, anyPressSinceCheck. Touches depend on the count of presented frames as well:
 * kitForgetLiftedTouches drops a finished tap only once that count has passed the frame in which
 * it began.
 */
#include "kit/input.h"

#include <algorithm>

#include "kit/kit_state.h"

namespace {

// Both ends are included, so a diagonal such as 4500 belongs to two directions at once.
bool povPoints(int angle, int from, int to) { return angle >= from && angle <= to; }

// A window the player resized by hand changes the window scale, as the game reads it to know
// the window's size. A size the kit set itself leaves the scale exactly as it was asked for.
void followWindowSize(KitWindowSettings& window, int clientWidth) {
    if (window.fullScreen || window.maximized || clientWidth <= 0 || window.width <= 0) return;
    // Compared after the same truncation to whole pixels: width 1001 at scale 1.3 is 1301 pixels,
    // and without this test the scale would drift to 1301 / 1001. A drag of a 1280 wide window to
    // 1600 does set it, to 1.25.
    if (clientWidth == static_cast<int>(window.width * window.scale)) return;
    window.scale = static_cast<double>(clientWidth) / window.width;
}

// Matches on device as well as id, since two devices may use the same id.
std::vector<KitTouchPoint>::iterator findTouch(KitInputDevices& in, const KitEvent& event) {
    return std::find_if(in.touches.begin(), in.touches.end(),
                        [&](const KitTouchPoint& p) { return p.id == event.code && p.device == event.value; });
}

// The list keeps the fingers in the order they went down; a lifted finger leaves it and the
// later ones move up. A finger that touches while kMaxTouchPoints are listed stays unlisted, its
// moves and its lift ignored. A finger lifted before any frame has been presented since it
// touched has not been seen by the game, which reads the list once a frame: it stays, at its
// last position, until a frame has been presented, so that a quick tap is read once.
void applyTouch(KitState& state, const KitEvent& event) {
    KitInputDevices& in = state.input;
    const auto point = findTouch(in, event);
    switch (event.type) {
        case KitEventType::TouchDown:
            // touchedAt is left alone, so the wait for a presented frame still counts from the
            // first touch.
            if (point != in.touches.end()) {
                // The same finger again before its tap was read: one point, where it is now.
                point->x = event.x;
                point->y = event.y;
                point->lifted = false;
            } else if (in.touches.size() < kMaxTouchPoints) {
                in.touches.push_back({event.value, event.code, event.x, event.y, state.presentedFrames});
            }
            // Outside the branches above, so even a finger that finds the list full counts as a
            // press.
            in.anyPressSinceCheck = true;
            break;
        case KitEventType::TouchMove:
            if (point != in.touches.end() && !point->lifted) {
                point->x = event.x;
                point->y = event.y;
            }
            break;
        // Only TouchUp gets here, as kitApplyEvent passes on just the three touch types. A finger
        // down at frame count 10 and lifted at 10 is only marked; lifted at 11, it is erased.
        default:
            if (point == in.touches.end()) break;
            if (state.presentedFrames > point->touchedAt) in.touches.erase(point);
            else point->lifted = true;
            break;
    }
}

}  // namespace

// Has an effect only after presentedFrames has grown; fingers still down are kept, and so is the
// order of the list.
void kitForgetLiftedTouches(KitState& state) {
    std::erase_if(state.input.touches, [&](const KitTouchPoint& p) {
        return p.lifted && state.presentedFrames > p.touchedAt;
    });
}

void kitApplyEvent(KitState& state, const KitEvent& event) {
    KitInputDevices& in = state.input;
    switch (event.type) {
        case KitEventType::Close: state.closed = true; break;
        case KitEventType::Focus: state.active = event.value != 0; break;
        case KitEventType::KeyDown:
        case KitEventType::KeyUp:
            // The code indexes a table of 256 keys; code 0 is ignored along with anything out of
            // range.
            if (event.code > 0 && event.code < 256) {
                in.keys[event.code] = event.type == KitEventType::KeyDown;
                if (event.type == KitEventType::KeyDown) in.anyPressSinceCheck = true;
            }
            break;
        case KitEventType::MouseMove:
            in.mouseX = event.x;
            in.mouseY = event.y;
            break;
        case KitEventType::MouseDown:
            // The code is a bit mask, so several buttons can be held and a release clears only its
            // own bits.
            in.mouseButtons |= event.code;
            in.anyPressSinceCheck = true;
            break;
        case KitEventType::MouseUp: in.mouseButtons &= ~event.code; break;
        case KitEventType::Wheel: in.wheel += event.value; break;
        case KitEventType::PadButton:
            if (event.code >= 0 && event.code < 32) {
                in.pad.state.buttons[event.code] = event.value ? 128 : 0;
                if (event.value) in.anyPressSinceCheck = true;
            }
            break;
        case KitEventType::PadAxis: {
            // Axes are held within -1000 to 1000, the scale kitGetPadButtons assumes for its dead
            // zone.
            const int v = std::clamp(event.value, -1000, 1000);
            // The event code picks the axis by its place in this table, so the order matters and
            // kPadAxisCount must not exceed its length.
            int* axes[] = {&in.pad.state.x, &in.pad.state.y, &in.pad.state.z,
                           &in.pad.state.rx, &in.pad.state.ry, &in.pad.state.rz};
            if (event.code >= 0 && event.code < kPadAxisCount) *axes[event.code] = v;
            break;
        }
        case KitEventType::PadPov:
            // Angles are in hundredths of a degree; anything outside one full turn is stored as
            // -1, the hat at rest.
            in.pad.state.pov[0] = (event.value >= 0 && event.value < 36000) ? event.value : -1;
            break;
        case KitEventType::PadTrigger:
            if (event.code == 0) in.pad.triggers.left = std::clamp(event.value, 0, 255);
            if (event.code == 1) in.pad.triggers.right = std::clamp(event.value, 0, 255);
            break;
        case KitEventType::PadConnected:
            if (event.value) {
                in.pad.connected = true;
                in.pad.triggers.available = event.code != 0;
            } else {
                // Unplugging resets held buttons, axes and triggers, so nothing stays stuck; the
                // dead zone is a setting and survives.
                in.pad = KitPadDevice{.deadZone = in.pad.deadZone};
            }
            break;
        // Typed text piles up across events, while a composition replaces the one before it.
        case KitEventType::Text: in.typedText += event.text; break;
        case KitEventType::Composition: in.composition = event.text; break;
        case KitEventType::Maximized: state.window.maximized = event.value != 0; break;
        case KitEventType::Resized: followWindowSize(state.window, event.x); break;
        case KitEventType::GraphicsReset: state.restorePending = true; break;
        case KitEventType::TouchDown:
        case KitEventType::TouchMove:
        case KitEventType::TouchUp: applyTouch(state, event); break;
    }
}

int kitGetKeyboardState(std::uint8_t keys[256]) {
    std::copy_n(kitState().input.keys, 256, keys);
    return 0;
}

int kitGetMousePosition(int* x, int* y) {
    const KitInputDevices& in = kitState().input;
    if (x) *x = in.mouseX;
    if (y) *y = in.mouseY;
    return 0;
}

int kitSetMousePosition(int x, int y) {
    KitState& s = kitState();
    // Stored here as well as sent to the backend, so a query straight afterwards gives the new
    // position without waiting for a move event.
    s.input.mouseX = x;
    s.input.mouseY = y;
    if (s.initialized) kitBackend().setMousePosition(x, y);
    return 0;
}

int kitGetMouseButtons() { return kitState().input.mouseButtons; }

int kitGetMouseWheel(int clear) {
    KitInputDevices& in = kitState().input;
    // Steps add up across events until a call with clear set; reading without it leaves the total
    // growing.
    const int steps = in.wheel;
    if (clear) in.wheel = 0;
    return steps;
}

int kitGetPadButtons(int pad) {
    const KitPadDevice& device = kitState().input.pad;
    if (pad != 1 || !device.connected) return 0;
    const KitPadState& p = device.state;
    // A dead zone of 0.5 becomes 500: an axis at 500 is still at rest and 501 counts.
    const int zone = static_cast<int>(device.deadZone * 1000);
    const int pov = p.pov[0];
    const bool hat = pov >= 0;
    int mask = 0;
    // Bits 0 to 3 are down, left, right and up, from stick or hat alike. A hat at 4500 sets right
    // and up, giving 12.
    if (p.y > zone || (hat && povPoints(pov, 13500, 22500))) mask |= 1;
    if (p.x < -zone || (hat && povPoints(pov, 22500, 31500))) mask |= 2;
    if (p.x > zone || (hat && povPoints(pov, 4500, 13500))) mask |= 4;
    // Up straddles the zero angle, so it takes two ranges.
    if (p.y < -zone || (hat && (povPoints(pov, 0, 4500) || povPoints(pov, 31500, 35999)))) mask |= 8;
    // Four bits are taken by the directions, which leaves room for 28 buttons; button 27 lands in
    // bit 31 and makes the result negative.
    for (int i = 0; i < 28; ++i)
        if (p.buttons[i]) mask |= 1 << (i + 4);
    return mask;
}

int kitSetPadDeadZone(int pad, double zone) {
    // Written as a negated range so that NaN is refused too. At 1.0 the stick can no longer pass
    // the zone, and only the hat gives directions.
    if (pad != 1 || !(zone >= 0.0 && zone <= 1.0)) return -1;
    kitState().input.pad.deadZone = zone;
    return 0;
}

int kitGetPadCount() { return kitState().input.pad.connected ? 1 : 0; }

int kitGetPadDirectInputState(int pad, KitPadState* out) {
    const KitPadDevice& device = kitState().input.pad;
    // On an unknown or unplugged pad the output is still overwritten with a default state, so the
    // caller never reads stale values.
    if (!out) return -1;
    *out = (pad == 1 && device.connected) ? device.state : KitPadState{};
    return pad == 1 && device.connected ? 0 : -1;
}

int kitGetPadTriggers(int pad, KitPadTriggers* out) {
    const KitPadDevice& device = kitState().input.pad;
    if (!out) return -1;
    // A connected pad that reported no triggers fails like a missing one.
    if (pad != 1 || !device.connected || !device.triggers.available) {
        *out = KitPadTriggers{};
        return -1;
    }
    *out = device.triggers;
    return 0;
}

// Includes a lifted tap that is still waiting for a frame to be presented.
int kitCountTouches() { return static_cast<int>(kitState().input.touches.size()); }

int kitGetTouch(int index, int* x, int* y) {
    // An index is a place in the list, not a finger's identity: it shifts when an earlier finger
    // leaves. The returned id is what follows a finger between frames.
    const std::vector<KitTouchPoint>& touches = kitState().input.touches;
    const bool listed = index >= 0 && static_cast<std::size_t>(index) < touches.size();
    const KitTouchPoint point = listed ? touches[static_cast<std::size_t>(index)] : KitTouchPoint{};
    if (x) *x = point.x;
    if (y) *y = point.y;
    return listed ? point.id : -1;
}
