// The order of the character draw queue, as pure logic on a blank map.

#include <gtest/gtest.h>

#include <vector>

#include "map/character_draw_queue.h"
#include "map/character_fixture.h"

namespace {

using maptest::Characters;

class DrawQueue : public Characters {
protected:
    CharacterDrawQueue queue;

    void SetUp() override {
        Characters::SetUp();
        useScreen(640, 480, 1);   // 15 tile rows in view
        queue.setTileSize(32);
    }

    // Every code up to the end, priority rows left out unless asked for.
    std::vector<std::int32_t> drain(bool withRows = false, std::int32_t rowPos = 0) {
        std::vector<std::int32_t> codes;
        for (int guard = 0; guard < 100000; ++guard) {
            const std::int32_t code = queue.next(rowPos);
            if (code == kQueueEnd) break;
            if (withRows || code > kQueueRowBase + 100) codes.push_back(code);
        }
        return codes;
    }

    void placeParty(std::int32_t x, std::int32_t y) {
        place(livePlayer(), x, y);
        for (Game_Character& f : livePlayer().followers) place(f, x, y);
    }
};

TEST_F(DrawQueue, ListsAndBucketsGiveThePartsOrder) {
    struct Flags { bool through, above; };
    const Flags events[] = {{false, true}, {true, false}, {true, true}, {false, false}, {false, false}};
    for (std::size_t i = 0; i < std::size(events); ++i) {
        Game_Event& e = addEvent(static_cast<std::int32_t>(i + 1), 10, 10);
        e.through = events[i].through;
        e.drawAbove = events[i].above;
    }
    placeParty(10, 10);
    queue.build();
    EXPECT_EQ(drain(), (std::vector<std::int32_t>{1, 3, 4, -15, -14, -13, -12, -11, -10, 0, 2}))
        << "through under all; in the main bucket events, followers 5 to 1, the player; then draw-above";
    EXPECT_EQ(queue.next(0), kQueueEnd);
    EXPECT_EQ(queue.next(0), kQueueEnd) << "it stays at the end";

    livePlayer().drawAbove = 1;
    queue.build();
    EXPECT_EQ(drain(), (std::vector<std::int32_t>{1, 3, 4, -15, -14, -13, -12, -11, -10, 0, 2}))
        << "a draw-above party goes to the upper list, before the draw-above events";
    EXPECT_EQ(queue.lists[2].items.size(), 8u);
    livePlayer().drawAbove = 0;

    // A character lower on screen comes later, with the priority rows between.
    liveMap().events[3].y = 14;
    liveMap().events[3].realY = 14 * 64;
    queue.build();
    const std::vector<std::int32_t> all = drain(true);
    const auto at = [&](std::int32_t code) { return std::find(all.begin(), all.end(), code) - all.begin(); };
    EXPECT_LT(at(-10), at(3));
    EXPECT_LT(at(kQueueRowBase - 5), at(3)) << "the row of tile 5 lies above the event standing on row 7";
    EXPECT_LT(at(-10), at(kQueueRowBase - 5)) << "the player on row 5 is drawn before that row's priority tiles";
}

TEST_F(DrawQueue, ShortMapsGetTwoMoreTilesOfBuckets) {
    liveMap() = maptest::blankMap(20, 10);
    addEvent(1, 10, 22);   // two rows below the last
    placeParty(0, 0);
    queue.build();
    EXPECT_EQ(queue.lists[1].bucketCount(), 8 * 11 + 16 + 1);
    EXPECT_EQ(drain(), (std::vector<std::int32_t>{-15, -14, -13, -12, -11, -10, 0}));
    liveMap() = maptest::blankMap(20, 16);
    queue.build();
    EXPECT_EQ(queue.lists[1].bucketCount(), 8 * 17 + 1);
}

TEST_F(DrawQueue, BucketHeightFollowsTheTileSize) {
    struct Case { std::int32_t tile, height; };
    for (const Case& c : {Case{16, 2}, Case{32, 4}, Case{40, 5}, Case{48, 4}, Case{24, 3}, Case{4, 1}, Case{0, 1}}) {
        queue.setTileSize(c.tile);
        EXPECT_EQ(queue.bucketHeightPx, c.height) << c.tile;
    }
    startupState().tileSize = 48;
    queue.setTileSize(48);
    liveMap() = maptest::blankMap(20, 15);
    placeParty(4, 4);
    queue.build();
    EXPECT_EQ(queue.lists[1].bucketCount(), 12 * 16 + 1) << "a 48-pixel tile holds 12 buckets";
    EXPECT_EQ(drain().back(), -10);
}

}  // namespace
