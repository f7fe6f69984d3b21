// The order of the character draw queue, as pure logic on a blank map.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "map/character_draw_queue.h"
#include "map/character_fixture.h"
#include "map/tilemap.h"

namespace {

using maptest::Characters;

// The tests fill a blank map with events and the player's party, call build, then read the draw
// codes one at a time with next until kQueueEnd. The first three tests pin down hand-worked
// orders, bucket counts and bucket heights. The last sets the real queue beside PlainQueue on
// seeded random maps and wants the same codes from both. Both read live globals such as the map,
// the player, the system state and the screen settings, so a test sets these before build, and
// some are read again during next.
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
        // The guard ends the loop even if the queue never reports its end, so a broken queue fails
        // a test instead of hanging it.
        for (int guard = 0; guard < 100000; ++guard) {
            const std::int32_t code = queue.next(rowPos);
            if (code == kQueueEnd) break;
            // Characters have codes above all the row codes, which start at kQueueRowBase + 2 and
            // go down as the row number rises.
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
    // The party of six, player and five followers, plus the two draw-above events.
    EXPECT_EQ(queue.lists[2].items.size(), 8u);
    livePlayer().drawAbove = 0;

    // A character lower on screen comes later, with the priority rows between.
    liveMap().events[3].y = 14;
    liveMap().events[3].realY = 14 * 64;
    queue.build();
    // At row position 0 the row after bucket k is k / 8 - 1. The player sorts at 10 * 16 + 32 =
    // 192 pixels, bucket 48, so row 5 follows at once; event 3 sorts at 256 pixels, bucket 64, and
    // comes later.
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
    // The event sorts at 22 * 16 + 32 = 384 pixels, bucket 96. With only 8 * 11 = 88 buckets it
    // would wrap to bucket 8 and be drawn before the party; the 16 more keep it last.
    EXPECT_EQ(queue.lists[1].bucketCount(), 8 * 11 + 16 + 1);
    EXPECT_EQ(drain(), (std::vector<std::int32_t>{-15, -14, -13, -12, -11, -10, 0}));
    // 16 rows are more than the 15 in view, so the extra buckets are not added.
    liveMap() = maptest::blankMap(20, 16);
    queue.build();
    EXPECT_EQ(queue.lists[1].bucketCount(), 8 * 17 + 1);
}

TEST_F(DrawQueue, BucketHeightFollowsTheTileSize) {
    struct Case { std::int32_t tile, height; };
    // The expected height is an eighth of the tile, except that 48 gives 4, and it does not fall
    // below 1 even for a tile size of 0.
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


// The queue's rules walked the plain way: every bucket a vector, filled list by list in the order
// the characters are added, and read bucket by bucket. The real queue must hand out the same
// codes in the same order, ties included.
class PlainQueue {
public:
    void build(std::int32_t d) {
        const StartupState& s = startupState();
        const Game_Map& map = liveMap();
        Game_SystemState& system = liveSystemState();
        VisibleCellWindow& window = visibleCellWindow();
        const std::int64_t tile = s.tileSize, viewH = s.screenHeight / s.screenScale, tilesV = viewH / tile;
        bpt_ = tile / d;
        cursorBucket_ = cursorPos_ = cursorList_ = 0;
        offset_ = 0;
        std::int64_t visibleRows = tilesV + 2, bucketCount = bpt_ * (map.height + 1);
        const std::int64_t zoom = std::max(1, map.zoom.percent);
        if (system.characterSortValue == 1) {
            // At least one tile row above the map gets buckets. With a start row of -3, tile 32
            // and bucket height 4, the offset is 24, so bucket -24 is stored at index 0.
            window.startRow = std::min(window.startRow, -1);
            offset_ = std::max<std::int64_t>(0, -(window.startRow * tile / d));
            // Zooming out shows more rows: 480 pixels at 50 % give 960 / 32 + 4 = 34. The max
            // keeps zooming in from going under the plain count.
            visibleRows = std::max(visibleRows, viewH * 100 / zoom / tile + 200 / zoom);
        }
        if (system.tileDrawMode == 1) {
            window.startRow = std::min(window.startRow, -1);
            offset_ = -(window.startRow * tile / d);
            // This replaces the row count with no lower bound, so at 200 % a 480-pixel view has
            // 240 / 32 + 1 = 8 rows, even where the block above had set 17.
            visibleRows = viewH * 100 / zoom / tile + 200 / zoom;
        }
        if (map.height <= tilesV) bucketCount += 2 * bpt_;
        for (auto& list : lists_) list.assign(static_cast<std::size_t>(bucketCount + 1 + offset_), {});
        auto add = [&](int list, std::int64_t b, std::int32_t code, bool rangeTest, std::int32_t cellHeight) {
            // The remainder of a negative position stays negative, so a character above the first
            // stored bucket is dropped here. The far limit counts the cell height: 96 pixels on
            // 32-pixel tiles with 17 rows allow buckets up to (3 + 17) * 8 = 160.
            if (rangeTest && (b + offset_ < 0 || b > (cellHeight / tile + visibleRows) * bpt_)) return;
            lists_[static_cast<std::size_t>(list)][static_cast<std::size_t>(b + offset_)].push_back(code);
        };
        auto events = [&](int list, auto wanted) {
            for (std::size_t i = 0; i < map.events.size(); ++i) {
                const Game_Event& e = map.events[i];
                if (wanted(e)) add(list, (e.sortY() / d) % bucketCount, static_cast<std::int32_t>(i), true, e.cellHeight);
            }
        };
        events(0, [](const Game_Event& e) { return e.through && !e.drawAbove; });
        events(1, [](const Game_Event& e) { return !e.through && !e.drawAbove; });
        const Game_Player& player = livePlayer();
        // Draw-above wins over through, and the player's flags place the followers too, whatever
        // their own say.
        const int party = player.drawAbove ? 2 : player.through ? 0 : 1;
        // Counting down puts the last follower first in a shared bucket, so those nearer the
        // player are drawn over it.
        for (int k = static_cast<int>(player.followers.size()) - 1; k >= 0; --k) {
            const Game_Character& f = player.followers[static_cast<std::size_t>(k)];
            add(party, (std::max(0, f.sortY()) / d) % bucketCount, kQueueFirstFollower - k, true, f.cellHeight);
        }
        // The player skips the range test and is queued wherever they stand; clamping at 0 and the
        // remainder keep the index inside the list.
        add(party, (std::max(0, player.sortY()) / d) % bucketCount, kQueuePlayer, false, 0);
        events(2, [](const Game_Event& e) { return e.drawAbove != 0; });
        d_ = d;
    }

    std::int32_t next(std::int32_t rowPos) {
        const StartupState& s = startupState();
        const Game_Map& map = liveMap();
        const std::int64_t tile = s.tileSize, viewH = s.screenHeight / s.screenScale;
        std::int64_t maxRows = viewH / tile + 30;
        // Read on each call, not kept from build, so clearing the value part way through a walk
        // can shorten what is left.
        if (liveSystemState().characterSortValue == 1) {
            const std::int64_t zoom = std::max(1, map.zoom.percent);
            maxRows = std::max(maxRows, viewH * 100 / zoom / tile + 3000 / zoom);
        }
        const std::int64_t maxBuckets = maxRows * tile / d_;
        // Rows come after one bucket in each tile. For row position 10, bucket height 4 and 8
        // buckets a tile, that is (8 - 2) % 8 = 6, so after buckets 6, 14, 22.
        const std::int64_t phase = (bpt_ - (rowPos / d_) % bpt_) % bpt_;
        for (;;) {
            const auto& list = lists_[static_cast<std::size_t>(cursorList_)];
            const std::int64_t limit = std::min<std::int64_t>(static_cast<std::int64_t>(list.size()), maxBuckets);
            if (cursorBucket_ >= limit) {
                if (cursorList_ == 2) return kQueueEnd;
                ++cursorList_;
                cursorBucket_ = cursorPos_ = 0;
                continue;
            }
            const auto& bucket = list[static_cast<std::size_t>(cursorBucket_)];
            if (cursorPos_ < bucket.size()) return bucket[cursorPos_++];
            const std::int64_t k = cursorBucket_++;
            cursorPos_ = 0;
            if (cursorList_ != 1 || cursorBucket_ > limit || k % bpt_ != phase) continue;
            std::int64_t r = 0;
            if (rowPos >= 0 && rowPos < d_) r = (k - offset_) / bpt_ + (rowPos - d_) / tile - 1;
            else if (k < offset_) r = (k - offset_) / bpt_ + rowPos / tile - 1;
            else r = (k - offset_) / bpt_ + (rowPos - d_) / tile;
            while (map.loopY && map.height > 0 && r < 0) r += map.height;
            // Rows above a map that does not loop share one code, kQueueRowBase + 2.
            if (r <= -1) r = -2;
            return static_cast<std::int32_t>(kQueueRowBase - r);
        }
    }

private:
    std::array<std::vector<std::vector<std::int32_t>>, 3> lists_;
    // bpt_ is the buckets in one tile, offset_ the index where bucket 0 is stored, d_ the bucket
    // height in pixels.
    std::int64_t bpt_ = 1, offset_ = 0, d_ = 1, cursorBucket_ = 0;
    std::size_t cursorPos_ = 0;
    int cursorList_ = 0;
};

TEST_F(DrawQueue, HandsOutWhatThePlainWalkOfTheRulesDoes) {
    const std::int32_t tiles[] = {16, 32, 40, 48};
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        // A failure names its seed.
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&](int low, int high) { return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1)); };
        const std::int32_t tile = tiles[random() % 4];
        startupState().tileSize = tile;
        startupState().screenHeight = pick(0, 2) == 0 ? 240 : 480;
        startupState().screenScale = pick(0, 3) == 0 ? 2 : 1;
        queue.setTileSize(tile);
        liveMap() = maptest::blankMap(20, pick(0, 1) ? pick(5, 20) : pick(21, 120));
        Game_Map& map = liveMap();
        map.loopY = pick(0, 3) == 0;
        // A zoom of 0 is among the cases; the plain queue counts it as 1 %.
        map.zoom.percent = std::array{100, 100, 0, 50, 200}[static_cast<std::size_t>(pick(0, 4))];
        livePlayer() = Game_Player();
        Game_Player& player = livePlayer();
        player.followers.resize(static_cast<std::size_t>(pick(0, 5)));
        player.through = pick(0, 4) == 0;
        player.drawAbove = pick(0, 4) == 0;
        auto scatter = [&](Game_Character& c) {
            // Reaches past both ends of the map, so some characters are dropped and others wrap.
            // On 30 rows of 32 pixels, half-tile 68 is bucket 280, which wraps to 280 % 248 = 32.
            place(c, pick(-4, 2 * map.height + 8), pick(-6, 2 * map.height + 8));
            c.realY += pick(0, 3) == 0 ? pick(-200, 200) : 0;   // between half tiles
            c.cellHeight = std::array{0, 32, 48, 96, 256}[static_cast<std::size_t>(pick(0, 4))];
        };
        const int events = pick(0, 90);
        for (int i = 0; i < events; ++i) {
            Game_Event& e = addEvent(i + 1, 0, 0);
            scatter(e);
            e.through = pick(0, 3) == 0;
            e.drawAbove = pick(0, 5) == 0;
        }
        // Crowds on one spot make ties in every list.
        if (events > 4)
            for (int i = 0; i < 4; ++i) map.events[static_cast<std::size_t>(pick(0, events - 1))].realY = map.events[0].realY;
        scatter(player);
        for (Game_Character& f : player.followers) scatter(f);
        // A third of the runs stay near 0, where the row formula changes between negative
        // positions, those inside the first bucket and larger ones.
        const std::int32_t rowPos = pick(0, 2) == 0 ? pick(-8, 8) : pick(-200, map.height * tile);
        map.displayY = pick(-100, map.height * tile * 4);

        // The same real queue is rebuilt for every frame while the plain one starts new, so
        // anything left over from the last frame shows up.
        for (int frame = 0; frame < 3; ++frame) {
            liveSystemState().characterSortValue = pick(0, 2) == 0;
            liveSystemState().tileDrawMode = pick(0, 4) == 0;
            visibleCellWindow().startRow = pick(-6, 3);
            queue.build();
            PlainQueue plain;
            // The bucket height comes from the real queue, so this test does not check it;
            // BucketHeightFollowsTheTileSize does.
            plain.build(queue.bucketHeightPx);
            std::vector<std::int32_t> got, want;
            for (int guard = 0; guard < 20000; ++guard) {
                got.push_back(queue.next(rowPos));
                want.push_back(plain.next(rowPos));
                if (want.back() == kQueueEnd || got.back() == kQueueEnd) break;
                // Each priority row drawn clears the row flag, as the tile pass does.
                if (want.back() <= kQueueRowBase + 2) liveSystemState().characterSortValue = 0;
            }
            ASSERT_EQ(got, want) << "frame " << frame;
            // With no events, pick(0, -1) would divide by zero.
            map.events.empty() ? void() : scatter(map.events[static_cast<std::size_t>(pick(0, events - 1))]);
            player.realY += pick(-8, 8);
        }
    }
}

}  // namespace
