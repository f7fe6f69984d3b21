// The CSV command and the insert/remove command.

#include "database_command_fixture.h"
#include "gamedata/database_name_maps.h"

namespace {

// The last two lines give the values that go into the direction bits of the flag word: read or
// write for the CSV command, and insert, remove or copy for the record command. The same bits
// therefore mean different things for the two commands.
constexpr std::int32_t kDatabaseCsv = 251;
constexpr std::int32_t kInsertRemove = 252;
constexpr std::int32_t kCsvRead = 0, kCsvWrite = 1;
constexpr std::int32_t kInsertRecord = 0, kRemove = 1, kCopy = 2;

// The selector goes to bit 8 (0 changeable, 1 system, 2 user database) and the direction to bit
// 12, while names must arrive already shifted. For example, recordFlags(2, kCsvWrite) is 0x1200. A
// selector above 15 would run into the direction bits.
std::int32_t recordFlags(std::int32_t selector, std::int32_t direction, std::int32_t names = 0) {
    return selector << 8 | direction << 12 | names;
}

// The command keeps the count behind the flag word, so the order of the parameters here differs
// from the order of the arguments. The third argument stays 0.
EventCommand csvLine(std::int32_t type, std::int32_t first, std::int32_t count, std::int32_t flagWord, const std::string& path) {
    return support::makeCommand(kDatabaseCsv, {type, first, 0, flagWord, count}, {path});
}

// For an insert or a remove, value is the number of records. For a copy, value is the source
// record and position the destination.
EventCommand recordLine(std::int32_t type, std::int32_t position, std::int32_t value, std::int32_t flagWord,
                        std::vector<std::string> strings = {}) {
    return support::makeCommand(kInsertRemove, {type, position, 0, flagWord, value}, std::move(strings));
}

// A type of the three items number, string, number with n records.
void setRecords(Game_Database& db, std::int32_t type, std::int32_t n) {
    // The type keeps its name, but its table and its definition are replaced together so that they
    // agree on items and records. The name maps are rebuilt afterwards because lookups by name
    // would otherwise still follow the old records. Record r holds 100r, "r<r>s0" and 100r + 1,
    // which is what the expected values below count on.
    const auto sample = support::sampleType(db.typeDefs[type].name, {1000, 2000, 1001}, n);
    db.tables[type] = sample.table;
    db.typeDefs[type] = sample.def;
    buildDatabaseNameMaps();
}

}  // namespace

class DatabaseRecordCommands : public DatabaseCommandGame {};

TEST_F(DatabaseRecordCommands, ReadsACsvIntoTheMiddleOfATypeGrowingIt) {
    setRecords(UserDatabase, 0, 10);
    // The header row is not stored, so the row starting with 1 lands in record 8. Records 8 and 9
    // are overwritten and 10 to 12 are new, which gives the 13 records expected below.
    writeFile("Data/in.csv", "\"a\",\"b\",\"c\",\r\n1,\"x1\",11,\r\n2,\"x2\",12,\r\n3,\"x3\",13,\r\n4,\"x4\",14,\r\n5,\"x5\",15,\r\n");
    variable(3) = 5;
    // The count is passed as a reference to variable 3, which holds 5, and not as a literal.
    run(csvLine(0, 8, var(3), recordFlags(2, kCsvRead), "Data\\in.csv"));
    EXPECT_TRUE(takeReports().empty());
    ASSERT_EQ(UserDatabase.recordCount(0), 13);
    // The record just before the first target keeps its sample value, 100 * 7.
    EXPECT_EQ(UserDatabase.getNumber(0, 7, 0), 700);
    for (std::int32_t r = 0; r < 5; ++r) {
        EXPECT_EQ(UserDatabase.getNumber(0, 8 + r, 0), r + 1);
        EXPECT_EQ(UserDatabase.getString(0, 8 + r, 1), "x" + std::to_string(r + 1));
        EXPECT_EQ(UserDatabase.getNumber(0, 8 + r, 2), 11 + r);
    }
}

