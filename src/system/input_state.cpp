/*
 * Turns pad, keyboard, mouse and simulated input into one InputState per poll. pollInput reads the
 * pad and keyboard first, because the later steps look at their results, then settles which
 * buttons and directions are held. Those are compared with the history kept in the same state to
 * give presses, releases and repeats, after which the simulated inputs are cleared. A game poll
 * either hands its held buttons to the replay log or, in playback, takes them from it, and both
 * ways run through the same press and repeat steps.
 */
#include "system/input_state.h"

#include <algorithm>
#include <cstring>

#include "kit/kit_core.h"
#include "kit/scan_codes.h"
#include "system/replay_log.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

constexpr double kPadDeadZone = 0.15;
constexpr int kStickThreshold = 50;
constexpr int kTriggerThreshold = 10;

using std::uint8_t;

uint8_t flag(bool value) { return value ? 1 : 0; }
uint8_t newlyPressed(uint8_t now, uint8_t before) { return flag(now && !before); }

// Codes outside 0..255 count as not held, so -1 can stand for "no key" and a configured code below
// the keyboard base matches nothing.
bool keyHeld(const InputState& in, int scanCode) { return scanCode >= 0 && scanCode < 256 && in.keys[scanCode]; }
bool configuredKeyHeld(const InputState& in, std::int32_t code) { return keyHeld(in, code - kKeyboardCodeBase); }
// One shared bit is enough for a match, and a mask of 0 matches nothing.
bool padHas(const InputState& in, std::int32_t mask) { return (in.padButtons & mask) != 0; }

// A diagonal hat angle resolves to the cardinal direction that differs from the last one seen,
// so a hat rolled from up to up-right counts as right.
void resolvePov(InputState& in) {
    const int angle = in.povAngle;
    // Only an exact multiple of 9000 updates povCardinal, so the diagonals below have a last
    // cardinal to compare with. Up (0) followed by 4500 gives 9000, while right (9000) followed by
    // 4500 gives 0. Other angles, the centred -1 included, leave pov4 as it was.
    if (angle >= 0 && angle % 9000 == 0) {
        in.povCardinal = angle;
        in.pov4 = angle;
        return;
    }
    switch (angle) {
        case 4500: in.pov4 = in.povCardinal == 0 ? 9000 : 0; break;
        case 13500: in.pov4 = in.povCardinal == 9000 ? 18000 : (in.povCardinal == 18000 ? 9000 : 18000); break;
        case 22500: in.pov4 = in.povCardinal == 18000 ? 27000 : 18000; break;
        case 31500: in.pov4 = in.povCardinal == 27000 ? 0 : (in.povCardinal == 0 ? 27000 : 0); break;
        default: break;
    }
}

// Puts the pad readings at rest, with -1 for a centred hat and for triggers without a reading. The
// remembered pov4, povCardinal and povSeenCentred are kept, and padButtons is left to the caller.
void clearPad(InputState& in) {
    in.pad = KitPadState{};
    in.povAngle = -1;
    in.stickX = in.stickY = in.stickRx = in.stickRy = in.stickZ = 0;
    in.triggerLeft = in.triggerRight = -1;
}

void pollPad(InputState& in, bool active) {
    in.padButtons = 0;
    // With the window inactive or the pad not accepted, stale readings must go, or a stick pushed
    // at that moment would keep steering.
    if (!active || !in.accept[kAcceptPad]) {
        clearPad(in);
        return;
    }
    in.padButtons = kitGetPadButtons(1);
    kitGetPadDirectInputState(1, &in.pad);
    KitPadTriggers triggers;
    kitGetPadTriggers(1, &triggers);
    in.triggerLeft = triggers.available ? triggers.left : -1;
    in.triggerRight = triggers.available ? triggers.right : -1;
    // The triggers join the button mask as buttons 11 and 12, so a key configuration can match
    // them like other pad buttons. A reading of 10 sets the bit, 9 does not.
    if (triggers.available && triggers.left >= kTriggerThreshold) in.padButtons |= kPadButton11Bit;
    if (triggers.available && triggers.right >= kTriggerThreshold) in.padButtons |= kPadButton12Bit;
    in.povAngle = in.pad.pov[0];
    // povBetween ignores the hat until this is set, so a hat that has not yet rested at -1 gives
    // no direction. resetInputState sets it as well.
    if (in.povAngle == -1) in.povSeenCentred = 1;
    in.stickX = in.pad.x;
    in.stickY = in.pad.y;
    in.stickRx = in.pad.rx;
    in.stickRy = in.pad.ry;
    in.stickZ = in.pad.z;
    resolvePov(in);
}

