/*
 * Runs a map event: picks its active page from the page conditions, copies that page into the
 * character, and moves and starts the event frame by frame. refresh asks selectPage for the page
 * and passes a change to applyPage or clearPage, which set up the graphic, route, trigger and
 * command list. update then drives fading out, motion, steps by move type, touch checks, loop
 * wrapping and start checks in that order. Touch and Auto pages only raise startRequested here,
 * while a Parallel page owns an interpreter that update runs. Steps go through
 * moveInDirectionWithTouch, so that an event walking into the player can start itself.
 */
#include "map/game_event.h"

#include <algorithm>
#include <cstdlib>

#include "gamedata/game_settings.h"
#include "gamedata/variable_id.h"
#include "map/game_map.h"
#include "system/game_random.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "variables/number_compare.h"

// While nonzero, applyPage leaves the graphic, animation flags, opacity and movement settings as
// they are. If it stayed set, later page changes would go on showing the old graphic.
int refreshingAfterLoad = 0;

namespace {

constexpr int kConditionCount = 4;
// Byte 2 of the settings: 8 or 4 directions for the steps events choose themselves. With another
// value the random and approaching steps do nothing.
constexpr int kEventInputDirectionsSetting = 2;
constexpr int kTileMovementSetting = 8;
// An event that comes this near the player (in half tiles, across and down together) walks
// toward it most of the time.
constexpr std::int64_t kApproachDistance = 20;

namespace page_flag {
constexpr std::uint8_t StepAnime = 0x01;
constexpr std::uint8_t WalkAnime = 0x02;
constexpr std::uint8_t DirectionFix = 0x04;
constexpr std::uint8_t Through = 0x08;
constexpr std::uint8_t DrawAbove = 0x10;
constexpr std::uint8_t TallCollision = 0x20;
// The two half-tile bits are read by the constructor alone; applyPage ignores them, so a later
// page change does not shift the event.
constexpr std::uint8_t HalfTileUp = 0x40;
constexpr std::uint8_t HalfTileLeft = 0x80;
}  // namespace page_flag

// Self variables (and the running event's fields) of a page condition name this event. The
// left operand's range starts at 1000000, the right one's at 1100000. Ids are worked out in 64
// bits; one that leaves int32 names nothing, and the store answers it as it answers any id it
// does not hold.
VariableId pageOperand(VariableId id, std::int32_t eventId, VariableId selfFirst) {
    // The last digit picks the field and the event id times ten picks the event's block: for event
    // 7, both the left operand 1000003 and the right operand 1100003 become 1000073.
    auto owned = [&](std::int64_t base, VariableId operand) {
        const std::int64_t v = base + std::int64_t{eventId} * 10 + operand % 10;
        return v > INT32_MAX || v < INT32_MIN ? VariableId{INT32_MAX} : static_cast<VariableId>(v);
    };
    if (id >= selfFirst && id <= 1199999) id = owned(kVarMapSelf, id);
    if (id >= kVarThisEventInfo && id <= 9199999) id = owned(kVarMapEventInfo, id);
    return id;
}

// Ids below the literal limit stand for themselves, so a condition can compare with a plain
// number. Without a number service every variable reads as 0.
std::int32_t readCondition(VariableId id) {
    if (id < kVarLiteralLimit) return id;
    const auto& get = interpreterServices().getNumber;
    return get ? get(id, -1) : 0;
}

bool mainInterpreterRunning() { return !liveSystemState().mainInterpreter.idle(); }

std::int32_t tileStepSize() { return gameSettings().byte(kTileMovementSetting) == 1 ? 2 : 1; }

// Of the differences d, d - span and d + span the one nearest 0 (the earlier on a tie).
std::int64_t nearestAcrossLoop(std::int64_t d, std::int64_t span) {
    // On a map 20 tiles wide the span is 40: an event at 2 and a player at 38 give d = -36, and
    // -36 + 40 = 4 is nearer, so the way leads left across the edge.
    std::int64_t best = d;
    if (std::llabs(d - span) < std::llabs(best)) best = d - span;
    if (std::llabs(d + span) < std::llabs(best)) best = d + span;
    return best;
}

// Brings a position that left a looping axis back by whole map lengths once it stands on its
// cell (half tiles; real in quarter pixels, span half tiles). Positions from scripts may lie any
// number of map lengths away, so the lengths are counted by division, not one at a time.
void wrapAxis(std::int32_t& cell, std::int32_t& real, std::int64_t span, bool pastEdge) {
    if (!pastEdge || span <= 0) return;
    // Division truncates toward zero, so a negative remainder needs one length less to land in
    // 0..span - 1. With span 40, cell -1 gives lengths -1 and becomes 39; cell 85 gives lengths 2
    // and becomes 5.
    std::int64_t lengths = cell / span;
    if (cell % span < 0) --lengths;
    const std::int64_t shift = span * startupState().tileSize * 2;
    cell = static_cast<std::int32_t>(cell - lengths * span);
    // The drawn position shifts by the same number of map lengths as the cell, so their distance
    // stays the same and no motion across the map appears. The unsigned step makes an overflow
    // wrap around.
    real = static_cast<std::int32_t>(static_cast<std::uint32_t>(real - lengths * shift));
}

}  // namespace

