// The database command: cells, names, counts and resets in the three databases.

#include <climits>

#include "database_command_fixture.h"
#include "events/database_operands.h"

namespace {

constexpr std::int32_t kDatabaseOperation = 250;
// A reference to string variable n is 3000000 + n, as one to number variable n is 2000000 + n. The
// command tells the kind of a source or target from this range.
constexpr std::int32_t kStringVar1 = 3000001;
constexpr std::int32_t kStringVar2 = 3000002;
constexpr std::int32_t kWrite = 0, kRead = 1;

// The flag word: operand mode, operator, selector, direction, name bits.
std::int32_t databaseFlags(std::int32_t mode, std::int32_t op, std::int32_t selector, std::int32_t direction, std::int32_t names = 0) {
    // In mode 0 the operand is the value or reference itself, in mode 1 it names a variable that
    // holds the reference, and in mode 2 the text comes from the line's first string. The name
    // bits must arrive already shifted. For example, databaseFlags(1, 4, 2, kRead) is 0x1241.
    return mode | op << 4 | selector << 8 | direction << 12 | names;
}

// The operand is the source when writing and the target when reading. The strings hold the text
// first, then the type, record and item names.
EventCommand dbLine(std::int32_t type, std::int32_t record, std::int32_t item, std::int32_t flagWord, std::int32_t operand,
                    std::vector<std::string> strings = {}) {
    return support::makeCommand(kDatabaseOperation, {type, record, item, flagWord, operand}, std::move(strings));
}

// The result of the lookup is dereferenced unchecked, so the selector must be 0 (changeable), 1
// (system) or 2 (user).
Game_Database& selected(std::int32_t selector) { return *databaseOfSelector(selector); }

}  // namespace

class DatabaseCommand : public DatabaseCommandGame {};

// Type 0 of every database has the items number, string, number; record r holds 100r and
// 100r + 1 in its number items and "r<r>s0" in its string item.
TEST_F(DatabaseCommand, WritesNumberCellsWithTheEightOperatorsInEachDatabase) {
    struct Case {
        const char* name;
        std::int32_t start, mode, op, operand, expected;
    };
    // Arithmetic wraps to 32 bits: 100000 * 100000 is 10000000000, which leaves 1410065408. The
    // quotient of INT32_MIN and -1 does not fit in 32 bits and is expected to wrap back to
    // INT32_MIN. A zero divisor is treated in two ways: division keeps the cell, remainder stores
    // 0. In the indirect case the operand leads to variable 6, which holds a reference to variable
    // 5, and so to 3.
    const Case cases[] = {
        {"assign a literal", 100, 0, 0, 7, 7},
        {"add a variable", 100, 0, 1, var(5), 103},
        {"subtract", 100, 0, 2, 30, 70},
        {"multiply wraps", 100000, 0, 3, 100000, static_cast<std::int32_t>(10000000000LL % 4294967296LL)},
        {"divide", 100, 0, 4, 7, 14},
        {"divide by 0 keeps the cell", 100, 0, 4, 0, 100},
        {"remainder", 100, 0, 5, 7, 2},
        {"remainder by 0 gives 0", 100, 0, 5, 0, 0},
        {"maximum", 5, 0, 6, 3, 5},
        {"minimum", 5, 0, 7, 3, 3},
        {"INT32_MIN / -1", INT32_MIN, 0, 4, -1, INT32_MIN},
        {"INT32_MIN mod -1", INT32_MIN, 0, 5, -1, 0},
        {"sum wraps", INT32_MAX, 0, 1, 1, INT32_MIN},
        {"indirect source", 100, 1, 0, var(6), 3},
        {"operator 8 changes nothing", 100, 0, 8, 7, 100},
    };
    for (std::int32_t selector = 0; selector < 3; ++selector) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in database " + std::to_string(selector));
            // Variable 6 holds a reference and not a plain number, which is what mode 1 follows.
            variable(5) = 3;
            variable(6) = var(5);
            Game_Database& db = selected(selector);
            *db.numberAddress(0, 1, 2) = c.start;
            run(dbLine(0, 1, 2, databaseFlags(c.mode, c.op, selector, kWrite), c.operand));
            EXPECT_EQ(db.getNumber(0, 1, 2), c.expected);
            EXPECT_TRUE(takeReports().empty());
        }
    }
}

