// Steps, turns and jumps of a map character. A step changes the logical cell at once; the drawn
// position follows over the next frames (character_motion.cpp).

#include <cmath>
#include <cstdlib>

#include "gamedata/game_settings.h"
#include "map/character_common.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "system/game_random.h"
#include "system/startup_state.h"

using namespace character_detail;

namespace {

constexpr int kInputDirectionsSetting = 2;
// Below this data version, moving or turning away from the player uses only the four straight
// directions, even when the input setting is 8.
constexpr std::int32_t kDiagonalAwayVersion = 220;
// The divisor of the bearing is this value, not a full-precision pi: the facing of a vector
// right on a sector boundary depends on it.
constexpr double kBearingPi = 3.1415926535;
// A jump of more half tiles than this is timed as this long: the arc's frame count must fit.
constexpr std::int64_t kMaxJumpPeak = std::int64_t{1} << 28;

// The code below tests for the values 8 and 4 only. With any other value, random steps and steps
// toward a target do nothing.
int inputDirections() { return gameSettings().byte(kInputDirectionsSetting); }

// A direction that does not move left comes out as DirRight, so the result has a meaning only for
// a diagonal. diagonalStep is the one caller. verticalPart works the same way with DirUp.
std::int32_t horizontalPart(std::int32_t d) { return movesLeft(d) ? DirLeft : DirRight; }
std::int32_t verticalPart(std::int32_t d) { return movesDown(d) ? DirDown : DirUp; }

// On a looping axis the target may be nearer the other way round the map.
std::int64_t nearerAcrossLoop(std::int64_t d0, std::int64_t size) {
    // Picks the shortest of d0, d0 - size and d0 + size. With size 40, a distance of 30 becomes
    // -10, so the character walks over the map edge. The comparisons are strict, so an exact tie
    // such as 20 of 40 keeps the direct way.
    std::int64_t d = d0;
    if (std::llabs(d0 - size) < std::llabs(d0)) d = d0 - size;
    if (std::llabs(d0 + size) < std::llabs(d)) d = d0 + size;
    return d;
}

// The choice of way round is made on the distance without the quarter-tile rounding, and a wrapped
// result leaves that rounding out. With size 40 and an unshifted distance of -30, the result is
// 10. Only when neither wrap is shorter does the rounded distance come back.
std::int64_t turnDistanceAcrossLoop(std::int64_t plain, std::int64_t unshifted, std::int64_t size) {
    if (std::llabs(unshifted) > std::llabs(unshifted + size)) return unshifted + size;
    if (std::llabs(unshifted) > std::llabs(unshifted - size)) return unshifted - size;
    return plain;
}

// The distance from the player that the turns use: the player counts as the next half tile
// when its pixel offset passes a quarter tile.
void distanceToPlayer(const Game_Character& c, std::int64_t& dx, std::int64_t& dy) {
    const Game_Player& player = livePlayer();
    const Game_Map& map = liveMap();
    const std::int32_t quarterTile = tileSize() / 4;
    // Only a positive offset can move the player on to the next half tile; a negative one leaves
    // its cell as it is. With 32-pixel tiles the change comes at 8 pixels. The offset of c itself
    // is not counted.
    dx = std::int64_t{c.x} - (std::int64_t{player.x} + (player.shiftX >= quarterTile ? 1 : 0));
    dy = std::int64_t{c.y} - (std::int64_t{player.y} + (player.shiftY >= quarterTile ? 1 : 0));
    // Cells are half tiles, so the loop length is twice the map's width in tiles.
    if (map.loopX) dx = turnDistanceAcrossLoop(dx, std::int64_t{c.x} - player.x, std::int64_t{map.width} * 2);
    if (map.loopY) dy = turnDistanceAcrossLoop(dy, std::int64_t{c.y} - player.y, std::int64_t{map.height} * 2);
}

// True when neither distance is more than three times the other and neither is zero. (2, 6) counts
// as diagonal, because 3 * 2 reaches 6, while (2, 7) does not.
bool roughlyDiagonal(std::int64_t dx, std::int64_t dy) {
    const std::int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    return dx != 0 && dy != 0 && 3 * ax >= ay && ax <= 3 * ay;
}

std::int32_t diagonalOf(bool right, bool down) {
    return down ? (right ? DirDownRight : DirDownLeft) : (right ? DirUpRight : DirUpLeft);
}

}  // namespace