// Every condition tested must hold. Bit 0 of the operator byte marks a condition in use and its
// high four bits choose the comparison, so 0x61 is the bit test in use. A page with no condition
// in use is met.
bool testPageConditions(const EventPageData& page, std::int32_t eventId) {
    for (int k = 0; k < kConditionCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const std::uint8_t op = page.conditionOps[i];
        if (!(op & 1)) return true;
        const std::int32_t storedRight = page.rightOperands[i];
        const std::int32_t left = readCondition(pageOperand(page.leftOperands[i], eventId, kVarMapSelf));
        const std::int32_t right = readCondition(pageOperand(storedRight, eventId, kVarThisMapSelf));
        const std::int32_t comparison = op >> 4;
        // The bit test compares with the operand as stored, not with the value read.
        const bool holds = comparison == 6 ? (left & right) == storedRight : compareNumbers(comparison, left, right);
        if (!holds) return false;
    }
    return true;
}

// The id has to be set before selectPage, because self variables in the conditions are resolved
// through it, and pageCommands has to be filled before refresh, because applyPage takes the
// command list from there. through starts at 1, so an event without an active page blocks nothing.
Game_Event::Game_Event(std::int32_t map, const MapEventData& record) : mapId(map), data(record) {
    id = record.id;
    erased = 0;
    through = 1;
    pageCommands.reserve(data.pages.size());
    for (const EventPageData& page : data.pages) pageCommands.push_back(std::make_shared<const CommandList>(page.commands));
    moveTo(record.x, record.y, 0);
    if (!data.pages.empty()) {
        const std::int32_t first = selectPage();
        // With no active page, the first page's flags decide the starting offset.
        const std::uint8_t flags = data.pages[static_cast<std::size_t>(first < 0 ? 0 : first)].route.pageFlags;
        const std::int64_t halfTile = startupState().tileSize * 2;
        if (flags & page_flag::HalfTileUp) {
            // The cell and the drawn position are set together, so the event starts at rest. A
            // record y of 5 gives the half-tile row 9, and with a tile size of 16 a realY of 9 *
            // 32 = 288.
            y = static_cast<std::int32_t>(2 * std::int64_t{record.y} - 1);
            realY = static_cast<std::int32_t>(y * halfTile);
        }
        if (flags & page_flag::HalfTileLeft) {
            x = static_cast<std::int32_t>(2 * std::int64_t{record.x} - 1);
            realX = static_cast<std::int32_t>(x * halfTile);
        }
    }
    refresh();
}

// Searches from the last page down, so the highest page whose conditions hold wins. Returns -1
// when none holds or the event is erased.
std::int32_t Game_Event::selectPage() const {
    if (erased) return -1;
    for (auto index = static_cast<std::int32_t>(data.pages.size()) - 1; index >= 0; --index)
        if (testPageConditions(data.pages[static_cast<std::size_t>(index)], id)) return index;
    return -1;
}

