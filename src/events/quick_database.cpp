#include "events/quick_database.h"

#include "events/compiled_operand.h"
#include "events/database_operands.h"
#include "gamedata/database_name_maps.h"
#include "gamedata/database_records.h"
#include "variables/game_variables.h"

namespace {

constexpr std::int32_t kAnyName = kTypeByName | kRecordByName | kItemByName;

// A literal (below 1000000) or a normal variable, read as readNumber reads them.
bool plainOperand(Game_Variables& store, std::int32_t operand, std::int32_t& value) {
    if (operand < kVarLiteralLimit) {
        value = operand;
        return true;
    }
    const std::int32_t* cell = store.normalVariable(operand);
    if (!cell) return false;
    store.mapOverride = -1;
    value = *cell;
    return true;
}

const DatabaseNameMap* typeNames(const std::vector<DatabaseNameMap>& maps, std::int32_t type) {
    return static_cast<std::size_t>(type) < maps.size() ? &maps[static_cast<std::size_t>(type)] : nullptr;
}

// The parts given by name, found as resolveDatabaseNames finds them but without its reports:
// a name the maps do not know leaves the line to the general handler, which reports it.
bool findNames(std::int32_t selector, std::int32_t flags, const std::vector<std::string>& strings,
               DatabaseOperands& at) {
    if ((flags & kAnyName) == 0 || strings.size() < 4) return true;
    const auto db = static_cast<std::size_t>(selector);
    if (flags & kTypeByName) {
        at.type = findDatabaseName(databaseNameMaps[db], strings[1]);
        if (at.type < 0) return false;
    }
    if (flags & kRecordByName) {
        const DatabaseNameMap* names = typeNames(databaseDataNameMaps[db], at.type);
        at.record = names ? findDatabaseName(*names, strings[2]) : -1;
        if (at.record < 0) return false;
    }
    if (flags & kItemByName) {
        const DatabaseNameMap* names = typeNames(databaseItemNameMaps[db], at.type);
        at.item = names ? findDatabaseName(*names, strings[3]) : -1;
        if (at.item < 0) return false;
    }
    return true;
}

}  // namespace

bool quickDatabaseOperation(const EventCommand& line, Game_Variables& store, std::int32_t mapId) {
    const std::vector<std::int32_t>& a = line.arguments;
    if (a.size() < 6) return false;
    const DatabaseFlags flags(a[4]);
    // Direct operands, one of the eight operators, a database that exists, read or write.
    if (flags.mode != 0 || flags.op > 7 || flags.selector > kUserSelector || flags.direction > 1) return false;
    // Negative parts are the reset, count and name forms, or lines the handler reports.
    if (a[1] < 0 || a[2] < 0 || a[3] < 0) return false;
    DatabaseOperands at;
    if (!plainOperand(store, a[1], at.type) || !plainOperand(store, a[2], at.record) ||
        !plainOperand(store, a[3], at.item))
        return false;
    if (!findNames(flags.selector, flags.word, line.strings, at)) return false;
    if (at.type < 0 || at.record < 0 || at.item < 0 || at.type > kMaxCellType || at.record > kMaxCellRecord ||
        at.item > kMaxCellItem)
        return false;
    // Only a cell that exists: one past the end grows the type, which the handler does.
    CompiledOperand where;
    where.kind = CompiledOperand::Kind::DatabaseCell;
    where.database = static_cast<std::uint8_t>(flags.selector);
    where.place = {at.type, at.item};
    std::int32_t* cell = resolveDatabaseCell(where, at.record);
    if (!cell) return false;
    const std::int32_t source = a[5];
    if (flags.direction == 0) {
        std::int32_t value = 0;
        if (!plainOperand(store, source, value)) return false;
        applyNumberOperator(flags.op, *cell, value, *cell);
        // The handler's last store access is the write of the cell, made with the map set.
        store.mapOverride = mapId;
        return true;
    }
    std::int32_t* target = store.normalVariable(source);
    if (!target) return false;
    applyNumberOperator(flags.op, flags.op == 0 ? 0 : *target, *cell, *target);
    store.mapOverride = -1;
    return true;
}
