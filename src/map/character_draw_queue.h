#pragma once
// The order in which the map's characters and priority tile rows are drawn: three lists (under
// everything, the main list, above everything), each cut into buckets of a few screen pixels
// by the characters' sort y. The main list hands out one priority tile row after every tile's
// worth of buckets, so a character is drawn over the rows above its feet and under those below.

#include <array>
#include <cstdint>
#include <vector>

// Item codes next() returns besides event indexes (0 and up).
inline constexpr std::int32_t kQueuePlayer = -10;
inline constexpr std::int32_t kQueueFirstFollower = -11;   // -11 .. -15: followers 1..5
inline constexpr std::int32_t kQueueRowBase = -1000;       // -1000 - r: priority tile row r
inline constexpr std::int32_t kQueueEnd = -1;

class CharacterDrawQueue {
public:
    // A list's buckets stored flat: bucket k holds items[starts[k] .. starts[k + 1]).
    struct List {
        std::vector<std::int32_t> starts;
        std::vector<std::int32_t> items;
        std::int32_t bucketCount() const { return starts.empty() ? 0 : static_cast<std::int32_t>(starts.size()) - 1; }
    };
    std::array<List, 3> lists;
    std::int32_t cursorBucket = 0, cursorPos = 0, cursorList = 0;
    std::int32_t bucketHeightPx = 4;   // pixels per bucket
    std::int32_t bucketOffset = 0;     // buckets above map row 0

    // Bucket height by the tile size: an eighth of a tile (a twelfth of 48-pixel tiles), at
    // least one pixel for tile sizes Game.dat does not offer.
    void setTileSize(std::int32_t tileSize);
    // Fills the lists from the live map's events, the player and its followers.
    void build();
    // The next item; rowPos is the view's top in map pixels.
    std::int32_t next(std::int32_t rowPos);

private:
    struct Entry {
        std::uint8_t list;
        std::int32_t bucket;
        std::int32_t code;
    };
    std::vector<Entry> entries_;   // kept between frames for its capacity
};
