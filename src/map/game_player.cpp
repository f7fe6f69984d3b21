// The player: direction keys step it, its motion moves the camera, and its steps are recorded
// for the followers that walk behind it.

#include <algorithm>

#include "gamedata/game_settings.h"
#include "map/character_common.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/system_state.h"

using namespace character_detail;

namespace {

constexpr EventMask kActionKeyOnly = {1, 0, 0, 0, 0};
constexpr EventMask kTouchesOnArrival = {0, 0, 0, 1, 1};
constexpr EventMask kEventTouchOnly = {0, 0, 0, 0, 1};

constexpr int kPlayerInputDirectionsSetting = 2;

std::uint8_t lowByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

bool playerInterpreterBusy() { return !liveSystemState().mainInterpreter.idle(); }

// Entry 0 of hitRange holds the shadow number. An empty list is grown to one entry first so that
// the index is valid, and any further entries stay untouched.
void setShadowNumber(Game_Character& c, std::uint8_t number) {
    if (c.hitRange.empty()) c.hitRange.resize(1);
    c.hitRange[0] = number;
}

}  // namespace

Game_Player::Game_Player() {
    applyGameSettings();
    graphicName.clear();
    isPlayer = 1;
    id = -2;
    cornerSlide = 1;
    setShadowNumber(*this, lowByte(liveSystemState().partySetting));
    moveHistory.clear();
    route.commands.clear();
    pixelHistoryX.clear();
    pixelHistoryY.clear();
    // Follower ids run downward from -3, just below the player's own -2: k = 0 gives -3 and k = 1
    // gives -4.
    followers.resize(kFollowerCount);
    for (int k = 0; k < kFollowerCount; ++k) {
        Game_Character& follower = followers[static_cast<std::size_t>(k)];
        follower.through = 1;
        follower.isFollower = 1;
        follower.id = -3 - k;
    }
}

Game_Player& livePlayer() {
    static Game_Player player;
    return player;
}

void Game_Player::refresh() {
    opacity = 255;
    blendType = 0;
}

bool Game_Player::canAct() {
    const Game_RunState& run = liveRunState();
    return !isMoving() && !playerInterpreterBusy() && !forcedRoute && !run.messageBusy &&
           !(run.transitionActive && run.captureRequested);
}

// The newest step goes to the front of moveHistory, so index 0 is the latest. While
// followersInStep is set the step is parked in pendingStep instead, which holds a single value, so
// a second step would replace the first. stepRecorded is set either way.
void Game_Player::recordStep(std::int32_t d) {
    if (followersInStep) pendingStep = d;
    else moveHistory.insert(moveHistory.begin(), d);
    stepRecorded = 1;
}

void Game_Player::update(bool input, bool motion) {
    // Taken before input is handled, because a step changes x and y at once; updateMotionPart
    // compares against these values to notice it.
    const bool wasMoving = isMoving();
    const std::int32_t startX = x, startY = y;
    if (input && canAct()) updateInput();
    if (motion) updateMotionPart(startX, startY, wasMoving);
    const InputState& in = inputState();
    // canAct is asked again, since the input and motion above may have started a step or an event
    // that now rules out the confirm key.
    if (input && canAct() && in.accept[kAcceptPlayerConfirm] && in.confirmPressed) {
        checkEventsHere(kActionKeyOnly);
        checkEventsInFront(kActionKeyOnly);
    }
}

// A step first starts the touch events in its way, then is taken.
void Game_Player::stepWithTouch(std::int32_t d, bool turn) {
    // Targets are summed in 64 bits and then passed through wrapped. The touch check comes before
    // moveInDirection, so it works from the cell the player is leaving.
    const std::int64_t s = stepSize;
    const std::int64_t tx = x + (movesRight(d) ? s : movesLeft(d) ? -s : 0);
    const std::int64_t ty = y + (movesDown(d) ? s : movesUp(d) ? -s : 0);
    touchEventAt(wrapped(tx), wrapped(ty), 0);
    moveInDirection(d, turn);
}

