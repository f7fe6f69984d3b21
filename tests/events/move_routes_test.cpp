/*
 * Checks how move routes run on map events and on the player, and how followers retrace the
 * player's recorded steps. Most tests give a character its route through the interpreter's
 * moveRoute or by setting route directly, then advance it with runMoveRoute or update and read
 * routeStep, forcedRoute and the fields the steps change. moveRoute already runs the first steps
 * inside its own call, so results are checked right after it. It also parks the event's own route
 * in savedRoute until the commanded one ends.
 */
#include <gtest/gtest.h>

#include <set>

#include "map_events_fixture.h"
#include "system/game_random.h"

namespace {

// Bits for route()'s second argument: repeat starts again at step 0 after the last step, skip
// passes over a blocked step, and wait makes the interpreter note the moved character in
// moveWaitCharacter.
constexpr std::uint8_t kRepeat = 0x1, kSkip = 0x2, kWait = 0x4;

}  // namespace

TEST_F(MapEvents, AWaitStepHoldsTheRouteForItsFrames) {
    Game_Event& e = addPagedEvent(1, {page(EventTrigger::ActionKey)}, 10, 10);
    EventInterpreter in;
    moveRoute(in, 1, route({step(38), step(29, {5}), step(47, {20}), step(2)}));
    EXPECT_EQ(e.through, 1);
    EXPECT_EQ(e.moveSpeed, 5);
    EXPECT_EQ(e.routeWait, 20);
    int updates = 0;
    // x changes as soon as the step begins, so the loop counts 20 updates of waiting plus the one
    // that moves: 21. The limit of 100 keeps a route that never moves from hanging the test.
    while (e.x == 10 && updates < 100) {
        e.update();
        ++updates;
    }
    EXPECT_EQ(updates, 21);
    EXPECT_EQ(e.x, 11);
}

TEST_F(MapEvents, BlockedStepsAreTriedAgainUnlessTheRouteSkipsThem) {
    Game_Event& e = addPagedEvent(1, {page(EventTrigger::ActionKey)}, 0, 4);
    EventInterpreter in;
    moveRoute(in, 1, route({step(1), step(2)}));
    for (int i = 0; i < 5; ++i) e.runMoveRoute();
    EXPECT_EQ(e.routeStep, 0) << "the left edge blocks the first step";
    EXPECT_EQ(e.forcedRoute, 1);
    EXPECT_EQ(e.direction, DirLeft) << "the blocked step still turns";

    moveRoute(in, 1, route({step(1), step(8)}, kSkip));
    EXPECT_EQ(e.routeStep, 1) << "passed over";
    e.runMoveRoute();
    EXPECT_EQ(e.direction, DirDown);
    // The facing step used up the previous call, so it takes one more to find the end of the list
    // and clear forcedRoute.
    e.runMoveRoute();
    EXPECT_EQ(e.forcedRoute, 0) << "the route ended";
}

TEST_F(MapEvents, ACommandedRouteGivesTheOwnRouteBackWhereItStood) {
    EventPageData p = page(EventTrigger::ActionKey);
    p.route = route({step(8), step(9), step(10), step(11)}, kRepeat);
    p.route.moveType = 1;
    Game_Event& e = addPagedEvent(1, {p}, 10, 10);
    e.runCustomRoute();
    e.runCustomRoute();
    EXPECT_EQ(e.routeStep, 2);
    EventInterpreter in;
    // The own route stands at step 2 here, after two facing steps of four; that position has to
    // come back along with the route.
    moveRoute(in, 1, route({step(36), step(8)}));
    EXPECT_EQ(e.forcedRoute, 1) << "the facing step ends the first call";
    e.runMoveRoute();
    EXPECT_EQ(e.forcedRoute, 0);
    EXPECT_EQ(e.route, p.route);
    EXPECT_EQ(e.routeStep, 2);
    EXPECT_TRUE(e.savedRoute.commands.empty());

    // A page change while a commanded route runs parks the page's route instead.
    moveRoute(in, 1, route({step(1), step(1)}, kRepeat));
    e.pageIndex = -5;   // forces the page to be applied again
    e.refresh();
    // The commanded route has two steps and the page's own has four, so the size tells which one
    // is active.
    EXPECT_EQ(e.route.commands.size(), 2u);
    EXPECT_EQ(e.savedRoute, p.route);
}