TEST_F(DatabaseCommand, WritesStringCellsByAssigningAndAppending) {
    mainInterpreter().writeString(kStringVar1, "abc");
    variable(5) = 42;
    struct Case {
        const char* name;
        std::int32_t mode, op, operand;
        std::string text, expected;
    };
    // For string cells operator 0 assigns and operator 1 appends, and operator 2 leaves the cell
    // as it was. Mode 2 takes the text from the line itself and expands it, so \v[5] becomes 42.
    const Case cases[] = {
        {"assign a string variable", 0, 0, kStringVar1, "", "abc"},
        {"append", 0, 1, kStringVar1, "", "xabc"},
        {"operator 2 changes nothing", 0, 2, kStringVar1, "", "x"},
        {"indirect", 1, 0, var(7), "", "abc"},
        {"the line's text, expanded", 2, 0, 0, "v=\\v[5]", "v=42"},
    };
    variable(7) = kStringVar1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cell starts as "x" in every case, so an append ("xabc") and an ignored operator
        // ("x") can be told from an assignment ("abc").
        UserDatabase.setString(0, 2, 1, "x");
        run(dbLine(0, 2, 1, databaseFlags(c.mode, c.op, 2, kWrite), c.operand, {c.text}));
        EXPECT_EQ(UserDatabase.getString(0, 2, 1), c.expected);
        EXPECT_TRUE(takeReports().empty());
    }
}

TEST_F(DatabaseCommand, RefusesSourcesOfTheWrongKindAndNegativeOrOversizedParts) {
    // These two give indirect sources of the wrong kind: variable 7 leads to a string and variable
    // 8 to a number. The mismatch shows only once the reference has been followed, and it has its
    // own report numbers.
    variable(7) = kStringVar1;
    variable(8) = var(1);
    struct Case {
        const char* name;
        std::int32_t type, record, item, flagWord, operand;
        std::vector<std::string> reports;
    };
    // A cell reference is 1000000000 + type * 1000000 + record * 100 + item. An oversized part
    // would therefore spill into its neighbour: record 10000 adds 1000000 and reads as record 0 of
    // type 1, and item 100 of record 1 adds up to 200, which is item 0 of record 2. A negative
    // type and a negative record are both reported, but a negative item ends the command with a
    // single report.
    const Case cases[] = {
        {"string variable into a number cell", 0, 1, 0, databaseFlags(0, 0, 0, kWrite), kStringVar1,
         {"DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"}},
        {"indirect string into a number cell", 0, 1, 0, databaseFlags(1, 0, 0, kWrite), var(7),
         {"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"}},
        {"text into a number cell", 0, 1, 0, databaseFlags(2, 0, 0, kWrite), 0,
         {"DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"}},
        {"literal into a string cell", 0, 1, 1, databaseFlags(0, 0, 0, kWrite), 5,
         {"DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"}},
        {"indirect number into a string cell", 0, 1, 1, databaseFlags(1, 0, 0, kWrite), var(8),
         {"DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"}},
        {"negative type and record", -1, -5, 0, databaseFlags(0, 0, 0, kWrite), 5,
         {"DB操作：タイプ番号がマイナスです！", "DB操作：データ番号がマイナスです！ => データ -5"}},
        {"negative item ends at once", 0, 1, -1, databaseFlags(0, 0, 0, kWrite), 5, {"DB操作：内容番号がマイナスです！"}},
        {"type 100", 100, 0, 0, databaseFlags(0, 0, 0, kWrite), 5,
         {"DB操作：タイプ・データ・内容の番号が大きすぎます（タイプ99、データ9999、内容99まで）"}},
        {"record 10000 (record 0 of type 1)", 0, 10000, 0, databaseFlags(0, 0, 0, kWrite), 5,
         {"DB操作：タイプ・データ・内容の番号が大きすぎます（タイプ99、データ9999、内容99まで）"}},
        {"item 100 (item 0 of record 2)", 0, 1, 100, databaseFlags(0, 0, 0, kWrite), 5,
         {"DB操作：タイプ・データ・内容の番号が大きすぎます（タイプ99、データ9999、内容99まで）"}},
        {"selector 3", 0, 1, 0, databaseFlags(0, 0, 3, kWrite), 5, {"DB操作：データベース指定がおかしいです => 3"}},
    };
    // This copy is taken once, before the first case, so a change made by any case stays visible
    // in those that follow.
    const Game_Database before = ChangeableDatabase;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(dbLine(c.type, c.record, c.item, c.flagWord, c.operand));
        EXPECT_EQ(takeReports(), c.reports);
        // Both types are compared cell by cell because a spilled reference would hit a valid cell
        // of another record or type. The sizes are asserted first, since the loop indexes the live
        // records by the old count.
        for (std::int32_t t = 0; t < 2; ++t) {
            ASSERT_EQ(ChangeableDatabase.tables[t].records.size(), before.tables[t].records.size());
            for (std::size_t r = 0; r < before.tables[t].records.size(); ++r) {
                EXPECT_EQ(ChangeableDatabase.tables[t].records[r].numbers, before.tables[t].records[r].numbers);
                EXPECT_EQ(ChangeableDatabase.tables[t].records[r].strings, before.tables[t].records[r].strings);
            }
        }
    }
}

