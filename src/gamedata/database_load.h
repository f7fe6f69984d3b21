#pragma once
// The three program-wide databases and their loading at start, at each return to the title,
// when a save is applied and when test play reloads its data.

#include <cstdint>
#include <string_view>
#include <vector>

#include "gamedata/database_records.h"

extern Game_Database UserDatabase;
extern Game_Database ChangeableDatabase;
extern Game_Database SystemDatabase;

// The changeable database's shape as last loaded in full, per type: its record count (-1 for a
// type without records), each item's kind / 1000 (1 numeric, 2 string), each item's initial
// value (0 where its definition has none). Saves are fitted to it; whole-type resets go back
// to it.
extern std::vector<std::int32_t> changeableDbLoadedCounts;
extern std::vector<std::vector<std::int32_t>> changeableDbLoadedKinds;
extern std::vector<std::vector<std::int32_t>> changeableDbLoadedInitialValues;
// The version byte of the changeable database's ".dat" file as last loaded: a save's database
// section is read against the ".project" of that file, whose definitions are shorter for 0xC0.
extern std::uint8_t changeableDbLoadedVersion;

// The system database's types 1-3 (the BGM, BGS and SE lists) get ten spare records at their
// end, which sounds played by file name fill.
inline constexpr std::int32_t kSpareSoundRecords = 10;

// Replaces the system and user databases, and unless skipChangeable the changeable one, by
// fresh ones read from dataFolder. Leaves the links and name maps stale until
// buildDatabaseNameMaps.
void loadDatabases(std::string_view dataFolder, bool skipChangeable);
// Points each database at the system, user and changeable databases.
void linkDatabases();