// The held direction by the game's input mode; each of its parts may be disabled by the
// input-control command. A diagonal whose horizontal part is disabled steps vertically, one
// whose vertical part is disabled steps horizontally.
void Game_Player::updateInput() {
    const InputState& in = inputState();
    const int mode = gameSettings().byte(kPlayerInputDirectionsSetting);
    // Any mode other than 8 or 4 yields 0, which the next test rejects together with 5, the centre
    // of the keypad layout, so the player then ignores the direction keys.
    const std::int32_t held = mode == 8 ? in.direction8 : mode == 4 ? in.direction4 : 0;
    if (held < 1 || held > 9 || held == 5) return;
    const bool up = in.accept[kAcceptPlayerUp] != 0, down = in.accept[kAcceptPlayerDown] != 0;
    const bool left = in.accept[kAcceptPlayerLeft] != 0, right = in.accept[kAcceptPlayerRight] != 0;
    const bool verticalOn = (movesUp(held) && up) || (movesDown(held) && down);
    const bool horizontalOn = (movesLeft(held) && left) || (movesRight(held) && right);
    const bool vertical = movesUp(held) || movesDown(held);
    const bool horizontal = movesLeft(held) || movesRight(held);
    const bool turn = !directionFix;
    // Both parts fall back to a default (down, right) when the held direction lacks that axis.
    // This is harmless because they are read only in the diagonal branch.
    const std::int32_t verticalPart = movesUp(held) ? DirUp : DirDown;
    const std::int32_t horizontalPart = movesLeft(held) ? DirLeft : DirRight;
    if (vertical && horizontal) {
        if (verticalOn && horizontalOn) stepWithTouch(held, turn);
        else if (verticalOn) stepWithTouch(verticalPart, turn);
        else if (horizontalOn) stepWithTouch(horizontalPart, turn);
    } else if (verticalOn || horizontalOn) {
        stepWithTouch(held, turn);
    }
}

void Game_Player::updateMotionPart(std::int32_t startX, std::int32_t startY, bool wasMoving) {
    Game_SystemState& system = liveSystemState();
    if (loadedShadowNumber != system.partySetting) setShadowNumber(*this, lowByte(system.partySetting));
    const std::int32_t oldX = realX, oldY = realY;
    // The flag outlives this frame: a step still under way skips the arrival check below, and the
    // flag stays set until that check runs and clears it.
    if (x != startX || y != startY) steppedThisFrame = 1;
    updateMotion();
    pixelHistoryPushed = 0;
    // Both lists grow together, with a zero for an unmoved axis, so the same index always means
    // the same move. This must come before updateFollowers, so that the newest entry is in place
    // when the followers move.
    if (pixelMoveX != 0 || pixelMoveY != 0) {
        pixelHistoryX.insert(pixelHistoryX.begin(), pixelMoveX);
        pixelHistoryY.insert(pixelHistoryY.begin(), pixelMoveY);
        pixelHistoryPushed = 1;
    }
    updateFollowers();
    // The camera follows before wrapAroundLoop, because wrapping shifts realX and realY by whole
    // map widths and the comparison with oldX and oldY would take that for a huge move.
    if (!system.scrollLocked) followWithCamera(*this, oldX, oldY);
    wrapAroundLoop();
    const bool mayRunOwnRoute = system.eventMotionFlag || !playerInterpreterBusy();
    // The wait grows with the square of moveFrequency: 3 needs a stopCount above 180, and 0 needs
    // just more than 0. A forced route, below, ignores this wait and a busy interpreter.
    if (mayRunOwnRoute && stopCount > std::int64_t{moveFrequency} * moveFrequency * 20 && moveType == MoveCustom)
        runMoveRoute();
    if (forcedRoute) runMoveRoute();
    if (slideTotalX != 0 || slideTotalY != 0) {
        touchAlongSlide();
        turnTowardVector(slideTotalX, slideTotalY);
    }
    // Arriving on a cell (by a step or a slide) is when touch events are checked.
    if (!(isMoving() && slideCrossed == 0)) {
        // Reached when the player is at rest or a slide crossed into another cell. A player that
        // has just arrived uses the wider mask; one that was already standing still uses the mask
        // with the last flag alone.
        if (wasMoving || steppedThisFrame || slideCrossed) {
            steppedThisFrame = 0;
            checkEventsHere(kTouchesOnArrival);
        } else {
            checkEventsHere(kEventTouchOnly);
        }
    }
    // The slide totals are cleared last because the touch check, the turn and the arrival test
    // above all read them; left set, they would count again next frame.
    sliding = slideCrossed = 0;
    slideTotalX = slideTotalY = 0;
    pixelMoveX = pixelMoveY = 0;
}