TEST_F(DatabaseCommand, TheOversizeReportNamesTheParts) {
    // The limits hold for reads as well as writes. Record 10000 is one past the largest number
    // allowed.
    run(dbLine(0, 10000, 3, databaseFlags(0, 0, 0, kRead), var(1)));
    const auto reports = takeReportLines();
    ASSERT_EQ(reports.size(), 1u);
    // The second line of the report lists the parts as they were given, before they are packed
    // into a reference. The third gives the place in the events, of which only the leading word is
    // checked.
    EXPECT_EQ(reports[0][1], "タイプ0 データ10000 内容3");
    EXPECT_NE(reports[0][2].find("処理地点"), std::string::npos) << reports[0][2];
}

TEST_F(DatabaseCommand, AWritePastTheEndOfAChangeableTypeGrowsIt) {
    // The type has three records, so writing to record 10 makes records 3 to 10, eleven in all.
    run(dbLine(0, 10, 0, databaseFlags(0, 0, 0, kWrite), 9));
    EXPECT_EQ(ChangeableDatabase.recordCount(0), 11);
    EXPECT_EQ(ChangeableDatabase.getNumber(0, 10, 0), 9);
}

TEST_F(DatabaseCommand, ResetsAChangeableTypeOrRecordWhateverTheSelector) {
    // The type is first grown to 12 records, so that the reset has to shrink it as well as clear
    // its cells.
    run(dbLine(0, 11, 0, databaseFlags(0, 0, 0, kWrite), 9));
    ASSERT_EQ(ChangeableDatabase.recordCount(0), 12);
    // Record -2 stands for the whole type. It goes back to the three records counted at load, but
    // with default cells: 0 and empty text, not the sample values.
    run(dbLine(0, -2, 0, databaseFlags(0, 0, 2, kWrite), 0));   // selector 2 still resets the changeable type
    EXPECT_EQ(ChangeableDatabase.recordCount(0), 3);
    for (std::int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(ChangeableDatabase.getNumber(0, r, 0), 0);
        EXPECT_EQ(ChangeableDatabase.getString(0, r, 1), "");
    }
    // The line named the user database, yet its cells are untouched.
    EXPECT_EQ(UserDatabase.getNumber(0, 1, 0), 100);

    // Item -2 resets one record. Record 1 of type 1 is cleared and record 0 keeps its text, again
    // in the changeable database although the selector says system.
    run(dbLine(1, 1, -2, databaseFlags(0, 0, 1, kWrite), 0));
    EXPECT_EQ(ChangeableDatabase.getString(1, 1, 0), "");
    EXPECT_EQ(ChangeableDatabase.getString(1, 0, 0), "r0s0");

    // A type the load did not record, or recorded without records, stays as it is.
    ChangeableDatabase.tables.push_back(ChangeableDatabase.tables[1]);
    // A count of -1 means that no records were noted at load, so there is nothing to go back to.
    // The two records of type 2 must survive both resets.
    changeableDbLoadedCounts.push_back(-1);
    for (std::int32_t type : {2, 3}) {
        run(dbLine(type, -2, 0, databaseFlags(0, 0, 0, kWrite), 0));
        EXPECT_EQ(ChangeableDatabase.recordCount(2), 2);
    }
    EXPECT_TRUE(takeReports().empty());
}

