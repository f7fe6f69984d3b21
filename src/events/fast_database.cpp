#include "events/fast_database.h"

#include <string>

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "events/compiled_operand.h"
#include "events/event_command_code.h"
#include "events/fast_arithmetic.h"
#include "gamedata/database_name_maps.h"
#include "gamedata/database_records.h"
#include "gamedata/variable_id.h"
#include "variables/variable_effects.h"

namespace {

using Code = EventCommandCode;

constexpr std::int32_t kFastTypeByName = 1 << 16, kFastRecordByName = 1 << 17, kFastItemByName = 1 << 18;
constexpr std::int32_t kCountRequest = -3;   // a record or item part that asks for a count
constexpr std::int32_t kFastChangeableSelector = 0;
constexpr std::int32_t kLargestPart = 999999;

std::int32_t selectorOf(const EventCommand& line) { return (line.arguments[4] >> 8) & 0x0F; }

const DatabaseNameMap* nameMapOf(const std::array<std::vector<DatabaseNameMap>, kDatabaseSelectorCount>& maps,
                                 std::int32_t selector, std::int32_t type) {
    if (selector < 0 || static_cast<std::size_t>(selector) >= maps.size()) return nullptr;
    const auto& perType = maps[static_cast<std::size_t>(selector)];
    return type >= 0 && static_cast<std::size_t>(type) < perType.size() ? &perType[static_cast<std::size_t>(type)]
                                                                          : nullptr;
}

// Names given for the type, the record and the item become their numbers where the name maps
// know them. A part that asks for a count (-3) keeps the others as names.
void resolveNames(EventCommand& line) {
    std::vector<std::int32_t>& a = line.arguments;
    if (a.size() < 5 || line.strings.size() < 2) return;
    const std::int32_t selector = selectorOf(line);
    if (selector < 0 || static_cast<std::size_t>(selector) >= kDatabaseSelectorCount) return;
    const bool countRequest = a[2] == kCountRequest || a[3] == kCountRequest;
    if ((a[4] & kFastTypeByName) && !countRequest) {
        const std::int32_t type = findDatabaseName(databaseNameMaps[static_cast<std::size_t>(selector)], line.strings[1]);
        if (type >= 0) {
            a[1] = type;
            a[4] &= ~kFastTypeByName;
        }
    }
    if (selector == kFastChangeableSelector) return;
    if ((a[4] & kFastRecordByName) && a[3] != kCountRequest && line.strings.size() > 2) {
        if (const DatabaseNameMap* names = nameMapOf(databaseDataNameMaps, selector, a[1])) {
            const std::int32_t record = findDatabaseName(*names, line.strings[2]);
            if (record >= 0) {
                a[2] = record;
                a[4] &= ~kFastRecordByName;
            }
        }
    }
    if ((a[4] & kFastItemByName) && a[2] != kCountRequest && line.strings.size() > 3) {
        if (const DatabaseNameMap* names = nameMapOf(databaseItemNameMaps, selector, a[1])) {
            const std::int32_t item = findDatabaseName(*names, line.strings[3]);
            if (item >= 0) {
                a[3] = item;
                a[4] &= ~kFastItemByName;
            }
        }
    }
}

void report(const std::string& line1, const std::string& line2, const std::string& line3) {
    reportVariableError(line1, line2, line3);
}

// The record a write names lies past the type's last record: the type grows to hold it. The
// count is worked out in 64 bits (a record number of 2147483647 must not wrap), and growth past
// kMaxRecordsByFastWrite is refused with the report of a cell that does not exist. False when
// the type does not grow.
bool growForWrite(Game_Database& db, const CompiledOperand& where, std::int32_t record) {
    const std::int64_t count = std::int64_t{record} + 1;
    if (count > kMaxRecordsByFastWrite) {
        report(formatText(translateText("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"), where.place.type, record),
               std::to_string(where.place.item), describeRunLocation());
        return false;
    }
    return db.setRecordCount(where.place.type, static_cast<std::int32_t>(count));
}

// The item's initial value, which a read of a record that does not exist yet takes.
std::int32_t initialValue(const Game_Database& db, const CompiledOperand& where) {
    const CompiledOperand::DatabasePlace& at = where.place;
    if (at.type < 0 || static_cast<std::size_t>(at.type) >= db.typeDefs.size()) return 0;
    const auto& values = db.typeDefs[static_cast<std::size_t>(at.type)].itemInitialValues;
    return at.item >= 0 && static_cast<std::size_t>(at.item) < values.size()
               ? values[static_cast<std::size_t>(at.item)]
               : 0;
}

std::int32_t recordCount(const Game_Database& db, std::int32_t type) {
    if (type < 0 || static_cast<std::size_t>(type) >= db.tables.size()) return 0;
    return static_cast<std::int32_t>(db.tables[static_cast<std::size_t>(type)].records.size());
}

}  // namespace

