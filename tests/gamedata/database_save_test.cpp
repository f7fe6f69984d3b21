// The changeable database's save section: written by Game_Database::writeSave, read back by
// Game_Database::readSave, which also fits the saved tables to the game's current types.

#include <gtest/gtest.h>

#include "base/fatal_error.h"
#include "base/save_stream.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/database_files.h"
#include "gamedata/database_load.h"
#include "support/database_writer.h"
#include "support/temp_folder.h"

namespace {

// Gives a test a temporary project folder and a known state of the shared globals: the save
// stream, the pending fatal error and the lists of items loaded at start. A test writes the
// project's type definitions with writeProject first, then feeds section bytes to readSection, as
// readSave loads the definitions from that folder while it reads the tables from the stream.
class DatabaseSave : public ::testing::Test {
protected:
    void SetUp() override {
        takePendingFatalError();
        saveStream().isUtf8 = 1;
        saveStream().version = 200;
        changeableDbLoadedKinds.clear();
        changeableDbLoadedInitialValues.clear();
    }
    void TearDown() override {
        takePendingFatalError();
        saveStream().release();
        changeableDbLoadedKinds.clear();
        changeableDbLoadedInitialValues.clear();
    }

    void writeProject(const std::vector<DbTypeDef>& defs) {
        support::writeDatabaseFiles(folder.path / "BasicData", "CDataBase", {}, defs);
    }
    bool readSection(const std::vector<std::uint8_t>& bytes, Game_Database& db) {
        saveStream().beginRead(bytes);
        return db.readSave(folder.path.string() + "/");
    }