// Folds a diagonal into one of four facings. The vertical part wins unless the character faces the
// opposite side, in which case it turns round: DirDownLeft gives DirLeft when facing DirRight and
// DirDown otherwise. A straight direction comes back unchanged.
std::int16_t fourWayFacing(std::int32_t diagonal, std::int32_t facing) {
    switch (diagonal) {
        case DirDownLeft: return facing == DirRight ? DirLeft : DirDown;
        case DirDownRight: return facing == DirLeft ? DirRight : DirDown;
        case DirUpLeft: return facing == DirRight ? DirLeft : DirUp;
        case DirUpRight: return facing == DirLeft ? DirRight : DirUp;
        default: return static_cast<std::int16_t>(diagonal);
    }
}

// Common end of the turns relative to the player. A fixed direction leaves both the facing and
// stopCount alone, and a diagonal is folded to four ways for a character without eight directions.
void Game_Character::face(std::int32_t d) {
    if (directionFix) return;
    const bool diagonal = d == DirDownLeft || d == DirDownRight || d == DirUpLeft || d == DirUpRight;
    direction = static_cast<std::int16_t>(diagonal && !eightDirections ? fourWayFacing(d, direction) : d);
    stopCount = 0;
}

// Moves the cell one step in a direction (no test) and records it.
void Game_Character::stepBy(std::int32_t d) {
    // The tests are independent because a diagonal changes both axes. The step is widened to 64
    // bits before it is negated, so the minus cannot overflow.
    const std::int32_t s = stepSize;
    if (movesRight(d)) addWrapped(x, s);
    if (movesLeft(d)) addWrapped(x, -std::int64_t{s});
    if (movesDown(d)) addWrapped(y, s);
    if (movesUp(d)) addWrapped(y, -std::int64_t{s});
    stopCount = 0;
    // diagonalStep reads this to alternate between the two axes when it slides along an obstacle.
    lastMoveDirection = d;
    // The recording comes after the cell has changed, so recordStep sees the new x and y.
    if (isPlayer)
        if (auto* player = dynamic_cast<Game_Player*>(this)) player->recordStep(d);
}

namespace {

// After a step, a pixel offset that would now overlap a blocked neighbour is dropped.
void recheckShiftX(Game_Character& c) {
    // A positive offset draws the character to the right of its cell, into the neighbour on that
    // side. The test therefore looks right from the cell just reached, and must run after stepBy.
    if (c.shiftX >= 1 && !c.canPass(c.x, c.y, DirRight)) c.shiftX = 0;
}
void recheckShiftY(Game_Character& c) {
    if (c.shiftY >= 1 && !c.canPass(c.x, c.y, DirDown)) c.shiftY = 0;
}

}  // namespace

// With turn set, the facing changes even when the way is blocked. Without it, the facing changes
// only once the step is known to be possible. The other straight moves follow the same pattern.
void Game_Character::moveDown(bool turn) {
    if (turn && !directionFix) direction = DirDown, stopCount = 0;
    if (!canPass(x, y, DirDown)) return;
    if (!directionFix) direction = DirDown;
    stepBy(DirDown);
    recheckShiftY(*this);
}

void Game_Character::moveLeft(bool turn) {
    if (turn && !directionFix) direction = DirLeft, stopCount = 0;
    // A blocked step left drops the horizontal offset, so the character is drawn back on its cell.
    // moveUp does the same with the vertical offset.
    if (!canPass(x, y, DirLeft)) {
        shiftX = 0;
        return;
    }
    if (!directionFix) direction = DirLeft;
    stepBy(DirLeft);
}

