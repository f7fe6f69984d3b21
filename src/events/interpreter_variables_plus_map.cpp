// The extended variable operation's questions about a character and about a map cell.

#include <algorithm>
#include <cstdint>

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "events/variables_plus.h"
#include "gamedata/game_settings.h"
#include "map/character_sprite.h"
#include "map/game_map.h"
#include "map/tilemap.h"
#include "system/startup_state.h"
#include "variables/variable_effects.h"

namespace {

// Gates three behaviours here: what query 13 answers for an event without a page, the renumbering
// in convertedIndex, and whether an outside cell is reported. Changing it moves all three.
constexpr int kNewestOldMapDataVersion = 229;    // data of version 230 and up counts chips anew
constexpr int kLayerTagsBeforeVersion = 203;  // older data read half-tile tags layer by layer
constexpr std::int32_t kFirstBaseTileIndex = 32;
constexpr std::int32_t kOldAutotileSlots = 16;

// A cell far outside any map: doubling a tile coordinate or stepping one cell on from it
// stays inside the int32 range.
constexpr std::int64_t kFarCell = std::int64_t{1} << 29;

// Callers multiply in 64 bits before this clamp, so a whole-tile coordinate of 2000000000 becomes
// 4000000000 and then 536870912, instead of overflowing.
std::int32_t keptNear(std::int64_t cell) {
    return static_cast<std::int32_t>(std::clamp(cell, -kFarCell, kFarCell));
}

// (a / 2 + n) mod n on a map side of n; a side of 0 (no map set up yet) answers a / 2 as it is.
std::int32_t tileOnSide(std::int32_t half, std::int64_t side) {
    // One side is added before the remainder because % keeps the sign of its left operand. On a
    // side of 20, half -2 gives (-1 + 20) % 20 = 19, and half 41 gives 40 % 20 = 0. This covers
    // positions down to one side below zero.
    if (side <= 0) return half / 2;
    return static_cast<std::int32_t>((half / 2 + side) % side);
}
// The same wrap counted in half-tiles, so the period is twice the side: on a side of 20, -1 gives
// 39 and 40 gives 0.
std::int32_t halfOnSide(std::int32_t half, std::int64_t side) {
    if (side <= 0) return half;
    return static_cast<std::int32_t>((half + 2 * side) % (2 * side));
}

// Tests the looped screen position against the screen plus a margin of one tile at the left, top
// and right and two at the bottom. With a width of 640, a scale of 2 and tiles of 32, sx passes
// from -31 to 351.
bool onScreen(Game_Character& c) {
    const Game_Map& map = liveMap();
    const StartupState& st = startupState();
    const std::int64_t tile = st.tileSize;
    const std::int64_t spanX = map.width * tile, spanY = map.height * tile;
    // The spans are divisors just below, so a map with no size has to leave here.
    if (spanX <= 0 || spanY <= 0) return false;
    const std::int64_t sx = c.screenX(true) % spanX, sy = c.screenY(true) % spanY;
    const std::int64_t scale = std::max(1, st.screenScale);
    return -tile < sx && sx < st.screenWidth / scale + tile && -tile < sy && sy < st.screenHeight / scale + 2 * tile;
}

bool animates(const Game_Character& c) { return c.moving || c.stepAnime || c.walkInPlace; }

// A T sheet answers 0 at rest and counts from 1 while animating, so pattern 2 gives 3. A TX sheet
// shifts its pattern by a game setting only while animating.
std::int32_t patternBySheet(const Game_Character& c) {
    switch (c.sheetKind) {
        case SheetKind::Standard: return c.pattern;
        case SheetKind::T: return animates(c) ? c.pattern + 1 : 0;
        case SheetKind::TX: return animates(c) ? c.pattern + gameSettings().gameSettingByte(7) : c.pattern;
        default: return 0;
    }
}

// The player moves by steps, jumps and pixel slides, which its motion counters show; the
// others answer isMoving.
bool inMotion(Game_Character& c) {
    if (c.isPlayer) return c.isMoving() || c.jumpCount > 0 || c.sliding != 0;
    return c.isMoving();
}

// The downcast rests on these two flags alone: a further kind of character that is not a
// Game_Event must be excluded here too, or the cast is undefined.
Game_Event* asMapEvent(Game_Character& c) {
    return c.isPlayer || c.isFollower ? nullptr : static_cast<Game_Event*>(&c);
}

// Byte n of the active page's three-byte reach block; 0 without a page or the byte.
std::int32_t pageReachByte(const Game_Event& e, std::size_t n) {
    if (e.pageIndex < 0 || static_cast<std::size_t>(e.pageIndex) >= e.data.pages.size()) return 0;
    const std::vector<std::uint8_t>& block = e.data.pages[static_cast<std::size_t>(e.pageIndex)].hitRange;
    return block.size() >= 3 ? block[n] : 0;
}

// Takes queries 12 to 17 from characterQuery; anything that is not 12 to 16 is handled as 17.
std::int32_t eventQuery(Game_Event& e, std::int32_t query) {
    const bool paged = e.pageIndex >= 0;
    switch (query) {
        // The page index counts from 0, so the first page answers 1 and an index of -1 answers 0.
        case 12: return e.pageIndex + 1;
        case 13:
            if (paged || startupState().gameDataVersion <= kNewestOldMapDataVersion) return static_cast<std::int32_t>(e.trigger);
            return -1;
        case 14: return pageReachByte(e, 1);
        case 15: return pageReachByte(e, 2);
        case 16: return paged ? patternBySheet(e) : 0;
        default: return paged && inMotion(e) ? 1 : 0;   // 17
    }
}

// A tile graphic counts as a sheet of one column and one row. Without a sprite all three queries
// answer 0.
std::int32_t spriteQuery(const Game_Character& c, std::int32_t query) {
    const CharacterSprite* sprite = c.sprite;
    if (!sprite) return 0;
    const bool tile = sprite->cachedTileGraphic >= 0;
    switch (query) {
        case 18: return tile ? 1 : sprite->columns;
        case 19: return tile ? 1 : 4;
        default: return sprite->cell;   // 20
    }
}

}  // namespace

