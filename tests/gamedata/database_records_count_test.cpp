/*
 * Checks how a type of the changeable database gains, loses and clears records, and how its
 * records follow when items are added. The fixture puts a small five-record type into the global
 * ChangeableDatabase, because the free functions under test work on that global, and restores the
 * old contents afterwards. Tables and type definitions are parallel lists, so a changed record
 * count must change the record names too. Refused calls must leave the records as they were.
 */
#include "gamedata/database_records_count.h"

#include <gtest/gtest.h>

#include "gamedata/database_load.h"
#include "support/database_writer.h"

namespace {

// Kinds 1001, 2000, 1000: item 0 lives in number slot 1, item 2 in slot 0.
support::SampleType sample(std::int32_t records) {
    auto type = support::sampleType("T", {1001, 2000, 1000}, records);
    // Initial values go by item, record numbers by slot. Item 0's 7 therefore lands in slot 1 and
    // item 2's 9 in slot 0, so a blank record holds the numbers {9, 7}.
    type.def.itemInitialValues = {7, 0, 9};
    return type;
}

class RecordCounts : public ::testing::Test {
protected:
    void SetUp() override {
        saved = std::move(ChangeableDatabase);
        // A moved-from object has no guaranteed contents, so the test starts from a fresh
        // database.
        ChangeableDatabase = Game_Database();
        auto type = sample(5);
        ChangeableDatabase.tables = {type.table};
        ChangeableDatabase.typeDefs = {type.def};
    }
    void TearDown() override { ChangeableDatabase = std::move(saved); }