void Game_Character::moveRight(bool turn) {
    if (turn && !directionFix) direction = DirRight, stopCount = 0;
    if (!canPass(x, y, DirRight)) return;
    if (!directionFix) direction = DirRight;
    stepBy(DirRight);
    // The step may have ended beside a wall that the old offset would now reach into.
    recheckShiftX(*this);
}

void Game_Character::moveUp(bool turn) {
    if (turn && !directionFix) direction = DirUp, stopCount = 0;
    if (!canPass(x, y, DirUp)) {
        shiftY = 0;
        return;
    }
    if (!directionFix) direction = DirUp;
    stepBy(DirUp);
}

void Game_Character::moveDownLeft(bool turn) { diagonalStep(DirDownLeft, turn); }
void Game_Character::moveDownRight(bool turn) { diagonalStep(DirDownRight, turn); }
void Game_Character::moveUpLeft(bool turn) { diagonalStep(DirUpLeft, turn); }
void Game_Character::moveUpRight(bool turn) { diagonalStep(DirUpRight, turn); }

void Game_Character::diagonalStep(std::int32_t diagonal, bool turn) {
    const std::int32_t v = verticalPart(diagonal), k = horizontalPart(diagonal);
    // The facing must be worked out once, before the line below changes direction. From DirRight,
    // a DirDownLeft step gives DirLeft; asking again with DirLeft as the facing would give
    // DirDown.
    const std::int16_t f = eightDirections ? static_cast<std::int16_t>(diagonal) : fourWayFacing(diagonal, direction);
    if (turn && !directionFix) direction = f, stopCount = 0;
    const std::int32_t s = stepSize;
    // sideY and sideX are the cells reached by doing only the vertical or only the horizontal half
    // of the step, wrapped as the real step would be.
    const std::int32_t sideY = wrapped(std::int64_t{y} + (v == DirDown ? s : -std::int64_t{s}));
    const std::int32_t sideX = wrapped(std::int64_t{x} + (k == DirRight ? s : -std::int64_t{s}));
    // Both ways round the corner must be open: vertical then horizontal, and horizontal then
    // vertical. One blocked side is enough to stop the diagonal, so a character cannot cut across
    // a corner.
    const bool free = canPass(x, y, v) && canPass(x, sideY, k) && canPass(x, y, k) && canPass(sideX, y, v);
    std::int32_t taken = 0;
    if (free) {
        taken = diagonal;
    } else if (cornerSlide || autoSlide) {
        // The vertical part goes first unless the last step was that same direction; then the
        // horizontal part is tried before it. Along a slope DirDownLeft thus gives DirDown,
        // DirLeft, DirDown and so on, instead of running down one axis. The last test lets the
        // vertical repeat when the horizontal is blocked.
        if (lastMoveDirection != v && canPass(x, y, v)) taken = v;
        else if (canPass(x, y, k)) taken = k;
        else if (canPass(x, y, v)) taken = v;
    }
    // Zero is no direction, so it marks that nothing was possible. Any turn made above stays.
    if (taken == 0) return;
    // The facing follows the diagonal that was asked for, even when the step slid along one axis.
    if (!directionFix) direction = f;
    stepBy(taken);
    // Pixel offsets that the new cell no longer allows.
    const bool slidK = taken == k, slidV = taken == v;
    // Rechecks belong to movement right or down, since a positive offset reaches that way. For the
    // other three diagonals, a slide along one axis clears the offset of the axis that did not
    // move; DirDownRight keeps it.
    switch (diagonal) {
        case DirDownLeft:
            if (slidK) shiftY = 0;
            if (slidV) shiftX = 0;
            if (!slidK) recheckShiftY(*this);
            break;
        case DirDownRight:
            if (!slidV) recheckShiftX(*this);
            if (!slidK) recheckShiftY(*this);
            break;
        case DirUpLeft:
            if (slidK) shiftY = 0;
            if (slidV) shiftX = 0;
            break;
        default:
            if (slidK) shiftY = 0;
            if (slidV) shiftX = 0;
            if (taken == diagonal) recheckShiftX(*this);
            break;
    }
}

