/*
 * Turns the loaded databases into name maps, one set per selector, and keeps record numbers in
 * step when records are inserted or removed. A rebuild first links the databases, because a
 * record's display name may come from another database, and then enters types, records and items
 * in number order. The maps hold copies of the names, so later renames show only after another
 * rebuild.
 */
#include "gamedata/database_name_maps.h"

#include <algorithm>
#include <cstdint>

#include "gamedata/database_load.h"

std::array<DatabaseNameMap, kDatabaseSelectorCount> databaseNameMaps;
std::array<std::vector<DatabaseNameMap>, kDatabaseSelectorCount> databaseDataNameMaps;
std::array<std::vector<DatabaseNameMap>, kDatabaseSelectorCount> databaseItemNameMaps;

namespace {

// Selector numbers differ from Game_Database::kind: the user database is selector 2 but kind 0.
Game_Database& databaseOfSelector(std::size_t selector) {
    switch (selector) {
        case 0: return ChangeableDatabase;
        case 1: return SystemDatabase;
        default: return UserDatabase;
    }
}

// Numbers are entered upward and an existing name is kept, so a repeated name maps to its
// lowest number.
void buildMaps(const Game_Database& db, std::size_t selector) {
    DatabaseNameMap& types = databaseNameMaps[selector];
    auto& records = databaseDataNameMaps[selector];
    auto& items = databaseItemNameMaps[selector];
    types.clear();
    records.assign(db.tables.size(), {});
    items.assign(db.tables.size(), {});
    for (std::size_t t = 0; t < db.tables.size(); ++t) {
        const auto type = static_cast<std::int32_t>(t);
        // A type without a definition is entered under the placeholder text that typeName returns,
        // and only the first such type gets the entry.
        types.tryEmplace(db.typeName(type), type);
        const DbTable& table = db.tables[t];
        records[t].reserve(table.records.size());
        for (std::size_t r = 0; r < table.records.size(); ++r)
            records[t].tryEmplace(db.recordName(type, static_cast<std::int32_t>(r)), static_cast<std::int32_t>(r));
        // The table's item count sets the range, so definition names beyond it are not entered.
        for (std::size_t i = 0; i < table.itemKinds.size(); ++i)
            items[t].tryEmplace(db.itemName(type, static_cast<std::int32_t>(i)), static_cast<std::int32_t>(i));
    }
}

}  // namespace

void buildDatabaseNameMaps() {
    // All links must be set before any map is built: recordName follows them for linked types and
    // gives an empty name when one is null.
    for (Game_Database* db : {&ChangeableDatabase, &SystemDatabase, &UserDatabase}) {
        db->systemDb = &SystemDatabase;
        db->userDb = &UserDatabase;
        db->changeableDb = &ChangeableDatabase;
    }
    for (std::size_t selector = 0; selector < kDatabaseSelectorCount; ++selector)
        buildMaps(databaseOfSelector(selector), selector);
}

void shiftDatabaseIndices(std::int32_t database, std::int32_t type, std::int32_t position, std::int32_t delta) {
    if (database < 0 || static_cast<std::size_t>(database) >= kDatabaseSelectorCount || delta == 0) return;
    auto& maps = databaseDataNameMaps[static_cast<std::size_t>(database)];
    if (type < 0 || static_cast<std::size_t>(type) >= maps.size()) return;
    // Widened before negating, since the lowest int32 has no positive counterpart. With position 5
    // and delta -2, number 4 stays, 5 and 6 become -1, and 7 becomes 5.
    const std::int64_t removed = delta < 0 ? -std::int64_t{delta} : 0;
    for (DatabaseNameMap::Entry& entry : maps[static_cast<std::size_t>(type)]) {
        std::int32_t& number = entry.number;
        if (number < position) continue;
        // Worked out wide: a shift past the int32 range is held at its end rather than wrapping.
        std::int64_t shifted = -1;
        if (delta > 0) shifted = std::int64_t{number} + delta;
        else if (number >= position + removed) shifted = number - removed;
        number = static_cast<std::int32_t>(std::min<std::int64_t>(shifted, INT32_MAX));
    }
}
