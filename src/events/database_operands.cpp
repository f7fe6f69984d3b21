/*
 * Turns the operands of a database line into numbers and cell ids, and carries out its number
 * operators. Names are resolved first, since the ids are built from numeric parts; checkCellFits
 * must pass before databaseCellId is used, which checks nothing itself. The functions keep no
 * state of their own: name lookups read the shared name maps, and failures are reported here and
 * returned as false.
 */
#include "events/database_operands.h"

#include <algorithm>

#include "base/text_format.h"
#include "catalogue/translate.h"
#include "events/compiled_operand.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "gamedata/database_report.h"

Game_Database* databaseOfSelector(std::int32_t selector) {
    return databaseForSelector(selector);
}

VariableId databaseCellId(std::int32_t selector, std::int32_t type, std::int32_t record, std::int32_t item) {
    // Any selector other than system or user falls to the changeable base, including values that
    // name no database.
    const VariableId base = selector == kSystemSelector ? kVarSystemDb
                          : selector == kUserSelector   ? kVarUserDb
                                                        : kVarChangeableDb;
    // Type 2, record 15, item 3 gives base + 2000000 + 1500 + 3 = base + 2001503.
    return base + type * 1000000 + record * 100 + item;
}

bool checkCellFits(std::int32_t type, std::int32_t record, std::int32_t item) {
    if (type <= kMaxCellType && record <= kMaxCellRecord && item <= kMaxCellItem) return true;
    // A part past its limit would address a cell of another record or type (record 10000 of
    // type 0 is record 0 of type 1) or overflow the id: nothing is read or written.
    reportDatabaseError(translateText("DB操作：タイプ・データ・内容の番号が大きすぎます（タイプ99、データ9999、内容99まで）"),
                        formatText(translateText("タイプ%d データ%d 内容%d"), type, record, item));
    return false;
}

namespace {

// The type may be a plain number from the line, so it is bounds-checked here; null makes the
// callers treat the name as not found.
const DatabaseNameMap* typeTable(const std::vector<DatabaseNameMap>& tables, std::int32_t type) {
    return type >= 0 && static_cast<std::size_t>(type) < tables.size() ? &tables[static_cast<std::size_t>(type)]
                                                                        : nullptr;
}

}  // namespace

bool resolveDatabaseNames(std::int32_t selector, std::int32_t flags, const std::vector<std::string>& strings,
                          DatabaseOperands& operands) {
    if ((flags & (kTypeByName | kRecordByName | kItemByName)) == 0 || strings.size() < 4) return true;
    // Keeps the selector from indexing past the name maps; the operands stay as they were and the
    // line is not refused.
    if (selector < 0 || static_cast<std::size_t>(selector) >= kDatabaseSelectorCount) return true;
    const auto db = static_cast<std::size_t>(selector);
    if (flags & kTypeByName) {
        const std::int32_t type = findDatabaseName(databaseNameMaps[db], strings[1]);
        if (type < 0) {
            reportDatabaseError(translateText("【DB操作】 以下のタイプ名は存在しません"), strings[1]);
            return false;
        }
        operands.type = type;
    }
    // Looks in the table of operands.type, which the step above may just have replaced, so the
    // type must come first. A failure here leaves that new type in operands.
    if (flags & kRecordByName) {
        const DatabaseNameMap* names = typeTable(databaseDataNameMaps[db], operands.type);
        const std::int32_t record = names ? findDatabaseName(*names, strings[2]) : -1;
        if (record < 0) {
            reportDatabaseError(formatText(translateText("【DB操作】 タイプ%d  には以下のデータ名は存在しません"), operands.type),
                                strings[2]);
            return false;
        }
        operands.record = record;
    }
    if (flags & kItemByName) {
        const DatabaseNameMap* names = typeTable(databaseItemNameMaps[db], operands.type);
        const std::int32_t item = names ? findDatabaseName(*names, strings[3]) : -1;
        if (item < 0) {
            reportDatabaseError(formatText(translateText("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"),
                                           operands.type, operands.record),
                                strings[3]);
            return false;
        }
        operands.item = item;
    }
    return true;
}

bool applyNumberOperator(std::int32_t op, std::int32_t current, std::int32_t value, std::int32_t& result) {
    // The 64-bit result is cut to its low 32 bits: 2147483647 + 1 becomes -2147483648.
    const auto wrap = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    switch (op) {
        case 0: result = value; return true;
        case 1: result = wrap(std::int64_t{current} + value); return true;
        case 2: result = wrap(std::int64_t{current} - value); return true;
        case 3: result = wrap(std::int64_t{current} * value); return true;
        case 4:
            if (value == 0) value = 1;
            result = wrap(std::int64_t{current} / value);
            return true;
        case 5:
            if (value == 0) value = 1;
            // The remainder takes the sign of current (-7 and 3 give -1) and always fits 32 bits,
            // so it needs no wrap.
            result = static_cast<std::int32_t>(std::int64_t{current} % value);
            return true;
        case 6: result = std::max(current, value); return true;
        case 7: result = std::min(current, value); return true;
        // result is left untouched.
        default: return false;
    }
}