void pollKeyboard(InputState& in, bool active) {
    // The copy has to come before the loop overwrites keys, or the previous poll's keys would be
    // lost.
    std::memcpy(in.previousKeys, in.keys, sizeof in.keys);
    kitGetKeyboardState(in.rawKeys);
    for (int i = 0; i < 256; ++i) {
        // Physical keys need an active window and their enable flag; simulated keys pass without
        // either. rawKeys stays unfiltered for the Windows key test in pollModifiers.
        const bool physical = active && in.rawKeys[i] && in.keyEnabled[i];
        in.keys[i] = flag(physical || in.simKeys[i]);
    }
    // simKeys is wiped at the end of the poll, so this latch is what still tells afterwards that
    // Enter was simulated.
    in.simulatedEnterLatch = in.simKeys[kitkey::Enter];
}

// Both ends are inclusive, so a diagonal falls into two ranges: 4500 counts as up and as right. A
// centred hat (-1) lies below each range used.
bool povBetween(const InputState& in, const InputPollSettings& settings, int from, int to) {
    return in.povSeenCentred && settings.povAccepted && in.povAngle >= from && in.povAngle <= to;
}

void pollDirections(InputState& in, const InputPollSettings& s, bool active) {
    const bool sticks = s.sticksAccepted;
    // Sticks and keys need an active window and the direction's accept flag. The simulated
    // directions are tested outside this helper, so they count regardless.
    const auto device = [&](InputAccept accept, bool stick, int arrow, int numpad) {
        return active && in.accept[accept] && ((sticks && stick) || keyHeld(in, arrow) || keyHeld(in, numpad));
    };
    // Up takes two hat ranges because it lies across the point where the angle wraps round to 0.
    in.up = flag(in.simUp || device(kAcceptUp, in.stickY <= -kStickThreshold, kitkey::Up, kitkey::Numpad8) ||
                 povBetween(in, s, 0, 4500) || povBetween(in, s, 31500, 36000));
    in.down = flag(in.simDown || device(kAcceptDown, in.stickY >= kStickThreshold, kitkey::Down, kitkey::Numpad2) ||
                   povBetween(in, s, 13500, 22500));
    in.left = flag(in.simLeft || device(kAcceptLeft, in.stickX <= -kStickThreshold, kitkey::Left, kitkey::Numpad4) ||
                   povBetween(in, s, 22500, 31500));
    in.right = flag(in.simRight || device(kAcceptRight, in.stickX >= kStickThreshold, kitkey::Right, kitkey::Numpad6) ||
                    povBetween(in, s, 4500, 13500));
}

// Acts only when the cursor is to be hidden over the picture, and gives it back while the window
// is inactive. A y of exactly -1 changes nothing.
void updateMouseCursor(const InputPollSettings& s, bool active, int y) {
    if (!s.hideMouseCursor) return;
    if (!active) kitShowMouseCursor(1);
    else if (y >= 0) kitShowMouseCursor(0);
    else if (y < -1) kitShowMouseCursor(1);   // over the title bar
}

