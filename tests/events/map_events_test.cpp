/*
 * Puts paged events around the player and checks which page an event takes, when it asks to start
 * and how it moves or is erased. Refreshing an event picks a page from its conditions, and that
 * page supplies the trigger, look and commands. Start checks leave their answer in startRequested,
 * which stays set until a test clears it. Positions count half tiles, so neighbouring whole tiles
 * are 2 apart. Adding an event rebuilds the map's events, so references to earlier ones must be
 * looked up again before further use.
 */
#include <gtest/gtest.h>

#include <set>

#include "map_events_fixture.h"
#include "app/map_scene.h"
#include "system/game_random.h"

namespace {

// Bit 0 marks the condition as used and the comparison sits from bit 4 up: used(2) is 1 | 32 = 33.
constexpr std::uint8_t used(std::int32_t comparison) { return static_cast<std::uint8_t>(1 | (comparison << 4)); }
constexpr EventMask kAction = {1, 0, 0, 0, 0};
constexpr EventMask kTouches = {0, 0, 0, 1, 1};

}  // namespace

TEST_F(MapEvents, PageConditions) {
    variable(1) = 7;
    // Event 7 is the one under test; event 5 holds a different value in the same slot. The result
    // therefore shows whose slot was read: 9 means this event's, 5 means event 5's.
    setSelfVariable(7, 3, 9);
    setSelfVariable(5, 3, 5);
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> ops;
        std::array<std::int32_t, 4> left, right;
        bool holds;
    };
    const Case cases[] = {
        {"no condition used", {0, 0, 0, 0}, {}, {}, true},
        {"an unused first condition ends the test", {0, used(2), 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, true},
        {"a failing second condition", {used(2), used(2), 0, 0}, {1, 1, 0, 0}, {1, 2, 0, 0}, false},
        {"left 1000053 reads this event's slot 3", {used(2), 0, 0, 0}, {1000053, 0, 0, 0}, {9, 0, 0, 0}, true},
        {"right 1000053 reads event 5's slot 3", {used(2), 0, 0, 0}, {5, 0, 0, 0}, {1000053, 0, 0, 0}, true},
        {"right 1100053 reads this event's", {used(2), 0, 0, 0}, {9, 0, 0, 0}, {1100053, 0, 0, 0}, true},
        {"bits of R = 5 in l = 7", {used(6), 0, 0, 0}, {var(1), 0, 0, 0}, {5, 0, 0, 0}, true},
        {"four used conditions", {used(0), used(1), used(3), used(5)}, {var(1), 7, 7, 7}, {6, 7, 7, 8}, true},
        {"an unknown comparison fails", {used(9), 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, false},
    };
    // In the second row the unused condition hides a 1 == 2 that would fail. The bit test passes
    // because 7 & 5 gives back the whole of 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventPageData p;
        p.conditionOps = c.ops;
        p.leftOperands = c.left;
        p.rightOperands = c.right;
        EXPECT_EQ(testPageConditions(p, 7), c.holds);
    }
    variable(1) = 4;
    EventPageData p;
    p.conditionOps = {used(6), 0, 0, 0};
    p.leftOperands = {var(1), 0, 0, 0};
    p.rightOperands = {5, 0, 0, 0};
    EXPECT_FALSE(testPageConditions(p, 7)) << "4 & 5 is 4, not 5";
    // The slot number would be 1000000 + 300000000 * 10 + 3 = 3001000003, beyond the int32 maximum
    // of 2147483647.
    p.leftOperands = {1000003, 0, 0, 0};
    EXPECT_FALSE(testPageConditions(p, 300000000)) << "a self-variable id past int32 reads as missing";
}