TEST_F(DatabaseCommand, ReadsCellsIntoVariables) {
    variable(5) = 10;
    // The system database gets the same sample type, so its case can expect 100 too. The copy is
    // made before the user database's text is changed below.
    SystemDatabase.tables[0] = UserDatabase.tables[0];
    SystemDatabase.typeDefs[0] = UserDatabase.typeDefs[0];
    UserDatabase.setString(0, 1, 1, "v\\v[5]");
    struct Case {
        const char* name;
        std::int32_t selector, record, item, mode, op, target;
        std::int32_t expectedNumber;
        std::string expectedText;
    };
    // When reading, the operator works on the target, with the cell as right-hand operand:
    // variable 5 goes from 10 to 10 + 101 = 111. Record 0 has 0 in item 0, which makes it the zero
    // divisor for the next two number cases. A string cell keeps its text raw and is expanded on
    // reading, so \v[5] gives 10.
    const Case cases[] = {
        {"number", 2, 1, 2, 0, 0, var(1), 101, ""},
        {"added", 2, 1, 2, 0, 1, var(5), 111, ""},
        {"indirect target", 2, 1, 2, 1, 0, var(1), 101, ""},
        {"divide by 0 keeps the target", 2, 0, 0, 0, 4, var(5), 10, ""},
        {"remainder by 0 gives 0", 2, 0, 0, 0, 5, var(5), 0, ""},
        {"string, expanded when read", 2, 1, 1, 0, 0, kStringVar2, 0, "v10"},
        {"string appended", 2, 1, 1, 0, 1, kStringVar1, 0, "<v10"},
        {"changeable", 0, 1, 0, 0, 0, var(1), 100, ""},
        {"system", 1, 1, 0, 0, 0, var(1), 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases write to variable 5 and to the first string variable, so both are set anew
        // each time.
        variable(5) = 10;
        variable(6) = var(1);
        mainInterpreter().writeString(kStringVar1, "<");
        // In mode 1 the operand is variable 6, which refers to variable 1. The target field still
        // names variable 1, where the result is checked.
        run(dbLine(0, c.record, c.item, databaseFlags(c.mode, c.op, c.selector, kRead), c.mode == 1 ? var(6) : c.target));
        // An empty expected text marks a number case. Subtracting 2000000 turns the reference back
        // into a variable index.
        if (c.expectedText.empty()) EXPECT_EQ(variable(c.target - 2000000), c.expectedNumber);
        else EXPECT_EQ(mainInterpreter().readString(c.target), c.expectedText);
        EXPECT_TRUE(takeReports().empty());
    }

    // The kinds of cell and target must match: first a number cell is read into a string variable,
    // then a string cell into a number variable.
    run(dbLine(0, 1, 2, databaseFlags(0, 0, 2, kRead), kStringVar1));
    run(dbLine(0, 1, 1, databaseFlags(0, 0, 2, kRead), var(1)));
    const auto reports = takeReportLines();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0][0], "DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました");
    // The source is printed as a packed reference: record 1 and item 2 of type 0 give 1000000000 +
    // 100 + 2.
    EXPECT_EQ(reports[0][1], "代入先 3000001 代入元 1000000102");
    EXPECT_EQ(reports[1][0], "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (1000000101を2000001に)");
}