// A missing character answers -1 and an unknown query 0. Positions are held in half-tiles, so
// queries 0 and 1 halve them while 2 and 3 only wrap them.
std::int32_t characterQuery(Game_Character* character, std::int32_t query) {
    if (!character) return -1;
    Game_Character& c = *character;
    const Game_Map& map = liveMap();
    switch (query) {
        case 0: return tileOnSide(c.x, map.width);
        case 1: return tileOnSide(c.y, map.height);
        case 2: return halfOnSide(c.x, map.width);
        case 3: return halfOnSide(c.y, map.height);
        case 4: return c.height;
        case 5: return c.direction;
        // The looped position is asked for only when the map loops on this axis, unlike onScreen,
        // which asks for it on both axes regardless.
        case 6: return c.screenX(map.loopX != 0);
        case 7: return c.screenY(map.loopY != 0);
        case 8: return c.hitRange.empty() ? -1 : c.hitRange[0];
        case 9: return map.terrainTag(c.x, c.y);
        case 10: return c.id;
        case 11: return onScreen(c) ? 1 : 0;
        case 12: case 13: case 14: case 15: case 16: case 17: {
            Game_Event* e = asMapEvent(c);
            if (e) return eventQuery(*e, query);
            // The player and the followers have no page: they answer 0 for the page's
            // questions, but their pattern and motion like any character.
            if (query == 16) return patternBySheet(c);
            return query == 17 ? (inMotion(c) ? 1 : 0) : 0;
        }
        case 18: case 19: case 20: return spriteQuery(c, query);
        default: return 0;
    }
}

// The limit is in the caller's unit: a map 20 wide accepts x from 0 to 19 in whole tiles and 0 to
// 39 in half-tiles. With a width or height of 0 every cell is outside.
bool cellOutsideMap(std::int32_t x, std::int32_t y, bool halfTiles) {
    const Game_Map& map = liveMap();
    const std::int64_t unit = halfTiles ? 2 : 1;
    return x < 0 || y < 0 || x >= unit * map.width || y >= unit * map.height;
}