TEST_F(MapEvents, RefreshTakesTheHighestPageAndKeepsSavedLooksAfterALoad) {
    EventPageData first = page(EventTrigger::ActionKey, "a.png");
    EventPageData second = page(EventTrigger::ActionKey, "b.png");
    second.conditionOps = {used(2), 0, 0, 0};
    second.leftOperands = {var(1), 0, 0, 0};
    second.rightOperands = {1, 0, 0, 0};
    second.route.moveType = 2;
    second.route.pageFlags = 0x08 | 0x04;   // through, direction fixed
    second.direction = DirUp;
    Game_Event& e = addPagedEvent(3, {first, second}, 4, 4);
    EXPECT_EQ(e.pageIndex, 0);
    EXPECT_EQ(e.graphicName, "a.png");
    EXPECT_EQ(e.through, 0);

    variable(1) = 1;
    // The flag is global and must go back to 0 straight after, or later refreshes would also keep
    // the old looks.
    refreshingAfterLoad = 1;
    e.refresh();
    refreshingAfterLoad = 0;
    EXPECT_EQ(e.pageIndex, 1);
    EXPECT_EQ(e.graphicName, "a.png") << "after a load the saved graphic stays";
    // The second page asks for move type 2, but the saved one stays, like the graphic. Direction
    // and the page flags do come from the new page.
    EXPECT_EQ(e.moveType, 0);
    EXPECT_EQ(e.direction, DirUp);
    EXPECT_EQ(e.through, 1);
    EXPECT_EQ(e.directionFix, 1);

    variable(1) = 0;
    e.refresh();
    // Erasing overrides the conditions: the first page has none and would still hold, yet the
    // refresh ends with no page.
    e.erased = 1;
    e.refresh();
    EXPECT_EQ(e.pageIndex, -1);
    EXPECT_EQ(e.graphicName, "");
    EXPECT_EQ(e.through, 1);
    EXPECT_FALSE(e.hasCommands());
}

TEST_F(MapEvents, StartOffsetsFollowThePageThatWouldBeChosen) {
    EventPageData p = page(EventTrigger::ActionKey);
    p.route.pageFlags = 0x40 | 0x80;
    MapEventData record;
    record.id = 1;
    record.x = 3;
    record.y = 5;
    record.pages = {p};
    const Game_Event up(1, record);
    // Tile (3, 5) is half tile (6, 10); the two page flags each take one half tile off, giving (5,
    // 9).
    EXPECT_EQ(up.x, 5);
    EXPECT_EQ(up.y, 9);
    EXPECT_EQ(up.realY, 9 * 64);
    record.pages.clear();
    const Game_Event none(1, record);
    EXPECT_EQ(none.x, 6) << "an event without pages gets no offset";
}

TEST_F(MapEvents, TheActionKeyReachesTheEventInFrontAndAcrossACounter) {
    Game_Player& player = livePlayer();
    player.direction = DirRight;
    Game_Event& front = addPagedEvent(1, {page(EventTrigger::ActionKey)}, 10, 8);
    EXPECT_TRUE(player.checkEventsInFront(kAction));
    EXPECT_EQ(front.startRequested, 1);

    // Cleared by hand, as a request left from the previous check would hide a missing one here.
    front.startRequested = 0;
    player.direction = DirUp;
    EXPECT_FALSE(player.checkEventsInFront(kAction)) << "from the side";
    EXPECT_EQ(front.startRequested, 0);

    // A counter tile in front: the event two half tiles behind it starts, also with whole-tile
    // steps.
    liveMap().tileAttributes[32 + 3] = Counter;
    liveMap().setCell(0, 5, 4, 3);   // tile (5, 4): half tiles 10-11, 8
    player.direction = DirRight;
    setSetting(8, 1);
    player.stepSize = 2;
    place(player, 8, 8);
    // The counter covers half tiles 10 and 11, so 12 is the first place behind it.
    place(front, 12, 8);
    EXPECT_TRUE(player.checkEventsInFront(kAction));
    EXPECT_EQ(front.startRequested, 1);
    front.startRequested = 0;
    liveMap().setCell(0, 5, 4, 0);
    EXPECT_FALSE(player.checkEventsInFront(kAction)) << "no counter, no reach";

    // The main interpreter running a list holds every check.
    mainInterpreter().runOwnCommands(support::CommandListBuilder().add(EventCommandCode::Wait, {5}).build());
    // This restores the setup of the first check, which did start the event, so the refusal can
    // come only from the running list.
    setSetting(8, 0);
    place(front, 10, 8);
    player.stepSize = 1;
    EXPECT_FALSE(player.checkEventsInFront(kAction));
}

