// The drawn position following the cell, the walking animation, graphics by name, pixel slides
// and the timed effects of map characters.

#include <gtest/gtest.h>

#include "map/character_fixture.h"

namespace {

using maptest::Characters;

class CharacterMotion : public Characters {
protected:
    // Updates until the character stands on its cell; the number of updates taken.
    static int updatesToArrive(Game_Character& c) {
        int n = 0;
        while (c.isMoving() && n < 1000) {
            c.updateMotion();
            ++n;
        }
        return n;
    }
};

TEST_F(CharacterMotion, AStepTakesItsTimeByTheSpeedTableAndFrameStep) {
    // The event table's entry for speed 3 is 8 quarter pixels; a tile step is 128.
    for (const auto& [frameStep, updates] : {std::pair{1, 16}, std::pair{2, 8}}) {
        startupState().frameStep = frameStep;
        Game_Event e;
        e.stepSize = 2;
        place(e, 10, 10);
        e.moveRight(true);
        EXPECT_EQ(updatesToArrive(e), updates) << "frame step " << frameStep;
        EXPECT_EQ(e.realX, 12 * 64);
    }
    startupState().frameStep = 1;
    Game_Character party;
    party.isFollower = 1;
    party.moveSpeed = 99;   // kept as stored; the table is read at its last entry
    party.stepSize = 2;
    place(party, 10, 10);
    party.moveDown(true);
    EXPECT_EQ(updatesToArrive(party), 2) << "entry 6 of the party table is 64";
    EXPECT_EQ(party.moveSpeed, 99);
}

TEST_F(CharacterMotion, DiagonalsMoveEachAxisAtItsPercentage) {
    liveSystemState().diagonalSpeedX = liveSystemState().diagonalSpeedY = 70;
    Game_Event e;
    e.stepSize = 2;
    e.eightDirections = 1;
    place(e, 10, 10);
    e.moveDownRight(true);
    e.updateMotion();
    EXPECT_EQ(e.realX, 10 * 64 + 5) << "70 % of 8";
    EXPECT_EQ(e.realY, 10 * 64 + 5);
    e.moveSpeed = 0;   // 1 quarter pixel a frame: 70 % is still 1
    e.updateMotion();
    EXPECT_EQ(e.realX, 10 * 64 + 6);
    liveSystemState().diagonalSpeedX = 100;
    e.realY = 12 * 64;   // the vertical axis arrived: the other goes at full speed
    e.moveSpeed = 3;
    e.updateMotion();
    EXPECT_EQ(e.realX, 10 * 64 + 14);
}

TEST_F(CharacterMotion, TheWalkCyclesItsColumnsAndComesBackToRest) {
    Game_Event e;   // three patterns, animation speed 2: a column change after more than 10 frames
    e.stepSize = 2;
    e.moveSpeed = 1;   // 2 quarter pixels a frame: a step lasts 64 frames
    place(e, 10, 10);
    e.moveRight(true);
    std::vector<int> columns;
    for (int frame = 1; frame <= 44; ++frame) {
        e.updateMotion();
        if (frame % 11 == 0) columns.push_back(e.pattern);
    }
    EXPECT_EQ(columns, (std::vector<int>{2, 1, 0, 1}));
    updatesToArrive(e);
    for (int frame = 0; frame < 12; ++frame) e.updateMotion();
    EXPECT_EQ(e.pattern, 1) << "at rest the rest column comes back";
    EXPECT_EQ(e.animIndex, 0);
    // A pattern count of 0 in Game.dat leaves the column.
    setSetting(7, 0);
    setSetting(34, 1);
    e.stepAnime = 1;
    e.pattern = 2;
    for (int frame = 0; frame < 30; ++frame) e.updateMotion();
    EXPECT_EQ(e.pattern, 2);
}

TEST_F(CharacterMotion, SheetKindsComeFromTheName) {
    struct Case { const char* name; SheetKind kind; };
    const Case cases[] = {{"hero.png", SheetKind::Standard},  {"heroT.png", SheetKind::T},
                          {"heroTX.PNG", SheetKind::TX},      {"door$.png", SheetKind::SingleImage},
                          {"$door.png", SheetKind::Standard}, {"aT.png$.png", SheetKind::SingleImage},
                          {"heroT.Png", SheetKind::Standard}};
    Game_Event e;
    for (const Case& c : cases) {
        e.setGraphic(c.name);
        EXPECT_EQ(e.sheetKind, c.kind) << c.name;
    }
}

TEST_F(CharacterMotion, OverlaySlotsAreClampedAndTrailingEmptiesDropped) {
    Game_Event e;
    e.setOverlayGraphic("a.png", 0);
    e.setOverlayGraphic("e.png", 9);
    EXPECT_EQ(e.overlayGraphics, (std::vector<std::string>{"a.png", "", "", "", "e.png"}));
    e.setOverlayGraphic("", 5);
    EXPECT_EQ(e.overlayGraphics, (std::vector<std::string>{"a.png"}));
    EXPECT_EQ(e.overlaysChanged, 1);
}

TEST_F(CharacterMotion, PixelSlidesMoveTheCellByHalfTiles) {
    Game_Event e;
    place(e, 10, 10);
    e.slideByPixels(40, 0);
    EXPECT_EQ(e.x, 12);
    EXPECT_EQ(e.shiftX, 8);
    EXPECT_EQ(e.realX, 10 * 64 + 40 * 4);
    EXPECT_EQ(e.pixelMoveX, 40);
    addEvent(5, 14, 10);
    place(e, 10, 10);
    e.shiftX = 0;
    e.slideByPixels(40, 0);
    EXPECT_EQ(e.x, 12) << "stops before the event at 14 (which covers 13..15)";
    EXPECT_EQ(e.shiftX, 0);
    EXPECT_EQ(e.realX, 12 * 64);
}

TEST_F(CharacterMotion, ThePlayersSlideMovesTheCamera) {
    liveMap() = maptest::blankMap(60, 15);
    Game_Player& player = livePlayer();
    place(player, 20, 10);   // the screen centre: 320 pixels = half-tile 20
    liveMap().displayX = 0;
    player.slideByPixels(16, 0);
    EXPECT_EQ(liveMap().displayX, 16 * 4);
    liveSystemState().scrollLocked = 1;
    player.slideByPixels(16, 0);
    EXPECT_EQ(liveMap().displayX, 16 * 4);
}

TEST_F(CharacterMotion, ShakeFlashBlinkAndOpacityCountDown) {
    Game_Event e;
    place(e, 10, 10);
    e.shakeX = 8;
    e.shakeCount = 2;
    e.shakeHalfPeriod = 0;   // as a damaged save may hold: counts as 1
    e.shakeTimer = 1;
    e.flashTimer = 2;
    e.blinkPeriod = 3;
    e.opacityShiftRemaining = 1;
    e.updateMotion();
    EXPECT_EQ(e.shakeOffsetX, -8) << "the second-last swing goes left";
    EXPECT_EQ(e.flashTimer, 1);
    EXPECT_EQ(e.blinkPhase, 1);
    EXPECT_EQ(e.opacityShiftRemaining, 0);
    e.updateMotion();
    e.updateMotion();
    EXPECT_EQ(e.shakeOffsetX, 0) << "the count ran out";
    for (int i = 0; i < 3; ++i) e.updateMotion();
    EXPECT_EQ(e.blinkPhase, 0) << "mode 0 runs over two periods";
    e.shakeCount = 100000;
    e.shakeHalfPeriod = 1;
    e.shakeTimer = 1;
    for (int i = 0; i < 50; ++i) e.updateMotion();
    EXPECT_GE(e.shakeCount, 100000) << "an endless shake never runs out";
}

TEST_F(CharacterMotion, ScreenPositionsFollowTheViewAndLoop) {
    Game_Event e;
    place(e, 4, 6);
    liveMap().displayX = 40;   // 10 pixels
    EXPECT_EQ(e.screenX(true), 4 * 16 - 10 + 16);
    EXPECT_EQ(e.screenY(true), 6 * 16 + 32);
    EXPECT_EQ(e.sortY(), 6 * 16 + 32);
    e.height = 5;
    EXPECT_EQ(e.screenY(true), 6 * 16 + 27);
    e.realY -= 1;   // a quarter pixel up still counts as the whole pixel below
    EXPECT_EQ(e.sortY(), 6 * 16 + 32);
    Game_Map& map = liveMap();
    map.loopX = 1;
    map.displayX = 0;
    place(e, 38, 6);   // the last column of a 20-tile map that loops
    map.displayX = 30 * 32 * 4;
    EXPECT_EQ(e.screenX(true), 19 * 32 - 30 * 32 + 640 + 16) << "drawn right of the view's wrap point";
}

}  // namespace
