// The player's event checks: events on or around its cell, the one in front of it (across a
// counter too), and the events in the way of a step. Each asks the main interpreter to start the
// events it finds; none does anything while the main interpreter runs a list.

#include <cstdint>

#include "map/game_character.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "system/system_state.h"

namespace {

// Half tiles the action key reaches past a counter, whatever the step size.
constexpr std::int64_t kCounterReach = 2;

bool mainInterpreterBusy() { return !liveSystemState().mainInterpreter.idle(); }

// A trigger value outside the mask counts as switched off; a negative one turns into a huge index
// in the cast and fails the size test as well.
bool triggerOn(const EventMask& mask, const Game_Event& e) {
    const auto t = static_cast<std::size_t>(e.trigger);
    return t < mask.size() && mask[t] != 0;
}

// Bytes 1 and 2 of the active page's list: how far the event reaches across and down.
struct Reach {
    std::int64_t x = 0, y = 0;
};
Reach reachOf(const Game_Event& e) {
    Reach r;
    // An event without a valid active page, or with a range list shorter than three bytes, reaches
    // no further than its own position.
    if (e.pageIndex < 0 || static_cast<std::size_t>(e.pageIndex) >= e.data.pages.size()) return r;
    const auto& bytes = e.data.pages[static_cast<std::size_t>(e.pageIndex)].hitRange;
    if (bytes.size() >= 3) {
        r.x = bytes[1];
        r.y = bytes[2];
    }
    return r;
}

// Only marks the event. One without commands, or whose eraseDuration is not -1, stays unmarked,
// yet the callers still count it as found.
void startEvent(Game_Event& e) {
    if (e.hasCommands() && e.eraseDuration == -1) e.startRequested = 1;
}

// A diagonal belongs to two of these four tests, so it shifts the checked cell on both axes.
bool facesRight(std::int32_t d) { return d == DirDownRight || d == DirRight || d == DirUpRight; }
bool facesLeft(std::int32_t d) { return d == DirDownLeft || d == DirLeft || d == DirUpLeft; }
bool facesDown(std::int32_t d) { return d == DirDownLeft || d == DirDown || d == DirDownRight; }
bool facesUp(std::int32_t d) { return d == DirUpLeft || d == DirUp || d == DirUpRight; }

// The first event in front that blocks the player within the box, started; false without one.
bool startFirstBlockingIn(const EventMask& mask, std::int64_t top, std::int64_t bottomExtra, std::int64_t fy,
                          std::int64_t fx, std::int64_t rightExtra) {
    // List order decides between several events in range. The first match ends the search even
    // when startEvent leaves it unmarked.
    for (Game_Event& e : liveMap().events) {
        if (!triggerOn(mask, e) || e.jumpCount > 0) continue;
        const Reach r = reachOf(e);
        const std::int64_t tall = e.tallCollision ? 1 : 0;
        // The box is one half tile wider on either side but not taller: with fx = 20, fy = 10, no
        // reach and no extras it takes x from 19 to 21 and y = 10 only.
        const bool inRange = fy - r.y - top <= e.y && e.y <= fy + r.y + tall + bottomExtra && fx - r.x - 1 <= e.x &&
                             e.x <= fx + r.x + 1 + rightExtra;
        if (!inRange || e.isWalkable()) continue;
        startEvent(e);
        return true;
    }
    return false;
}

}  // namespace

// Goes through the whole list, so several events can be marked by one call, and walkable ones are
// included, unlike in the two checks below.
bool Game_Player::checkEventsHere(const EventMask& mask) {
    if (mainInterpreterBusy()) return false;
    const std::int64_t px = x, py = y, pt = tallCollision ? 1 : 0;
    bool started = false;
    for (Game_Event& e : liveMap().events) {
        if (!triggerOn(mask, e) || e.jumpCount > 0) continue;
        const Reach r = reachOf(e);
        const std::int64_t tall = e.tallCollision ? 1 : 0;
        // Events with the EventTouch trigger are also found one half tile to the left or right.
        const std::int64_t wide = e.trigger == EventTrigger::EventTouch ? 1 : 0;
        if (py - r.y - pt <= e.y && e.y <= py + r.y + tall && px - r.x - wide <= e.x && e.x <= px + r.x + wide) {
            startEvent(e);
            started = true;
        }
    }
    return started;
}

