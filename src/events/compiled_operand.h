#pragma once
// Compiled operands of common-event lines (CompiledOperand, gamedata/event_command.h): how the
// speed-up pass makes them and how compiled lines read and write them when they run.

#include <cstdint>

#include "gamedata/event_command.h"
#include "gamedata/variable_id.h"

class Game_Database;

// The live database an event command's database selector names: 0 the changeable, 1 the
// system, 2 the user database; null for any other selector.
Game_Database* databaseForSelector(std::int32_t selector);

// The one way compiled lines reach a database cell. Gives the number cell of `record` in the
// operand's database, type and item, or null when the type, the record or the item does not
// exist now or the item holds no number. The address is good only until the database changes
// again, so callers use it at once and never keep it.
std::int32_t* resolveDatabaseCell(const CompiledOperand& where, std::int32_t record);

// A number operand as a compiled line holds it: a literal (below 1000000) by value, a store
// cell with a fixed place by address (common self variables 1600000.. taken as those of common
// event `commonEvent`), a database cell that exists now by its parts. False when the id has no
// fixed place (map self variables, system values, strings, random numbers ...).
bool compileOperand(VariableId id, std::int32_t commonEvent, CompiledOperand& out);
// The same for a cell that is written: literals are refused.
bool compileTarget(VariableId id, std::int32_t commonEvent, CompiledOperand& out);

// Reads and writes of database-cell operands. A cell that has gone since the line was
// compiled is read and written through the store by its id, as an uncompiled line would.
std::int32_t readDatabaseOperand(const CompiledOperand& operand);
void writeDatabaseOperand(const CompiledOperand& operand, std::int32_t value);

inline std::int32_t readOperand(const CompiledOperand& operand) {
    if (operand.kind == CompiledOperand::Kind::Cell) return *operand.cell;
    if (operand.kind == CompiledOperand::Kind::Literal) return operand.value;
    return readDatabaseOperand(operand);
}

inline void writeOperand(const CompiledOperand& operand, std::int32_t value) {
    if (operand.kind == CompiledOperand::Kind::Cell)
        *operand.cell = value;
    else if (operand.kind == CompiledOperand::Kind::DatabaseCell)
        writeDatabaseOperand(operand, value);
}
