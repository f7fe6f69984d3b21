// Database files and the changeable database's save section come from disk and from save files
// players can edit: the ".dat" and ".project" readers and the save reader must refuse any damage
// without reading outside the bytes or allocating without bound, and what they accept must be
// safe to query, name, resize, map by name and save again.
//
// The first byte picks the reader: 0 ".dat", 1 ".project", 2 the save section (read against a
// small ".project" the game folder holds). Its high bits vary the save's version and encoding
// (4 and 8) and what a ".project" is read as: the texts of the ".dat" file read last (16 UTF-8)
// and its version (32 the oldest, whose definitions end after their memo). A reader leaves both
// for the next, so each input sets them, and reads as it would alone.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/fatal_error.h"
#include "base/save_stream.h"
#include "fuzz/quiet_message_boxes.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/database_files.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "gamedata/database_queries.h"
#include "support/database_writer.h"

namespace {

std::filesystem::path folderPath;

void removeGameFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folderPath, ignored);
}

const std::string& gameFolder() {
    static const std::string folder = [] {
        folderPath = std::filesystem::temp_directory_path() / ("zoka-fuzz-database-" + std::to_string(getpid()));
        std::atexit(removeGameFolder);
        auto type = support::sampleType("T", {1000, 2000}, 2);
        support::writeDatabaseFiles(folderPath, kChangeableDatabaseName, {type.table}, {type.def, type.def});
        return folderPath.string() + "/";
    }();
    return folder;
}

// Queries over a corner of each table: the damaged input decides the shapes, not the work.
void useDatabase(Game_Database& db) {
    db.systemDb = db.userDb = db.changeableDb = &db;
    for (std::int32_t t = 0; t < static_cast<std::int32_t>(db.tables.size()) && t < 16; ++t) {
        db.typeName(t);
        for (std::int32_t d = -1; d < 3; ++d) {
            db.recordName(t, d);
            for (std::int32_t i = -1; i <= db.itemCount(t) && i < 8; ++i) {
                db.getNumber(t, d, i);
                db.getString(t, d, i);
                db.itemName(t, i);
                db.numberAddress(t, d, i);
                db.setString(t, d, i, "x");
            }
        }
        db.setRecordCount(t, 4);
        std::string csv;
        db.buildCsv(csv, t, 0, 4);
        db.parseCsv(csv, t, 0, 4, true);
    }
    SaveStream& out = saveStream();
    out.beginWrite(true);
    db.writeSave(out);
    out.beginWrite(false, static_cast<std::size_t>(out.position));
    db.writeSave(out);
    out.release();

    if (db.tables.size() > 64) return;
    ChangeableDatabase = std::move(db);
    buildDatabaseNameMaps();
    for (std::int32_t t = 0; t < 4; ++t) shiftDatabaseIndices(0, t, 1, t - 2);
    ChangeableDatabase = Game_Database();
    buildDatabaseNameMaps();   // the maps of this input's records go with them
}

// Records of a type saved without items cost the input nothing, and each is widened to the
// items loaded at start (two blocks for type 0 here): a few bytes could ask for two million of
// them, seconds of allocating under the sanitizers however the reader is written. Within the
// fuzzer the save holds records in proportion to its bytes; the readers' own caps are tested
// in the unit tests.
std::int64_t saveRecordLimit(std::size_t size) {
    constexpr std::int64_t kRecordsPerByte = 2;
    constexpr std::int64_t kFewestRecords = 1024;
    return std::max(kFewestRecords, static_cast<std::int64_t>(size) * kRecordsPerByte);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quietMessageBoxes();   // damaged files show a message box
    gameFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = gameFolder();
    if (size == 0) return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    dataFileStream().isUtf8 = data[0] & 16 ? 1 : 0;
    databaseFileVersion = data[0] & 32 ? 0xC0 : 0xC1;
    Game_Database db;
    switch (data[0] & 3) {
        case 0: readDatabaseDat(db, std::move(bytes), "fuzz"); break;
        case 1: readDatabaseProject(db, std::move(bytes), "fuzz"); break;
        default: {
            SaveStream& in = saveStream();
            in.beginRead(std::move(bytes));
            in.isUtf8 = data[0] & 4 ? 1 : 0;
            in.version = data[0] & 8 ? 124 : 200;
            changeableDbLoadedKinds = {{1, 2, 1, 2}, {2}};
            changeableDbLoadedInitialValues = {{1, 2, 3, 4}, {5}};
            db.readSave(folder, saveRecordLimit(size));
            in.release();
            break;
        }
    }
    takePendingFatalError();
    useDatabase(db);
    return 0;
}