// Handed out by reference so that callers can both read and set the one shared flag; setting it to
// true allows another warning.
bool& outsideMapWarningPending() {
    static bool pending = true;
    return pending;
}

namespace {

// Older games numbered the base tiles from 16, before sixteen more autotile slots were added:
// an index of those slots reads -1 and a base tile 16 less.
bool oldChipNumbering() {
    return startupState().gameDataVersion <= kNewestOldMapDataVersion || gameDataTextIsUtf8 == 0;
}
std::int32_t convertedIndex(std::int32_t index) {
    // Indexes below 16, negative ones included, pass unchanged. In old numbering 20 gives -1 and
    // 40 gives 24.
    if (!oldChipNumbering() || index < kOldAutotileSlots) return index;
    return index >= kFirstBaseTileIndex ? index - kOldAutotileSlots : -1;
}

std::int32_t tagOf(const Game_Map& map, std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < map.tileTags.size() ? map.tileTags[static_cast<std::size_t>(index)]
                                                                                 : 0;
}

// The attribute bits a script may test, packed as the editor shows them: Above, Priority1,
// PassLower, Bush, Counter.
std::int32_t repackedAttributes(const Game_Map& map, std::int32_t index) {
    // -1 marks an index outside the table, which 0 could not do, since 0 is a tile with none of
    // these bits. Above with Bush gives 1 + 8 = 9.
    if (index < 0 || static_cast<std::size_t>(index) >= map.tileAttributes.size()) return -1;
    const auto a = static_cast<std::uint32_t>(map.tileAttributes[static_cast<std::size_t>(index)]);
    return ((a & Above) ? 1 : 0) | ((a & Priority1) ? 2 : 0) | ((a & PassLower) ? 4 : 0) | ((a & Bush) ? 8 : 0) |
           ((a & Counter) ? 16 : 0);
}

void warnOutsideMap(std::int32_t x, std::int32_t y, bool halfTiles) {
    if (!cellOutsideMap(x, y, halfTiles)) return;
    const Game_Map& map = liveMap();
    const std::int64_t unit = halfTiles ? 2 : 1;
    const std::int64_t limitX = unit * map.width, limitY = unit * map.height;
    if (!startupState().testPlay || !outsideMapWarningPending() || (startupState().startupFlags & 1)) return;
    // The flag is lowered before the version test, so with older data the first outside cell uses
    // up the warning without a report.
    outsideMapWarningPending() = false;
    if (startupState().gameDataVersion <= kNewestOldMapDataVersion) return;
    reportVariableError(
        translateText("【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
        formatText(translateText("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"), x, y, static_cast<int>(limitX),
                   static_cast<int>(limitY)),
        describeRunLocation());
}

// Built by position in cellQuery, so the order of these members matters. It holds a reference to
// the live map and is meant to last for one query.
struct CellQuery {
    const Game_Map& map;
    std::int32_t x, y;          // as given
    std::int32_t cx, cy;        // the half-tile cell
    bool halfTiles;

    std::int32_t index(int layer) const { return map.tileIndexAt(cx, cy, layer); }

    // Index 0 counts as an empty layer: with 40, 0, 0 from the bottom up the answer is 40, and
    // with 40, 0, 7 it is 7.
    std::int32_t topIndex() const {
        for (int layer = 2; layer > 0; --layer)
            if (const std::int32_t i = index(layer); i != 0) return i;
        return index(0);
    }

    std::int32_t terrain() const {
        // Only half-tile queries on older data take the topmost nonzero tag themselves; the rest
        // leave the choice to the map.
        if (halfTiles && startupState().gameDataVersion < kLayerTagsBeforeVersion) {
            for (int layer = 2; layer >= 0; --layer)
                if (const std::int32_t tag = tagOf(map, index(layer)); tag != 0) return tag;
            return 0;
        }
        return map.terrainTag(cx, cy);
    }

    // The first event in list order that is not erased answers. It is compared with the
    // coordinates as given, not the clamped cell, so an event at half-tile 5 lies on whole tile 2.
    std::int32_t eventOnCell() const {
        for (const Game_Event& e : map.events) {
            if (e.erased) continue;
            const bool here = halfTiles ? e.x == x && e.y == y : e.x / 2 == x && e.y / 2 == y;
            if (here) return e.id;
        }
        return -1;
    }

    // Whole tiles are asked about as a whole-tile step would see them; tall characters need
    // the half-tile row above free as well.
    bool blocked() const {
        if (halfTiles) return !map.isCellPassable(cx, cy);
        constexpr std::int32_t kNoDirection = 0, kWholeTileStep = 2;
        const bool tall = gameSettings().gameSettingByte(9) == 1;
        const bool open = map.isPassable(cx, cy, kNoDirection, 0, kWholeTileStep) &&
                          (!tall || map.isPassable(cx, cy - 1, kNoDirection, 0, kWholeTileStep));
        return !open;
    }

    bool blockedOrOccupied() const {
        if (halfTiles) return !(isPositionFreeOfEvents(cx, cy) && map.isCellPassable(cx, cy));
        return blocked() || !isPositionFreeOfEvents(cx, cy);
    }

    std::int32_t layerTag(int layer) const {
        if (halfTiles) return tagOf(map, index(layer));
        // A whole tile is judged by its lower two half-tile cells, and the larger tag wins. Tile
        // (3, 2) reads cells (6, 5) and (7, 5), so tags 0 and 3 give 3.
        return std::max(tagOf(map, map.tileIndexAt(cx, cy + 1, layer)), tagOf(map, map.tileIndexAt(cx + 1, cy + 1, layer)));
    }

    // Looks for the topmost layer holding an autotile, index 1 to 31, and falls back to layer 0.
    std::int32_t chip(std::int32_t kind) const {
        int layer = 0;
        for (int l = 2; l > 0; --l) {
            const std::int32_t i = index(l);
            if (i >= 1 && i <= 31) {
                layer = l;
                break;
            }
        }
        const std::int32_t autotile = index(layer);
        // Layer 0 was taken untested, so the range is checked again before the tilemap is asked.
        if (!activeTilemap || autotile < 1 || autotile > 31) return -1;
        return activeTilemap->queryChip(kind, autotile, cx, cy, layer, halfTiles);
    }
};

}  // namespace

// The warning never alters the answer; calling cellQuery directly gives the same result without
// it.
std::int32_t positionQuery(std::int32_t x, std::int32_t y, bool halfTiles, std::int32_t query) {
    warnOutsideMap(x, y, halfTiles);
    return cellQuery(x, y, halfTiles, query);
}

std::int32_t cellQuery(std::int32_t x, std::int32_t y, bool halfTiles, std::int32_t query) {
    // Converts to half-tiles, so whole tiles are the ones doubled here, the reverse of the unit in
    // cellOutsideMap.
    const std::int64_t unit = halfTiles ? 1 : 2;
    const CellQuery q{liveMap(), x, y, keptNear(unit * x), keptNear(unit * y), halfTiles};
    switch (query) {
        case 0: return q.terrain();
        case 1: return q.eventOnCell();
        case 2: return q.blocked() ? 1 : 0;
        case 3: return q.blockedOrOccupied() ? 1 : 0;
        case 4: return convertedIndex(q.topIndex());
        // The query number less the first of its group is the layer, so 5, 6 and 7 read layers 0,
        // 1 and 2.
        case 5: case 6: case 7: return convertedIndex(q.index(query - 5));
        case 8: case 9: case 10: return q.layerTag(query - 8);
        case 11: case 12: case 13: case 14: case 15: return q.chip(query - 11);
        // A -1 from chip is below 16 and passes through the conversion unchanged.
        case 16: return convertedIndex(q.chip(5));
        // The attribute table is looked up by the map's own index, so no conversion is applied.
        case 17: case 18: case 19: return repackedAttributes(q.map, q.index(query - 17));
        default: return 0;
    }
}