TEST_F(MapEvents, TouchesOnTheWayAndOnArrival) {
    Game_Player& player = livePlayer();
    Game_Event& plate = addPagedEvent(1, {page(EventTrigger::PlayerTouch)}, 9, 8);
    // The player stands at 8 and the event at 9, so they overlap by half a tile; that is not
    // enough for a start on arrival.
    EXPECT_FALSE(player.checkEventsHere(kTouches)) << "half a tile to the side";
    EXPECT_TRUE(player.touchEventAt(9, 8, 0)) << "but in the way of a step";
    EXPECT_EQ(plate.startRequested, 1);

    // An event-touch event that blocks starts when it steps into the player.
    Game_Event& walker = addPagedEvent(2, {page(EventTrigger::EventTouch)}, 10, 8);
    livePlayer().x = 8;
    // A step left would take the event from 10 to 9, into the player's half tiles 8 and 9.
    walker.moveLeftWithTouch(true);
    EXPECT_EQ(walker.startRequested, 1);
    EXPECT_EQ(walker.x, 10) << "the player blocks the step";

    // One that lets the player through starts at once when its page appears around the player.
    EventPageData p = page(EventTrigger::EventTouch, "");
    p.conditionOps = {used(2), 0, 0, 0};
    p.leftOperands = {var(1), 0, 0, 0};
    p.rightOperands = {1, 0, 0, 0};
    Game_Event& under = addPagedEvent(3, {p}, 8, 8);
    EXPECT_EQ(under.startRequested, 0);
    // Until now the condition failed and the event had no page, hence no start. The refresh finds
    // the page and sees the player on the same spot.
    variable(1) = 1;
    under.refresh();
    EXPECT_EQ(under.startRequested, 1);
}

TEST_F(MapEvents, AutoParallelAndEraseOverFrames) {
    Game_Event& automatic = addPagedEvent(1, {page(EventTrigger::Auto)}, 2, 2);
    EXPECT_EQ(automatic.startRequested, 1);
    Game_Event& parallel = addPagedEvent(
        2, {page(EventTrigger::Parallel, "", support::CommandListBuilder().add(EventCommandCode::VariableOperation, {var(2), 1, 0, support::variableFlags(1, 0)}).build())}, 4, 2);
    // The list adds 1 to variable 2 and ends within one update, so five updates make 5.
    for (int i = 0; i < 5; ++i) parallel.update();
    EXPECT_EQ(variable(2), 5) << "a parallel page starts again after its list ends";

    // Looked up again because adding event 2 rebuilt the events.
    Game_Event& fading = *liveMap().findEvent(1);
    fading.eraseDuration = 0;
    fading.eraseTimer = 0;
    fading.update();
    EXPECT_EQ(fading.erased, 1) << "a fade of no frames erases at once";
    EXPECT_EQ(fading.pageIndex, -1);
    EXPECT_EQ(fading.opacity, 0);
}

TEST_F(MapEvents, ARandomMoverRestsAboutOneTurnInSix) {
    Game_Event& e = addPagedEvent(1, {page(EventTrigger::ActionKey)}, 20, 14);
    e.moveType = 2;
    e.moveFrequency = 0;
    // Without this a blocked step would leave the event in place and be counted as a rest.
    e.through = 1;
    // A fixed seed makes the count the same on each run.
    gameRandom(kRandomSet, 12345);
    int rests = 0, turns = 0;
    for (int i = 0; i < 600; ++i) {
        // Both resets make each update a fresh turn from the same place. A rest shows as a stop
        // count back at 0 with no move.
        e.stopCount = 1;
        place(e, 20, 14);
        e.update();
        ++turns;
        if (e.stopCount == 0 && e.x == 20 && e.y == 14) ++rests;
    }
    // One in six of 600 is 100; the bounds accept 51 to 199.
    EXPECT_GT(rests, turns / 12);
    EXPECT_LT(rests, turns / 3);
}
