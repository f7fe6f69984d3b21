#pragma once
// Name-to-number maps of the three databases, so that scripts can address types, records and
// items by name. Entries are indexed like the database command's selector: 0 the changeable,
// 1 the system, 2 the user database. Names are matched exactly, byte for byte; a name used
// more than once maps to its lowest number.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gamedata/database_name_index.h"

inline constexpr std::size_t kDatabaseSelectorCount = 3;

// Type name -> type number.
extern std::array<DatabaseNameMap, kDatabaseSelectorCount> databaseNameMaps;
// Per type: record display name -> record number (display names follow each type's name mode).
extern std::array<std::vector<DatabaseNameMap>, kDatabaseSelectorCount> databaseDataNameMaps;
// Per type: item name -> item number.
extern std::array<std::vector<DatabaseNameMap>, kDatabaseSelectorCount> databaseItemNameMaps;

// Links every database to the other two and rebuilds all three maps from them.
void buildDatabaseNameMaps();

// Moves the record numbers of one type's record-name map after delta records were inserted
// (delta > 0) or removed (delta < 0) at position. Names of removed records map to -1 until the
// next rebuild. Out-of-range selectors or types change nothing.
void shiftDatabaseIndices(std::int32_t database, std::int32_t type, std::int32_t position, std::int32_t delta);

// The number a name maps to, or -1 when the map does not hold it.
inline std::int32_t findDatabaseName(const DatabaseNameMap& map, std::string_view name) {
    return map.find(name);
}