// An unchanged page returns early: applying it again would restart its route, drop its running
// interpreter and clear a start request.
void Game_Event::refresh() {
    const std::int32_t newPage = selectPage();
    if (newPage == pageIndex) return;
    if (newPage >= 0) applyPage(newPage);
    else clearPage();
}

// Leaves the event present but invisible, passable, fixed and without commands. With pageIndex at
// -1, pageReach also gives no reach.
void Game_Event::clearPage() {
    pageIndex = -1;
    startRequested = 0;
    tileGraphic = -1;
    setGraphic("");
    setOverlayGraphic("", 0);
    through = 1;
    moveType = MoveFixed;
    trigger = EventTrigger::ActionKey;
    commands.reset();
    interpreters.clear();
}

// Order matters: checkStartConditions comes last because it reads the trigger, commands,
// eraseDuration and reach set above it.
void Game_Event::applyPage(std::int32_t index) {
    const EventPageData& page = data.pages[static_cast<std::size_t>(index)];
    const std::uint8_t flags = page.route.pageFlags;
    pageIndex = index;
    startRequested = 0;
    tileGraphic = page.tileGraphic;
    // After a load the saved character keeps what it showed and how it moved.
    if (!refreshingAfterLoad) {
        setGraphic(page.graphicName);
        walkAnime = (flags & page_flag::WalkAnime) ? 1 : 0;
        stepAnime = (flags & page_flag::StepAnime) ? 1 : 0;
        opacity = page.opacity;
        blendType = page.blendType;
        moveType = page.route.moveType;
        animSpeed = page.route.animSpeed;
        moveSpeed = page.route.moveSpeed;
        moveFrequency = page.route.moveFrequency;
    }
    // The facing changes only when the page's direction differs from the one last taken from a
    // page. An event turned during play thus keeps its facing across pages that share a direction.
    // The prelock direction is dropped so that unlocking does not bring the old facing back.
    if (page.direction != pageDirection) {
        direction = pageDirection = page.direction;
        prelockDirection = 0;
    }
    // The same rule for the rest column: pages with the same pattern leave the current one alone.
    if (page.pattern != originalPattern) pattern = originalPattern = page.pattern;
    // A commanded route keeps running; the page's route waits in the saved slot.
    if (forcedRoute) {
        savedRoute = page.route;
        savedRouteStep = 0;
    } else {
        route = page.route;
        routeStep = 0;
    }
    // Cancels a fade in progress: -1 means that no erasing runs, and update and the start checks
    // both test for it.
    eraseDuration = eraseTimer = -1;
    tallCollision = (flags & page_flag::TallCollision) ? 1 : 0;
    directionFix = (flags & page_flag::DirectionFix) ? 1 : 0;
    through = (flags & page_flag::Through) ? 1 : 0;
    drawAbove = (flags & page_flag::DrawAbove) ? 1 : 0;
    trigger = static_cast<EventTrigger>(page.trigger);
    commands = static_cast<std::size_t>(index) < pageCommands.size() ? pageCommands[static_cast<std::size_t>(index)] : nullptr;
    hitRange = page.hitRange;
    stepSize = tileStepSize();
    // The old page's parallel list ends here, wherever it stood; a new Parallel page begins with a
    // cleared interpreter.
    interpreters.clear();
    if (trigger == EventTrigger::Parallel) {
        EventInterpreter& own = interpreters.emplace_back();
        own.clear();
        own.isParallel = 1;
    }
    checkStartConditions();
}

// The reach is in half tiles and comes from the page record, not from the character's own
// hitRange, so changes to the latter do not affect it. Without an active page, or with fewer than
// three bytes, it is 0.
void Game_Event::pageReach(std::int32_t& reachX, std::int32_t& reachY) const {
    reachX = reachY = 0;
    if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= data.pages.size()) return;
    const std::vector<std::uint8_t>& bytes = data.pages[static_cast<std::size_t>(pageIndex)].hitRange;
    if (bytes.size() < 3) return;
    reachX = bytes[1];
    reachY = bytes[2];
}