TEST_F(MapEvents, RoutesOfSettingsEndWithinOneCall) {
    Game_Event& e = addPagedEvent(1, {page(EventTrigger::ActionKey)}, 10, 10);
    // None of these steps takes up a frame, so a repeating route must stop after one pass or the
    // call would never return. The height of 3 comes from the last step, which shows that the
    // whole list ran.
    e.route = route({step(32), step(34), step(42), step(99), step(58, {3})}, kRepeat);
    e.runMoveRoute();
    EXPECT_EQ(e.routeStep, 0) << "every step ran and the route started again";
    EXPECT_EQ(e.stepAnime, 1);
    EXPECT_EQ(e.height, 3);
    e.route = route({}, kRepeat);
    e.runMoveRoute();
    EXPECT_EQ(e.routeStep, 0) << "an empty repeating route returns";
}

TEST_F(MapEvents, RouteArgumentsNameTheCharactersOwnVariables) {
    Game_Event& e = addPagedEvent(4, {page(EventTrigger::ActionKey)}, 10, 10);
    // 1100002 means slot 2 of whichever event is moving. For event 4 that is 1000000 + 4 * 10 + 2
    // = 1000042, which gets 17 and then 3 more.
    e.route = route({step(28, {1100002, 17}), step(55, {1100002, 3})});
    e.runMoveRoute();
    EXPECT_EQ(interpreterServices().getNumber(1000042, -1), 20) << "event 4's slot 2 set, then added to";
    EXPECT_EQ(liveMap().needsRefresh, 1);

    Game_Player& player = livePlayer();
    player.route = route({step(28, {var(3), 1100002}), step(28, {var(4), 1600001})});
    // Starting from 5 makes the zeros below proof that the steps wrote, not that they were passed
    // over.
    variable(3) = variable(4) = 5;
    player.runMoveRoute();
    EXPECT_EQ(variable(3), 0) << "the player has no self variables: the step reads 0";
    EXPECT_EQ(variable(4), 0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].line1, "[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
    EXPECT_EQ(reports[1].line1, "[動作指定]ではコモンセルフ変数を利用できません。");
}

TEST_F(MapEvents, RandomFacingInFourDirectionsIsNeverDiagonal) {
    Game_Event& e = addPagedEvent(1, {page(EventTrigger::ActionKey)}, 10, 10);
    gameRandom(kRandomSet, 4242);
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        // The route does not repeat, so it is set afresh with its step reset for every draw.
        e.route = route({step(25)});
        e.routeStep = 0;
        e.runMoveRoute();
        seen.insert(e.direction);
    }
    // Comparing the whole set also requires that all four directions turn up; the fixed seed keeps
    // the draws the same on each run.
    EXPECT_EQ(seen, (std::set<int>{DirDown, DirLeft, DirRight, DirUp}));
}

TEST_F(MapEvents, MoveRouteCommandReadsOperandsForTheMovedCharacter) {
    Game_Event& mover = addPagedEvent(6, {page(EventTrigger::ActionKey)}, 10, 10);
    // Slot 1 differs between the moved event (4) and the running event (2, holding 9), so the
    // speed shows whose slot was read.
    setSelfVariable(6, 1, 4);
    setSelfVariable(2, 1, 9);
    // Variable 5 holds the id of variable 7, so reading the operand takes two steps: 2000007, then
    // 33.
    variable(5) = 2000007;
    variable(7) = 33;
    EventInterpreter in;
    in.mapId = 1;
    in.mapEventId = 2;   // the running event is another one
    startupState().gameDataVersion = 230;
    moveRoute(in, 6, route({step(29, {1100001}), step(28, {var(1), var(5)}), step(47, {1})}, kWait));
    EXPECT_EQ(mover.moveSpeed, 4) << "read with the moved event's self variable";
    EXPECT_EQ(variable(1), 33) << "a first result that is a variable id is read again";
    EXPECT_EQ(in.moveWaitCharacter, 6);
    EXPECT_EQ(in.mapEventId, 2);

    startupState().gameDataVersion = 229;
    // Clears what the first command left, so that the second starts with no commanded route under
    // way.
    mover.savedRoute.commands.clear();
    mover.forcedRoute = 0;
    moveRoute(in, 6, route({step(29, {var(7)})}));
    // The id 2000007 does not fit the 16-bit speed and is cut to -31609.
    EXPECT_EQ(mover.moveSpeed, static_cast<std::int16_t>(var(7))) << "older data keep the operand as written";
}

