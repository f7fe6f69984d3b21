#include "map/character_draw_queue.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "map/game_character.h"
#include "map/game_map.h"
#include "map/tilemap.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

struct View {
    std::int64_t tile, height, tilesV, bucketsPerTile;
};

View currentView(const StartupState& s, std::int32_t bucketHeight) {
    View v{};
    v.tile = std::max(1, s.tileSize);
    v.height = s.screenHeight / std::max(1, s.screenScale);
    v.tilesV = v.height / v.tile;
    v.bucketsPerTile = std::max<std::int64_t>(1, v.tile / std::max(1, bucketHeight));
    return v;
}

// Orders a list's items by bucket and keeps the order they came in within a bucket: a radix
// sort by bytes of the bucket number, as many passes as the highest bucket needs. Its time
// grows with the items, not with the buckets of a tall map, and a list already in order (a
// crowd standing in event order, or one item) is left as it is.
void sortByBucket(CharacterDrawQueue::List& list, std::vector<std::int32_t>& scratch, std::vector<std::int32_t>& counts) {
    const std::size_t n = list.items.size();
    if (std::is_sorted(list.buckets.begin(), list.buckets.end())) return;
    // A short list is done sooner by insertion than by a pass over 256 counts.
    if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
            const std::int32_t item = list.items[i], bucket = list.buckets[i];
            std::size_t j = i;
            for (; j > 0 && list.buckets[j - 1] > bucket; --j) {
                list.items[j] = list.items[j - 1];
                list.buckets[j] = list.buckets[j - 1];
            }
            list.items[j] = item;
            list.buckets[j] = bucket;
        }
        return;
    }
    const auto highest = static_cast<std::uint32_t>(*std::max_element(list.buckets.begin(), list.buckets.end()));
    scratch.resize(2 * n);
    counts.resize(256);
    std::int32_t* items = list.items.data();
    std::int32_t* buckets = list.buckets.data();
    std::int32_t* otherItems = scratch.data();
    std::int32_t* otherBuckets = scratch.data() + n;
    for (int shift = 0; shift < 32 && (highest >> shift) != 0; shift += 8) {
        std::fill(counts.begin(), counts.end(), 0);
        for (std::size_t i = 0; i < n; ++i) ++counts[(static_cast<std::uint32_t>(buckets[i]) >> shift) & 255];
        std::int32_t sum = 0;
        for (std::int32_t& c : counts) {
            const std::int32_t here = c;
            c = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const auto to = static_cast<std::size_t>(counts[(static_cast<std::uint32_t>(buckets[i]) >> shift) & 255]++);
            otherItems[to] = items[i];
            otherBuckets[to] = buckets[i];
        }
        std::swap(items, otherItems);
        std::swap(buckets, otherBuckets);
    }
    if (items != list.items.data()) {
        std::copy_n(items, n, list.items.data());
        std::copy_n(buckets, n, list.buckets.data());
    }
}

}  // namespace

void CharacterDrawQueue::setTileSize(std::int32_t tileSize) {
    bucketHeightPx = std::max(1, tileSize == 48 ? tileSize / 12 : tileSize / 8);
}