    support::TempFolder folder;
};

// Writes the section twice: the first pass only measures, moving the position without storing
// bytes, and the second writes into a buffer of that size. The database is not const because
// writeSave can change it, as it turns a layoutTag of -1 into -2.
std::vector<std::uint8_t> written(Game_Database& db) {
    SaveStream& out = saveStream();
    out.beginWrite(true);
    db.writeSave(out);
    out.beginWrite(false, static_cast<std::size_t>(out.position));
    db.writeSave(out);
    return out.buffer;
}

TEST_F(DatabaseSave, RoundTripsTablesAndPadsShortRecords) {
    auto items = support::sampleType("Items", {1000, 2000, 1001}, 3);
    auto flags = support::sampleType("Flags", {1000}, 1);
    items.table.layoutTag = -1;
    items.table.nameMode = 20001;
    items.table.records[2].numbers.pop_back();  // padded with a zero when saved
    Game_Database saved;
    saved.tables = {items.table, flags.table};
    const auto bytes = written(saved);
    EXPECT_EQ(bytes[0], 0x6F);
    EXPECT_EQ(saved.tables[0].layoutTag, -2);

    writeProject({items.def, flags.def});
    Game_Database loaded;
    ASSERT_TRUE(readSection(bytes, loaded));
    ASSERT_EQ(loaded.tables.size(), 2u);
    EXPECT_EQ(loaded.tables[0].nameMode, 20001);
    EXPECT_EQ(loaded.tables[0].records[1].strings[0], "r1s0");
    // Kinds 1000 and 1001 call for two numbers. The 200 was saved and the popped 201 comes back as
    // 0.
    EXPECT_EQ(loaded.tables[0].records[2].numbers, (std::vector<std::int32_t>{200, 0}));
    EXPECT_EQ(loaded.typeDefs.size(), 2u);
    EXPECT_EQ(loaded.typeDefs[1].name, "Flags");
    // The data file stream is shared, so its fromSave mark must be off again once readSave
    // returns, after a failed read as well.
    EXPECT_EQ(dataFileStream().fromSave, 0);
}

TEST_F(DatabaseSave, NewTypesOfTheGameGetOneDefaultRecordEach) {
    std::vector<DbTable> tables;
    std::vector<DbTypeDef> defs;
    for (int t = 0; t < 7; ++t) {
        auto type = support::sampleType("T" + std::to_string(t), {1000}, 2);
        if (t < 5) tables.push_back(type.table);
        defs.push_back(type.def);
    }
    writeProject(defs);
    Game_Database db;
    ASSERT_TRUE(readSection(support::writeDatabaseSaveSection(tables), db));
    ASSERT_EQ(db.tables.size(), 7u);
    EXPECT_EQ(db.typeDefs.size(), 9u);  // the two defaults come after the seven read
    EXPECT_EQ(db.typeDefs[8].name, "");
    EXPECT_EQ(db.tables[6].records.size(), 1u);
    // The table made for a type the save lacks does not copy the project's definition: T6 has one
    // number item there, yet the new table has one string item and one record.
    EXPECT_EQ(db.tables[6].itemKinds, (std::vector<std::int32_t>{2000}));
}

TEST_F(DatabaseSave, WidensSavedTablesToTheItemsLoadedAtStart) {
    auto old = support::sampleType("T", {1000, 2000, 1001}, 2);
    auto now = support::sampleType("T", {1000, 2000, 1001, 1002, 2001}, 2);
    writeProject({now.def});
    // These are item classes, not kinds: 1 is a number and 2 a string. Counted per class they give
    // 1000, 2000, 1001, 1002 and 2001, so item 3 opens number slot 2, filled with its 77, and item
    // 4 opens string slot 1, left empty.
    changeableDbLoadedKinds = {{1, 2, 1, 1, 2}};
    changeableDbLoadedInitialValues = {{0, 0, 0, 77, 0}};
    Game_Database db;
    ASSERT_TRUE(readSection(support::writeDatabaseSaveSection({old.table}), db));
    EXPECT_EQ(db.tables[0].itemKinds, (std::vector<std::int32_t>{1000, 2000, 1001, 1002, 2001}));
    EXPECT_EQ(db.tables[0].records[1].numbers, (std::vector<std::int32_t>{100, 101, 77}));
    EXPECT_EQ(db.tables[0].records[1].strings, (std::vector<std::string>{"r1s0", ""}));
}

// Records of a type saved without items take no bytes, so only a limit bounds them: a game's
// save may hold the databases' full count; a lower limit (the fuzz target's) refuses a section
// that holds more.
TEST_F(DatabaseSave, ItemlessRecordsAreBoundedByTheRecordLimit) {
    writeProject({support::sampleType("T", {1000}, 1).def});
    changeableDbLoadedKinds = {{1}};
    changeableDbLoadedInitialValues = {{5}};
    DbTable itemless;
    itemless.itemKinds.clear();
    itemless.records.assign(1000, DbRecord{{}, {}, {}});
    const auto bytes = support::writeDatabaseSaveSection({itemless});
    struct Case {
        std::int64_t limit;
        bool read;
    };
    // The limit is inclusive: 1000 records fail at 999 and pass at 1000.
    for (const Case& c : {Case{999, false}, Case{1000, true}, Case{kMaxRecordsPerDatabase, true}}) {
        SCOPED_TRACE(c.limit);
        saveStream().beginRead(bytes);
        Game_Database db;
        EXPECT_EQ(db.readSave(folder.path.string() + "/", c.limit), c.read);
        if (!c.read) continue;
        ASSERT_EQ(db.tables[0].records.size(), 1000u);
        EXPECT_EQ(db.tables[0].records[999].numbers, (std::vector<std::int32_t>{5})) << "widened to the loaded item";
    }
    Game_Database db;
    EXPECT_TRUE(readSection(bytes, db)) << "a game's save has the full limit";
}

TEST_F(DatabaseSave, RefusesLoadedKindsThatDisagreeWithTheSavedItems) {
    auto old = support::sampleType("T", {1000, 2000}, 1);
    writeProject({support::sampleType("T", {2000, 2001, 1000}, 1).def});
    // Item 0 was saved as a number but is now a string. readSave refuses the section rather than
    // read one class as the other, although extendTypeItems on its own accepts such a change.
    changeableDbLoadedKinds = {{2, 2, 1}};
    changeableDbLoadedInitialValues = {{0, 0, 0}};
    Game_Database db;
    EXPECT_FALSE(readSection(support::writeDatabaseSaveSection({old.table}), db));
    EXPECT_EQ(saveStream().overflow, 1);
    EXPECT_TRUE(db.tables.empty());
}

TEST_F(DatabaseSave, RefusesDamagedSections) {
    writeProject({support::sampleType("T", {1000}, 1).def});
    auto good = support::writeDatabaseSaveSection({support::sampleType("T", {1000, 2000}, 2).table});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    auto cut = [&](std::size_t keep) { return std::vector<std::uint8_t>(good.begin(), good.begin() + keep); };
    auto patched = [&](std::size_t at, std::int32_t value) {
        auto bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
        return bytes;
    };
    // Offset 1 is the table count, after the opening byte. A table's first kind lies 12 bytes into
    // it, and its two kinds take 8 more, which puts the record count at 20. The type has one
    // number item, so kind 1003 names a slot it does not have.
    const Case cases[] = {
        {"empty", {}},
        {"ends before the table count", cut(3)},
        {"cut inside a record", cut(good.size() - 2)},
        {"huge table count", patched(1, 0x7FFFFFFF)},
        {"negative table count", patched(1, -4)},
        {"kind naming a missing slot", patched(1 + 4 + 12, 1003)},
        {"huge record count", patched(1 + 4 + 20, 0x40000000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_Database db;
        EXPECT_FALSE(readSection(c.bytes, db));
        EXPECT_EQ(saveStream().overflow, 1);
        EXPECT_TRUE(db.tables.empty());
        EXPECT_EQ(dataFileStream().fromSave, 0);
    }
}

TEST_F(DatabaseSave, UpgradesOldControlSequencesAndConvertsLegacyTexts) {
    auto type = support::sampleType("T", {2000}, 1);
    type.table.records[0].strings[0] = "\x82\xa0\x01\x02\x0E\x0F\x32\x01";  // "あ" and an old colour code
    writeProject({type.def});
    // Both values are set before the read because they decide how texts are treated: bytes are
    // converted from the legacy code page and, for this old version, a byte 6 is inserted after
    // the opening byte 1.
    saveStream().isUtf8 = 0;
    saveStream().version = 124;
    Game_Database db;
    ASSERT_TRUE(readSection(support::writeDatabaseSaveSection({type.table}), db));
    EXPECT_EQ(db.tables[0].records[0].strings[0], "あ\x01\x06\x02\x0E\x0F\x32\x01");
}

TEST_F(DatabaseSave, MissingProjectRaisesTheFatalDatabaseError) {
    Game_Database db;
    // The section itself is sound; it fails because no project was written, so there are no type
    // definitions to load.
    EXPECT_FALSE(readSection(support::writeDatabaseSaveSection({support::sampleType("T", {1000}, 1).table}), db));
    EXPECT_TRUE(takePendingFatalError());
}

}  // namespace