TEST_F(MapEvents, MoveRouteCommandSavesTheOwnRouteOnceAndStepsTwiceWithTheSetting) {
    EventPageData p = page(EventTrigger::ActionKey);
    p.route = route({step(8), step(9)}, kRepeat);
    Game_Event& e = addPagedEvent(1, {p}, 10, 10);
    e.through = 1;
    EventInterpreter in;
    // By the second command the active route is the first commanded one; saving it again would
    // lose the page's route.
    moveRoute(in, 1, route({step(2), step(2)}));
    moveRoute(in, 1, route({step(3)}));
    EXPECT_EQ(e.savedRoute, p.route) << "the second command keeps the first saved route";
    EXPECT_EQ(in.moveWaitCharacter, kNoMoveWaitCharacter);

    liveSystemState().sysVar50 = 1;
    place(e, 10, 10);
    moveRoute(in, 1, route({step(2), step(2), step(2)}));
    EXPECT_EQ(e.x, 12) << "two steps at once, without waiting for the first to be walked";
}

TEST_F(MapEvents, FollowersReplayTheStepsOfTheirPlaceInLine) {
    Game_Player& player = livePlayer();
    place(player, 20, 14);
    player.gatherFollowers();
    liveSystemState().followerSpacing = 2;
    const std::int32_t steps[] = {DirRight, DirDown, DirLeft, DirUp, DirRight, DirRight,
                                  DirDown, DirDown, DirLeft, DirUp, DirUp, DirRight};
    std::vector<std::pair<int, int>> before(5), moved(5);
    for (std::int32_t d : steps) {
        // Positions are taken anew before each step, so after the loop moved holds the last step's
        // displacement alone.
        for (int k = 0; k < 5; ++k) before[k] = {player.followers[k].x, player.followers[k].y};
        player.recordStep(d);
        player.updateFollowers();
        for (int k = 0; k < 5; ++k) moved[k] = {player.followers[k].x - before[k].first, player.followers[k].y - before[k].second};
    }
    // The newest step is entry 0 and follower k replays entry (k + 1) * spacing. With spacing 2
    // the first reads entry 2, the tenth step of the list, and the fifth reads entry 10, the
    // second step.
    EXPECT_EQ(moved[0], (std::pair<int, int>{0, -1})) << "the step two steps back: Up";
    EXPECT_EQ(moved[4], (std::pair<int, int>{0, 1})) << "the step ten steps back: Down";
    EXPECT_EQ(player.moveHistory.size(), 100u) << "one in, one out";

    liveSystemState().followerSpacing = 21;
    const std::pair<int, int> fifth{player.followers[4].x, player.followers[4].y};
    const int firstX = player.followers[0].x;
    for (int i = 0; i < 30; ++i) {
        player.recordStep(DirRight);
        player.updateFollowers();
    }
    EXPECT_EQ((std::pair<int, int>{player.followers[4].x, player.followers[4].y}), fifth)
        << "entry 105 lies past the history";
    // The twelve earlier steps hold four Rights and two Lefts, a net 2, and nine new Rights make
    // 11. The other nine of the 30 updates replay entries from before those steps, which do not
    // move the follower.
    EXPECT_EQ(player.followers[0].x, firstX + 11) << "the first follower replays entry 21: all twelve earlier steps, then nine of these";
}

TEST_F(MapEvents, ThePixelHistoryStaysBoundedInStep) {
    Game_Player& player = livePlayer();
    player.gatherFollowers();
    player.followersInStep = 1;
    liveSystemState().followerSpacing = 0;
    for (int i = 0; i < 500; ++i) {
        // Each frame adds one entry to both lists, so unequal sizes at the end would mean that one
        // was trimmed without the other.
        player.pixelHistoryX.insert(player.pixelHistoryX.begin(), 1);
        player.pixelHistoryY.insert(player.pixelHistoryY.begin(), 0);
        player.pixelHistoryPushed = 1;
        player.updateFollowers();
    }
    EXPECT_LE(player.pixelHistoryX.size(), 18u);
    EXPECT_EQ(player.pixelHistoryX.size(), player.pixelHistoryY.size());
}
