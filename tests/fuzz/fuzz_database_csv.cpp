// CSV files reach the import from the game folder and from downloads: any bytes, stored control
// sequences with any count byte included, must parse without reading outside the text, moving
// backwards or writing cells that do not exist.
//
// Byte 0 picks the first record (-2 to 13), byte 1 the number of rows (0 to 15); the rest is the
// text, imported into a small type and exported and imported again.

#include <cstdint>
#include <string>
#include <string_view>

#include "gamedata/database_records.h"
#include "support/database_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const support::SampleType type = support::sampleType("T", {1000, 2000, 5000, 1001, 2001}, 6);
    Game_Database db;
    db.tables = {type.table};
    db.typeDefs = {type.def};
    const std::int32_t first = static_cast<std::int32_t>(data[0] % 16) - 2;
    const std::int32_t rows = data[1] % 16;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::int32_t counted = db.parseCsv(text, 0, first, rows, false);
    if (counted < 0 || counted > rows) __builtin_trap();
    db.parseCsv(text, 0, first, rows, true);
    std::string exported;
    db.buildCsv(exported, 0, 0, 6);
    db.parseCsv(exported, 0, 0, 6, true);
    return 0;
}
