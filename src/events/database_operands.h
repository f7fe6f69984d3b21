#pragma once
// What the database commands share: the three databases by selector, the cell ids of the
// variable store, the lookup of types, records and items given by name, and the arithmetic of
// the eight number operators.

#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/variable_id.h"

class Game_Database;

// The selector of a database line (flag bits 8-11): 0 the changeable, 1 the system, 2 the user
// database. Other values name none.
inline constexpr std::int32_t kChangeableSelector = 0;
inline constexpr std::int32_t kSystemSelector = 1;
inline constexpr std::int32_t kUserSelector = 2;
Game_Database* databaseOfSelector(std::int32_t selector);

// The flag bits that give the type, the record and the item by name.
inline constexpr std::int32_t kTypeByName = 1 << 16;
inline constexpr std::int32_t kRecordByName = 1 << 17;
inline constexpr std::int32_t kItemByName = 1 << 18;

// The largest type, record and item a cell id can hold without running into the next one.
inline constexpr std::int32_t kMaxCellType = 99;
inline constexpr std::int32_t kMaxCellRecord = 9999;
inline constexpr std::int32_t kMaxCellItem = 99;

// The variable-store id of a cell; the parts must lie within the limits above.
VariableId databaseCellId(std::int32_t selector, std::int32_t type, std::int32_t record, std::int32_t item);
// Whether the parts fit a cell id. When they do not, one report names them and false is given.
bool checkCellFits(std::int32_t type, std::int32_t record, std::int32_t item);

// The flag word of a database line: bits 0-3 the operand mode, 4-7 the operator, 8-11 the
// selector, 12-15 the direction, 16-18 the parts given by name.
struct DatabaseFlags {
    explicit DatabaseFlags(std::int32_t word)
        : word(word), mode(word & 0x0F), op((word >> 4) & 0x0F), selector((word >> 8) & 0x0F),
          direction((word >> 12) & 0x0F) {}
    std::int32_t word, mode, op, selector, direction;
};

struct DatabaseOperands {
    std::int32_t type = 0;
    std::int32_t record = 0;
    std::int32_t item = 0;
};

// Replaces the parts the flag word gives by name (strings 1, 2 and 3) with their numbers, in
// the order type, record, item, from the selected database's name maps. Only lines with at
// least four strings use names. A name that is not found, or a record or item name of a type
// outside the maps, is reported and false is given.
bool resolveDatabaseNames(std::int32_t selector, std::int32_t flags, const std::vector<std::string>& strings,
                          DatabaseOperands& operands);

// current (operator) value for the number operators 0-7: assign, add, subtract, multiply,
// divide, remainder, maximum, minimum. 32-bit arithmetic that wraps; a divisor of 0 counts as
// 1 (the quotient is current, the remainder 0), and INT32_MIN divided by -1 gives INT32_MIN with
// remainder 0 instead of trapping. False for another operator: nothing is to be stored.
bool applyNumberOperator(std::int32_t op, std::int32_t current, std::int32_t value, std::int32_t& result);
