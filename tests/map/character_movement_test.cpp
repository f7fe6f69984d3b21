// Steps, turns, jumps and placement of map characters on small fixture maps.

#include <gtest/gtest.h>

#include "map/character_fixture.h"
#include "system/run_state.h"

namespace {

using maptest::Characters;

// Moves characters about a map 20 tiles wide and checks where they end up and which way they face.
// Positions count half tiles, so the columns run from 0 to 39 and a stepSize of 2 is one whole
// tile. The moving event is a local object in these tests, while the player and the events in its
// way are live map state.
class CharacterSteps : public Characters {};

TEST_F(CharacterSteps, EachBlockingRuleDecidesTheStep) {
    struct Case {
        const char* name;
        bool moverIsPlayer;
        bool moverThrough;
        bool moverTall;
        const char* eventGraphic;   // the event one step to the right, if any
        std::int32_t eventDy;       // its row relative to the mover
        bool passes;
    };
    const Case cases[] = {
        {"free way", false, false, false, nullptr, 0, true},
        {"an event blocks an event", false, false, false, "e.png", 0, false},
        {"through passes it", false, true, false, "e.png", 0, true},
        {"the player walks onto a graphic-less event", true, false, false, "", 0, true},
        {"a graphic-less event blocks other events", false, false, false, "", 0, false},
        {"the player is blocked by an event", true, false, false, "e.png", 0, false},
        {"an event on the row above passes", false, false, false, "e.png", -1, true},
        {"a tall mover also tests the row above", false, false, true, "e.png", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The live map and player outlast a case, so both event lists are emptied and the player
        // is reset each time. An event left from the case before could still block column 11.
        liveMap().events.clear();
        liveMap().data.events.clear();
        livePlayer() = Game_Player();
        Game_Event mover;
        mover.id = 1;
        // The cast gives both arms the common type Game_Character, so m refers to the real player
        // or event and the setup below runs on it without a copy.
        Game_Character& m = c.moverIsPlayer ? static_cast<Game_Character&>(livePlayer()) : mover;
        if (!c.moverIsPlayer) place(livePlayer(), 30, 20);   // out of the way
        m.setGraphic("m.png");
        m.stepSize = 1;
        m.through = c.moverThrough ? 1 : 0;
        m.tallCollision = c.moverTall ? 1 : 0;
        place(m, 10, 10);
        // A null graphic means no event at all, while an empty string still adds an event, only
        // one without a graphic. With stepSize 1 the mover goes from column 10 to 11, which is
        // where the event stands; eventDy -1 puts it on row 9.
        if (c.eventGraphic) addEvent(2, 11, 10 + c.eventDy, c.eventGraphic);
        EXPECT_EQ(m.canPass(10, 10, DirRight), c.passes);
    }
}

// The mover's own graphic matters here: with one, the step from column 10 to the player's column
// 12 is refused, and without one it passes. The player's through flag lifts the block even for a
// mover that has a graphic.
TEST_F(CharacterSteps, ThePlayerBlocksEventsUnlessTheyHaveNoGraphic) {
    place(livePlayer(), 12, 10);
    Game_Event e;
    e.id = 3;
    e.stepSize = 2;
    place(e, 10, 10);
    e.setGraphic("e.png");
    EXPECT_FALSE(e.canPass(10, 10, DirRight));
    e.setGraphic("");
    EXPECT_TRUE(e.canPass(10, 10, DirRight));
    livePlayer().through = 1;
    e.setGraphic("e.png");
    EXPECT_TRUE(e.canPass(10, 10, DirRight));
}

TEST_F(CharacterSteps, TileStepsStopAtTheMapEdge) {
    Game_Event e;
    e.stepSize = 2;
    // Column 36 is one tile short of the last one. The first step reaches 38, and the second would
    // need 40, so the position stays.
    place(e, 2 * 20 - 4, 4);
    e.moveRight(true);
    EXPECT_EQ(e.x, 2 * 20 - 2) << "the last tile column";
    e.moveRight(true);
    EXPECT_EQ(e.x, 2 * 20 - 2) << "x = 2w - 1 would leave the map";
    place(e, 0, 0);
    e.moveLeft(true);
    e.moveUp(true);
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.y, 0);
    EXPECT_EQ(e.direction, DirUp) << "a blocked step still turns";
    liveMap().loopX = 1;
    e.moveLeft(true);
    EXPECT_EQ(e.x, -2) << "a looping map lets the step through; the owner wraps the position";
}

// The event at (8, 12) leaves (8, 10) and (10, 12) free, so only the diagonal itself is blocked.
// With cornerSlide set, the mover takes one of the two straight steps and keeps its diagonal
// facing.
TEST_F(CharacterSteps, ABlockedDiagonalSlidesAlongTheFreeSideAndAlternates) {
    // A block at the diagonal's target corner: both straight steps are free, the diagonal is not.
    addEvent(5, 8, 12);
    Game_Event e;
    e.id = 1;
    e.stepSize = 2;
    e.eightDirections = 1;
    place(e, 10, 10);
    e.moveDownLeft(true);
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.y, 10) << "no slide without corner sliding";
    EXPECT_EQ(e.direction, DirDownLeft);
    e.cornerSlide = 1;
    e.moveDownLeft(true);
    EXPECT_EQ(e.y, 12) << "down first";
    EXPECT_EQ(e.lastMoveDirection, DirDown);
    // Placing the event back does not clear lastMoveDirection. It still holds DirDown from the
    // slide before, and that makes the next slide try left first.
    place(e, 10, 10);
    e.moveDownLeft(true);
    EXPECT_EQ(e.x, 8) << "after a step down, left is tried first";
    EXPECT_EQ(e.y, 10);
    place(e, 10, 10);
    e.moveDownLeft(true);
    EXPECT_EQ(e.y, 12) << "and then down again";
    EXPECT_EQ(e.direction, DirDownLeft);
}

