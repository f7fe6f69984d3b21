#pragma once
// Reading a database from its ".dat" file (the values, behind the data-file header scheme)
// and its ".project" file (the names and item settings, no header).

#include <cstdint>
#include <string_view>
#include <vector>

#include "gamedata/database_records.h"

inline constexpr std::string_view kSystemDatabaseName = "BasicData/SysDataBase";
inline constexpr std::string_view kUserDatabaseName = "BasicData/DataBase";
inline constexpr std::string_view kChangeableDatabaseName = "BasicData/CDataBase";

// The version byte of the ".dat" file read last (0xC0 while one is being opened); a ".project"
// read after a 0xC0 file holds shorter type definitions.
extern std::uint8_t databaseFileVersion;

// Reads dataFolder + baseName + ".dat", then ".project", into db. 1 when both were read.
// 0 when the ".dat" version byte is not 0xC0-0xC2 (no message), or, with the damaged-database
// message, when its end byte is wrong or either file is damaged. A file that cannot be opened
// raises the fatal database error and gives 0. A damaged ".dat" leaves db without tables; a
// damaged ".project" keeps the definitions read before the damage.
int loadDatabaseFiles(Game_Database& db, std::string_view dataFolder, std::string_view baseName);

// The two steps on bytes already in memory (fuzzing, benchmarks), with the same results.
// baseName names the database in the damaged-database message; path is the file a failed
// checksum renames.
int readDatabaseDat(Game_Database& db, std::vector<std::uint8_t> bytes, std::string_view baseName,
                    std::string_view path = {});
int readDatabaseProject(Game_Database& db, std::vector<std::uint8_t> bytes, std::string_view baseName);
