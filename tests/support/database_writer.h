#pragma once
// Test-only writer of database ".dat"/".project" pairs and of the stored table form that saves
// hold. Inputs are the records the readers fill (DbTable, DbTypeDef), so a test builds a
// database in code, writes it and reads it back.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/database_records.h"
#include "support/data_file_writer.h"

namespace support {

struct DatabaseFileOptions {
    std::uint8_t version = 0xC1;  // 0xC0 writes the short type definitions
    std::uint8_t endByte = 0xC1;
    bool scrambled = false;
    std::array<std::uint8_t, 3> seeds{};
    bool utf8 = true;
};

// The stored table form: the layoutTag picks the layout (-2 with the name mode, -1 without it,
// 0 or more the older layout that has no tag). Records are written with the numbers and
// strings they hold.
void writeStoredTable(DataBodyWriter& out, const DbTable& table);

std::vector<std::uint8_t> writeDatabaseDat(const std::vector<DbTable>& tables, const DatabaseFileOptions& options = {});
std::vector<std::uint8_t> writeDatabaseProject(const std::vector<DbTypeDef>& typeDefs, std::uint8_t version = 0xC1);
// The changeable database's save section (tag, table count, tables), without a save header.
std::vector<std::uint8_t> writeDatabaseSaveSection(const std::vector<DbTable>& tables);

// Writes folder / baseName + ".dat" and ".project", creating the folders on the way.
void writeDatabaseFiles(const std::filesystem::path& folder, std::string_view baseName, const std::vector<DbTable>& tables,
                        const std::vector<DbTypeDef>& typeDefs, const DatabaseFileOptions& options = {});

// A type whose items have the given kinds, recordCount records filled with numbers
// 100 * record + slot and strings "r<record>s<slot>", record names "name<record>", item names
// "item<index>", initial values 0.
struct SampleType {
    DbTable table;
    DbTypeDef def;
};
SampleType sampleType(std::string name, const std::vector<std::int32_t>& kinds, std::int32_t recordCount);

}  // namespace support
