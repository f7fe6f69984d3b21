// The per-frame motion of a map character: the drawn position following the logical cell, the
// jump arc, the walking animation, the timed effects, and the screen position used for drawing
// and for the draw order.

#include <array>
#include <cstdlib>

#include "gamedata/game_settings.h"
#include "map/character_common.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "map/tilemap.h"
#include "system/system_state.h"

using namespace character_detail;

namespace {

constexpr int kPatternSetting = 7;
constexpr int kCyclicPatternSetting = 34;
constexpr std::int32_t kEndlessShake = 100000;

// Frames of animation time per column change, by animSpeed. With five patterns the walk has
// more columns per cycle, so the table is made faster once, at the first update of the run.
std::array<std::int32_t, 7>& animationWaits() {
    static std::array<std::int32_t, 7> waits = {0, 6, 10, 16, 24, 60, 84};
    static bool adjusted = false;
    if (!adjusted) {
        adjusted = true;
        if (gameSettings().byte(kPatternSetting) == 5) {
            for (int i = 1; i <= 4; ++i) waits[static_cast<std::size_t>(i)] /= 2;
            waits[5] = waits[5] * 2 / 3;
            waits[6] = waits[6] * 3 / 4;
        }
    }
    return waits;
}

std::int32_t frameStep() { return std::max(1, startupState().frameStep); }

void addSaturating(std::int32_t& to, std::int64_t amount) {
    to = static_cast<std::int32_t>(std::clamp<std::int64_t>(to + amount, INT32_MIN, INT32_MAX));
}

// v / 4 rounded up (toward positive infinity).
std::int64_t ceilQuarter(std::int64_t v) { return -floorDivide(-v, 4); }

// Adds whole periods until value is at least low (nothing for an empty period).
std::int64_t raiseTo(std::int64_t value, std::int64_t low, std::int64_t period) {
    if (value >= low || period <= 0) return value;
    return value + (low - value + period - 1) / period * period;
}

// The lowest screen y before a looping map wraps a character round: the top of the view, or
// above it while the draw queue hands out rows above the map.
std::int64_t lowerBound() {
    if (liveSystemState().characterSortValue < 1) return 0;
    return std::min<std::int64_t>(0, (std::int64_t{visibleCellWindow().startRow} + 1) * tileSize() * 4);
}

std::int64_t mapPixelHeight(const Game_Map& map) { return std::int64_t{map.height} * tileSize(); }

}  // namespace

void Game_Character::updateMotion() {
    const std::int32_t s = frameStep();
    if (jumpCount > 0) {
        jumpCount = std::max(0, jumpCount - s);
        const std::int64_t n = std::int64_t{jumpCount} + 1;
        const std::int64_t tx = std::int64_t{x} * tileSize() * 2 + std::int64_t{shiftX} * 4;
        const std::int64_t ty = std::int64_t{y} * tileSize() * 2 + std::int64_t{shiftY} * 4;
        realX = wrapped((std::int64_t{realX} * jumpCount + tx) / n);
        realY = wrapped((std::int64_t{realY} * jumpCount + ty) / n);
    } else if (isMoving() || sliding) {
        updateMove();
    } else {
        if (walkInPlace == 1 && walkAnime) animCounter += s;
        else if (stepAnime) animCounter += 0.75 * s;
        else if (pattern != originalPattern) animCounter += s;
        addSaturating(stopCount, s);
    }
    if (flashTimer > 0) --flashTimer;
    if (blinkPeriod > 0) {
        const std::int64_t period = blinkMode == 0 ? std::int64_t{blinkPeriod} * 2 : blinkPeriod;
        if (blinkMode == 0 || blinkMode == 1) blinkPhase = static_cast<std::int32_t>(floorMod(std::int64_t{blinkPhase} + 1, period));
    }
    updateShake();
    if (opacityShiftRemaining > 0) --opacityShiftRemaining;
    if (animCounter > animationWaits()[static_cast<std::size_t>(tableIndex(animSpeed))]) advancePattern(s);
    if (routeWait > 0) addSaturating(routeWait, -std::int64_t{s});
    else if (!isPlayer && forcedRoute) runMoveRoute();
    movingPrev2 = movingPrev;
    movingPrev = moving;
    pixelMovePrev2X = pixelMovePrevX;
    pixelMovePrev2Y = pixelMovePrevY;
    pixelMovePrevX = pixelMoveX;
    pixelMovePrevY = pixelMoveY;
}

// A swing rises from 0 to the amplitude and falls back over 2 * c updates; successive swings
// alternate in sign. A save may carry a half period of 0 or less: it counts as 1.
void Game_Character::updateShake() {
    if (shakeCount > 0) {
        const std::int64_t c = std::max(shakeHalfPeriod, 1);
        const std::int64_t t = shakeTimer;
        const std::int64_t sign = (shakeCount % 2 != 0) ? 1 : -1;
        auto offset = [&](std::int64_t amplitude) {
            if (t >= c) return amplitude - amplitude * (t - c) / c;
            return amplitude * t / c;
        };
        shakeOffsetX = wrapped(sign * offset(shakeX));
        shakeOffsetY = wrapped(sign * offset(shakeY));
        --shakeTimer;
        if (shakeTimer <= 0) {
            if (shakeCount >= kEndlessShake && shakeCount % 2 == 0) shakeCount += 2;
            --shakeCount;
            shakeTimer = static_cast<std::int32_t>(std::min<std::int64_t>(2 * c, INT32_MAX));
        }
    }
    if (shakeCount <= 0) shakeOffsetX = shakeOffsetY = 0;
}

