#include "map/game_character.h"

#include <algorithm>
#include <cstdlib>

#include "map/game_map.h"
#include "shell/startup_state.h"

std::uint8_t characterGraphicsChanged = 0;

namespace {

// A slide longer than this many half tiles is cut to it: the way is tested cell by cell, and a
// script's huge offset must not stall the frame.
constexpr std::int32_t kMaxSlideCells = 65536;

// Positions and offsets come from scripts and may be any number; their sums wrap as 32-bit
// arithmetic does instead of overflowing.
std::int32_t wrapped(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

void addWrapped(std::int32_t& to, std::int64_t amount) {
    to = wrapped(to + amount);
}

std::int32_t tileSize() {
    return startupState().tileSize;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

CharacterPassTest& characterPassTest() {
    static CharacterPassTest test;
    return test;
}

bool Game_Character::canPass(std::int32_t cellX, std::int32_t cellY, std::int32_t dir) const {
    const CharacterPassTest& test = characterPassTest();
    return !test || test(*this, cellX, cellY, dir);
}

// Later matches override earlier ones: "TX.png" also contains "X.png", never "T.png", but a
// name such as "aT.png$.png" ends as SingleImage.
void Game_Character::setGraphic(std::string_view fileName) {
    graphicName = std::string(fileName);
    sheetKind = SheetKind::Standard;
    if (contains(fileName, "T.png") || contains(fileName, "T.PNG")) sheetKind = SheetKind::T;
    if (contains(fileName, "TX.png") || contains(fileName, "TX.PNG")) sheetKind = SheetKind::TX;
    if (contains(fileName, "$.png") || contains(fileName, "$.PNG")) sheetKind = SheetKind::SingleImage;
}

bool Game_Character::isMoving() {
    const std::int64_t unit = std::int64_t{tileSize()} * 2;
    const bool away = realX - std::int64_t{shiftX} * 4 != x * unit || realY - std::int64_t{shiftY} * 4 != y * unit;
    moving = away ? 1 : 0;
    return away;
}

void Game_Character::moveTo(std::int32_t cellX, std::int32_t cellY, bool halfTiles) {
    const std::int32_t scale = halfTiles ? 1 : 2;
    x = wrapped(std::int64_t{cellX} * scale);
    y = wrapped(std::int64_t{cellY} * scale);
    shiftX = shiftY = 0;
    realX = wrapped(std::int64_t{x} * tileSize() * 2);
    realY = wrapped(std::int64_t{y} * tileSize() * 2);
    moving = 0;
}

void Game_Character::slideByPixels(std::int32_t dx, std::int32_t dy) {
    addWrapped(slideTotalX, dx);
    addWrapped(slideTotalY, dy);
    const std::int32_t savedStepSize = stepSize;
    stepSize = 1;   // every test below is of one half-tile cell
    const std::int32_t oldX = realX, oldY = realY;
    const std::int32_t h = tileSize() / 2;

    // Moving along one axis, a character standing off its row (or column) by a shift also
    // covers the next row (column), which must be free too.
    auto slide = [&](std::int32_t delta, bool horizontal) {
        if (delta == 0 || h <= 0) return;
        sliding = 1;
        delta = std::clamp(delta, -kMaxSlideCells * h, kMaxSlideCells * h);
        std::int32_t& cell = horizontal ? x : y;
        std::int32_t& shift = horizontal ? shiftX : shiftY;
        std::int32_t& real = horizontal ? realX : realY;
        const std::int32_t crossShift = horizontal ? shiftY : shiftX;
        const std::int32_t crossDir = horizontal ? DirDown : DirRight;
        auto blocked = [&](std::int32_t step, std::int32_t dir) {
            const std::int32_t nx = horizontal ? x + step : x, ny = horizontal ? y : y + step;
            return !canPass(x, y, dir) || (crossShift >= 1 && !canPass(nx, ny, crossDir));
        };
        if (delta > 0) {
            const std::int32_t dir = horizontal ? DirRight : DirDown;
            while (true) {
                if (blocked(1, dir)) {
                    addWrapped(real, -std::int64_t{shift} * 4);
                    shift = 0;
                    return;
                }
                if (shift + delta < h) {
                    shift += delta;
                    addWrapped(real, std::int64_t{delta} * 4);
                    return;
                }
                addWrapped(cell, 1);
                slideCrossed = 1;
                addWrapped(real, std::int64_t{h} * 4);
                delta -= h;
                if (delta == 0) return;
            }
        }
        const std::int32_t dir = horizontal ? DirLeft : DirUp;
        while (true) {
            if (blocked(-1, dir)) {
                const std::int32_t m = std::max(-shift, delta);
                addWrapped(real, std::int64_t{m} * 4);
                shift += m;
                return;
            }
            if (shift + delta >= 0) {
                shift += delta;
                addWrapped(real, std::int64_t{delta} * 4);
                return;
            }
            addWrapped(cell, -1);
            slideCrossed = 1;
            addWrapped(real, -std::int64_t{h} * 4);
            delta += h;
            if (delta == 0) return;
        }
    };
    slide(dx, true);
    slide(dy, false);
    addWrapped(pixelMoveX, (std::int64_t{realX} - oldX) / 4);
    addWrapped(pixelMoveY, (std::int64_t{realY} - oldY) / 4);
    stepSize = savedStepSize;
}

namespace {

// The four-way facing a diagonal turns into without eightDirections: the side it shares with
// the present facing when that is the horizontal one, else its vertical part.
std::int16_t fourWayFacing(std::int16_t diagonal, std::int16_t facing) {
    switch (diagonal) {
        case DirDownLeft: return facing == DirRight ? DirLeft : DirDown;
        case DirDownRight: return facing == DirLeft ? DirRight : DirDown;
        case DirUpLeft: return facing == DirRight ? DirLeft : DirUp;
        default: return facing == DirLeft ? DirRight : DirUp;
    }
}

// On a looping axis the player may be nearer the other way round the map.
std::int64_t nearestAcrossLoop(std::int64_t plain, std::int64_t unshifted, std::int64_t size) {
    if (std::abs(unshifted) > std::abs(unshifted + size)) return unshifted + size;
    if (std::abs(unshifted) > std::abs(unshifted - size)) return unshifted - size;
    return plain;
}

}  // namespace

void Game_Character::turnTowardPlayer() {
    const Game_Player& player = livePlayer();
    const Game_Map& map = liveMap();
    const std::int32_t quarterTile = tileSize() / 4;
    std::int64_t dx = std::int64_t{x} - (std::int64_t{player.x} + (player.shiftX >= quarterTile ? 1 : 0));
    std::int64_t dy = std::int64_t{y} - (std::int64_t{player.y} + (player.shiftY >= quarterTile ? 1 : 0));
    if (map.loopX) dx = nearestAcrossLoop(dx, std::int64_t{x} - player.x, std::int64_t{map.width} * 2);
    if (map.loopY) dy = nearestAcrossLoop(dy, std::int64_t{y} - player.y, std::int64_t{map.height} * 2);
    if ((dx == 0 && dy == 0) || directionFix) return;
    const std::int64_t ax = std::abs(dx), ay = std::abs(dy);
    if (dx != 0 && dy != 0 && 3 * ax >= ay && ax <= 3 * ay) {
        const std::int16_t diagonal = dx > 0 ? (dy > 0 ? DirUpLeft : DirDownLeft) : (dy > 0 ? DirUpRight : DirDownRight);
        direction = eightDirections ? diagonal : fourWayFacing(diagonal, direction);
    } else if (ax > ay) {
        direction = dx > 0 ? DirLeft : DirRight;
    } else {
        direction = dy > 0 ? DirUp : DirDown;
    }
}

Game_Player::Game_Player() {
    isPlayer = 1;
    id = -2;
    followers.resize(kFollowerCount);
    for (int k = 0; k < kFollowerCount; ++k) {
        followers[static_cast<std::size_t>(k)].isFollower = 1;
        followers[static_cast<std::size_t>(k)].id = -3 - k;
    }
}

Game_Player& livePlayer() {
    static Game_Player player;
    return player;
}