void CharacterDrawQueue::build() {
    startup_ = &startupState();
    map_ = &liveMap();
    system_ = &liveSystemState();
    const Game_Map& map = *map_;
    const Game_SystemState& system = *system_;
    const View v = currentView(*startup_, bucketHeightPx);
    const std::int32_t d = std::max(1, bucketHeightPx);
    cursorBucket = cursorPos = cursorList = 0;
    bucketOffset = 0;
    std::int64_t visibleRows = v.tilesV + 2;
    std::int64_t bucketCount = v.bucketsPerTile * (std::int64_t{map.height} + 1);
    VisibleCellWindow& window = visibleCellWindow();
    // A zoom of 0 would divide by zero; the view then counts as unzoomed by one percent.
    const std::int64_t zoom = std::max(1, map.zoom.percent);
    if (system.characterSortValue == 1) {
        window.startRow = std::min(window.startRow, -1);
        bucketOffset = static_cast<std::int32_t>(std::max<std::int64_t>(0, -(window.startRow * v.tile / d)));
        visibleRows = std::max(visibleRows, v.height * 100 / zoom / v.tile + 200 / zoom);
    }
    if (system.tileDrawMode == 1) {
        window.startRow = std::min(window.startRow, -1);
        bucketOffset = static_cast<std::int32_t>(-(window.startRow * v.tile / d));
        visibleRows = v.height * 100 / zoom / v.tile + 200 / zoom;
    }
    if (map.height <= v.tilesV) bucketCount += 2 * v.bucketsPerTile;
    const std::int64_t buckets = bucketCount + 1 + bucketOffset;
    for (List& list : lists) {
        list.items.clear();
        list.buckets.clear();
        list.count = static_cast<std::int32_t>(buckets);
    }

    // Bucket heights are powers of two but for 40-pixel tiles: a shift then spares a division
    // per character, as does leaving out the remainder of a bucket already inside the map.
    const int shift = std::has_single_bit(static_cast<std::uint32_t>(d)) ? std::countr_zero(static_cast<std::uint32_t>(d)) : -1;
    auto bucketOf = [&](std::int32_t sortY) {
        const std::int64_t q = sortY >= 0 && shift >= 0 ? sortY >> shift : sortY / d;
        return q >= 0 && q < bucketCount ? q : q % bucketCount;
    };
    // Characters mostly share a sheet size, so the last one's last bucket is kept.
    std::int64_t lastCellHeight = -1, lastBucket = 0;
    auto inRange = [&](std::int64_t b, std::int32_t cellHeight) {
        if (cellHeight != lastCellHeight) {
            lastCellHeight = cellHeight;
            lastBucket = (cellHeight / v.tile + visibleRows) * v.bucketsPerTile;
        }
        return b + bucketOffset >= 0 && b <= lastBucket;
    };
    auto add = [&](int list, std::int64_t b, std::int32_t code) {
        List& to = lists[static_cast<std::size_t>(list)];
        to.items.push_back(code);
        to.buckets.push_back(static_cast<std::int32_t>(b + bucketOffset));
    };
    // Items are added as the lists are read within a bucket: under everything the through
    // events, then the party if it walks through; in the main list events, followers 5 to 1,
    // the player; above everything the party if it is drawn above, then the draw-above events.
    const Game_Player& player = livePlayer();
    const int partyList = player.drawAbove ? 2 : player.through ? 0 : 1;
    auto addParty = [&] {
        for (int k = static_cast<int>(player.followers.size()) - 1; k >= 0; --k) {
            const Game_Character& f = player.followers[static_cast<std::size_t>(k)];
            const std::int64_t b = bucketOf(std::max(0, f.sortY()));
            if (inRange(b, f.cellHeight)) add(partyList, b, kQueueFirstFollower - k);
        }
        add(partyList, bucketOf(std::max(0, player.sortY())), kQueuePlayer);
    };
    if (partyList == 2) addParty();
    for (std::size_t i = 0; i < map.events.size(); ++i) {
        const Game_Event& e = map.events[i];
        const int list = e.drawAbove ? 2 : e.through ? 0 : 1;
        const std::int64_t b = bucketOf(e.sortY());
        if (inRange(b, e.cellHeight)) add(list, b, static_cast<std::int32_t>(i));
    }
    if (partyList != 2) addParty();
    for (List& list : lists) sortByBucket(list, sortScratch_, sortCounts_);
}

bool CharacterDrawQueue::Reading::matches(const StartupState& s, std::int32_t bucketHeightPx, std::int32_t flag,
                                          std::int32_t zoomPercent, std::int32_t row) const {
    return valid && tileSize == s.tileSize && screenHeight == s.screenHeight && screenScale == s.screenScale &&
           bucketHeight == bucketHeightPx && rowFlag == flag && zoom == zoomPercent && rowPos == row;
}