// The new facing lies on the axis of the old one: right becomes left, and up becomes down. Both
// calls move the event by 2 on each axis, which takes it from (10, 10) to (6, 14).
TEST_F(CharacterSteps, FourDirectionDiagonalsFaceTheirStraightPart) {
    Game_Event e;
    e.stepSize = 2;
    e.eightDirections = 0;
    place(e, 10, 10);
    e.direction = DirRight;
    e.moveDownLeft(false);
    EXPECT_EQ(e.direction, DirLeft);
    e.direction = DirUp;
    e.moveDownLeft(true);
    EXPECT_EQ(e.direction, DirDown);
    EXPECT_EQ(e.x, 6);
    EXPECT_EQ(e.y, 14);
}

TEST_F(CharacterSteps, AJumpInPlaceLastsByItsSpeed) {
    Game_Event e;
    place(e, 10, 10);
    e.moveSpeed = 3;
    e.jump(0, 0);
    EXPECT_EQ(e.jumpPeak, 6);
    // A jump lasts twice its peak, here 12 updates. After 6 of them the character is at the top
    // and its screenY is below the 10 * 16 + 32 = 192 of standing.
    EXPECT_EQ(e.jumpCount, 12);
    for (int i = 0; i < 6; ++i) e.updateMotion();
    EXPECT_LT(e.screenY(false), e.y * 16 + 32) << "lifted at the peak";
    for (int i = 0; i < 6; ++i) e.updateMotion();
    EXPECT_EQ(e.jumpCount, 0);
    // A far jump is timed by its length; one onto a blocked cell does not happen.
    e.stepSize = 2;
    // Jump distances are multiplied by stepSize, so (3, 4) adds 6 and 8 to (10, 10). The jump of
    // (2, 0) below would land on column 16 + 4 = 20, where event 4 stands.
    e.jump(3, 4);
    EXPECT_EQ(e.x, 16);
    EXPECT_EQ(e.y, 18);
    EXPECT_EQ(e.jumpPeak, (10 - 3 + 15) / 2);
    EXPECT_EQ(e.direction, DirDown);
    addEvent(4, 20, 18);
    e.jump(2, 0);
    EXPECT_EQ(e.x, 16);
    e.jump(2000000000, -2000000000);   // no overflow, and off the map: nothing
    EXPECT_EQ(e.x, 16);
}

// Negative y points up, as on the screen. The last case leaves the event facing up-left, and the
// four-direction check after the loop relies on that.
TEST_F(CharacterSteps, TurnTowardVectorFacesTheCompassPoint) {
    struct Case { std::int32_t vx, vy; std::int16_t facing; };
    const Case cases[] = {{0, -5, DirUp},   {5, -5, DirUpRight}, {5, 0, DirRight}, {5, 5, DirDownRight},
                          {0, 5, DirDown},  {-5, 5, DirDownLeft}, {-5, 0, DirLeft}, {-5, -5, DirUpLeft}};
    Game_Event e;
    e.eightDirections = 1;
    for (const Case& c : cases) {
        e.turnTowardVector(c.vx, c.vy);
        EXPECT_EQ(e.direction, c.facing) << c.vx << "," << c.vy;
    }
    e.eightDirections = 0;
    e.turnTowardVector(0, 5);
    EXPECT_EQ(e.direction, DirUpLeft) << "four-direction characters keep their facing";
}

// Turning right is clockwise: an eighth takes up to up-right, a quarter takes down to left. With
// directionFix set the turn changes nothing.
TEST_F(CharacterSteps, TurnsRotateByEighthsOrQuarters) {
    Game_Event e;
    e.direction = DirUp;
    e.eightDirections = 1;
    e.turnRight();
    EXPECT_EQ(e.direction, DirUpRight);
    e.turnLeft();
    e.turnLeft();
    EXPECT_EQ(e.direction, DirUpLeft);
    e.eightDirections = 0;
    e.turnRight();
    EXPECT_EQ(e.direction, DirUpLeft) << "a diagonal stays in four directions";
    e.direction = DirDown;
    e.turnRight();
    EXPECT_EQ(e.direction, DirLeft);
    e.directionFix = 1;
    e.turnRight();
    EXPECT_EQ(e.direction, DirLeft);
}