void pollMouse(InputState& in, const InputPollSettings& s, bool active) {
    std::fill(std::begin(in.mouseHeld), std::end(in.mouseHeld), 0);
    std::fill(std::begin(in.mousePressed), std::end(in.mousePressed), 0);
    const bool reading = active && in.accept[kAcceptMouse];
    // Starting from the last raw position keeps the pointer where it was when the mouse is not
    // read in this poll.
    int x = in.rawMouseX, y = in.rawMouseY;
    int buttons = 0;
    if (reading) {
        kitGetMousePosition(&x, &y);
        buttons = kitGetMouseButtons();
    }
    // Each simulated coordinate replaces its own axis only, and does so even when the mouse is not
    // being read.
    if (in.simMouseX != kSimulatedMouseNone) x = in.simMouseX;
    if (in.simMouseY != kSimulatedMouseNone) y = in.simMouseY;
    const bool inside = x >= 0 && x <= s.screenWidth && y >= 0 && y <= s.screenHeight;
    const uint8_t simulated[3] = {in.simMouseLeft, in.simMouseRight, in.simMouseMiddle};
    const int bits[3] = {1, 2, 4};
    for (int b = 0; b < 3; ++b) {
        // A press outside the window is not ours; a drag that started inside stays held.
        const bool device = reading && (buttons & bits[b]) && (inside || in.mousePrevHeld[b]);
        in.mouseHeld[b] = flag(simulated[b] || device);
        in.mousePressed[b] = newlyPressed(in.mouseHeld[b], in.mousePrevHeld[b]);
    }
    // Saved only after the loop, which needs the earlier values both for presses and for drags
    // that leave the window.
    std::copy(std::begin(in.mouseHeld), std::end(in.mouseHeld), in.mousePrevHeld);

    int wheel = 0;
    if (in.simWheelSet) {
        wheel = in.simWheel;
    } else if (reading) {
        // activeBefore holds the two polls before this one, since pollInput shifts it at its end.
        // The wheel therefore counts from the third active poll in a row.
        wheel = kitGetMouseWheel(1);
        // Steps made while the window was being activated belong to another program.
        if (!(in.history.activeBefore[0] && in.history.activeBefore[1])) wheel = 0;
    }
    in.wheel = wheel;
    // The raw position is stored before clamping and scaling, in the same units the device gives,
    // so it can serve as the starting point of the next poll.
    in.rawMouseX = x;
    in.rawMouseY = y;
    updateMouseCursor(s, active, y);

    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // With a screen width of 640 and a scale of 2, an x of 700 becomes 640 and then 320.
    x = std::clamp(x, 0, std::max(0, s.screenWidth));
    y = std::clamp(y, 0, std::max(0, s.screenHeight));
    if (s.screenScale == 2) {
        x /= 2;
        y /= 2;
    }
    in.mouseX = x;
    in.mouseY = y;
    // The movement is measured between clamped and scaled positions, so moving about beyond an
    // edge gives 0.
    in.mouseDeltaX = x - in.lastMouseX;
    in.mouseDeltaY = y - in.lastMouseY;
    in.lastMouseX = x;
    in.lastMouseY = y;
}

void pollModifiers(InputState& in, bool active) {
    InputPollHistory& h = in.history;
    // The default of -1 for the third key is refused by keyHeld, so two-key callers need no
    // special case.
    const auto held = [&](int a, int b, int c = -1) { return active && (keyHeld(in, a) || keyHeld(in, b) || keyHeld(in, c)); };
    in.ctrlHeld = flag(held(kitkey::LeftCtrl, kitkey::RightCtrl));
    in.shiftHeld = flag(held(kitkey::LeftShift, kitkey::RightShift));
    in.screenshotKeyHeld = flag(held(kitkey::SysRq, kitkey::ScrollLock, kitkey::Pause));
    in.altHeld = flag(held(kitkey::LeftAlt, kitkey::RightAlt));
    in.ctrlPressed = newlyPressed(in.ctrlHeld, h.ctrl);
    in.shiftPressed = newlyPressed(in.shiftHeld, h.shift);
    in.screenshotKeyPressed = newlyPressed(in.screenshotKeyHeld, h.screenshot);
    h.ctrl = in.ctrlHeld;
    h.shift = in.shiftHeld;
    h.screenshot = in.screenshotKeyHeld;

    // Enter has no window test here: keys already leaves out physical keys of an inactive window,
    // and a simulated Enter must still count.
    in.enterHeld = flag(keyHeld(in, kitkey::Enter));
    in.enterPressed = newlyPressed(in.enterHeld, h.enter);
    h.enter = in.enterHeld;
    // Taken from rawKeys, so the Windows keys are seen even when the window is inactive or the key
    // is disabled in keyEnabled.
    in.winKeyHeld = flag(in.rawKeys[kitkey::LeftWin] || in.rawKeys[kitkey::RightWin]);
    in.winKeyPressed = newlyPressed(in.winKeyHeld, h.winKey);
    h.winKey = in.winKeyHeld;
}