TEST_F(DatabaseCommand, ReadsNamesAsTextOrAsTheNumbersTheyWereFoundUnder) {
    // One name has a complete escape and the other lacks its closing bracket. The maps are rebuilt
    // after the change so that the first can also be looked up.
    UserDatabase.typeDefs[0].itemNames[2] = "HP\\d[3]";
    UserDatabase.typeDefs[0].itemNames[1] = "MP\\d[3";
    buildDatabaseNameMaps();
    const std::int32_t byName = kTypeByName | kRecordByName | kItemByName;
    struct Case {
        const char* name;
        std::int32_t record, item, flagWord, target;
        std::vector<std::string> strings;
        std::string expectedText;
        std::int32_t expectedNumber;
    };
    // The value -3 asks for a name: in both places for the type's, as item for the record's, as
    // record for the item's. A string target receives the text. A number target with the name bits
    // receives the number the name was found under, so "texts" gives 1. Names need all four
    // strings; with three the numbers in the line apply, and record 1, item 0 gives 100.
    const Case cases[] = {
        {"type name", -3, -3, databaseFlags(0, 0, 2, kRead), kStringVar1, {}, "numbers", 0},
        {"record name", 1, -3, databaseFlags(0, 0, 2, kRead), kStringVar1, {}, "name1", 0},
        {"item name with \\d[3]", -3, 2, databaseFlags(0, 0, 2, kRead), kStringVar1, {}, "HP5", 0},
        {"item name with an unclosed \\d[", -3, 1, databaseFlags(0, 0, 2, kRead), kStringVar1, {}, "MP[3", 0},
        {"type number by name", -3, -3, databaseFlags(0, 0, 2, kRead, byName), var(1), {"", "texts", "name1", "item0"}, "", 1},
        {"record number by name", 0, -3, databaseFlags(0, 0, 2, kRead, byName), var(1), {"", "numbers", "name2", "item0"}, "", 2},
        {"item number by name", -3, 0, databaseFlags(0, 0, 2, kRead, byName), var(1), {"", "numbers", "name2", "HP\\d[3]"}, "", 2},
        {"cell by names", 0, 0, databaseFlags(0, 0, 2, kRead, byName), var(1), {"", "numbers", "name2", "item0"}, "", 200},
        {"names ignored with three strings", 1, 0, databaseFlags(0, 0, 2, kRead, byName), var(1), {"", "texts", "name2"}, "", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -7, so a line that wrote nothing cannot pass as a number read.
        variable(1) = -7;
        run(dbLine(0, c.record, c.item, c.flagWord, c.target, c.strings));
        if (c.expectedText.empty()) EXPECT_EQ(variable(1), c.expectedNumber);
        else EXPECT_EQ(mainInterpreter().readString(c.target), c.expectedText);
        EXPECT_TRUE(takeReports().empty());
    }
}

TEST_F(DatabaseCommand, ReportsNamesThatAreNotFound) {
    const std::int32_t byName = kTypeByName | kRecordByName | kItemByName;
    struct Case {
        const char* name;
        std::vector<std::string> strings;
        std::string message, detail;
    };
    // Names are resolved in the order type, record, item, and the first one missing ends the line
    // with one report. Its text already holds the numbers found so far: the item case names record
    // 1, which came from "name1", although the line itself says 0.
    const Case cases[] = {
        {"type", {"", "nothing", "name1", "item0"}, "【DB操作】 以下のタイプ名は存在しません", "nothing"},
        {"record", {"", "numbers", "nobody", "item0"}, "【DB操作】 タイプ0  には以下のデータ名は存在しません", "nobody"},
        {"item", {"", "numbers", "name1", "none"}, "【DB操作】 タイプ0 データ1 には以下の項目名は存在しません", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        variable(1) = -7;
        run(dbLine(0, 0, 0, databaseFlags(0, 0, 0, kRead, byName), var(1), c.strings));
        const auto reports = takeReportLines();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0][0], c.message);
        EXPECT_EQ(reports[0][1], c.detail);
        EXPECT_EQ(variable(1), -7);
    }
    // A record name of a type that does not exist.
    run(dbLine(5, 0, 0, databaseFlags(0, 0, 0, kRead, kRecordByName), var(1), {"", "", "name1", ""}));
    // With only the record bit set, the type stays the literal 5, and the report names that
    // number.
    EXPECT_EQ(takeReports(), std::vector<std::string>{"【DB操作】 タイプ5  には以下のデータ名は存在しません"});
}

TEST_F(DatabaseCommand, CountsRecordsAndItems) {
    // Types 2 and 4 get the same length, so the difference between 20 and 30 below comes from the
    // type alone.
    SystemDatabase.tables[2].records.resize(30);
    SystemDatabase.tables[4].records.resize(30);
    struct Case {
        const char* name;
        std::int32_t type, record, item, selector, expected;
    };
    // Record -1 asks for the number of records and item -1 for the number of items. When both are
    // -1 the items win: type 1 has two records but one item, and 1 is expected.
    const Case cases[] = {
        {"records", 0, -1, 0, 2, 3},
        {"items", 0, 0, -1, 2, 3},
        {"both give the items", 1, -1, -1, 0, 1},
        {"system sound list counts ten fewer", 2, -1, 0, 1, 20},
        {"other system type", 4, -1, 0, 1, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(dbLine(c.type, c.record, c.item, databaseFlags(0, 0, c.selector, kRead), var(1)));
        EXPECT_EQ(variable(1), c.expected);
        EXPECT_TRUE(takeReports().empty());
    }
    // Counting in a missing type is reported along with the database's name. One line counts
    // records and the other items, so both ways are covered.
    run(dbLine(7, -1, 0, databaseFlags(0, 0, 2, kRead), var(1)));
    run(dbLine(7, 0, -1, databaseFlags(0, 0, 0, kRead), var(1)));
    const auto reports = takeReportLines();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0][0], "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ");
    EXPECT_EQ(reports[0][1], "ユーザDB タイプ7");
    EXPECT_EQ(reports[1][1], "可変DB タイプ7");
}

TEST_F(DatabaseCommand, ReadsReportNegativePartsWithoutDetail) {
    variable(1) = -7;
    // Type and record are both checked before the command gives up, hence two reports. The place
    // follows directly as the second line, where an oversized part would first be listed, and the
    // target keeps its -7.
    run(dbLine(-1, -4, 0, databaseFlags(0, 0, 2, kRead), var(1)));
    const auto reports = takeReportLines();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0][0], "DB操作：タイプ番号がマイナスです！");
    EXPECT_NE(reports[0][1].find("処理地点"), std::string::npos);
    EXPECT_EQ(reports[1][0], "DB操作：データ番号がマイナスです！ => データ -4");
    EXPECT_EQ(variable(1), -7);
}