TEST_F(CharacterSteps, TowardAndAwayFromThePlayer) {
    place(livePlayer(), 20, 10);
    Game_Event e;
    e.id = 1;
    e.stepSize = 2;
    e.eightDirections = 1;
    place(e, 10, 14);
    e.moveTowardPlayer();
    EXPECT_EQ(e.x, 12);
    EXPECT_EQ(e.y, 12) << "diagonally with eight-direction input";
    EXPECT_EQ(e.autoSlide, 1);
    startupState().gameDataVersion = 219;
    setSetting(2, 8);
    place(e, 10, 10);
    e.moveAwayFromPlayer();
    EXPECT_EQ(e.x, 8) << "straight away before version 220";
    startupState().gameDataVersion = 220;
    // The player is at (20, 10), four columns to the right and two rows up, so away means
    // down-left: (16, 12) becomes (14, 14).
    place(e, 16, 12);
    e.moveAwayFromPlayer();
    EXPECT_EQ(e.x, 14);
    EXPECT_EQ(e.y, 14) << "diagonally away from version 220";
    // With true the next argument is an event id, and with false the two arguments are a tile. An
    // id that cannot be found leaves the character where it is.
    e.moveTowardTarget(true, 99);
    EXPECT_EQ(e.x, 14) << "no map events: no target at all";
    addEvent(9, 30, 14);
    e.moveTowardTarget(true, 42);
    EXPECT_EQ(e.x, 14) << "an id the map does not hold";
    e.moveTowardTarget(true, 9);
    EXPECT_EQ(e.x, 16);
    e.moveTowardTarget(false, 3, 5);   // the tile (3, 5) is half-tile (6, 10)
    EXPECT_EQ(e.x, 14);
    EXPECT_EQ(e.y, 12);
}

TEST_F(CharacterSteps, MoveToReportsAndClampsAPlaceOffTheMap) {
    Game_Event e;
    e.id = 4;
    liveRunState().lastErrorText.clear();
    // The last argument chooses the unit: 0 takes tiles and 1 half tiles. Tile 30 would be
    // half-tile 60, so x is clamped to 38, the last whole tile, while y becomes 5 * 2 = 10. The
    // message quotes the 30 that was passed in. In half tiles column 39 is still valid, as the
    // third call shows.
    e.moveTo(30, 5, 0);
    EXPECT_NE(liveRunState().lastErrorText.find("X30"), std::string::npos) << liveRunState().lastErrorText;
    EXPECT_EQ(e.x, 38);
    EXPECT_EQ(e.y, 10);
    EXPECT_EQ(e.realX, 38 * 64);
    liveRunState().lastErrorText.clear();
    e.moveTo(-3, 7, 1);
    EXPECT_FALSE(liveRunState().lastErrorText.empty());
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.y, 7);
    liveRunState().lastErrorText.clear();
    e.moveTo(39, 29, 1);
    EXPECT_TRUE(liveRunState().lastErrorText.empty());
    EXPECT_EQ(e.x, 39);
    liveMap() = Game_Map();
    e.moveTo(1, 1, 0);
    EXPECT_EQ(e.x, 39) << "no map loaded: nothing is placed";
}

// The events pile up on one spot. The first has no graphic and the second is through, so neither
// blocks, and the third alone makes the position occupied.
TEST_F(CharacterSteps, BlockingEventsAtAPositionAreThoseWithAGraphic) {
    addEvent(1, 10, 10, "");
    EXPECT_TRUE(isPositionFreeOfEvents(10, 10));
    addEvent(2, 10, 10).through = 1;
    EXPECT_TRUE(isPositionFreeOfEvents(11, 10));
    addEvent(3, 10, 10);
    EXPECT_FALSE(isPositionFreeOfEvents(11, 10)) << "an event covers its column and the next";
    EXPECT_TRUE(isPositionFreeOfEvents(12, 10));
}

TEST_F(CharacterSteps, ACopyDrawsNothing) {
    Game_Event e;
    // The pointer is only compared with null and never followed, so any non-null address will do.
    // Copying the event clears it, moving the event carries it along.
    e.sprite = reinterpret_cast<CharacterSprite*>(&e);
    Game_Event copy = e;
    EXPECT_EQ(static_cast<CharacterSprite*>(copy.sprite), nullptr);
    Game_Event moved = std::move(e);
    EXPECT_NE(static_cast<CharacterSprite*>(moved.sprite), nullptr);
}

}  // namespace
