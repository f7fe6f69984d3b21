#include "map/character_draw_queue.h"

#include <algorithm>

#include "map/game_character.h"
#include "map/game_map.h"
#include "map/tilemap.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

struct View {
    std::int64_t tile, height, tilesV, bucketsPerTile;
};

View currentView(std::int32_t bucketHeight) {
    const StartupState& s = startupState();
    View v{};
    v.tile = std::max(1, s.tileSize);
    v.height = s.screenHeight / std::max(1, s.screenScale);
    v.tilesV = v.height / v.tile;
    v.bucketsPerTile = std::max<std::int64_t>(1, v.tile / std::max(1, bucketHeight));
    return v;
}

}  // namespace

void CharacterDrawQueue::setTileSize(std::int32_t tileSize) {
    bucketHeightPx = std::max(1, tileSize == 48 ? tileSize / 12 : tileSize / 8);
}

void CharacterDrawQueue::build() {
    Game_Map& map = liveMap();
    Game_SystemState& system = liveSystemState();
    const View v = currentView(bucketHeightPx);
    const std::int64_t d = std::max(1, bucketHeightPx);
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

    entries_.clear();
    auto bucketOf = [&](std::int64_t sortY) { return (sortY / d) % bucketCount; };
    auto inRange = [&](std::int64_t b, std::int64_t cellHeight) {
        return b + bucketOffset >= 0 && b <= (cellHeight / v.tile + visibleRows) * v.bucketsPerTile;
    };
    auto add = [&](int list, std::int64_t b, std::int32_t code) {
        entries_.push_back({static_cast<std::uint8_t>(list), static_cast<std::int32_t>(b + bucketOffset), code});
    };
    auto addEvents = [&](int list, auto&& wanted) {
        for (std::size_t i = 0; i < map.events.size(); ++i) {
            const Game_Event& e = map.events[i];
            if (!wanted(e)) continue;
            const std::int64_t b = bucketOf(e.sortY());
            if (inRange(b, e.cellHeight)) add(list, b, static_cast<std::int32_t>(i));
        }
    };
    addEvents(0, [](const Game_Event& e) { return e.through && !e.drawAbove; });
    addEvents(1, [](const Game_Event& e) { return !e.through && !e.drawAbove; });
    const Game_Player& player = livePlayer();
    const int partyList = player.drawAbove ? 2 : player.through ? 0 : 1;
    for (int k = static_cast<int>(player.followers.size()) - 1; k >= 0; --k) {
        const Game_Character& f = player.followers[static_cast<std::size_t>(k)];
        const std::int64_t b = bucketOf(std::max<std::int64_t>(0, f.sortY()));
        if (inRange(b, f.cellHeight)) add(partyList, b, kQueueFirstFollower - k);
    }
    add(partyList, bucketOf(std::max<std::int64_t>(0, player.sortY())), kQueuePlayer);
    addEvents(2, [](const Game_Event& e) { return e.drawAbove != 0; });

    // A counting pass per list, then the items in the order they came: within a bucket,
    // events before followers before the player.
    for (List& list : lists) {
        list.starts.assign(static_cast<std::size_t>(buckets) + 1, 0);
        list.items.clear();
    }
    for (const Entry& e : entries_)
        if (e.bucket >= 0 && e.bucket < buckets) ++lists[e.list].starts[static_cast<std::size_t>(e.bucket) + 1];
    for (List& list : lists) {
        for (std::size_t k = 1; k < list.starts.size(); ++k) list.starts[k] += list.starts[k - 1];
        list.items.resize(static_cast<std::size_t>(list.starts.back()));
    }
    std::array<std::vector<std::int32_t>, 3> fill;
    for (int l = 0; l < 3; ++l) fill[static_cast<std::size_t>(l)].assign(lists[static_cast<std::size_t>(l)].starts.begin(),
                                                                          lists[static_cast<std::size_t>(l)].starts.end() - 1);
    for (const Entry& e : entries_) {
        if (e.bucket < 0 || e.bucket >= buckets) continue;
        auto& at = fill[e.list][static_cast<std::size_t>(e.bucket)];
        lists[e.list].items[static_cast<std::size_t>(at++)] = e.code;
    }
}

std::int32_t CharacterDrawQueue::next(std::int32_t rowPos) {
    const Game_Map& map = liveMap();
    const View v = currentView(bucketHeightPx);
    const std::int64_t d = std::max(1, bucketHeightPx);
    std::int64_t maxRows = v.tilesV + 30;
    if (liveSystemState().characterSortValue == 1) {
        const std::int64_t zoom = std::max(1, map.zoom.percent);
        maxRows = std::max(maxRows, v.height * 100 / zoom / v.tile + 3000 / zoom);
    }
    const std::int64_t maxBuckets = maxRows * v.tile / d;
    const std::int64_t phase = (v.bucketsPerTile - (rowPos / d) % v.bucketsPerTile) % v.bucketsPerTile;
    for (;;) {
        const List& list = lists[static_cast<std::size_t>(std::clamp(cursorList, 0, 2))];
        const std::int64_t limit = std::min<std::int64_t>(list.bucketCount(), maxBuckets);
        if (cursorBucket >= limit) {
            if (cursorList >= 2) return kQueueEnd;
            ++cursorList;
            cursorBucket = cursorPos = 0;
            continue;
        }
        const auto bucket = static_cast<std::size_t>(cursorBucket);
        const std::int32_t size = list.starts[bucket + 1] - list.starts[bucket];
        if (cursorPos < size) return list.items[static_cast<std::size_t>(list.starts[bucket] + cursorPos++)];
        const std::int64_t k = cursorBucket;
        ++cursorBucket;
        cursorPos = 0;
        if (cursorList != 1 || cursorBucket > limit || k % v.bucketsPerTile != phase) continue;
        const std::int64_t o = bucketOffset;
        std::int64_t r = 0;
        if (rowPos >= 0 && rowPos < d) r = (k - o) / v.bucketsPerTile + (rowPos - d) / v.tile - 1;
        else if (k < o) r = (k - o) / v.bucketsPerTile + rowPos / v.tile - 1;
        else r = (k - o) / v.bucketsPerTile + (rowPos - d) / v.tile;
        if (map.loopY && map.height > 0 && r < 0) r += ((-r + map.height - 1) / map.height) * map.height;
        if (r <= -1) r = -2;
        return static_cast<std::int32_t>(kQueueRowBase - r);
    }
}
