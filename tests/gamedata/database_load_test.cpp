// Loading the three databases, the changeable database's loaded shape and the name maps.

#include <gtest/gtest.h>

#include "base/save_stream.h"
#include "catalogue/translate.h"
#include "gamedata/database_files.h"
#include "gamedata/database_load.h"
#include "gamedata/database_name_maps.h"
#include "support/database_writer.h"
#include "support/temp_folder.h"

namespace {

// Both lists grow together in add, so one index means the same type in the ".dat" and in the
// ".project".
struct Types {
    std::vector<DbTable> tables;
    std::vector<DbTypeDef> defs;
    void add(support::SampleType type) {
        tables.push_back(std::move(type.table));
        defs.push_back(std::move(type.def));
    }
};

// Gives each test its own files for the three databases. The loader fills global objects, so their
// former contents are set aside in kept and put back afterwards.
class DatabaseLoad : public ::testing::Test {
protected:
    void SetUp() override {
        kept[0] = std::move(UserDatabase);
        kept[1] = std::move(ChangeableDatabase);
        kept[2] = std::move(SystemDatabase);

        Types system;
        system.add(support::sampleType("Settings", {1000}, 1));
        // The sound types stand at indices 1 to 3 with 7, 0 and 2 records, which covers a filled,
        // an empty and a short list.
        system.add(support::sampleType("BGM", {2000, 1000, 1001, 1002}, 7));
        system.add(support::sampleType("BGS", {2000, 1000, 1001, 1002}, 0));
        system.add(support::sampleType("SE", {2000, 1000, 1001, 1002}, 2));
        write(kSystemDatabaseName, system);

        Types user;
        auto heroes = support::sampleType("Heroes", {2000, 1000, 1000 + 1}, 10);
        heroes.def.recordNames[8] = heroes.def.recordNames[3];  // a name used twice
        user.add(heroes);
        auto byString = support::sampleType("ByFirstString", {1000, 2000}, 2);
        // Name mode 1 names records by their first string value, so this type's name map must hold
        // "r0s0" and "r1s0" instead of the stored record names.
        byString.table.nameMode = 1;
        user.add(byString);
        write(kUserDatabaseName, user);

        Types changeable;
        auto stock = support::sampleType("Stock", {1000, 2000, 1001}, 3);
        stock.def.itemInitialValues = {4, 0};  // fewer initial values than items
        changeable.add(stock);
        changeable.add(support::sampleType("None", {2000}, 0));
        write(kChangeableDatabaseName, changeable);
    }
    void TearDown() override {
        UserDatabase = std::move(kept[0]);
        ChangeableDatabase = std::move(kept[1]);
        SystemDatabase = std::move(kept[2]);
    }

    void write(std::string_view baseName, const Types& types) {
        support::writeDatabaseFiles(folder.path, baseName, types.tables, types.defs);
    }
    std::string dataFolder() const { return folder.path.string() + "/"; }