void compileDatabaseOperation(EventCommand& line, CompiledDraft& out, std::int32_t commonEvent) {
    out.jumpTargets.clear();
    out.operands.clear();
    resolveNames(line);
    const std::vector<std::int32_t>& a = line.arguments;
    if (a.size() < 6) return;
    const std::int32_t flags = a[4];
    const std::int32_t selector = (flags >> 8) & 0x0F, op = (flags >> 4) & 0x0F, direction = (flags >> 12) & 0x0F;
    if (!isNumericVariableId(a[5]) || a[5] >= kVarUserDb) return;
    if (a[1] < 0 || a[1] > kLargestPart || a[2] < 0 || a[3] < 0 || a[3] > kLargestPart) return;
    if ((flags & 0x0F) != 0 || (flags & kFastRecordByName) != 0) return;
    // Directions other than write and read stay with the database command.
    if (direction > 1) return;
    Game_Database* db = databaseForSelector(selector);
    if (!db || static_cast<std::size_t>(a[1]) >= db->tables.size()) return;
    const DbTable& table = db->tables[static_cast<std::size_t>(a[1])];
    if (static_cast<std::size_t>(a[3]) >= table.itemKinds.size()) return;
    const std::int32_t kind = table.itemKinds[static_cast<std::size_t>(a[3])];
    if (!isNumberKind(kind)) return;

    CompiledOperand cell;
    cell.kind = CompiledOperand::Kind::DatabaseCell;
    cell.database = static_cast<std::uint8_t>(selector);
    cell.place = {a[1], a[3]};
    CompiledOperand record, value;
    if (!compileOperand(a[2], commonEvent, record)) return;
    // A read stores into its variable: a literal there has nowhere to go.
    const bool valueOk = direction == 1 ? compileTarget(a[5], commonEvent, value) : compileOperand(a[5], commonEvent, value);
    if (!valueOk) return;
    const bool knownRecord = selector != kFastChangeableSelector && a[2] < static_cast<std::int64_t>(table.records.size());
    out.jumpTargets = {1, kind - kFirstNumberKind, op, direction, knownRecord ? 1 : 0};
    out.operands = {cell, record, value};
    line.arguments[0] = codeValue(Code::FastDbWrite) + direction;
}

void uncompileDatabaseOperation(EventCommand& line, CompiledDraft& out) {
    if (!line.arguments.empty()) line.arguments[0] = codeValue(Code::DatabaseOperation);
    out.jumpTargets.clear();
    out.operands.clear();
}

void runFastDatabaseOperation(const EventCommand& line) {
    const CompiledSpan<std::int32_t>& jt = line.jumpTargets;
    if (jt.size() < 5 || line.operands.size() < 3) return;
    const CompiledOperand& where = line.operands[0];
    Game_Database* db = databaseForSelector(where.database);
    if (!db) return;
    const std::int32_t record = readOperand(line.operands[1]);
    if (record < 0) {
        report(formatText(translateText("DB操作：データ番号がマイナスです！ => データ %d"), record), describeRunLocation(), "");
        return;
    }
    const bool knownRecord = jt[4] == 1;
    const std::int32_t op = jt[2];
    const bool read = line.code() == codeValue(Code::FastDbRead);
    if (!read) {
        if (!knownRecord && record >= recordCount(*db, where.place.type) && !growForWrite(*db, where, record)) return;
        // The cell is looked up after any growth: the records may have moved.
        if (std::int32_t* cell = resolveDatabaseCell(where, record))
            *cell = applyDatabaseOperator(op, *cell, readOperand(line.operands[2]));
        return;
    }
    const std::int32_t* cell = resolveDatabaseCell(where, record);
    const std::int32_t source = cell ? *cell : initialValue(*db, where);
    const CompiledOperand& target = line.operands[2];
    writeOperand(target, applyDatabaseOperator(op, readOperand(target), source));
}