void pollEscape(InputState& in) {
    in.escHeld = flag(keyHeld(in, kitkey::Escape));
    in.escPressed = newlyPressed(in.escHeld, in.history.esc);
    in.history.esc = in.escHeld;
}

// Packs what the game sees as held, after simulated input and accept flags were applied. Presses
// and repeats are not stored, because playback works them out again from these bits.
std::uint8_t replayBitsOf(const InputState& in) {
    return static_cast<std::uint8_t>((in.up ? kReplayUp : 0) | (in.down ? kReplayDown : 0) | (in.left ? kReplayLeft : 0) |
                                     (in.right ? kReplayRight : 0) | (in.confirmHeld ? kReplayConfirm : 0) |
                                     (in.cancelHeld ? kReplayCancel : 0) | (in.subHeld ? kReplaySub : 0) |
                                     (in.button11Held ? kReplayButton11 : 0));
}

void pollButtons(InputState& in, const InputPollSettings& s, bool active) {
    const KeyConfig& k = s.keyConfig;
    // The fixed keys work beside the configured ones, so a key configuration cannot take away
    // Enter, Space or Escape. No window test is needed, since pad and physical keys are already
    // empty when the window is inactive.
    const bool confirmDevice = padHas(in, k.pad[kSlotConfirm]) || configuredKeyHeld(in, k.keyboard[kSlotConfirm]) ||
                               keyHeld(in, kitkey::Enter) || keyHeld(in, kitkey::Space) ||
                               keyHeld(in, kitkey::NumpadEnter);
    const bool cancelDevice = padHas(in, k.pad[kSlotCancel]) || configuredKeyHeld(in, k.keyboard[kSlotCancel]) ||
                              keyHeld(in, kitkey::Numpad0) || keyHeld(in, kitkey::Insert) ||
                              keyHeld(in, kitkey::Escape) || keyHeld(in, kitkey::Backspace);
    const bool subDevice = padHas(in, k.pad[kSlotSub]) || keyHeld(in, kitkey::LeftShift) ||
                           keyHeld(in, kitkey::RightShift) || configuredKeyHeld(in, k.keyboard[kSlotSub]);
    // A simulated button counts even where the accept flag refuses the device.
    in.confirmLive = flag(in.simConfirm || (in.accept[kAcceptConfirm] && confirmDevice));
    in.cancelLive = flag(in.simCancel || (in.accept[kAcceptCancel] && cancelDevice));
    in.subLive = flag(in.simSub || (in.accept[kAcceptSub] && subDevice));
    in.button11Live = flag(active && padHas(in, kPadButton11Bit));
    pollEscape(in);
    // Outside playback the held values equal the live ones; pollReplayedButtons is where the two
    // part.
    in.confirmHeld = in.confirmLive;
    in.cancelHeld = in.cancelLive;
    in.subHeld = in.subLive;
    in.button11Held = in.button11Live;
}

