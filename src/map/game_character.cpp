/*
 * Places characters on the half-tile grid, tests their steps and slides them by pixels, with the
 * camera behind the player. A position is held in three parts: the cell (x, y) in half tiles, a
 * pixel shift inside it, and realX/realY in quarter pixels. At rest, real equals the cell times
 * twice the tile size plus four times the shift. moveTo sets all three afresh, slideByPixels
 * advances them together and isMoving compares them. slideByPixels asks canPass about the cells on
 * its way, then gives followWithCamera the position before the slide.
 */
#include "map/game_character.h"

#include <algorithm>
#include <cstdlib>

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/game_settings.h"
#include "map/character_common.h"
#include "map/game_map.h"
#include "system/system_state.h"

// setGraphic does not raise this; code that changes a graphic and wants the sprites reloaded sets
// it to 1 itself.
std::uint8_t characterGraphicsChanged = 0;

using namespace character_detail;

namespace {

constexpr int kCharacterPatternSetting = 7;
constexpr int kCharacterStepSizeSetting = 8;
constexpr int kCharacterTallCollisionSetting = 9;
constexpr int kEightDirectionSetting = 1;
constexpr std::int32_t kMaxOverlaySlots = 5;

// A slide longer than this many half tiles is cut to it: the way is tested cell by cell, and a
// script's huge offset must not stall the frame.
constexpr std::int32_t kMaxSlideCells = 65536;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Both kinds of image must be absent: a character drawn from a map tile has an empty name but
// still counts as having a graphic.
bool hasNoGraphic(const Game_Character& c) { return c.graphicName.empty() && c.tileGraphic == -1; }

// Whether a character standing at (cx, cy) covers the target cell: one tile wide, so its column
// x covers x - 1 .. x + 1 of another character's columns; a tall one also covers its upper row.
bool columnNear(const Game_Map& map, std::int64_t column, std::int64_t nx) {
    // nx must already be wrapped, because it is compared as it stands; only its two neighbours are
    // wrapped here.
    const std::int64_t c = wrapColumn(map, column);
    return c == wrapColumn(map, nx - 1) || c == nx || c == wrapColumn(map, nx + 1);
}

}  // namespace

MoveRoute defaultCharacterRoute() {
    MoveRoute route;
    route.moveType = 0;
    route.animSpeed = 3;
    route.moveSpeed = 3;
    route.moveFrequency = 3;
    route.pageFlags = 3;
    route.routeFlags = 2;
    return route;
}

Game_Character::Game_Character() {
    setGraphic("");
    eightDirections = gameSettings().byte(kEightDirectionSetting) == 8 ? 1 : 0;
    applyGameSettings();
    // The current pattern is set here and not in applyGameSettings, so applying the settings again
    // leaves a running animation on its pattern.
    pattern = gameSettings().byte(kCharacterPatternSetting) == 5 ? 2 : 1;
}