// On a looping map a player that walked off one side at rest is put back by whole map widths;
// the view moves with it so that nothing jumps on screen. With the view locked only the player
// moves.
void Game_Player::wrapAroundLoop() {
    Game_Map& map = liveMap();
    const std::int64_t tile = tileSize();
    // Cells are half tiles, so a map of 20 tiles spans 40 cells. With 16-pixel tiles, cell -2 has
    // real -64; widths is -1 and shift -1280, giving cell 38 and real 1216, which is again 38 *
    // 32. The display moves by the same 1280.
    auto wrapAxis = [&](bool loops, std::int32_t& cell, std::int32_t& real, std::int32_t& display, std::int64_t tiles) {
        const std::int64_t span = tiles * 2;
        // Wrapping waits until real matches the cell exactly, so a step in progress is never cut.
        // The span test also guards the division against an empty map.
        if (!loops || span <= 0 || (cell >= 0 && cell < span) || real != std::int64_t{cell} * tile * 2) return;
        if (liveSystemState().scrollLocked) {
            cell = static_cast<std::int32_t>(floorMod(cell, span));
            real = wrapped(std::int64_t{cell} * tile * 2);
            return;
        }
        const std::int64_t widths = floorDivide(cell, span);
        const std::int64_t shift = widths * tiles * tile * 4;
        cell = wrapped(cell - widths * span);
        real = wrapped(real - shift);
        display = wrapped(display - shift);
    };
    wrapAxis(map.loopX != 0, x, realX, map.displayX, map.width);
    wrapAxis(map.loopY != 0, y, realY, map.displayY, map.height);
}

// The half tile a pixel slide pushes into, across, down or both.
void Game_Player::touchAlongSlide() {
    // A positive shift means the player already overlaps the next cell. From x = 10, a slide right
    // touches 11; a slide left touches 10 when shiftX is 3, but 9 when shiftX is 0.
    const std::int32_t sx = shiftX >= 1 ? 1 : 0, sy = shiftY >= 1 ? 1 : 0;
    const std::int32_t tx = slideTotalX > 0 ? wrapped(std::int64_t{x} + 1) : wrapped(std::int64_t{x} + sx - 1);
    const std::int32_t ty = slideTotalY > 0 ? wrapped(std::int64_t{y} + 1) : wrapped(std::int64_t{y} + sy - 1);
    if (slideTotalX != 0 && slideTotalY != 0) {
        const std::int32_t d = slideTotalY > 0 ? (slideTotalX > 0 ? DirDownRight : DirDownLeft)
                                               : (slideTotalX > 0 ? DirUpRight : DirUpLeft);
        touchEventAt(tx, ty, d);
    } else if (slideTotalX != 0) {
        // The caller ensures that at least one total is nonzero, so the last branch is a purely
        // vertical slide.
        touchEventAt(tx, y, slideTotalX > 0 ? DirRight : DirLeft);
    } else {
        touchEventAt(x, ty, slideTotalY > 0 ? DirDown : DirUp);
    }
}