inline const CharacterDrawQueue::Reading& CharacterDrawQueue::reading(std::int32_t rowPos) {
    if (!reading_.matches(*startup_, bucketHeightPx, system_->characterSortValue, map_->zoom.percent, rowPos)) workOut(rowPos);
    return reading_;
}

void CharacterDrawQueue::workOut(std::int32_t rowPos) {
    const StartupState& s = *startup_;
    const std::int32_t rowFlag = system_->characterSortValue, zoomPercent = map_->zoom.percent;
    Reading& r = reading_;
    r.valid = true;
    r.tileSize = s.tileSize;
    r.screenHeight = s.screenHeight;
    r.screenScale = s.screenScale;
    r.bucketHeight = bucketHeightPx;
    r.rowFlag = rowFlag;
    r.zoom = zoomPercent;
    r.rowPos = rowPos;
    const View v = currentView(s, bucketHeightPx);
    const std::int64_t d = std::max(1, bucketHeightPx);
    std::int64_t maxRows = v.tilesV + 30;
    if (rowFlag == 1) {
        const std::int64_t zoom = std::max(1, zoomPercent);
        maxRows = std::max(maxRows, v.height * 100 / zoom / v.tile + 3000 / zoom);
    }
    r.tile = v.tile;
    r.bucketsPerTile = v.bucketsPerTile;
    r.maxBuckets = maxRows * v.tile / d;
    r.phase = (v.bucketsPerTile - (rowPos / d) % v.bucketsPerTile) % v.bucketsPerTile;
    if (rowPos >= 0 && rowPos < d) {
        r.rowShiftAbove = r.rowShift = (rowPos - d) / v.tile - 1;
    } else {
        r.rowShiftAbove = rowPos / v.tile - 1;
        r.rowShift = (rowPos - d) / v.tile;
    }
}

std::int32_t CharacterDrawQueue::next(std::int32_t rowPos) {
    if (!map_) return kQueueEnd;   // never built: every list is empty
    const Reading& rd = reading(rowPos);
    for (;;) {
        const List& list = lists[static_cast<std::size_t>(std::clamp(cursorList, 0, 2))];
        const std::int64_t limit = std::min<std::int64_t>(list.count, rd.maxBuckets);
        if (cursorBucket >= limit) {
            if (cursorList >= 2) return kQueueEnd;
            ++cursorList;
            cursorBucket = cursorPos = 0;
            continue;
        }
        const auto at = static_cast<std::size_t>(cursorPos);
        const bool more = at < list.items.size();
        if (more && list.buckets[at] == cursorBucket) {
            ++cursorPos;
            return list.items[at];
        }
        // The bucket is finished; the buckets up to the next item or the next priority row
        // hand out nothing.
        const std::int64_t k = cursorBucket;
        std::int64_t to = more ? list.buckets[at] : std::numeric_limits<std::int64_t>::max();
        if (cursorList == 1) {
            // Both are below 2^31: the narrower division is the cheaper one.
            const auto inTile = static_cast<std::int64_t>(static_cast<std::uint32_t>(k) % static_cast<std::uint32_t>(rd.bucketsPerTile));
            std::int64_t toRow = rd.phase - inTile;
            if (toRow < 0) toRow += rd.bucketsPerTile;
            if (toRow == 0) {
                ++cursorBucket;
                std::int64_t r = (k - bucketOffset) / rd.bucketsPerTile + (k < bucketOffset ? rd.rowShiftAbove : rd.rowShift);
                const Game_Map& map = *map_;
                if (map.loopY && map.height > 0 && r < 0) r += ((-r + map.height - 1) / map.height) * map.height;
                if (r <= -1) r = -2;
                return static_cast<std::int32_t>(kQueueRowBase - r);
            }
            to = std::min(to, k + toRow);
        }
        cursorBucket = static_cast<std::int32_t>(std::min(to, limit));
    }
}
