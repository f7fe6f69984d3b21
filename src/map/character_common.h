#pragma once
// Small helpers the character files share: the tile size, 32-bit wrapping arithmetic and the
// wrapping of half-tile positions on looping maps.

#include <algorithm>
#include <cstdint>

#include "map/game_map.h"
#include "system/startup_state.h"

namespace character_detail {

inline std::int32_t tileSize() { return startupState().tileSize; }

// Positions and offsets come from scripts and saves and may be any number; their sums wrap as
// 32-bit arithmetic does instead of overflowing.
inline std::int32_t wrapped(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

inline void addWrapped(std::int32_t& to, std::int64_t amount) { to = wrapped(to + amount); }

inline std::int64_t floorMod(std::int64_t value, std::int64_t size) {
    if (size <= 0) return value;
    const std::int64_t r = value % size;
    return r < 0 ? r + size : r;
}

// A half-tile column (row) brought into the map on a looping axis; left as it is otherwise.
inline std::int64_t wrapColumn(const Game_Map& map, std::int64_t c) {
    return map.loopX ? floorMod(c, std::int64_t{map.width} * 2) : c;
}
inline std::int64_t wrapRow(const Game_Map& map, std::int64_t r) {
    return map.loopY ? floorMod(r, std::int64_t{map.height} * 2) : r;
}

// Tables of seven entries are indexed by a stored speed that pages, routes and saves may set to
// any value; the index is clamped where a table is read and the stored value stays.
inline int tableIndex(std::int32_t value) { return std::clamp(value, 0, 6); }

}  // namespace character_detail

namespace character_detail {

// Integer division rounded toward negative infinity.
inline std::int64_t floorDivide(std::int64_t value, std::int64_t by) {
    std::int64_t q = value / by;
    if ((value % by != 0) && ((value < 0) != (by < 0))) --q;
    return q;
}

}  // namespace character_detail
