// The CSV command's read: any CSV text into a type at any first record and count must grow the
// type only to the rows the text holds (never past first + count), and fill only cells that
// exist.
//
// Bytes 0-1 pick the first record (0 to 1023), bytes 2-3 the count (1 to 65536); the rest is the
// text.

#include <cstdint>
#include <string>
#include <string_view>

#include "events/database_csv_command.h"
#include "gamedata/database_records.h"
#include "support/database_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const support::SampleType type = support::sampleType("T", {1000, 2000, 5000, 1001, 2001}, 6);
    Game_Database db;
    db.tables = {type.table};
    db.typeDefs = {type.def};
    const std::int32_t first = data[0] | (data[1] & 3) << 8;
    const std::int32_t count = (data[2] | data[3] << 8) + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
    std::int32_t counted = -1;
    importCsvGrowing(db, 0, first, count, [&](bool apply) {
        const std::int32_t rows = db.parseCsv(text, 0, first, count, apply);
        if (!apply) counted = rows;
        return rows;
    });
    const auto records = static_cast<std::int64_t>(db.tables[0].records.size());
    if (counted > count) __builtin_trap();
    if (records > 6 && records != std::int64_t{first} + counted) __builtin_trap();
    if (db.typeDefs[0].recordNames.size() != db.tables[0].records.size()) __builtin_trap();
    return 0;
}