// Codes that are not directions, such as 0 and 5, do nothing. moveBackward relies on this for its
// table entry of 0.
void Game_Character::moveInDirection(std::int32_t d, bool turn) {
    switch (d) {
        case DirDownLeft: moveDownLeft(turn); break;
        case DirDown: moveDown(turn); break;
        case DirDownRight: moveDownRight(turn); break;
        case DirLeft: moveLeft(turn); break;
        case DirRight: moveRight(turn); break;
        case DirUpLeft: moveUpLeft(turn); break;
        case DirUp: moveUp(turn); break;
        case DirUpRight: moveUpRight(turn); break;
        default: break;
    }
}

void Game_Character::moveRandom() {
    // The four straight directions must stay first: in four-way mode the mask 3 picks only from
    // them, while mask 7 reaches the whole table.
    static constexpr std::int32_t kChoices[8] = {DirDown, DirLeft, DirRight, DirUp,
                                                 DirDownLeft, DirDownRight, DirUpLeft, DirUpRight};
    const int mode = inputDirections();
    if (mode != 8 && mode != 4) return;
    const std::int32_t r = gameRandom(kRandomNext) & (mode == 8 ? 7 : 3);
    moveInDirection(kChoices[r], false);
}

// Steps toward (or away from) a target dx, dy half tiles away (this minus the target).
void Game_Character::approach(std::int64_t dx, std::int64_t dy, bool away) {
    const Game_Map& map = liveMap();
    // On the target's own cell there is no direction to choose, so no step is taken.
    if (dx == 0 && dy == 0) return;
    if (map.loopX) dx = nearerAcrossLoop(dx, std::int64_t{map.width} * 2);
    if (map.loopY) dy = nearerAcrossLoop(dy, std::int64_t{map.height} * 2);
    const int mode = inputDirections();
    // Toward: a positive dx lies left of this character; away turns every choice round.
    const bool right = away ? dx > 0 : dx < 0;
    const bool down = away ? dy > 0 : dy < 0;
    // A zero dx reads as left or a zero dy as up here, but the branches below never step along an
    // axis whose distance is zero.
    const std::int32_t horizontal = right ? DirRight : DirLeft;
    const std::int32_t vertical = down ? DirDown : DirUp;
    const bool eightWay = mode == 8 && (!away || startupState().gameDataVersion >= kDiagonalAwayVersion);
    if (eightWay) {
        // Lets diagonalStep fall back to one axis when the diagonal is blocked, so the character
        // keeps going round obstacles.
        autoSlide = 1;
        // Toward a target, any distance on both axes gives a diagonal. Away, the two must also be
        // of similar size: (2, 9) leads toward diagonally but away vertically.
        const bool diagonal = away ? roughlyDiagonal(dx, dy) : (dx != 0 && dy != 0);
        if (diagonal) moveInDirection(diagonalOf(right, down), true);
        else if (dy == 0) moveInDirection(horizontal, true);
        else if (dx == 0) moveInDirection(vertical, true);
        else moveInDirection(std::llabs(dx) > std::llabs(dy) ? horizontal : vertical, true);
        return;
    }
    // In a mode other than 4 or 8 a character does not approach, but it still moves away in four
    // directions.
    if (mode != 4 && !away) return;
    std::int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    // A tie is broken at random by lengthening one axis by one. The lengths serve only the
    // comparison below, so the step itself is not affected.
    if (ax == ay) {
        if (gameRandom(kRandomNext) & 1) ay += 1;
        else ax += 1;
    }
    // The longer axis is tried first. If isMoving then reports no movement, the other axis is
    // tried, provided there is distance to cover on it. The second try also turns the character,
    // so a character blocked both ways ends up facing along the shorter axis.
    if (ax > ay) {
        moveInDirection(horizontal, true);
        if (!isMoving() && dy != 0) moveInDirection(vertical, true);
    } else {
        moveInDirection(vertical, true);
        if (!isMoving() && dx != 0) moveInDirection(horizontal, true);
    }
}

void Game_Character::moveTowardPlayer() {
    const Game_Player& player = livePlayer();
    // Steps use the player's cell alone, unlike the turns, which round by the pixel offset.
    approach(std::int64_t{x} - player.x, std::int64_t{y} - player.y, false);
}

