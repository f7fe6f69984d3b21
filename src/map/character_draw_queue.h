#pragma once
// The order in which the map's characters and priority tile rows are drawn: three lists (under
// everything, the main list, above everything), each cut into buckets of a few screen pixels
// by the characters' sort y. The main list hands out one priority tile row after every tile's
// worth of buckets, so a character is drawn over the rows above its feet and under those below.

#include <array>
#include <cstdint>
#include <vector>

class Game_Map;
class Game_SystemState;
struct StartupState;

// Item codes next() returns besides event indexes (0 and up).
inline constexpr std::int32_t kQueuePlayer = -10;
inline constexpr std::int32_t kQueueFirstFollower = -11;   // -11 .. -15: followers 1..5
inline constexpr std::int32_t kQueueRowBase = -1000;       // -1000 - r: priority tile row r
inline constexpr std::int32_t kQueueEnd = -1;

class CharacterDrawQueue {
public:
    // A list's items in drawing order, each with its bucket: ascending buckets, and within a
    // bucket the order the items were added. Only the occupied buckets are stored; next() steps
    // over the empty ones at once.
    struct List {
        std::vector<std::int32_t> items;
        std::vector<std::int32_t> buckets;   // bucket of items[i]
        std::int32_t count = 0;              // buckets in the list, occupied or not
        std::int32_t bucketCount() const { return count; }
    };
    std::array<List, 3> lists;
    // The bucket being read, the index in its list's items of the next item, the list.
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
    // What next() works out from the screen, the tile size, the row flag, the zoom and rowPos;
    // worked out again only when one of them changed since the last call.
    struct Reading {
        std::int32_t tileSize = 0, screenHeight = 0, screenScale = 0, bucketHeight = 0;
        std::int32_t rowFlag = 0, zoom = 0, rowPos = 0;
        bool valid = false;
        std::int64_t tile = 1, bucketsPerTile = 1, maxBuckets = 0, phase = 0;
        // The part of a priority row's number that rowPos gives, for buckets above row 0 and
        // for the others.
        std::int64_t rowShiftAbove = 0, rowShift = 0;

        bool matches(const StartupState& s, std::int32_t bucketHeightPx, std::int32_t flag, std::int32_t zoomPercent,
                     std::int32_t row) const;
    };
    const Reading& reading(std::int32_t rowPos);
    void workOut(std::int32_t rowPos);

    Reading reading_;
    std::vector<std::int32_t> sortScratch_;   // kept between frames for its capacity
    std::vector<std::int32_t> sortCounts_;
    const StartupState* startup_ = nullptr;   // the live records, found once by build()
    const Game_Map* map_ = nullptr;
    const Game_SystemState* system_ = nullptr;
};
