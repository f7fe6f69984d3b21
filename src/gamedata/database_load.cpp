/*
 * Fills the three program-wide databases from their files and notes the layout of the changeable
 * one, which save reading later uses to widen saved tables that have fewer items. loadDatabases
 * assigns fresh objects, so the links between databases must be set again afterwards, as
 * linkDatabases does. Every load overwrites the one shared databaseFileVersion, which makes the
 * order of the loads matter.
 */
#include "gamedata/database_load.h"

#include "gamedata/database_files.h"

Game_Database UserDatabase;
Game_Database ChangeableDatabase;
Game_Database SystemDatabase;

std::vector<std::int32_t> changeableDbLoadedCounts;
std::vector<std::vector<std::int32_t>> changeableDbLoadedKinds;
std::vector<std::vector<std::int32_t>> changeableDbLoadedInitialValues;
std::uint8_t changeableDbLoadedVersion = 0xC1;

namespace {

void addSpareSoundRecords(Game_Database& db) {
    // Existing records keep their numbers because the count only rises: a list of 20 becomes 30,
    // with 20 to 29 spare.
    for (std::int32_t t = 1; t <= 3; ++t) db.setRecordCount(t, db.recordCount(t) + kSpareSoundRecords);
}

void keepLoadedShape(const Game_Database& db) {
    const std::size_t typeCount = db.tables.size();
    changeableDbLoadedCounts.clear();
    changeableDbLoadedKinds.assign(typeCount, {});
    changeableDbLoadedInitialValues.assign(typeCount, {});
    for (std::size_t t = 0; t < typeCount; ++t) {
        changeableDbLoadedCounts.push_back(db.recordCount(static_cast<std::int32_t>(t)));
        // A damaged ".project" can leave fewer definitions than tables; the items of such types
        // get 0 as their initial value.
        const std::vector<std::int32_t>* initialValues = t < db.typeDefs.size() ? &db.typeDefs[t].itemInitialValues : nullptr;
        const auto& kinds = db.tables[t].itemKinds;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            // The division drops the slot part, so 2003 is kept as 2. fitsLoadedKinds divides a
            // saved kind the same way before comparing.
            changeableDbLoadedKinds[t].push_back(kinds[i] / 1000);
            const bool hasValue = initialValues && i < initialValues->size();
            changeableDbLoadedInitialValues[t].push_back(hasValue ? (*initialValues)[i] : 0);
        }
    }
}

}  // namespace

void loadDatabases(std::string_view dataFolder, bool skipChangeable) {
    SystemDatabase = Game_Database();
    UserDatabase = Game_Database();
    UserDatabase.kind = 0;
    SystemDatabase.kind = 2;
    loadDatabaseFiles(SystemDatabase, dataFolder, kSystemDatabaseName);
    loadDatabaseFiles(UserDatabase, dataFolder, kUserDatabaseName);
    addSpareSoundRecords(SystemDatabase);
    if (skipChangeable) return;
    ChangeableDatabase = Game_Database();
    ChangeableDatabase.kind = 1;
    loadDatabaseFiles(ChangeableDatabase, dataFolder, kChangeableDatabaseName);
    // Must directly follow the changeable load, since databaseFileVersion describes whichever
    // ".dat" was read last.
    changeableDbLoadedVersion = databaseFileVersion;
    keepLoadedShape(ChangeableDatabase);
}

void linkDatabases() {
    for (Game_Database* db : {&SystemDatabase, &UserDatabase, &ChangeableDatabase}) {
        db->systemDb = &SystemDatabase;
        db->userDb = &UserDatabase;
        db->changeableDb = &ChangeableDatabase;
    }
}