void Game_Character::applyGameSettings() {
    const GameSettingsData& settings = gameSettings();
    tallCollision = settings.byte(kCharacterTallCollisionSetting) == 1 ? 1 : 0;
    stepSize = settings.byte(kCharacterStepSizeSetting) == 1 ? 2 : 1;
    const int patterns = settings.byte(kCharacterPatternSetting);
    // Counted from 0, the middle of 3 patterns is 1 and of 5 is 2. Any other setting leaves both
    // fields as they were.
    if (patterns == 3) patternBase = originalPattern = 1;
    if (patterns == 5) patternBase = originalPattern = 2;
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

// Slots count from 1, and one outside 1 to 5 is clamped, so slot 9 writes slot 5. Naming slot 3 of
// an empty list creates two empty slots before it. Empty names at the end are then dropped, so
// clearing slot 3 again leaves the list empty, while an empty slot in front of a used one stays
// and keeps the later slots in place.
void Game_Character::setOverlayGraphic(std::string_view fileName, std::int32_t slot) {
    const auto k = static_cast<std::size_t>(std::clamp(slot, 1, kMaxOverlaySlots));
    if (overlayGraphics.size() < k) overlayGraphics.resize(k);
    overlayGraphics[k - 1] = std::string(fileName);
    overlaysChanged = 1;
    while (!overlayGraphics.empty() && overlayGraphics.back().empty()) overlayGraphics.pop_back();
}

// Compares the drawn position, less the pixel shift, with the cell's own, so a character resting
// off its cell by a shift is not moving. With 16-pixel tiles a cell is 32 units: at x 10 and
// shiftX 3 the resting realX is 332. The call also refreshes the moving field.
bool Game_Character::isMoving() {
    const std::int64_t unit = std::int64_t{tileSize()} * 2;
    const bool away = realX - std::int64_t{shiftX} * 4 != x * unit || realY - std::int64_t{shiftY} * 4 != y * unit;
    moving = away ? 1 : 0;
    return away;
}

// Tests one step of stepSize half tiles in direction d, from a cell that need not be the
// character's own; slideByPixels also asks from the cell it would reach. The checks go from map
// edge to tiles, events and player, and the first obstacle ends them. A tall character with
// half-tile steps goes through the loop twice, once for each row it covers.
bool Game_Character::canPass(std::int32_t fromX, std::int32_t fromY, std::int32_t d) {
    const Game_Map& map = liveMap();
    const std::int32_t s = stepSize;
    const std::int64_t W = std::int64_t{map.width} * 2, H = std::int64_t{map.height} * 2;
    std::int64_t cx = fromX, cy = fromY;
    for (bool retried = false;; retried = true) {
        std::int64_t nx = cx + (movesRight(d) ? s : movesLeft(d) ? -s : 0);
        std::int64_t ny = cy + (movesDown(d) ? s : movesUp(d) ? -s : 0);
        // A tall character on half-tile steps is held to rows -1 to H - 2 instead of 0 to H - 1.
        // Row -1 must be accepted so that the second pass can test the upper row of a character
        // standing on row 0.
        const std::int64_t t = (s == 1 && tallCollision) ? 1 : 0;
        // A character is two half columns wide, so the last column it can stand on is W - 2: 38 on
        // a map 20 tiles wide.
        if (!map.loopX && (nx < 0 || nx >= W - 1)) return false;
        if (!map.loopY && (ny + t < 0 || ny + t >= H)) return false;
        nx = wrapColumn(map, nx);
        ny = wrapRow(map, ny);
        // This comes after the edge tests, so even a character that passes through everything
        // cannot leave a map that does not loop.
        if (through) return true;
        const auto n32x = static_cast<std::int32_t>(nx), n32y = static_cast<std::int32_t>(ny);
        // Both cells must agree: the old one lets the character out in direction d, and the new
        // one lets it in from the opposite side, 10 - d. Going right (6) therefore asks the new
        // cell about left (4).
        if (!map.isPassable(wrapped(cx), wrapped(cy), d, 0, s) || !map.isPassable(n32x, n32y, 10 - d, 0, stepSize))
            return false;
        const bool partyMember = isPlayer || isFollower;
        for (const Game_Event& e : map.events) {
            if (e.id == id || e.through) continue;
            if (!columnNear(map, e.x, nx)) continue;
            const std::int64_t row = wrapRow(map, e.y);
            if (row != ny && !(e.tallCollision && row == wrapRow(map, ny + 1))) continue;
            // Events without a graphic stop other events but not the player or the followers.
            if (partyMember && hasNoGraphic(e)) continue;
            return false;
        }
        if (!isPlayer) {
            const Game_Player& player = livePlayer();
            const std::int64_t row = wrapRow(map, player.y);
            const bool covers = columnNear(map, player.x, nx) &&
                                (row == ny || (player.tallCollision && wrapRow(map, std::int64_t{player.y} - 1) == ny));
            // The exemption depends on the mover here: an event without a graphic may step onto
            // the player, just as the player may step onto it.
            if (covers && !player.through && !hasNoGraphic(*this)) return false;
        }
        if (retried || s != 1 || !tallCollision) return true;
        cy -= 1;   // a tall character's upper row must pass too
    }
}

bool isPositionFreeOfEvents(std::int32_t x, std::int32_t y) {
    const Game_Map& map = liveMap();
    const std::int64_t row = wrapRow(map, y);
    for (const Game_Event& e : map.events) {
        if (e.id == livePlayer().id || e.through || hasNoGraphic(e)) continue;
        const std::int64_t er = wrapRow(map, e.y);
        const bool rowHit = er == row || (e.tallCollision && er == std::int64_t{y} - 1);
        const std::int64_t ec = wrapColumn(map, e.x);
        // Only the one half column x is tested, not a body two wide, so two event columns can
        // cover it: an event at 6 covers 6 and 7. x is compared unwrapped and must lie on the map.
        const bool columnHit = ec == wrapColumn(map, std::int64_t{x} - 1) || ec == x;
        if (rowHit && columnHit) return false;
    }
    return true;
}

// halfTiles says what the coordinates count: 0 for whole tiles, 1 for half tiles, and no other
// value fits the arithmetic. A cellX of 7 becomes x 14 with 0 and x 7 with 1.
void Game_Character::moveTo(std::int32_t cellX, std::int32_t cellY, std::int32_t halfTiles) {
    const Game_Map& map = liveMap();
    // Without a map there is nothing to place the character on (and no size to wrap by).
    if (map.width <= 0 || map.height <= 0) return;
    const std::int64_t unit = std::int64_t{halfTiles} + 1;
    std::int64_t px = cellX, py = cellY;
    // The sign needs its own test because division rounds toward zero: -1 / 2 is 0 and would pass
    // as on the map.
    if (px / unit >= map.width || py / unit >= map.height || px < 0 || py < 0) {
        reportError(formatText(translateText("エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
                               id, cellX, cellY, map.mapId),
                    formatText(translateText("強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"),
                               map.width - 1, map.height - 1),
                    describeRunLocation());
        // Clamped in the units given, as the message says; a negative coordinate to 0.
        px = std::clamp<std::int64_t>(px, 0, map.width - 1);
        py = std::clamp<std::int64_t>(py, 0, map.height - 1);
    }
    const std::int64_t W = std::int64_t{map.width} * 2, H = std::int64_t{map.height} * 2;
    x = wrapped((px % W) * (2 - halfTiles));
    y = wrapped((py % H) * (2 - halfTiles));
    // The shifts must be zero before the drawn position is set to the bare cell, or isMoving would
    // report a character that has just been placed as moving.
    shiftX = shiftY = 0;
    prelockDirection = 0;
    realX = wrapped(std::int64_t{x} * tileSize() * 2);
    realY = wrapped(std::int64_t{y} * tileSize() * 2);
    moving = 0;
}

// Moves by pixels, crossing one half-tile cell at a time and stopping at the first blocked one.
// slideTotalX and slideTotalY collect the distance asked for, pixelMoveX and pixelMoveY the
// distance covered, so the two differ after a collision.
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
            const std::int32_t nx = horizontal ? wrapped(std::int64_t{x} + step) : x;
            const std::int32_t ny = horizontal ? y : wrapped(std::int64_t{y} + step);
            // The second test asks whether the character could go on from the new cell down (or
            // right), which is where the shift on the other axis makes it reach.
            return !canPass(x, y, dir) || (crossShift >= 1 && !canPass(nx, ny, crossDir));
        };
        if (delta > 0) {
            const std::int32_t dir = horizontal ? DirRight : DirDown;
            while (true) {
                // A blocked cell ahead puts the character back on its cell's origin, dropping the
                // shift. This also ends a slide that has crossed cells, so it stops flush against
                // the obstacle.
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
                // The cell and the drawn position advance by a whole half tile while the shift
                // waits, and delta may turn negative to correct it. With h 8, shift 5 and delta 6,
                // the cell goes up by 1, delta becomes -2 and the shift ends at 3: 6 pixels in
                // all.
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
                // With the way back blocked, the character may still use up its shift. At shift 5,
                // a delta of -3 leaves 2, and a delta of -9 is cut to -5 and leaves 0.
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
            // The mirror of the forward crossing: with h 8, shift 5 and delta -7, the cell goes
            // down by 1, delta becomes 1 and the shift ends at 6. The shift thus stays from 0 to h
            // - 1 in both directions.
            addWrapped(cell, -1);
            slideCrossed = 1;
            addWrapped(real, -std::int64_t{h} * 4);
            delta += h;
            if (delta == 0) return;
        }
    };
    // The vertical slide starts from the column the horizontal one reached, so swapping the two
    // could change where a diagonal slide ends at a corner.
    slide(dx, true);
    slide(dy, false);
    addWrapped(pixelMoveX, (std::int64_t{realX} - oldX) / 4);
    addWrapped(pixelMoveY, (std::int64_t{realY} - oldY) / 4);
    // The slide's half-tile step must not outlast it, or later steps of a character that walks
    // whole tiles would be halved.
    stepSize = savedStepSize;
    if (isPlayer && !liveSystemState().scrollLocked) followWithCamera(*this, oldX, oldY);
}

