#pragma once
// Reading a database cell by cell (the queries are members of Game_Database): a cell is
// addressed by type t, record d and item i, and a read of a cell that does not exist is
// reported and answered with a stand-in value.

#include <cstdint>

#include "gamedata/database_records.h"

// Set to 1 by every reported number or string read; the interpreter's per-frame update reports
// the running event and clears it.
extern std::int32_t databaseReadError;

// What a string read of a missing cell, or of an item that is not a string, answers.
inline constexpr const char* kDatabaseErrorText = "<<ERROR>>";

// Record display names follow links to other types at most this deep before answering
// "×LoopError".
inline constexpr std::int32_t kMaxRecordNameDepth = 50;