void Game_Character::advancePattern(std::int32_t s) {
    animCounter = 0;
    if (!stepAnime && stopCount > s && walkInPlace == 0) {
        pattern = originalPattern;
        animIndex = 0;
        return;
    }
    const int patterns = gameSettings().byte(kPatternSetting);
    const std::int64_t base = patternBase;
    if (gameSettings().byte(kCyclicPatternSetting) != 0) {
        // A pattern count of 0 has no cycle: the column stays.
        if (patterns < 1) return;
        animIndex = static_cast<std::int16_t>(floorMod(std::int64_t{animIndex} + 1, patterns));
        pattern = static_cast<std::int16_t>(floorMod(base + animIndex, patterns));
    } else if (patterns == 3) {
        animIndex = static_cast<std::int16_t>(floorMod(std::int64_t{animIndex} + 1, 4));
        pattern = static_cast<std::int16_t>(animIndex < 2 ? base + animIndex : base - animIndex + 2);
    } else if (patterns == 5) {
        animIndex = static_cast<std::int16_t>(floorMod(std::int64_t{animIndex} + 1, 8));
        const std::int64_t i = animIndex;
        pattern = static_cast<std::int16_t>(i < 5 ? base + 2 - std::llabs(2 - i) : base - 2 + std::llabs(6 - i));
    }
}

void Game_Character::updateMove() {
    const std::int32_t s = frameStep();
    const GameSettingsData& settings = gameSettings();
    const int level = tableIndex(moveSpeed);
    const std::int64_t entry = (isPlayer || isFollower) ? settings.speedTableA(level) : settings.speedTableB(level);
    // A speed of 0 or less in Game.dat would leave the character moving for ever.
    const std::int64_t d = std::max<std::int64_t>(entry, 1) * s;
    const std::int64_t tile = tileSize();
    const std::int64_t tx = (x * tile + std::int64_t{shiftX} * 2) * 2;
    const std::int64_t ty = (y * tile + std::int64_t{shiftY} * 2) * 2;
    const Game_SystemState& system = liveSystemState();
    const std::int64_t dx = std::max<std::int64_t>(1, d * system.diagonalSpeedX / 100);
    const std::int64_t dy = std::max<std::int64_t>(1, d * system.diagonalSpeedY / 100);
    std::int64_t rx = realX, ry = realY;
    if (ty > ry) ry = std::min(ry + (rx == tx ? d : dy), ty);
    if (tx < rx) rx = std::max(rx - (ry == ty ? d : dx), tx);
    if (tx > rx) rx = std::min(rx + (ry == ty ? d : dx), tx);
    if (ty < ry) ry = std::max(ry - (rx == tx ? d : dy), ty);
    realX = wrapped(rx);
    realY = wrapped(ry);
    if (x * tile * 2 < rx - std::int64_t{shiftX} * 4 && y * tile * 2 == ry - std::int64_t{shiftY} * 4) autoSlide = 0;
    if (rx == tx && ry == ty) addSaturating(stopCount, s);
    if (walkAnime) animCounter += s;
    else if (stepAnime) animCounter += 0.75 * s;
}

std::int32_t Game_Character::screenX(bool wrap) const {
    const Game_Map& map = liveMap();
    const std::int64_t tile = tileSize();
    std::int64_t sx = ceilQuarter(std::int64_t{realX} - map.displayX) + tile / 2;
    if (map.loopX) {
        const std::int64_t mapW = std::int64_t{map.width} * tile;
        const StartupState& st = startupState();
        const std::int64_t screenW = st.screenWidth / std::max(1, st.screenScale);
        if (wrap) sx = raiseTo(sx, 0, mapW);
        if (sx > screenW + std::max<std::int64_t>(0, (mapW - screenW) / 2)) sx -= mapW;
    }
    return wrapped(sx + shakeOffsetX);
}

std::int32_t Game_Character::screenY(bool wrap) const {
    const Game_Map& map = liveMap();
    const std::int64_t tile = tileSize();
    const std::int64_t fromPeak = std::llabs(std::int64_t{jumpCount} - jumpPeak);
    // 160 / tileSize is 3 to 10 for the tile sizes Game.dat offers; larger tiles count as 1.
    const std::int64_t arc = (fromPeak * fromPeak - std::int64_t{jumpPeak} * jumpPeak) * 3 /
                             std::max<std::int64_t>(1, 160 / std::max<std::int64_t>(1, tile));
    std::int64_t sy = arc + ceilQuarter(std::int64_t{realY} - map.displayY) - height + tile;
    if (map.loopY) {
        const std::int64_t b = lowerBound(), mapH = mapPixelHeight(map);
        if (wrap) sy = raiseTo(sy, b, mapH);
        if (sy > mapH) sy -= mapH;
        if (sy <= b) sy += mapH;
    }
    return wrapped(sy + shakeOffsetY);
}

std::int32_t Game_Character::sortY() const {
    const Game_Map& map = liveMap();
    std::int64_t sy = ceilQuarter(std::int64_t{realY} - map.displayY) + tileSize();
    if (map.loopY) {
        const std::int64_t b = lowerBound(), mapH = mapPixelHeight(map);
        sy = raiseTo(sy, b, mapH);
        if (sy > mapH - map.displayY / 4) sy -= mapH;
        if (sy <= b) sy += mapH;
        if (sy > mapH) sy -= mapH;
    }
    return wrapped(sy + shakeOffsetY);
}
