/*
 * Checks what one transfer line leaves behind. For the player the handler files a request in the
 * run state, as map, x, y in half tiles and direction, while other characters are moved at once on
 * the current map. The fixture keeps one interpreter, standing for event 4 on map 1; transfer()
 * loads a line into it and calls the handler directly, where false means that the line has to run
 * again. The run state is shared, so tests reset it between cases.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "interpreter_fixture.h"
#include "map/game_character.h"
#include "support/database_writer.h"
#include "system/transitions.h"

namespace {

class TransferCommand : public InterpreterGame {
protected:
    EventInterpreter in;

    void SetUp() override {
        InterpreterGame::SetUp();
        startupState().tileSize = 32;
        liveMap().width = 20;
        liveMap().height = 15;
        addEvent(4, EventTrigger::ActionKey, {});
        livePlayer().direction = DirLeft;
        in.mapId = 1;
        in.mapEventId = 4;
    }
    // Runs one transfer line with the arguments after the code.
    bool transfer(std::vector<std::int32_t> arguments) {
        EventCommand line;
        line.arguments = std::move(arguments);
        // Code 130 goes in front, so the caller's list starts at argument 1: who, x, y, map and
        // flags.
        line.arguments.insert(line.arguments.begin(), 130);
        in.runOwnCommands({line, EventCommand{}});
        in.currentCommandIndex = 0;
        return in.cmdTransfer();
    }
    std::array<std::int32_t, 4> request() const { return liveRunState().transferRequest; }
};

}  // namespace

TEST_F(TransferCommand, PlayerTransfersAreRequested) {
    variable(1) = -2;
    variable(2) = 9;
    struct Case {
        const char* name;
        std::vector<std::int32_t> arguments;
        std::array<std::int32_t, 4> request;
    };
    // Tiles are doubled to half tiles, 3 and 4 giving 6 and 8, unless flag bit 0 says they are
    // half tiles already. The player is -1 as a plain number but -2 through a variable, and that
    // form ignores map 7.
    const Case cases[] = {
        {"tiles to another map", {-1, 3, 4, 7, 0}, {7, 6, 8, DirLeft}},
        {"half tiles", {-1, 3, 4, 7, 1}, {7, 3, 4, DirLeft}},
        {"-1 names the current map", {-1, 3, 4, -1}, {1, 6, 8, DirLeft}},
        {"a variable holding -2 stays on this map", {var(1), 3, 4, 7, 0}, {1, 6, 8, DirLeft}},
        {"operands are read", {-1, var(2), 4, var(2), 0}, {9, 18, 8, DirLeft}},
        {"doubled in 64 bits and clamped", {-1, 999999, -999999, 7, 0}, {7, 1999998, -1999998, DirLeft}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetRunState();
        // The interpreter is not part of the run state, so its wait is cleared by hand to show
        // that each transfer sets it.
        in.waitFrames = 0;
        EXPECT_TRUE(transfer(c.arguments));
        EXPECT_EQ(liveRunState().transferPending, 1);
        EXPECT_EQ(request(), c.request);
        EXPECT_EQ(in.waitFrames, 1);
    }
}

TEST_F(TransferCommand, APendingTransferOrTransitionRunsTheLineAgain) {
    liveRunState().transferPending = 1;
    EXPECT_FALSE(transfer({-1, 3, 4, 7, 0}));
    EXPECT_EQ(request()[0], 0) << "nothing was requested";
    liveRunState().transferPending = 0;
    liveRunState().transitionActive = 1;
    EXPECT_FALSE(transfer({-1, 3, 4, 7, 0}));
    liveRunState().transitionActive = 0;
    EXPECT_TRUE(transfer({-1, 3, 4, 7, 0}));

    // Through the interpreter: the line waits and then runs on the next update.
    resetRunState();
    liveRunState().scene = SceneMap;
    liveRunState().transferPending = 1;
    runOnce(in, support::CommandListBuilder().add(130, {-1, 3, 4, 7, 0}).add(EventCommandCode::EndGame).build());
    EXPECT_EQ(in.pc, 0) << "still on the transfer line";
    // Once nothing is pending, the next update runs the same line again and the request appears.
    liveRunState().transferPending = 0;
    liveRunState().stepCount = 0;
    in.update();
    EXPECT_EQ(request(), (std::array<std::int32_t, 4>{7, 6, 8, DirLeft}));
}

TEST_F(TransferCommand, DatabasePlacesGiveMapAndTile) {
    // Two records, so that record 1, named by the line, exists. It gives map 5, x 10 and y from
    // variable 2, which holds 3; doubling makes 20 and 6.
    SystemDatabase.tables[7] = support::sampleType("places", {1000, 1001, 1002}, 2).table;
    SystemDatabase.tables[7].records[1].numbers = {5, 10, var(2)};
    variable(2) = 3;
    EXPECT_TRUE(transfer({-10001, 1, 0, 0}));
    EXPECT_EQ(request(), (std::array<std::int32_t, 4>{5, 20, 6, DirLeft})) << "each value is read as an operand";
}

TEST_F(TransferCommand, CharactersMoveOnTheCurrentMap) {
    variable(3) = -1;
    variable(4) = -1000;
    Game_Event& event = *liveMap().findEvent(4);
    EXPECT_TRUE(transfer({-2, 5, 6}));
    EXPECT_EQ(event.x, 10);
    EXPECT_EQ(event.y, 12);
    // Through a variable -1 is this event, while as a plain number it would be the player.
    EXPECT_TRUE(transfer({var(3), 7, 3, 0, 1}));
    EXPECT_EQ(event.x, 7) << "a variable holding -1: this event, half tiles";
    EXPECT_TRUE(transfer({4, 1, 1, 0, 0}));
    EXPECT_EQ(event.x, 2) << "an event id";
    // -3 is the first follower, and tile 2 becomes half tile 4.
    EXPECT_TRUE(transfer({-3, 2, 2}));
    EXPECT_EQ(livePlayer().followers[0].x, 4);
    EXPECT_TRUE(transfer({var(4), 9, 9}));
    EXPECT_TRUE(transfer({77, 9, 9}));
    EXPECT_EQ(event.x, 2) << "-1000 and an unknown id move nobody";
    EXPECT_EQ(liveRunState().transferPending, 0);
}

TEST_F(TransferCommand, TransitionsStartOverTheCapturedScreen) {
    makeScreenGraphs(liveRunState());
    // 0x10 starts its transition without asking for a capture; 0x20 below asks for one.
    EXPECT_TRUE(transfer({-1, 3, 4, 7, 0x10}));
    EXPECT_EQ(liveRunState().transitionActive, 1);
    EXPECT_EQ(liveRunState().captureRequested, 0);

    resetRunState();
    makeScreenGraphs(liveRunState());
    EXPECT_TRUE(transfer({-2, 3, 4, 0, 0x20}));
    EXPECT_EQ(liveRunState().captureRequested, 1) << "a fade asks for the capture, also for a character move";
    EXPECT_EQ(liveRunState().transitionActive, 1);

    resetRunState();
    // A message holds back only the transition: the capture is still asked for and the line still
    // counts as done.
    liveRunState().messageBusy = 1;
    EXPECT_TRUE(transfer({-1, 3, 4, 7, 0x20}));
    EXPECT_EQ(liveRunState().captureRequested, 1);
    EXPECT_EQ(liveRunState().transitionActive, 0) << "no transition while a message shows";
    releaseRunStateImages(liveRunState());

    // "This event" run by a common event, and a character the map lacks: nobody moves and the
    // screen is left alone.
    for (const std::int32_t who : {-2, 77}) {
        SCOPED_TRACE(who);
        // -1 means no map event, which leaves -2 without a target. For 77 the interpreter stays
        // event 4, so the unknown id alone is what fails.
        in.mapEventId = who == -2 ? -1 : 4;
        for (const std::int32_t transition : {0x10, 0x20}) {
            resetRunState();
            makeScreenGraphs(liveRunState());
            EXPECT_TRUE(transfer({who, 3, 4, 0, transition}));
            EXPECT_EQ(liveRunState().captureRequested, 0);
            EXPECT_EQ(liveRunState().transitionActive, 0);
            releaseRunStateImages(liveRunState());
        }
    }
}
