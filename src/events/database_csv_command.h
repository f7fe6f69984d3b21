#pragma once
// The growth rule of the CSV command's read: rows that run past the end of the type make it
// grow before they are applied.

#include <cstdint>
#include <functional>

class Game_Database;

// import(apply) goes through the CSV rows (at most count) and gives how many it went through,
// storing them from record first on when apply is set. When the type does not hold first +
// count records, a counting pass runs first and the type grows to first + the rows counted.
// Growth past the database's record cap is refused and the rows that fit are applied.
void importCsvGrowing(Game_Database& db, std::int32_t type, std::int32_t first, std::int32_t count,
                      const std::function<std::int32_t(bool apply)>& import);
