/*
 * Checks the queries on a database built in memory, with no files involved. The first fixture
 * covers counts, cell reads and writes and display names, and watches the global databaseReadError
 * to tell a reported failure from a silent one. The second links three databases and follows a
 * record's name from type to type and across databases, including chains that lead nowhere or back
 * to their start.
 */
#include "gamedata/database_queries.h"

#include <gtest/gtest.h>

#include "catalogue/translate.h"
#include "support/database_writer.h"

namespace {

// Type 0: kinds 1000, 2000, 1001, 5000 with three records; type 1 without records.
Game_Database queriedDatabase() {
    Game_Database db;
    auto items = support::sampleType("Items", {1000, 2000, 1001, 5000}, 3);
    // Items 0 and 2 get different non-zero values, so a test can tell which item's initial value
    // stood in for a missing record.
    items.def.itemInitialValues = {11, 0, 13, 0};
    auto empty = support::sampleType("Empty", {1000}, 0);
    db.tables = {items.table, empty.table};
    db.typeDefs = {items.def, empty.def};
    return db;
}

class DatabaseQueries : public ::testing::Test {
protected:
    // The flag is global and a successful read does not clear it, so each test starts and ends
    // with it at 0.
    void SetUp() override { databaseReadError = 0; }
    void TearDown() override { databaseReadError = 0; }
    Game_Database db = queriedDatabase();
};

TEST_F(DatabaseQueries, CountsRecordsAndItems) {
    EXPECT_EQ(db.recordCount(0), 3);
    EXPECT_EQ(db.recordCount(1), -1);  // no records reads as -1, not 0
    EXPECT_EQ(db.recordCount(2), -1);
    EXPECT_EQ(db.recordCount(-1), -1);
    EXPECT_EQ(db.itemCount(0), 4);
    EXPECT_EQ(db.itemCount(9), 0);
}

TEST_F(DatabaseQueries, ReadsNumbersWithTheirStandInValues) {
    struct Case {
        const char* name;
        std::int32_t t, d, i;
        std::int32_t expected;
        bool reported;
    };
    // Item 2 has kind 1001, number slot 1, so record 2 holds 2 * 100 + 1 = 201. An item that
    // exists but is not a number reads as 0 without a report, while an index out of range is
    // reported. A bad record number still gives the item's initial value, 13 for item 2, as long
    // as the type and the item exist.
    const Case cases[] = {
        {"numeric cell", 0, 2, 2, 201, false},
        {"string item", 0, 1, 1, 0, false},
        {"item without a value", 0, 1, 3, 0, false},
        {"missing type", 2, 0, 0, 0, true},
        {"negative type", -1, 0, 0, 0, true},
        {"record past the end gives the initial value", 0, 3, 2, 13, true},
        {"negative record", 0, -1, 0, 11, true},
        {"record past the end, item without an initial value", 0, 3, 9, 0, true},
        {"missing item", 0, 0, 4, 0, true},
        {"negative item", 0, 0, -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        databaseReadError = 0;
        EXPECT_EQ(db.getNumber(c.t, c.d, c.i), c.expected);
        EXPECT_EQ(databaseReadError, c.reported ? 1 : 0);
    }
}

TEST_F(DatabaseQueries, ReadsStringsWithTheirStandInValues) {
    std::string copy;
    EXPECT_EQ(db.getString(0, 2, 1, &copy), "r2s0");
    EXPECT_EQ(copy, "r2s0");
    // A numeric item gives the error text but leaves the flag alone; only the out-of-range indices
    // below set it.
    EXPECT_EQ(db.getString(0, 2, 0), "<<ERROR>>");
    EXPECT_EQ(databaseReadError, 0);
    for (auto [t, d, i] : {std::array{5, 0, 0}, std::array{0, 7, 1}, std::array{0, 0, 8}}) {
        databaseReadError = 0;
        EXPECT_EQ(db.getString(t, d, i), "<<ERROR>>");
        EXPECT_EQ(databaseReadError, 1);
    }
}

TEST_F(DatabaseQueries, WritesStringsAndAddressesNumbersOnlyWhereTheyLive) {
    EXPECT_TRUE(db.setString(0, 1, 1, "new"));
    EXPECT_EQ(db.getString(0, 1, 1), "new");
    EXPECT_FALSE(db.setString(0, 1, 0, "x"));   // a numeric item
    EXPECT_FALSE(db.setString(0, 9, 1, "x"));   // no such record
    EXPECT_FALSE(db.setString(-3, 0, 1, "x"));
    // The pointer leads to the stored cell itself, so a write through it shows up in the next
    // getNumber.
    std::int32_t* cell = db.numberAddress(0, 1, 2);
    ASSERT_NE(cell, nullptr);
    *cell = 55;
    EXPECT_EQ(db.getNumber(0, 1, 2), 55);
    // Null is the answer for a string item, for a record past the end and for a type without
    // records, so callers must test the pointer before using it.
    EXPECT_EQ(db.numberAddress(0, 1, 1), nullptr);
    EXPECT_EQ(db.numberAddress(0, 3, 0), nullptr);
    EXPECT_EQ(db.numberAddress(1, 0, 0), nullptr);
    // Refused writes and null addresses are not reported through the flag, unlike failed reads.
    EXPECT_EQ(databaseReadError, 0);
}

TEST_F(DatabaseQueries, NamesTypesAndItems) {
    const std::string_view noData = translateText("×NoData");
    EXPECT_EQ(db.typeName(1), "Empty");
    EXPECT_EQ(db.typeName(2), noData);
    EXPECT_EQ(db.itemName(0, 3), "item3");
    EXPECT_EQ(db.itemName(0, 4), noData);
    EXPECT_EQ(db.itemName(-1, 0), noData);
    EXPECT_EQ(db.itemName(0, -1), noData);
}

TEST_F(DatabaseQueries, NamesDatabasesInMessages) {
    const std::pair<std::int32_t, std::string_view> names[] = {
        {0, translateText("ユーザDB")}, {1, translateText("可変DB")}, {2, translateText("システムDB")}, {3, "Error DB"}};
    for (auto [kind, name] : names) {
        db.kind = kind;
        EXPECT_EQ(db.displayName(), name);
    }
}

// Three linked databases whose types name their records in each of the modes.
class RecordNames : public ::testing::Test {
protected:
    void SetUp() override {
        // Each database points to all three, itself included, because a name mode may lead to any
        // of them.
        for (Game_Database* d : {&system, &user, &changeable}) {
            d->systemDb = &system;
            d->userDb = &user;
            d->changeableDb = &changeable;
            for (int t = 0; t < 6; ++t) {
                auto type = support::sampleType("T" + std::to_string(t), {2000}, 3);
                // Putting the type's name in front makes an answer such as "T2name1" show which
                // type the lookup ended at.
                for (auto& name : type.def.recordNames) name = type.def.name + name;
                d->tables.push_back(type.table);
                d->typeDefs.push_back(type.def);
            }
        }
    }
    // Sets the modes of the first types and leaves the rest as they are. There must be no more
    // modes than the six tables.
    void setModes(Game_Database& db, std::initializer_list<std::int32_t> modes) {
        std::size_t t = 0;
        for (std::int32_t mode : modes) db.tables[t++].nameMode = mode;
    }
    Game_Database system, user, changeable;
};

TEST_F(RecordNames, FollowsEachNameMode) {
    const std::string_view noData = translateText("×NoData");
    // Mode 0 uses the type's own record names, 1 the record's first string value and 2 the names
    // of the type before it. Type 5 therefore passes on to 4, 3 and 2, where mode 0 ends the
    // chain.
    setModes(changeable, {2, 1, 0, 2, 2, 2});
    changeable.tables[1].records[2].strings[0] = "first string";
    EXPECT_EQ(changeable.recordName(2, 1), "T2name1");
    EXPECT_EQ(changeable.recordName(1, 2), "first string");
    EXPECT_EQ(changeable.recordName(0, 1), noData);      // mode 2 with no type before it
    EXPECT_EQ(changeable.recordName(5, 1), "T2name1");   // passes over types 4 and 3
    EXPECT_EQ(changeable.recordName(2, 3), noData);
    EXPECT_EQ(changeable.recordName(-1, 0), noData);
    EXPECT_EQ(changeable.recordName(6, 0), noData);

    // Modes from 10000 lead to the system database, from 20000 to the user database and from 30000
    // to the changeable one, with the type number added: 10004 is type 4 of the system database.
    setModes(user, {10004, 30002, 20002, 99});
    EXPECT_EQ(user.recordName(0, 2), "T4name2");         // the system database's type 4
    EXPECT_EQ(user.recordName(1, 0), "T2name0");         // the changeable database's type 2
    EXPECT_EQ(user.recordName(2, 0), noData);            // its own type in the same mode
    EXPECT_EQ(user.recordName(3, 0), "");                // a mode that names nothing

    // With mode 1 and no string value to show, the name is empty rather than ×NoData.
    changeable.tables[1].records[0].strings.clear();
    EXPECT_EQ(changeable.recordName(1, 0), "");
}

TEST_F(RecordNames, StopsCycles) {
    setModes(system, {0, 0, 0, 10003});
    EXPECT_EQ(system.recordName(3, 0), translateText("×NoData"));  // its own type in the same mode
    // Type 0 leads to type 1 and type 1 back to type 0. A loop over several types gets its own
    // text, unlike a type that points straight at itself.
    setModes(system, {10001, 10000});
    EXPECT_EQ(system.recordName(0, 0), translateText("×LoopError"));
}

TEST_F(RecordNames, RecordNamesBeyondTheRecordsReadNothingOutside) {
    system.tables[0].nameMode = 1;
    // The definition still names three records but the table keeps one, so mode 1 finds no record
    // 2 to take a string from.
    system.tables[0].records.resize(1);
    EXPECT_EQ(system.recordName(0, 2), "");
}

TEST_F(RecordNames, UnlinkedDatabasesAnswerEmpty) {
    // The copy keeps the other links; only the one that mode 20001 needs is cleared.
    Game_Database lone = system;
    lone.userDb = nullptr;
    lone.tables[0].nameMode = 20001;
    EXPECT_EQ(lone.recordName(0, 0), "");
}

}  // namespace