bool Game_Player::checkEventsInFront(const EventMask& mask) {
    if (mainInterpreterBusy()) return false;
    const Game_Map& map = liveMap();
    const std::int64_t s = stepSize, pt = tallCollision ? 1 : 0;
    const std::int32_t d = direction;
    std::int64_t fx = x + (facesRight(d) ? s : facesLeft(d) ? -s : 0);
    // Facing up, a tall player looks two half tiles ahead whatever the step size.
    std::int64_t fy = y + (facesDown(d) ? s : facesUp(d) ? (tallCollision ? -2 : -s) : 0);
    if (facesLeft(d) && shiftX >= 1) fx += 1;
    if (d >= DirUpLeft && shiftY >= 1) fy += 1;
    if (map.loopX) {
        const std::int64_t w = std::int64_t{map.width} * 2;
        // Positions count half tiles, so a map 20 wide has w = 40: an fx of 39 becomes 0, 40
        // becomes 1 and -1 becomes 39.
        if (fx >= w - 1) fx = fx + 1 - w;
        else if (fx <= -1) fx += w;
    }
    if (map.loopY) {
        const std::int64_t h = std::int64_t{map.height} * 2;
        if (fy >= h - 1) fy = fy + 1 - h;
        else if (fy <= -1) fy += h;
    }
    const bool sideways = d == DirLeft || d == 5 || d == DirRight;
    // The extra row for a tall player is added only when facing sideways; facing up, the longer
    // step above already allows for it.
    const std::int64_t ptf = sideways ? pt : 0;
    const std::int64_t ay = (d == DirLeft || d == DirRight) && shiftY >= 1 ? 1 : 0;
    const std::int64_t ax = (d == DirDown || d == DirUp) && shiftX >= 1 ? 1 : 0;
    if (startFirstBlockingIn(mask, ptf, ay, fy, fx, ax)) return true;
    // The far side of a counter is searched only if nothing was found directly in front. Facing
    // right from x = 10 with a step of 1, fx is 11 and the second search is centred on 13.
    if (!map.isCounter(static_cast<std::int32_t>(fx), static_cast<std::int32_t>(fy))) return false;
    const std::int64_t cx = fx + (facesRight(d) ? kCounterReach : facesLeft(d) ? -kCounterReach : 0);
    const std::int64_t cy = fy + (facesDown(d) ? kCounterReach : facesUp(d) ? -kCounterReach : 0);
    return startFirstBlockingIn(mask, 0, 0, cy, cx, 0);
}

// Takes the target cell from the caller and no mask: only the two touch triggers count, and each
// blocking event in range is marked, not just the first.
bool Game_Player::touchEventAt(std::int32_t tx, std::int32_t ty, std::int32_t d) {
    if (mainInterpreterBusy()) return false;
    const std::int64_t pt = tallCollision ? 1 : 0;
    const std::int64_t below = (d == DirLeft || d == DirRight) && shiftY >= 1 ? 1 : 0;
    const std::int64_t right = (d == DirDown || d == DirUp) && shiftX >= 1 ? 1 : 0;
    bool started = false;
    for (Game_Event& e : liveMap().events) {
        if (e.trigger != EventTrigger::PlayerTouch && e.trigger != EventTrigger::EventTouch) continue;
        if (e.jumpCount > 0) continue;
        const Reach r = reachOf(e);
        const std::int64_t tall = e.tallCollision ? 1 : 0;
        const bool inRange = std::int64_t{ty} - r.y - pt <= e.y && e.y <= std::int64_t{ty} + r.y + tall + below &&
                             std::int64_t{tx} - r.x - 1 <= e.x && e.x <= std::int64_t{tx} + r.x + 1 + right;
        if (!inRange || e.isWalkable()) continue;
        startEvent(e);
        started = true;
    }
    return started;
}