void Game_Character::moveAwayFromPlayer() {
    const Game_Player& player = livePlayer();
    approach(std::int64_t{x} - player.x, std::int64_t{y} - player.y, true);
}

void Game_Character::moveTowardTarget(bool isCharacter, std::int32_t a, std::int32_t b) {
    Game_Map& map = liveMap();
    std::int64_t tx = 0, ty = 0;
    if (!isCharacter) {
        // A point is given in whole tiles, and cells are half tiles.
        tx = std::int64_t{a} * 2;
        ty = std::int64_t{b} * 2;
    } else {
        if (map.events.empty() || a == -1) return;
        const Game_Character* target = nullptr;
        Game_Player& player = livePlayer();
        // References: -2 is the player, -3 and below are its followers, 0 and above are event ids.
        // With five followers the lowest valid one is -7, and -4 means followers[1].
        if (a == -2) target = &player;
        else if (a <= -3 && a >= -2 - static_cast<std::int64_t>(player.followers.size()))
            target = &player.followers[static_cast<std::size_t>(-3 - a)];
        else if (a >= 0) target = map.findEvent(a);
        // A reference to no present character takes no step.
        if (!target) return;
        const std::int32_t quarterTile = tileSize() / 4;
        tx = std::int64_t{target->x} + (target->shiftX >= quarterTile ? 1 : 0);
        ty = std::int64_t{target->y} + (target->shiftY >= quarterTile ? 1 : 0);
    }
    approach(std::int64_t{x} - tx, std::int64_t{y} - ty, false);
}

// Steps opposite to the facing while keeping that facing. The range test guards the table index,
// and facing 5 maps to 0, which takes no step.
void Game_Character::moveBackward() {
    static constexpr std::int32_t kOpposite[10] = {0, DirUpRight, DirUp, DirUpLeft, DirRight,
                                                   0, DirLeft, DirDownRight, DirDown, DirDownLeft};
    if (direction < 1 || direction > 9) return;
    const std::uint8_t savedFix = directionFix;
    // The moves set direction unless it is fixed, so it is fixed for this one step and the
    // caller's setting is then put back.
    directionFix = 1;
    moveInDirection(kOpposite[direction], false);
    directionFix = savedFix;
}

void Game_Character::jump(std::int32_t dx, std::int32_t dy) {
    // The distances are counted in steps of stepSize, and the product is taken in 64 bits.
    const std::int64_t jx = std::int64_t{dx} * stepSize, jy = std::int64_t{dy} * stepSize;
    const bool inPlace = jx == 0 && jy == 0;
    // The facing changes before the landing cell is tested, so a refused jump still turns the
    // character. Equal distances face up or down.
    if (!inPlace && !directionFix) {
        stopCount = 0;
        if (std::llabs(jx) > std::llabs(jy)) direction = jx < 0 ? DirLeft : DirRight;
        else direction = jy < 0 ? DirUp : DirDown;
    }
    const std::int32_t landX = wrapped(x + jx), landY = wrapped(y + jy);
    // Only the landing cell is tested; the cells between are jumped over. A jump in place skips
    // the test.
    if (!inPlace && !canPass(landX, landY, 0)) return;
    if (walkAnime || stepAnime) pattern = originalPattern;
    animCounter = 0;
    prelockDirection = 0;
    x = landX;
    y = landY;
    const auto distance = static_cast<std::int64_t>(std::sqrt(static_cast<double>(jx) * jx + static_cast<double>(jy) * jy));
    // Longer jumps take more frames and a higher moveSpeed takes fewer. With a distance of 4 and a
    // moveSpeed of 4 the peak is (4 - 4 + 15) / 2 = 7, and jumpCount starts at 14. The cap keeps
    // the doubled value within 32 bits.
    const std::int64_t peak = std::min((distance - moveSpeed + 15) / 2, kMaxJumpPeak);
    jumpPeak = static_cast<std::int32_t>(peak);
    jumpCount = static_cast<std::int32_t>(2 * peak);
    stopCount = 0;
}