// During playback the live buttons still come from the devices (the game loop watches them to
// speed up or stop the replay); what the game uses comes from the log.
void pollReplayedButtons(InputState& in, const InputPollSettings& s, bool active, ReplaySession& replay) {
    const KeyConfig& k = s.keyConfig;
    // The accept flags and the simulated buttons are left out here, so a game that refuses confirm
    // or cancel does not hide them from whoever watches the live values.
    in.confirmLive = flag(padHas(in, k.pad[kSlotConfirm]) || configuredKeyHeld(in, k.keyboard[kSlotConfirm]) ||
                          keyHeld(in, kitkey::Enter) || keyHeld(in, kitkey::Space));
    in.cancelLive = flag(padHas(in, k.pad[kSlotCancel]) || configuredKeyHeld(in, k.keyboard[kSlotCancel]) ||
                         keyHeld(in, kitkey::Numpad0) || keyHeld(in, kitkey::Insert) || keyHeld(in, kitkey::Kanji) ||
                         keyHeld(in, kitkey::Escape) || keyHeld(in, kitkey::Backspace));
    in.subLive = flag(padHas(in, k.pad[kSlotSub]) || keyHeld(in, kitkey::LeftShift) ||
                      keyHeld(in, kitkey::RightShift) || configuredKeyHeld(in, k.keyboard[kSlotSub]));
    in.button11Live = flag(active && padHas(in, kPadButton11Bit));
    // Called once per replayed poll, matching the single record call of each game poll outside
    // playback. A second call would put the log out of step with the game.
    const ReplayButtons b = replayStep(replay);
    in.up = flag(b.has(kReplayUp));
    in.down = flag(b.has(kReplayDown));
    in.left = flag(b.has(kReplayLeft));
    in.right = flag(b.has(kReplayRight));
    in.confirmHeld = flag(b.has(kReplayConfirm));
    in.cancelHeld = flag(b.has(kReplayCancel));
    in.subHeld = flag(b.has(kReplaySub));
    in.button11Held = flag(b.has(kReplayButton11));
}

void updatePressedButtons(InputState& in) {
    InputPollHistory& h = in.history;
    // The comparisons must come before the history is overwritten below, or no press would ever
    // show.
    in.confirmPressed = newlyPressed(in.confirmHeld, h.confirm);
    in.cancelPressed = newlyPressed(in.cancelHeld, h.cancel);
    in.subPressed = newlyPressed(in.subHeld, h.sub);
    in.button11Pressed = newlyPressed(in.button11Held, h.button11);
    h.confirm = in.confirmHeld;
    h.cancel = in.cancelHeld;
    h.sub = in.subHeld;
    h.button11 = in.button11Held;
    // Counts polls, with 1 on the poll of the press and 0 once released; resolveDirections uses
    // the counts for the button repeats.
    in.confirmHeldFrames = in.confirmHeld ? in.confirmHeldFrames + 1 : 0;
    in.cancelHeldFrames = in.cancelHeld ? in.cancelHeldFrames + 1 : 0;
}

// Of two opposite directions the later-pressed one is active; releasing it hands the axis back
// to the other when that is still held.
void resolveAxis(uint8_t& activeA, uint8_t& activeB, bool pressedA, bool releasedA, bool heldB) {
    // With left held, pressing right makes right active and left inactive; letting go of right
    // while left is still down makes left active again. At most one side of an axis is active.
    if (pressedA) {
        activeA = 1;
        activeB = 0;
    }
    if (releasedA) {
        activeA = 0;
        if (heldB) activeB = 1;
    }
}

// The index order is shared with the now, before, sole, held and kTakeOver arrays of the functions
// below, so it must change in all of them together.
struct DirectionEdges {
    bool pressed[4];   // up, down, left, right
    bool released[4];
};