    const DbTable& table() const { return ChangeableDatabase.tables[0]; }
    const std::vector<std::string>& names() const { return ChangeableDatabase.typeDefs[0].recordNames; }
    Game_Database saved;
};

TEST_F(RecordCounts, GrowingGivesBlankRecordsAtTheirInitialValues) {
    Game_Database& db = ChangeableDatabase;
    ASSERT_TRUE(db.setRecordCount(0, 7));
    ASSERT_EQ(table().records.size(), 7u);
    EXPECT_EQ(table().records[6].numbers, (std::vector<std::int32_t>{9, 7}));
    EXPECT_EQ(table().records[6].strings, (std::vector<std::string>{""}));
    EXPECT_EQ(table().records[4].numbers, (std::vector<std::int32_t>{400, 401}));
    ASSERT_EQ(names().size(), 7u);
    EXPECT_EQ(names()[6], "");
}

TEST_F(RecordCounts, ShrinkingDropsRecordsAndNames) {
    Game_Database& db = ChangeableDatabase;
    ASSERT_TRUE(db.setRecordCount(0, 0));
    EXPECT_TRUE(table().records.empty());
    EXPECT_TRUE(names().empty());
    // A type that exists but has no records answers -1, not 0.
    EXPECT_EQ(db.recordCount(0), -1);
}

TEST_F(RecordCounts, RefusesMissingTypesAndCountsOutOfRange) {
    Game_Database& db = ChangeableDatabase;
    EXPECT_FALSE(db.setRecordCount(1, 3));
    EXPECT_FALSE(db.setRecordCount(-1, 3));
    EXPECT_FALSE(db.setRecordCount(0, -1));
    EXPECT_FALSE(db.setRecordCount(0, kMaxRecordsPerType + 1));
    EXPECT_EQ(table().records.size(), 5u);
    // Type 3 does not exist, so blankRecord must leave the caller's record as it is instead of
    // emptying it.
    DbRecord record{{1}, {"kept"}, {}};
    db.blankRecord(3, record);
    EXPECT_EQ(record.strings[0], "kept");
}

TEST_F(RecordCounts, ClearResetsOneRecord) {
    ChangeableDatabase.tables[0].records[2].strings[0] = "text";
    clearChangeableDbRecord(0, 2);
    EXPECT_EQ(table().records[2].numbers, (std::vector<std::int32_t>{9, 7}));
    EXPECT_EQ(table().records[2].strings[0], "");
    // A missing type, a negative index and record 5, one past the last, must neither change a
    // record nor add one.
    for (auto [t, r] : {std::pair{1, 0}, std::pair{0, -1}, std::pair{-1, 0}, std::pair{0, 5}, std::pair{3, -2}})
        clearChangeableDbRecord(t, r);  // all refused
    EXPECT_EQ(table().records.size(), 5u);
    EXPECT_EQ(table().records[4].numbers, (std::vector<std::int32_t>{400, 401}));
}

TEST_F(RecordCounts, InsertsBlankRecordsAndNames) {
    ASSERT_TRUE(insertChangeableDbRecords(0, 1, 2));
    ASSERT_EQ(table().records.size(), 7u);
    EXPECT_EQ(table().records[1].numbers, (std::vector<std::int32_t>{9, 7}));
    EXPECT_EQ(table().records[3].numbers, (std::vector<std::int32_t>{100, 101}));
    EXPECT_EQ(names(), (std::vector<std::string>{"name0", "", "", "name1", "name2", "name3", "name4"}));
}

TEST_F(RecordCounts, InsertingPastTheEndGrowsToThePositionFirst) {
    // Five records grow to seven to reach the position, then three are inserted: 7 + 3 = 10.
    ASSERT_TRUE(insertChangeableDbRecords(0, 7, 3));
    EXPECT_EQ(table().records.size(), 10u);
    EXPECT_EQ(names().size(), 10u);
}

TEST_F(RecordCounts, InsertsUpToTheLimitOnly) {
    Game_Database& db = ChangeableDatabase;
    db.setRecordCount(0, 9999);
    EXPECT_FALSE(insertChangeableDbRecords(0, 0, 2));
    EXPECT_TRUE(insertChangeableDbRecords(0, 0, 1));
    EXPECT_EQ(table().records.size(), 10000u);
    db.setRecordCount(0, 5);
    // A far position would grow the type before inserting: refused before anything is allocated.
    EXPECT_FALSE(insertChangeableDbRecords(0, 0x7FFFFFF0, 1));
    // The position alone would fit, but 9999 + 2 passes the limit of 10000.
    EXPECT_FALSE(insertChangeableDbRecords(0, 9999, 2));
    EXPECT_FALSE(insertChangeableDbRecords(0, -1, 1));
    EXPECT_FALSE(insertChangeableDbRecords(0, 0, -1));
    EXPECT_FALSE(insertChangeableDbRecords(4, 0, 1));
    EXPECT_EQ(table().records.size(), 5u);
}

TEST_F(RecordCounts, ExtendingItemsRenumbersKindsByClass) {
    Game_Database& db = ChangeableDatabase;
    const std::int32_t classes[] = {1, 2, 1, 2, 1};
    const std::int32_t initial[] = {0, 0, 0, 0, 31};
    db.extendTypeItems(0, classes, 5, initial);
    // Slots are counted anew within each class in item order: classes 1, 2, 1, 2, 1 give 1000,
    // 2000, 1001, 2001, 1002. Stored values stay in their slots and only new slots are filled,
    // here number slot 2 with the 31 of item 4.
    EXPECT_EQ(table().itemKinds, (std::vector<std::int32_t>{1000, 2000, 1001, 2001, 1002}));
    EXPECT_EQ(table().records[1].numbers, (std::vector<std::int32_t>{100, 101, 31}));
    EXPECT_EQ(table().records[1].strings, (std::vector<std::string>{"r1s0", ""}));
    EXPECT_EQ(db.typeDefs[0].itemNames.size(), 5u);
    EXPECT_EQ(db.typeDefs[0].itemInitialValues.size(), 5u);
}

TEST_F(RecordCounts, ExtendingWithDisagreeingClassesKeepsEveryKindInsideItsSlots) {
    Game_Database& db = ChangeableDatabase;
    const std::int32_t classes[] = {2, 2, 2, 2};
    db.extendTypeItems(0, classes, 4, {});
    for (const DbRecord& record : table().records) {
        // With four string items no kind names a number slot, so the old numbers are dropped and
        // the strings grow from one to four.
        EXPECT_TRUE(record.numbers.empty());
        EXPECT_EQ(record.strings.size(), 4u);
    }
    EXPECT_EQ(db.getString(0, 4, 3), "");
}

}  // namespace