    support::TempFolder folder;
    Game_Database kept[3];
};

TEST_F(DatabaseLoad, LoadsAllThreeWithSpareSoundRecords) {
    loadDatabases(dataFolder(), false);
    EXPECT_EQ(UserDatabase.kind, 0);
    EXPECT_EQ(ChangeableDatabase.kind, 1);
    EXPECT_EQ(SystemDatabase.kind, 2);
    // The sound types get ten records more than their files hold: 7 + 10 = 17 here and 2 + 10 = 12
    // for type 3. Type 0 is not a sound type and keeps its one record.
    EXPECT_EQ(SystemDatabase.recordCount(1), 17);
    EXPECT_EQ(SystemDatabase.recordCount(2), 9);  // no records counts as -1, plus ten
    EXPECT_EQ(SystemDatabase.recordCount(3), 12);
    EXPECT_EQ(SystemDatabase.recordCount(0), 1);
    EXPECT_EQ(UserDatabase.tables[0].records[9].strings[0], "r9s0");
}

TEST_F(DatabaseLoad, KeepsTheChangeableDatabasesLoadedShape) {
    loadDatabases(dataFolder(), false);
    // The type without records is kept as -1, the same answer recordCount gives.
    EXPECT_EQ(changeableDbLoadedCounts, (std::vector<std::int32_t>{3, -1}));
    // Only the thousands of a kind are kept: 1000 and 1001 both become 1, and 2000 becomes 2.
    EXPECT_EQ(changeableDbLoadedKinds, (std::vector<std::vector<std::int32_t>>{{1, 2, 1}, {2}}));
    // The file has two initial values for three items, so a zero is added for the third.
    EXPECT_EQ(changeableDbLoadedInitialValues, (std::vector<std::vector<std::int32_t>>{{4, 0, 0}, {0}}));

    // Shrinks the table from 3 records to 1. A reload that touched this database would bring back
    // 3, while the kept counts must go on describing the loaded files.
    ChangeableDatabase.setRecordCount(0, 1);
    loadDatabases(dataFolder(), true);  // the test-play reload leaves the changeable database alone
    EXPECT_EQ(ChangeableDatabase.recordCount(0), 1);
    EXPECT_EQ(changeableDbLoadedCounts, (std::vector<std::int32_t>{3, -1}));
}

// A save is read into a fresh database, which resets the version byte; the ".project" of an
// oldest-version game must still be read in its short form.
TEST_F(DatabaseLoad, ReadsASaveAgainstTheProjectOfTheLoadedVersion) {
    Types changeable;
    changeable.add(support::sampleType("Stock", {1000, 2000}, 2));
    changeable.add(support::sampleType("Extra", {1000}, 1));
    support::DatabaseFileOptions oldest;
    oldest.version = 0xC0;
    support::writeDatabaseFiles(folder.path, kChangeableDatabaseName, changeable.tables, changeable.defs, oldest);
    loadDatabases(dataFolder(), false);
    ASSERT_EQ(ChangeableDatabase.typeDefs.size(), 2u);

    // The save holds the first table only, whereas the project defines two types.
    saveStream().beginRead(support::writeDatabaseSaveSection({changeable.tables[0]}));
    saveStream().isUtf8 = 1;
    ChangeableDatabase = Game_Database();
    EXPECT_TRUE(ChangeableDatabase.readSave(dataFolder()));
    // The save stream is shared between tests, so it is released before an assertion can end this
    // one early.
    saveStream().release();
    ASSERT_GE(ChangeableDatabase.typeDefs.size(), 2u);
    // In the short form the second definition begins right after the first one's memo, so this
    // name comes out right only if the first was read in that form.
    EXPECT_EQ(ChangeableDatabase.typeDefs[1].name, "Extra");
    // "Extra" is not in the save, but the database still ends up with a table for it.
    EXPECT_EQ(ChangeableDatabase.tables.size(), 2u);
}

TEST_F(DatabaseLoad, BuildsNameMapsOfTheThreeDatabases) {
    loadDatabases(dataFolder(), false);
    buildDatabaseNameMaps();
    EXPECT_EQ(UserDatabase.changeableDb, &ChangeableDatabase);
    EXPECT_EQ(SystemDatabase.userDb, &UserDatabase);
    // The maps are ordered differently from the kind field: index 0 is the changeable database, 1
    // the system database and 2 the user database.
    EXPECT_EQ(findDatabaseName(databaseNameMaps[0], "None"), 1);
    EXPECT_EQ(findDatabaseName(databaseNameMaps[1], "SE"), 3);
    EXPECT_EQ(findDatabaseName(databaseNameMaps[2], "Heroes"), 0);
    EXPECT_EQ(findDatabaseName(databaseNameMaps[2], "Stock"), -1);
    // When a name occurs twice, the lowest record number wins.
    EXPECT_EQ(findDatabaseName(databaseDataNameMaps[2][0], "name3"), 3);  // also record 8's name
    EXPECT_EQ(findDatabaseName(databaseDataNameMaps[2][0], "name8"), -1);
    EXPECT_EQ(findDatabaseName(databaseDataNameMaps[2][1], "r1s0"), 1);   // first string values
    EXPECT_EQ(findDatabaseName(databaseItemNameMaps[0][0], "item2"), 2);
    // The spare sound records come with empty names.
    EXPECT_EQ(findDatabaseName(databaseDataNameMaps[1][1], translateText("×NoData")), -1);
    // The file fills records 0 to 6 and the spare ones follow from 7. They all share the empty
    // name, so the first of them is found.
    EXPECT_EQ(findDatabaseName(databaseDataNameMaps[1][1], ""), 7);
}

TEST_F(DatabaseLoad, ShiftsRecordNumbersAfterInsertsAndRemovals) {
    loadDatabases(dataFolder(), false);
    buildDatabaseNameMaps();
    auto& stock = databaseDataNameMaps[0][0];
    stock = {{"a", 2}, {"b", 4}, {"c", 9}};
    // Arguments are the database, the type, the first record affected and the shift. Numbers from
    // 4 upwards move by 2, so 4 becomes 6 and 9 becomes 11, while 2 stays.
    shiftDatabaseIndices(0, 0, 4, 2);
    EXPECT_EQ(stock, (DatabaseNameMap{{"a", 2}, {"b", 6}, {"c", 11}}));
    stock = {{"a", 2}, {"b", 4}, {"c", 9}};
    // Removes records 4 to 6. Number 9 moves down to 6, but 4 would land at 1, below the start of
    // the removed range, so its record is gone and the name gets -1.
    shiftDatabaseIndices(0, 0, 4, -3);
    EXPECT_EQ(stock, (DatabaseNameMap{{"a", 2}, {"b", -1}, {"c", 6}}));
    shiftDatabaseIndices(0, 0, 5, INT32_MAX);  // held at the end of the range, never wrapped
    EXPECT_EQ(stock, (DatabaseNameMap{{"a", 2}, {"b", -1}, {"c", INT32_MAX}}));
    stock = {{"a", 2}, {"b", -1}, {"c", 6}};
    shiftDatabaseIndices(0, 9, 0, 1);   // no such type
    shiftDatabaseIndices(5, 0, 0, 1);   // no such database
    EXPECT_EQ(stock, (DatabaseNameMap{{"a", 2}, {"b", -1}, {"c", 6}}));
}

}  // namespace