void resolveSoleDirection(InputState& in, const DirectionEdges& e) {
    uint8_t* sole[4] = {&in.soleUp, &in.soleDown, &in.soleLeft, &in.soleRight};
    const bool held[4] = {in.up != 0, in.down != 0, in.left != 0, in.right != 0};
    // Who takes over when a direction is let go and no other sole direction is set.
    static constexpr int kTakeOver[4][3] = {{1, 2, 3}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}};
    // A press takes the sole direction from whatever had it. When up and right are pressed in the
    // same poll, right has the higher index and wins, so direction4 is 6.
    for (int d = 0; d < 4; ++d) {
        if (e.pressed[d]) {
            for (uint8_t* s : sole) *s = 0;
            *sole[d] = 1;
        } else if (e.released[d]) {
            *sole[d] = 0;
            // Letting go of a direction that was not the sole one changes nothing else: hold up,
            // press right, release up, and right stays. Had right been released instead, up would
            // take over.
            if (in.soleUp || in.soleDown || in.soleLeft || in.soleRight) continue;
            for (int other : kTakeOver[d]) {
                if (held[other]) {
                    *sole[other] = 1;
                    break;
                }
            }
        }
    }
    // Directions are written as number pad digits: 8 up, 2 down, 4 left, 6 right and 0 for none.
    in.direction4 = in.soleUp ? 8 : in.soleDown ? 2 : in.soleLeft ? 4 : in.soleRight ? 6 : 0;
}

// Joins the two resolved axes into a number pad digit, so up with left is 7. It relies on
// resolveAxis having left at most one side active on each axis.
int direction8Of(const InputState& in) {
    if (in.verticalUp) return in.horizontalLeft ? 7 : in.horizontalRight ? 9 : 8;
    if (in.verticalDown) return in.horizontalLeft ? 1 : in.horizontalRight ? 3 : 2;
    if (in.horizontalLeft) return 4;
    if (in.horizontalRight) return 6;
    return 0;
}

// With a delay of 20 and an interval of 5 this is true at counts 20, 25, 30 and so on. The
// interval must not be 0, which the caller ensures.
bool repeatsOn(int count, int delay, int interval) {
    return count == delay || (count > delay && (count - delay) % interval == 0);
}