// The camera holds the player at the view's centre shifted by the player's screen offset: it
// moves with the player once the player passes that point in the direction it moves.
void followWithCamera(const Game_Character& player, std::int32_t oldX, std::int32_t oldY) {
    Game_Map& map = liveMap();
    const StartupState& s = startupState();
    const Game_SystemState& system = liveSystemState();
    const std::int64_t tile = tileSize();
    const std::int64_t mapW = map.width * tile, mapH = map.height * tile;
    const int scale = std::max(1, s.screenScale);
    const std::int64_t screenW = s.screenWidth / scale, screenH = s.screenHeight / scale;
    std::int64_t px = player.realX / 4 - map.displayX / 4;
    std::int64_t py = player.realY / 4 - map.displayY / 4;
    // On a looping map the player can have wrapped to the start while the view is still near the
    // end. With a map 640 pixels wide, -600 becomes 40, the place where the player is seen.
    if (map.loopX && px < 0 && mapW > 0) px = floorMod(px, mapW);
    if (map.loopY && py < 0 && mapH > 0) py = floorMod(py, mapH);
    // The centring offset in quarter pixels: half of what the tile leaves of the screen, times 4.
    // A 320-pixel view with 16-pixel tiles and no offset gives 608, which is 152 pixels.
    const std::int64_t tx = (screenW + 2 * std::int64_t{system.screenCenterOffsetX} - tile) * 2;
    const std::int64_t ty = (screenH + 2 * std::int64_t{system.screenCenterOffsetY} - tile) * 2;
    const std::int64_t realX = player.realX, realY = player.realY;
    auto forward = [](std::int32_t& display, std::int64_t by, bool loops, std::int64_t mapPixels, std::int64_t view) {
        std::int64_t v = display + by;
        // The inner maximum keeps a map smaller than the view at 0, as its far limit would be
        // negative and clamp needs its bounds in order.
        if (!loops) v = std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(0, (mapPixels - view) * 4));
        display = wrapped(v);
    };
    auto back = [](std::int32_t& display, std::int64_t by, bool loops, std::int64_t mapPixels) {
        if (!loops) display = wrapped(std::max<std::int64_t>(0, display - by));
        else display = wrapped(floorMod(mapPixels * 4 - by + display, mapPixels * 4));
    };
    // The tests use the position after the move, and the camera takes the whole movement rather
    // than the excess. If the player moves 8 units right to 612 against 608, the view moves 8 and
    // the player is seen at 604.
    if (realY > oldY && py * 4 > ty) forward(map.displayY, realY - oldY, map.loopY, mapH, screenH);
    if (realX < oldX && px * 4 < tx) back(map.displayX, oldX - realX, map.loopX, mapW);
    if (realX > oldX && px * 4 > tx) forward(map.displayX, realX - oldX, map.loopX, mapW, screenW);
    if (realY < oldY && py * 4 < ty) back(map.displayY, oldY - realY, map.loopY, mapH);
}
