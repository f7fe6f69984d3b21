/*
 * Pins down how a variable id is sorted by its value alone, how a database id splits into its
 * cell, and which ids stand for numbers. The first two need nothing but the id. The last runs on
 * the VariableStore fixture, because for a database cell the answer depends on the kind of its
 * item.
 */
#include "gamedata/variable_id.h"

#include <gtest/gtest.h>

#include "variables/variables_fixture.h"

namespace {

TEST(VariableIdRanges, FirstLastAndOnePastOfEachRange) {
    using R = VariableRange;
    // The rows follow each other without a gap, stretches that belong to no range included, so a
    // moved limit fails in the row on either side of it.
    struct Case {
        VariableId first, last;
        R range;
        R after;   // the range of last + 1
    };
    const Case cases[] = {
        {-2147483647 - 1, 999999, R::Literal, R::MapSelf},
        {1000000, 1499999, R::MapSelf, R::OldCommonSelf},
        {1500000, 1599999, R::OldCommonSelf, R::ThisCommonSelf},
        {1600000, 1699999, R::ThisCommonSelf, R::None},
        {1700000, 1999999, R::None, R::NumberSet},
        {2000000, 2999999, R::NumberSet, R::String},
        {3000000, 3999999, R::String, R::None},
        {4000000, 7999999, R::None, R::Random},
        {8000000, 8999999, R::Random, R::System},
        {9000000, 9099999, R::System, R::MapEventInfo},
        {9100000, 9179999, R::MapEventInfo, R::PartyInfo},
        {9180000, 9189999, R::PartyInfo, R::ThisEventInfo},
        {9190000, 9199999, R::ThisEventInfo, R::None},
        {9200000, 9899999, R::None, R::SystemString},
        {9900000, 9999999, R::SystemString, R::None},
        {10000000, 14999999, R::None, R::CommonSelf},
        {15000000, 15999999, R::CommonSelf, R::None},
        {16000000, 999999999, R::None, R::UserDb},
        {1000000000, 1099999999, R::UserDb, R::ChangeableDb},
        {1100000000, 1199999999, R::ChangeableDb, R::None},
        {1200000000, 1299999999, R::None, R::SystemDb},
        {1300000000, 1399999999, R::SystemDb, R::None},
        {1400000000, 2147483646, R::None, R::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(variableRange(c.first), c.range);
        EXPECT_EQ(variableRange(c.last), c.range);
        // The last row ends at 2147483646 so that this addition stays within 32 bits.
        EXPECT_EQ(variableRange(c.last + 1), c.after);
    }
}

TEST(VariableIdRanges, DatabaseCellsDecodeTypeRecordAndItem) {
    struct Case {
        VariableId id;
        std::int32_t type, record, item;
    };
    const Case cases[] = {
        {1000000000, 0, 0, 0},
        {1099999999, 99, 9999, 99},
        {1105000312, 5, 3, 12},
        {1312345678, 12, 3456, 78},
    };
    for (const Case& c : cases) {
        // The last eight digits are two of type, four of record and two of item: 1105000312 gives
        // 05, 0003 and 12. The digits before them choose the database and are not part of the
        // cell, so that has to come from variableRange.
        const DbCell cell = dbCellOf(c.id);
        EXPECT_EQ(cell.type, c.type) << c.id;
        EXPECT_EQ(cell.record, c.record) << c.id;
        EXPECT_EQ(cell.item, c.item) << c.id;
    }
}

using NumericVariableIds = VariableStore;

TEST_F(NumericVariableIds, NamesNumbersApartFromStrings) {
    // 16000000 and 500000000 lie in no range and still count as numbers. 1600004 and 1600010 are
    // the neighbours of the strings 1600005 to 1600009 checked below.
    for (VariableId id : {-5, 1600004, 1600010, 1500000, 2999999, 15000010, 16000000, 9100018, 8000000, 500000000})
        EXPECT_TRUE(isNumericVariableId(id)) << id;
    // Strings also sit inside ranges that hold numbers: 15000007 is one and 15000010 is not, and
    // 9100019 is one right after the number 9100018. The range alone therefore does not settle the
    // answer.
    for (VariableId id : {1600005, 1600009, 3000000, 3999999, 15000007, 9100019, 9189999, 9900000})
        EXPECT_FALSE(isNumericVariableId(id)) << id;
}

TEST_F(NumericVariableIds, DatabaseCellsAskTheItemKind) {
    EXPECT_TRUE(isNumericVariableId(1000000000));    // type 0, item 0: a number
    EXPECT_FALSE(isNumericVariableId(1000000001));   // item 1: a string
    EXPECT_TRUE(isNumericVariableId(1100000002));    // item 2 of the changeable database
    // A missing item or type answers false, while a missing record makes no difference and an id
    // outside every database answers true. False therefore does not prove that a string is there.
    EXPECT_FALSE(isNumericVariableId(1000000003));   // no item 3
    EXPECT_FALSE(isNumericVariableId(1009000000));   // no type 9
    EXPECT_TRUE(isNumericVariableId(1000999900));    // record 9999 does not exist; the item decides
    EXPECT_FALSE(isNumericVariableId(1300000000));   // the system database's type 0 holds strings
    EXPECT_TRUE(isNumericVariableId(1200000000));    // no database: counted as a number
}

}  // namespace