void resolveDirections(InputState& in, const InputPollSettings& s) {
    InputPollHistory& h = in.history;
    const uint8_t now[4] = {in.up, in.down, in.left, in.right};
    const uint8_t before[4] = {h.up, h.down, h.left, h.right};
    DirectionEdges e{};
    for (int d = 0; d < 4; ++d) {
        e.pressed[d] = now[d] && !before[d];
        e.released[d] = !now[d] && before[d];
    }
    // Each direction gets its own call with the roles swapped. If both sides are pressed in one
    // poll the later call wins, so down beats up and right beats left.
    resolveAxis(in.verticalUp, in.verticalDown, e.pressed[0], e.released[0], in.down);
    resolveAxis(in.verticalDown, in.verticalUp, e.pressed[1], e.released[1], in.up);
    resolveAxis(in.horizontalLeft, in.horizontalRight, e.pressed[2], e.released[2], in.right);
    resolveAxis(in.horizontalRight, in.horizontalLeft, e.pressed[3], e.released[3], in.left);
    resolveSoleDirection(in, e);

    in.direction8 = direction8Of(in);
    in.vertical = in.verticalUp ? 8 : in.verticalDown ? 2 : 0;
    in.horizontal = in.horizontalLeft ? 4 : in.horizontalRight ? 6 : 0;
    // This is 0 on the poll where the direction changes, while the button counts start at 1. With
    // a delay of 20 a button repeats on its 20th held poll and a direction on its 21st.
    h.sameDirectionPolls = (in.direction8 != 0 && in.direction8 == h.direction8) ? h.sameDirectionPolls + 1 : 0;

    in.upPressed = flag(e.pressed[0]);
    in.downPressed = flag(e.pressed[1]);
    in.leftPressed = flag(e.pressed[2]);
    in.rightPressed = flag(e.pressed[3]);
    // For several presses in one poll the order is right, left, down, up, the same winner that
    // resolveSoleDirection picks.
    in.directionPressed = e.pressed[3] ? 6 : e.pressed[2] ? 4 : e.pressed[1] ? 2 : e.pressed[0] ? 8 : 0;
    in.direction4Repeat = in.directionPressed;
    // Going from 8 to 9 gives 9, but letting go of everything gives 0, so a return to the centre
    // does not show here.
    in.direction8Changed = in.direction8 != h.direction8 ? in.direction8 : 0;
    in.direction8Repeat = in.direction8Changed;
    // A real press is required: when releasing up hands the axis back to a held down, vertical
    // changes but verticalPressed stays 0.
    const bool verticalNew = (in.vertical == 8 && e.pressed[0]) || (in.vertical == 2 && e.pressed[1]);
    const bool horizontalNew = (in.horizontal == 4 && e.pressed[2]) || (in.horizontal == 6 && e.pressed[3]);
    in.verticalPressed = in.verticalRepeat = verticalNew ? in.vertical : 0;
    in.horizontalPressed = in.horizontalRepeat = horizontalNew ? in.horizontal : 0;

    // The repeat settings are divided by the frame step, so a delay of 15 with a step of 2 means 7
    // polls. The lower bound of 1 prevents a division by 0 here and in repeatsOn.
    const int step = std::max(1, s.frameStep);
    const int delay = std::max(1, s.keyRepeatDelay / step);
    const int interval = std::max(1, s.keyRepeatInterval / step);
    // The button repeats leave out the press itself unless the delay is 1, whereas the direction
    // repeats above start out with the press.
    in.confirmRepeat = repeatsOn(in.confirmHeldFrames, delay, interval);
    in.cancelRepeat = repeatsOn(in.cancelHeldFrames, delay, interval);
    if (repeatsOn(h.sameDirectionPolls, delay, interval)) {
        in.direction4Repeat = in.direction4;
        in.direction8Repeat = in.direction8;
        in.verticalRepeat = in.vertical;
        in.horizontalRepeat = in.horizontal;
    }
    h.up = in.up;
    h.down = in.down;
    h.left = in.left;
    h.right = in.right;
    h.direction8 = in.direction8;
}

void pollFunctionKeys(InputState& in, bool active) {
    // Indexed by function key number; the loop starts at 2, so the first two entries are only
    // padding.
    static constexpr int kScanCodes[13] = {0, 0, kitkey::F2, kitkey::F3, kitkey::F4, kitkey::F5, kitkey::F6,
                                           kitkey::F7, kitkey::F8, kitkey::F9, kitkey::F10, kitkey::F11, kitkey::F12};
    std::uint8_t* before = in.history.functionKeys;
    for (int f = 2; f <= 12; ++f) {
        in.functionKeyHeld[f] = flag(active && keyHeld(in, kScanCodes[f]));
        in.functionKeyPressed[f] = newlyPressed(in.functionKeyHeld[f], before[f]);
    }
    // before points into the history, so the release test has to run ahead of the copy that
    // replaces it.
    in.f10Released = flag(!in.functionKeyHeld[10] && before[10]);
    std::copy(std::begin(in.functionKeyHeld), std::end(in.functionKeyHeld), before);
}

// Simulated input lasts for one poll and must be set again to stay held. The mouse places need
// their own "none" value, because 0 is a real coordinate.
void clearSimulatedInputs(InputState& in) {
    in.simConfirm = in.simCancel = in.simSub = in.simUp = in.simDown = in.simLeft = in.simRight = 0;
    std::fill(std::begin(in.simKeys), std::end(in.simKeys), 0);
    in.simMouseLeft = in.simMouseMiddle = in.simMouseRight = in.simWheelSet = 0;
    in.simMouseX = in.simMouseY = in.simWheel = kSimulatedMouseNone;
}

}  // namespace

InputState& inputState() {
    static InputState state;
    return state;
}

