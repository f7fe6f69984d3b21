// The player's update: held directions step it, in either update order, not while a message is
// open; the camera follows; a looping map puts it back with the view.

#include <gtest/gtest.h>

#include "map/character_fixture.h"
#include "system/input_state.h"
#include "system/run_state.h"

namespace {

using maptest::Characters;

class PlayerUpdate : public Characters {
protected:
    void SetUp() override {
        Characters::SetUp();
        useScreen(640, 480, 1);
        gameSettings().shorts[7] = 16;   // the party's speed 3: a half tile in 4 frames
        livePlayer() = Game_Player();
        livePlayer().stepSize = 1;
        livePlayer().moveTo(10, 10, 1);
    }

    // Frames with a held direction, in the update order of the data version.
    void hold(std::int32_t direction, int frames, bool newerOrder) {
        inputState().direction8 = direction;
        for (int i = 0; i < frames; ++i) {
            if (newerOrder) {
                livePlayer().update(false, true);
                livePlayer().update(true, false);
            } else {
                livePlayer().update(true, true);
            }
        }
        inputState().direction8 = 0;
    }
};

TEST_F(PlayerUpdate, HeldRightWalksInBothUpdateOrders) {
    hold(DirRight, 40, true);
    EXPECT_EQ(livePlayer().x, 20);
    EXPECT_EQ(livePlayer().realX, 1264) << "the motion part runs before the step of its frame";
    livePlayer().moveTo(10, 10, 1);
    hold(DirRight, 40, false);
    EXPECT_EQ(livePlayer().x, 20);
    EXPECT_EQ(livePlayer().realX, 1280);
    EXPECT_EQ(livePlayer().direction, DirRight);
}

TEST_F(PlayerUpdate, KeysDoNothingWhileAMessageIsOpenOrAPartIsDisabled) {
    liveRunState().messageBusy = 1;
    hold(DirRight, 10, false);
    EXPECT_EQ(livePlayer().x, 10);
    liveRunState().messageBusy = 0;
    inputState().accept[kAcceptPlayerRight] = 0;
    hold(DirRight, 10, false);
    EXPECT_EQ(livePlayer().x, 10);
    hold(DirUpRight, 4, false);
    EXPECT_EQ(livePlayer().x, 10);
    EXPECT_EQ(livePlayer().y, 9) << "a diagonal with its horizontal part off steps vertically";
    inputState().accept[kAcceptPlayerRight] = 1;
}

TEST_F(PlayerUpdate, TheCameraFollowsAndALoopingMapWrapsThePlayerWithTheView) {
    liveMap() = maptest::blankMap(40, 30);
    livePlayer().moveTo(40, 30, 1);   // the view's centre
    liveMap().displayX = (40 * 16 - 320 + 16) * 4;
    hold(DirRight, 8, false);
    EXPECT_EQ(liveMap().displayX, (42 * 16 - 320 + 16) * 4) << "the view moved with the player";
    EXPECT_EQ(livePlayer().screenX(true), 320);

    liveMap() = maptest::blankMap(20, 15);
    liveMap().loopX = 1;
    livePlayer().moveTo(39, 10, 1);
    liveMap().displayX = (39 * 16 - 320 + 16) * 4;
    const std::int32_t before = livePlayer().screenX(true);
    hold(DirRight, 4, false);
    EXPECT_EQ(livePlayer().x, 0) << "back inside the map";
    EXPECT_EQ(livePlayer().realX, 0);
    EXPECT_EQ(livePlayer().screenX(true), before) << "the view moved by the map's width with it";
}

}  // namespace