// Tells the two touch cases apart: an event the player can stand on starts by overlap in
// checkStartConditions, a blocking one by contact in checkTouchAt.
bool Game_Event::isWalkable() {
    const bool showsNothing = tileGraphic == -1 && graphicName.empty();
    return (showsNothing || through) && liveMap().isPassable(x, y, 0, 0, gameSettings().byte(kTileMovementSetting) + 1);
}

// EventTouch requests a start only while the main interpreter is idle; Auto requests one
// regardless. Neither does while the event is being erased.
void Game_Event::checkStartConditions() {
    const bool startable = hasCommands() && eraseDuration == -1;
    if (trigger == EventTrigger::EventTouch && !mainInterpreterRunning()) {
        std::int32_t hx = 0, hy = 0;
        pageReach(hx, hy);
        const Game_Player& player = livePlayer();
        const std::int64_t px = player.x, py = player.y, pt = player.tallCollision ? 1 : 0;
        const std::int64_t ex = x, ey = y;
        // Characters are two half tiles wide, hence the extra 1 on each side: an event at x = 10
        // with no reach meets a player at 9 to 11, and with a reach of 2 one at 7 to 13.
        const bool inRange = py >= ey - hy - pt && py - (tallCollision ? 0 : pt) <= ey + hy && px >= ex - hx - 1 &&
                             px <= ex + 1 + hx;
        if (inRange && jumpCount <= 0 && isWalkable() && startable) startRequested = 1;
    }
    if (trigger == EventTrigger::Auto && startable) startRequested = 1;
}

// Tests the cell the event is heading for instead of the one it stands on, and only for events
// that are not walkable. An event no longer in the live map's list is ignored.
void Game_Event::checkTouchAt(std::int32_t tx, std::int32_t ty) {
    if (trigger != EventTrigger::EventTouch || mainInterpreterRunning()) return;
    if (liveMap().data.findEventIndex(id) < 0) return;
    std::int32_t hx = 0, hy = 0;
    pageReach(hx, hy);
    const Game_Player& player = livePlayer();
    const std::int64_t px = player.x, py = player.y, pt = player.tallCollision ? 1 : 0;
    const bool inRange = py >= std::int64_t{ty} - hy - pt && py - pt <= std::int64_t{ty} + hy &&
                         px >= std::int64_t{tx} - hx - 1 && px <= std::int64_t{tx} + 1 + hx;
    if (inRange && jumpCount <= 0 && !isWalkable() && hasCommands() && eraseDuration == -1) startRequested = 1;
}

void Game_Event::moveInDirectionWithTouch(std::int32_t d, bool turn) {
    if (d < 1 || d > 9 || d == 5) return;
    std::int32_t hx = 0, hy = 0;
    pageReach(hx, hy);
    // Only an EventTouch event can start by touch: the others skip the extra way test.
    if (trigger == EventTrigger::EventTouch && (hx != 0 || hy != 0 || !canPass(x, y, d))) {
        // The target is worked out before the step, while x and y still name the starting cell.
        // From x = 10 with a step of 2 to the right, the tested column is 12, which meets a player
        // at 11 to 13.
        const std::int64_t s = stepSize;
        const std::int64_t tx = x + (movesRight(d) ? s : movesLeft(d) ? -s : 0);
        const std::int64_t ty = y + (movesDown(d) ? s : movesUp(d) ? -s : 0);
        checkTouchAt(static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty));
    }
    moveInDirection(d, turn);
}

void Game_Event::moveDownWithTouch(bool turn) { moveInDirectionWithTouch(DirDown, turn); }
void Game_Event::moveLeftWithTouch(bool turn) { moveInDirectionWithTouch(DirLeft, turn); }
void Game_Event::moveRightWithTouch(bool turn) { moveInDirectionWithTouch(DirRight, turn); }
void Game_Event::moveUpWithTouch(bool turn) { moveInDirectionWithTouch(DirUp, turn); }
void Game_Event::moveDownLeftWithTouch(bool turn) { moveInDirectionWithTouch(DirDownLeft, turn); }
void Game_Event::moveDownRightWithTouch(bool turn) { moveInDirectionWithTouch(DirDownRight, turn); }
void Game_Event::moveUpLeftWithTouch(bool turn) { moveInDirectionWithTouch(DirUpLeft, turn); }
void Game_Event::moveUpRightWithTouch(bool turn) { moveInDirectionWithTouch(DirUpRight, turn); }