void pollInput(InputState& in, const InputPollSettings& s, ReplaySession& replay, InputPollSource source) {
    const bool game = source == InputPollSource::Game;
    const bool replaying = game && replay.playing;
    // Once the log has run out, a game poll returns before touching anything, so the state stays
    // frozen and pending simulated input is kept.
    if (replaying && replay.ended) return;

    // Playback skips pollModifiers and pollEscape, so without this a Ctrl, Shift or Escape held
    // when it began would stay held throughout.
    in.up = in.down = in.left = in.right = in.ctrlHeld = in.shiftHeld = in.escHeld = 0;
    const bool active = kitIsWindowActive();
    if (!in.history.polledBefore) kitSetPadDeadZone(1, kPadDeadZone);
    in.history.polledBefore = true;

    pollPad(in, active);
    pollKeyboard(in, active);
    if (replaying) {
        pollReplayedButtons(in, s, active, replay);
    } else {
        pollDirections(in, s, active);
        pollMouse(in, s, active);
        pollModifiers(in, active);
        pollButtons(in, s, active);
        // Recorded after pollDirections and pollButtons, whose results it packs. Polls from
        // another source must not add entries, or playback would no longer match the game's polls.
        if (game) replay.log.record(replayBitsOf(in));
    }
    updatePressedButtons(in);
    resolveDirections(in, s);
    pollFunctionKeys(in, active);
    clearSimulatedInputs(in);
    // The older slot is filled first; the other way round both would hold this poll's value.
    in.history.activeBefore[1] = in.history.activeBefore[0];
    in.history.activeBefore[0] = active;
}

// The history of held buttons is left alone, so a confirm button held across the reset is not a
// new press at the next poll, though its repeat count starts again from 0.
void resetInputState(InputState& in) {
    in.wheel = in.mouseDeltaX = in.mouseDeltaY = 0;
    in.lastMouseX = in.lastMouseY = 0;
    in.confirmRepeat = in.cancelRepeat = in.confirmHeldFrames = in.cancelHeldFrames = 0;
    in.verticalUp = in.verticalDown = in.horizontalLeft = in.horizontalRight = 0;
    std::fill(std::begin(in.keys), std::end(in.keys), 0);
    std::fill(std::begin(in.previousKeys), std::end(in.previousKeys), 0);
    in.screenshotKeyHeld = in.screenshotKeyPressed = 0;
    in.padButtons = 0;
    in.escHeld = in.escPressed = 0;
    clearSimulatedInputs(in);
    // Keys and devices that were disabled or refused earlier are all let in again.
    std::fill(std::begin(in.keyEnabled), std::end(in.keyEnabled), 1);
    std::fill(std::begin(in.accept), std::end(in.accept), 1);
    // The hat may give directions at once after a reset, without first being seen centred.
    in.povSeenCentred = 1;
    in.povAngle = in.povCardinal = in.pov4 = -1;
    in.stickX = in.stickY = in.stickRx = in.stickRy = in.stickZ = 0;
}

// Gathers the settings afresh for each poll, so a change to the key configuration, repeat times or
// screen size takes effect at the next one.
void pollInput(InputPollSource source) {
    const Game_SystemState& system = liveSystemState();
    const StartupState& startup = startupState();
    InputPollSettings settings;
    settings.keyConfig = system.keyConfig;
    settings.keyRepeatDelay = system.keyRepeatDelay;
    settings.keyRepeatInterval = system.keyRepeatInterval;
    settings.povAccepted = system.inputFlag1 != 0;
    settings.sticksAccepted = system.inputFlag2 != 0;
    settings.hideMouseCursor = system.mouseCursorVisible == 0;
    settings.frameStep = startup.frameStep;
    settings.screenWidth = startup.screenWidth;
    settings.screenHeight = startup.screenHeight;
    settings.screenScale = startup.screenScale;
    pollInput(inputState(), settings, replaySession(), source);
}

void resetInputState() {
    resetInputState(inputState());
}