// A first record from a variable grows the type no further than the record commands do: rows
// past record 9999 are not stored, and none of them makes records.
TEST_F(DatabaseRecordCommands, ACsvReadGrowsATypeToTenThousandRecordsAtMost) {
    // The report is expected once per command, however many rows fall outside: three rows when the
    // read starts at 10000, one when it starts at 9998.
    const std::vector<std::string> tooLarge = {"DB操作：タイプ・データ・内容の番号が大きすぎます（タイプ99、データ9999、内容99まで）"};
    writeFile("rows.csv", "\"a\",\"b\",\"c\",\r\n1,\"x1\",11,\r\n2,\"x2\",12,\r\n3,\"x3\",13,\r\n");
    struct Case {
        const char* name;
        std::int32_t first;
        std::int32_t records;        // afterwards
        std::int32_t storedFrom;     // the first row's record when it is stored, else -1
    };
    // The file has three rows and the line asks for five. From 20 the type grows to 20 + 3 = 23
    // records, not 25, so rows that the file lacks make no records. From 9998 two rows fit, in
    // 9998 and 9999, and the third is dropped.
    const Case cases[] = {
        {"far past the bound", 999000, 10, -1},
        {"at the bound", 10000, 10, -1},
        {"across the bound", 9998, 10000, 9998},
        {"within it", 20, 23, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRecords(UserDatabase, 0, 10);
        variable(3) = c.first;
        run(csvLine(0, var(3), 5, recordFlags(2, kCsvRead), "rows.csv"));
        const auto reports = takeReports();
        ASSERT_EQ(UserDatabase.recordCount(0), c.records);
        // A count of 23 marks the one case that stays within the bound and so reports nothing.
        EXPECT_EQ(reports, c.records == 23 ? std::vector<std::string>{} : tooLarge);
        if (c.storedFrom >= 0) {
            EXPECT_EQ(UserDatabase.getString(0, c.storedFrom, 1), "x1");
        }
        if (c.storedFrom == 9998) {
            EXPECT_EQ(UserDatabase.getString(0, 9999, 1), "x2");
        }
    }
}

TEST_F(DatabaseRecordCommands, WritesTheRecordsToTheEndIntoNewFolders) {
    setRecords(ChangeableDatabase, 0, 10);
    // Asking for 100 records from record 3 writes only the seven that exist, 3 to 9. The path is
    // expanded like other text: variable 3 is 0 here, so \v[3] turns the file name into out0.csv.
    // Neither folder exists beforehand.
    run(csvLine(0, 3, 100, recordFlags(0, kCsvWrite), "Out/Deep/out\\v[3].csv"));
    EXPECT_TRUE(takeReports().empty());
    // The file starts with a UTF-8 byte order mark and the quoted item names. Every field, the
    // last one included, is followed by a comma, and lines end in CR LF. Strings are quoted and
    // numbers are not, so record 3 becomes 300,"r3s0",301, in the file.
    std::string expected = "\xEF\xBB\xBF\"item0\",\"item1\",\"item2\",\r\n";
    for (int r = 3; r < 10; ++r)
        expected += std::to_string(100 * r) + ",\"r" + std::to_string(r) + "s0\"," + std::to_string(100 * r + 1) + ",\r\n";
    EXPECT_EQ(readFile("Out/Deep/out0.csv"), expected);
}

TEST_F(DatabaseRecordCommands, RefusesBadCsvLines) {
    writeFile("in.csv", "\"a\",\r\n1,\r\n");
    const Game_Database before = UserDatabase;
    struct Case {
        const char* name;
        EventCommand line;
        std::vector<std::string> reports;
    };
    const std::string outside = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
    // A count of 0 is passed over without a report, while the other lines each name their reason.
    // The inner parent folder case leaves the game folder only after its first step is undone, so
    // looking at the start of the path would not be enough. The missing file is reported twice,
    // once for each pass over it.
    const Case cases[] = {
        {"count 0", csvLine(0, 0, 0, recordFlags(2, kCsvWrite), "zero.csv"), {}},
        {"parent folder", csvLine(0, 0, 5, recordFlags(2, kCsvWrite), "../out.csv"), {outside}},
        {"inner parent folder", csvLine(0, 0, 5, recordFlags(2, kCsvWrite), "a/../../out.csv"), {outside}},
        {"absolute", csvLine(0, 0, 5, recordFlags(2, kCsvWrite), "/tmp/out.csv"), {outside}},
        {"selector 3", csvLine(0, 0, 5, recordFlags(3, kCsvRead), "in.csv"), {"DB操作：CSV読み書き　データベース指定がおかしいです"}},
        {"negative type", csvLine(-1, 0, 5, recordFlags(2, kCsvRead), "in.csv"), {"DB操作：タイプ番号がマイナスです！"}},
        {"missing type", csvLine(9, 0, 5, recordFlags(2, kCsvRead), "in.csv"),
         {"このDBにタイプ9は存在しません、対象DBを間違えていないかご確認下さい"}},
        {"missing file, both passes", csvLine(0, 2, 5, recordFlags(2, kCsvRead), "none.csv"), {"読み込みエラー", "読み込みエラー"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.line);
        EXPECT_EQ(takeReports(), c.reports);
        EXPECT_EQ(UserDatabase.recordCount(0), before.recordCount(0));
        // The value row of in.csv holds 1, so a refused read that still stored something would
        // show up here as 1 instead of 0.
        EXPECT_EQ(UserDatabase.getNumber(0, 0, 0), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path / "zero.csv"));
    // Both relative paths with parent folders lead to this same place, one level above the game
    // folder.
    EXPECT_FALSE(std::filesystem::exists(folder.path.parent_path() / "out.csv"));
}

TEST_F(DatabaseRecordCommands, InsertsUpToTenThousandRecordsAndShiftsTheNames) {
    run(recordLine(0, 1, 2, recordFlags(0, kInsertRecord)));
    ASSERT_EQ(ChangeableDatabase.recordCount(0), 5);
    // Two records inserted at 1 push the old record 1, with its value 100, to 3. The name map has
    // to follow, while name0 lies before the insertion and keeps its number.
    EXPECT_EQ(ChangeableDatabase.getNumber(0, 3, 0), 100);
    EXPECT_EQ(findDatabaseName(databaseDataNameMaps[0][0], "name1"), 3);
    EXPECT_EQ(findDatabaseName(databaseDataNameMaps[0][0], "name0"), 0);

    setRecords(ChangeableDatabase, 0, 9980);
    // Only 20 of the 50 records fit, since 9980 + 20 = 10000. The insertion is cut down and no
    // existing record falls off the end: the old record 5 moves by 20 to 25, not by 50.
    run(recordLine(0, 5, 50, recordFlags(0, kInsertRecord)));
    EXPECT_EQ(ChangeableDatabase.recordCount(0), 10000);
    EXPECT_EQ(ChangeableDatabase.getNumber(0, 25, 0), 500);
    EXPECT_TRUE(takeReports().empty());
}

TEST_F(DatabaseRecordCommands, RemovesRecordsToTheEnd) {
    setRecords(ChangeableDatabase, 0, 12);
    // Record 6 moves down into the gap, so its value 600 and its name are now found at 5, and
    // name5 is no longer found.
    run(recordLine(0, 5, 1, recordFlags(0, kRemove)));
    ASSERT_EQ(ChangeableDatabase.recordCount(0), 11);
    EXPECT_EQ(ChangeableDatabase.getNumber(0, 5, 0), 600);
    EXPECT_EQ(findDatabaseName(databaseDataNameMaps[0][0], "name6"), 5);
    EXPECT_EQ(findDatabaseName(databaseDataNameMaps[0][0], "name5"), -1);

    setRecords(ChangeableDatabase, 0, 12);
    // Only records 7 to 11 exist from this position on, so five are removed instead of ten.
    run(recordLine(0, 7, 10, recordFlags(0, kRemove)));
    ASSERT_EQ(ChangeableDatabase.recordCount(0), 7);
    EXPECT_EQ(ChangeableDatabase.getNumber(0, 6, 0), 600);
    EXPECT_EQ(ChangeableDatabase.typeDefs[0].recordNames.size(), 12u) << "the record names stay";
    // Position 7 is now one past the last record, 12 lies further out and -1 is negative. None of
    // them may remove anything.
    for (std::int32_t position : {7, 12, -1}) {
        run(recordLine(0, position, 3, recordFlags(0, kRemove)));
        EXPECT_EQ(ChangeableDatabase.recordCount(0), 7);
    }
    takeReports();
}

TEST_F(DatabaseRecordCommands, CopiesARecordGrowingTheType) {
    setRecords(ChangeableDatabase, 0, 10);
    // Record 2 is copied onto record 15, which does not exist yet. The type grows to 16 records,
    // and those in between, such as 12, hold defaults.
    run(recordLine(0, 15, 2, recordFlags(0, kCopy)));
    ASSERT_EQ(ChangeableDatabase.recordCount(0), 16);
    EXPECT_EQ(ChangeableDatabase.getNumber(0, 15, 0), 200);
    EXPECT_EQ(ChangeableDatabase.getString(0, 15, 1), "r2s0");
    EXPECT_EQ(ChangeableDatabase.getNumber(0, 12, 0), 0);
    EXPECT_TRUE(takeReports().empty());

    // By names: record "name3" onto record 0.
    run(recordLine(0, 0, 3, recordFlags(0, kCopy, 1 << 16 | 1 << 17), {"", "numbers", "name3", ""}));
    EXPECT_EQ(ChangeableDatabase.getNumber(0, 3, 0), 300);
}

TEST_F(DatabaseRecordCommands, RefusesRecordLines) {
    const std::string refusal = "「このイベント」のID番号のイベントが見つかりません。";
    struct Case {
        const char* name;
        EventCommand line;
        std::vector<std::string> reports;
    };
    // The type starts with records 0 to 2, so source 3 is one past the end. A copy at a negative
    // record gives two reports, the general one about the number and then the refusal of the copy,
    // while an insert gives only the first. A count of 0 and an unknown operation do nothing and
    // stay silent.
    const Case cases[] = {
        {"system database", recordLine(0, 0, 1, recordFlags(1, kInsertRecord)), {"DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"}},
        {"user database", recordLine(0, 0, 1, recordFlags(2, kCopy)), {"DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"}},
        {"copy from past the end", recordLine(0, 1, 3, recordFlags(0, kCopy)), {refusal}},
        {"copy onto 10000", recordLine(0, 10000, 1, recordFlags(0, kCopy)), {refusal}},
        {"copy in a missing type", recordLine(4, 1, 0, recordFlags(0, kCopy)), {refusal}},
        {"copy at a negative record", recordLine(0, -1, 0, recordFlags(0, kCopy)), {"DB操作：データ番号がマイナスです！ => データ -1", refusal}},
        {"insert at a negative record", recordLine(0, -1, 2, recordFlags(0, kInsertRecord)), {"DB操作：データ番号がマイナスです！ => データ -1"}},
        {"insert 0", recordLine(0, 1, 0, recordFlags(0, kInsertRecord)), {}},
        {"operation 3", recordLine(0, 1, 1, recordFlags(0, 3)), {}},
        {"unknown type name", recordLine(0, 1, 1, recordFlags(0, kInsertRecord, 1 << 16), {"", "none", "", ""}), {"【DB操作】 以下のタイプ名は存在しません"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.line);
        EXPECT_EQ(takeReports(), c.reports);
        // The lines run one after another on the same database, so a change made by one case would
        // also fail the cases after it.
        EXPECT_EQ(ChangeableDatabase.recordCount(0), 3);
        EXPECT_EQ(ChangeableDatabase.getNumber(0, 1, 0), 100);
    }
}