// One place clockwise: 45 degrees with eight directions, 90 without. An entry equal to its own
// index leaves the facing alone, as the diagonals do in the four-way table, though stopCount is
// still reset.
void Game_Character::turnRight() {
    static constexpr std::int16_t kEight[10] = {0, DirLeft, DirDownLeft, DirDown, DirUpLeft,
                                                5, DirDownRight, DirUp, DirUpRight, DirRight};
    static constexpr std::int16_t kFour[10] = {0, 1, DirLeft, 3, DirUp, 5, DirDown, 7, DirRight, 9};
    if (directionFix || direction < 1 || direction > 9) return;
    direction = (eightDirections ? kEight : kFour)[direction];
    stopCount = 0;
}

// The counterclockwise tables. In the eight-way one, DirDown gives DirDownRight, which turnRight
// takes back to DirDown.
void Game_Character::turnLeft() {
    static constexpr std::int16_t kEight[10] = {0, DirDown, DirDownRight, DirRight, DirDownLeft,
                                                5, DirUpRight, DirLeft, DirUpLeft, DirUp};
    static constexpr std::int16_t kFour[10] = {0, 1, DirRight, 3, DirDown, 5, DirUp, 7, DirLeft, 9};
    if (directionFix || direction < 1 || direction > 9) return;
    direction = (eightDirections ? kEight : kFour)[direction];
    stopCount = 0;
}

void Game_Character::turnTowardPlayer() {
    std::int64_t dx = 0, dy = 0;
    distanceToPlayer(*this, dx, dy);
    if ((dx == 0 && dy == 0) || directionFix) return;
    // The distance is this character minus the player, so a negative dx means the player is to the
    // right. The diagonal does not depend on the input setting here; face folds it when needed.
    if (roughlyDiagonal(dx, dy)) face(diagonalOf(dx <= 0, dy <= 0));
    else if (std::llabs(dx) > std::llabs(dy)) face(dx > 0 ? DirLeft : DirRight);
    else face(dy > 0 ? DirUp : DirDown);
}

void Game_Character::turnAwayFromPlayer() {
    std::int64_t dx = 0, dy = 0;
    distanceToPlayer(*this, dx, dy);
    if ((dx == 0 && dy == 0) || directionFix) return;
    const bool diagonalAllowed = inputDirections() == 8 && startupState().gameDataVersion >= kDiagonalAwayVersion;
    // When diagonals are not allowed, equal distances fall through to the vertical choice.
    if (diagonalAllowed && roughlyDiagonal(dx, dy)) face(diagonalOf(dx > 0, dy > 0));
    else if (std::llabs(dx) > std::llabs(dy)) face(dx > 0 ? DirRight : DirLeft);
    else face(dy > 0 ? DirDown : DirUp);
}

void Game_Character::turnTowardVector(std::int32_t vx, std::int32_t vy) {
    static constexpr std::int16_t kSectors[9] = {DirUp, DirUpRight, DirRight, DirDownRight, DirDown,
                                                 DirDownLeft, DirLeft, DirUpLeft, DirUp};
    if (!eightDirections || directionFix) return;
    // The swapped arguments and the negated y give a bearing of 0 for up that grows clockwise, as
    // y grows downward on the map. A zero vector also gives 0 and so faces up.
    const double bearing = std::atan2(static_cast<double>(vx), static_cast<double>(-std::int64_t{vy}));
    // Tenths of a degree, moved up a full turn so that the remainder below is never taken of a
    // negative number.
    const auto tenths = static_cast<std::int64_t>(bearing / kBearingPi * 1800 + 3600);
    // Adding half a sector centres each one on its direction. A vector to the right has a bearing
    // of 900 tenths: (900 + 225) / 450 = 2, DirRight. Bearings just short of a full turn give 8,
    // which is why the table ends with DirUp again.
    const std::int64_t k = ((tenths % 3600) + 225) / 450;
    direction = kSectors[std::clamp<std::int64_t>(k, 0, 8)];
    stopCount = 0;
}
