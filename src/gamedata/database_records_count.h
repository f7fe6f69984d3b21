#pragma once
// Changing the number of records of the changeable database's types while a game runs (the
// members setRecordCount and extendTypeItems of Game_Database live beside these).

#include <cstdint>

#include "gamedata/database_records.h"

// A type grows through inserts up to this many records.
inline constexpr std::int32_t kMaxInsertedTypeRecords = 10000;

// Resets record r of type t of ChangeableDatabase to its blank values; a missing type or a
// negative record is reported and nothing changes.
void clearChangeableDbRecord(std::int32_t t, std::int32_t r);

// Inserts n blank records (and n empty record names) at position p of type t of
// ChangeableDatabase, first growing the type to p records when p is past its end. False, with
// nothing changed, for negative arguments, a missing type, or when the type would end up with
// more than kMaxInsertedTypeRecords records. The caller shifts the record-name map.
bool insertChangeableDbRecords(std::int32_t t, std::int32_t p, std::int32_t n);