void Game_Event::moveRandomWithTouch() {
    // The four straight directions come first so that the mask 3 draws only from them, while the
    // mask 7 draws from all eight.
    static constexpr std::int32_t kChoices[8] = {DirDown, DirLeft, DirRight, DirUp,
                                                 DirDownLeft, DirDownRight, DirUpLeft, DirUpRight};
    const int mode = gameSettings().byte(kEventInputDirectionsSetting);
    if (mode != 8 && mode != 4) return;
    moveInDirectionWithTouch(kChoices[gameRandom(kRandomNext) & (mode == 8 ? 7 : 3)], false);
}

void Game_Event::moveForwardWithTouch() { moveInDirectionWithTouch(direction, false); }

// As the plain approach: a diagonal (eight directions) or the longer axis first (four), each
// step checking its touch.
void Game_Event::moveTowardPlayerWithTouch() {
    const Game_Player& player = livePlayer();
    const Game_Map& map = liveMap();
    // The differences run from the player to the event, so a positive dx means the player is to
    // the left and a positive dy that it is above.
    std::int64_t dx = std::int64_t{x} - player.x, dy = std::int64_t{y} - player.y;
    if (dx == 0 && dy == 0) return;
    if (map.loopX) dx = nearestAcrossLoop(dx, std::int64_t{map.width} * 2);
    if (map.loopY) dy = nearestAcrossLoop(dy, std::int64_t{map.height} * 2);
    const std::int32_t horizontal = dx > 0 ? DirLeft : DirRight;
    const std::int32_t vertical = dy > 0 ? DirUp : DirDown;
    const int mode = gameSettings().byte(kEventInputDirectionsSetting);
    if (mode == 8) {
        autoSlide = 1;
        if (dx != 0 && dy != 0) {
            moveInDirectionWithTouch(dy > 0 ? (dx > 0 ? DirUpLeft : DirUpRight) : (dx > 0 ? DirDownLeft : DirDownRight), true);
        } else {
            moveInDirectionWithTouch(dy == 0 ? horizontal : vertical, true);
        }
        return;
    }
    if (mode != 4) return;
    std::int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    // Equal distances are settled by chance; otherwise one axis would be favoured each time.
    if (ax == ay) {
        if (gameRandom(kRandomNext) & 1) ay += 1;
        else ax += 1;
    }
    const bool acrossFirst = ax > ay;
    moveInDirectionWithTouch(acrossFirst ? horizontal : vertical, true);
    // A successful step changes the cell at once, so isMoving tells whether the first step was
    // blocked. The other axis is then tried, unless the event is already level with the player on
    // it.
    if (!isMoving() && (acrossFirst ? dy : dx) != 0) moveInDirectionWithTouch(acrossFirst ? vertical : horizontal, true);
}

void Game_Event::moveByType() {
    switch (moveType) {
        case MoveCustom: runCustomRoute(); break;
        case MoveRandom: {
            // Four chances in six for a random step, one for a step forward and one for a pause,
            // which makes the event wait its full rest time again.
            const std::int32_t r = gameRandom(kRandomNext) % 6;
            if (r <= 3) moveRandomWithTouch();
            else if (r == 4) moveForwardWithTouch();
            else stopCount = 0;   // a pause
            break;
        }
        case MoveTowardPlayer: {
            const Game_Player& player = livePlayer();
            const Game_Map& map = liveMap();
            std::int64_t dx = std::int64_t{x} - player.x, dy = std::int64_t{y} - player.y;
            if (map.loopX) dx = nearestAcrossLoop(dx, std::int64_t{map.width} * 2);
            if (map.loopY) dy = nearestAcrossLoop(dy, std::int64_t{map.height} * 2);
            // Distances of 12 and 7 add up to 19 and let the event approach; 12 and 8 reach 20 and
            // it wanders instead.
            if (std::llabs(dx) + std::llabs(dy) >= kApproachDistance) {
                moveRandomWithTouch();
                break;
            }
            const std::int32_t r = gameRandom(kRandomNext) % 6;
            if (r <= 3) moveTowardPlayerWithTouch();
            else if (r == 4) moveRandomWithTouch();
            else moveForwardWithTouch();
            break;
        }
        default: break;
    }
}

