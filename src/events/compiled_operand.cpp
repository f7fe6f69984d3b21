/*
 * Turns variable ids into operands that compiled lines can use without decoding the id's kind
 * again. Ids below the literal limit become values, database ids become a database, type and item,
 * and the rest become a store address. Database cells are looked up anew at each read or write,
 * through the same function that checks them while compiling.
 */
#include "events/compiled_operand.h"

#include "gamedata/database_load.h"
#include "gamedata/database_records.h"
#include "variables/game_variables.h"

namespace {

// Database selectors of event commands, and the id ranges of the three databases.
constexpr std::uint8_t kCompiledChangeableSelector = 0, kCompiledSystemSelector = 1, kCompiledUserSelector = 2;

bool databaseSelectorOf(VariableId id, std::uint8_t& selector) {
    switch (variableRange(id)) {
        case VariableRange::ChangeableDb: selector = kCompiledChangeableSelector; return true;
        case VariableRange::SystemDb: selector = kCompiledSystemSelector; return true;
        case VariableRange::UserDb: selector = kCompiledUserSelector; return true;
        default: return false;
    }
}

}  // namespace

Game_Database* databaseForSelector(std::int32_t selector) {
    switch (selector) {
        case kCompiledChangeableSelector: return &ChangeableDatabase;
        case kCompiledSystemSelector: return &SystemDatabase;
        case kCompiledUserSelector: return &UserDatabase;
        default: return nullptr;
    }
}

// Indexes are compared as unsigned, so a negative one fails the same bounds test: -1 becomes
// 4294967295.
std::int32_t* resolveDatabaseCell(const CompiledOperand& where, std::int32_t record) {
    Game_Database* db = databaseForSelector(where.database);
    if (!db) return nullptr;
    const auto t = static_cast<std::uint32_t>(where.place.type);
    if (t >= db->tables.size()) return nullptr;
    DbTable& table = db->tables[t];
    const auto d = static_cast<std::uint32_t>(record), i = static_cast<std::uint32_t>(where.place.item);
    if (d >= table.records.size() || i >= table.itemKinds.size()) return nullptr;
    const std::int32_t kind = table.itemKinds[i];
    if (!isNumberKind(kind)) return nullptr;
    std::vector<std::int32_t>& numbers = table.records[d].numbers;
    // A number item's kind also gives its place in the record's numbers: kFirstNumberKind + 2
    // means numbers[2].
    const auto slot = static_cast<std::size_t>(kind - kFirstNumberKind);
    return slot < numbers.size() ? &numbers[slot] : nullptr;
}

bool compileOperand(VariableId id, std::int32_t commonEvent, CompiledOperand& out) {
    if (id < kVarLiteralLimit) {
        out = CompiledOperand{};
        out.value = id;
        out.id = id;
        return true;
    }
    return compileTarget(id, commonEvent, out);
}

bool compileTarget(VariableId id, std::int32_t commonEvent, CompiledOperand& out) {
    if (id < kVarLiteralLimit) return false;
    // Built apart from `out`, which stays untouched when the id is refused.
    CompiledOperand operand;
    operand.id = id;
    if (databaseSelectorOf(id, operand.database)) {
        const DbCell cell = dbCellOf(id);
        operand.kind = CompiledOperand::Kind::DatabaseCell;
        operand.place = {cell.type, cell.item};
        // Only tests that the cell exists; the address is dropped, and the record, not kept in
        // `place`, is taken from the id again at run time.
        if (!resolveDatabaseCell(operand, cell.record)) return false;
    } else {
        operand.kind = CompiledOperand::Kind::Cell;
        // Unlike a database cell, this address is kept in the operand and used directly when the
        // line runs.
        operand.cell = liveVariables().variableAddress(id, commonEvent);
        if (!operand.cell) return false;
    }
    out = operand;
    return true;
}

std::int32_t readDatabaseOperand(const CompiledOperand& operand) {
    if (const std::int32_t* cell = resolveDatabaseCell(operand, dbCellOf(operand.id).record)) return *cell;
    return liveVariables().getVariable(operand.id);
}

void writeDatabaseOperand(const CompiledOperand& operand, std::int32_t value) {
    if (std::int32_t* cell = resolveDatabaseCell(operand, dbCellOf(operand.id).record)) {
        *cell = value;
        return;
    }
    liveVariables().setVariable(operand.id, value);
}