// Acts only when slides on both axes were asked for since the totals were last cleared, and tests
// the diagonal neighbour in the slide's direction.
void Game_Event::touchAlongDiagonalSlide() {
    if (slideTotalX == 0 || slideTotalY == 0) return;
    // A positive shift means the event is drawn past its cell to the right or below, so sliding
    // back enters the cell itself first. At x = 10 sliding left, shiftX 3 tests column 10 and
    // shiftX 0 tests column 9.
    const std::int32_t ax = shiftX >= 1 ? 1 : 0, ay = shiftY >= 1 ? 1 : 0;
    const std::int32_t tx = slideTotalX > 0 ? x + 1 : x - 1 + ax;
    const std::int32_t ty = slideTotalY > 0 ? y + 1 : y - 1 + ay;
    checkTouchAt(tx, ty);
}

void Game_Event::wrapAroundLoop() {
    const Game_Map& map = liveMap();
    const std::int64_t unit = std::int64_t{startupState().tileSize} * 2;
    if (map.loopX) {
        const std::int64_t span = std::int64_t{map.width} * 2;
        wrapAxis(x, realX, span, (x < 0 && realX >= x * unit) || (x >= span && realX <= x * unit));
    }
    if (map.loopY) {
        const std::int64_t span = std::int64_t{map.height} * 2;
        wrapAxis(y, realY, span, (y < 0 && realY <= y * unit) || (y >= span && realY >= y * unit));
    }
}

// An ended list starts and runs in the same call, so no frame is lost between two rounds.
void Game_Event::runOwnInterpreter() {
    if (interpreters.empty() || eraseDuration != -1) return;
    EventInterpreter& own = interpreters.front();
    // A Parallel page loops: its list starts again once it has ended.
    if (own.idle()) own.start(commands, id, -1);
    own.update();
}

void Game_Event::update() {
    if (eraseDuration != -1 && !erased) {
        // The timer is tested before it is lowered, so the event is shown at opacity 0 for an
        // update before it is erased. refresh then finds no page and clears the event.
        if (eraseTimer <= 0) {
            erased = 1;
            refresh();
        }
        eraseTimer -= startupState().frameStep;
        // Opacity falls in proportion to the time left: from 255 with duration 10 and timer 5 it
        // is 127. The maximum avoids a division by zero for a duration of 0, and the clamp catches
        // a timer below zero.
        const std::int64_t opacityLeft = std::int64_t{eraseStartOpacity} * eraseTimer / std::max(eraseDuration, 1);
        opacity = static_cast<std::int16_t>(std::clamp<std::int64_t>(opacityLeft, 0, 255));
    }
    updateMotion();
    // The rest time grows with the square of the frequency value: 3 waits for more than 180
    // counts, 0 moves as soon as stopCount is above 0.
    const std::int64_t restFrames = std::int64_t{moveFrequency} * moveFrequency * 20;
    // While the main interpreter runs a list, events move by themselves only if eventMotionFlag
    // allows it.
    if ((liveSystemState().eventMotionFlag || !mainInterpreterRunning()) && stopCount > restFrames) moveByType();
    touchAlongDiagonalSlide();
    wrapAroundLoop();
    checkStartConditions();
    if (!interpreters.empty() && eraseDuration == -1) {
        runOwnInterpreter();
        // A load run by the interpreter has replaced the map's events, this one included.
        if (liveRunState().loadedThisFrame) return;
    }
    // Cleared at the end because touchAlongDiagonalSlide needs the slide totals gathered before
    // it; the next update starts counting from zero.
    sliding = slideCrossed = slideTotalX = slideTotalY = pixelMoveX = pixelMoveY = 0;
}
