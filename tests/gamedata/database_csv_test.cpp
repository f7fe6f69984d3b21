// CSV export and import of database records.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/error_report.h"
#include "base/text_bound.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/database_records.h"
#include "support/database_writer.h"
#include "support/temp_folder.h"

namespace {

// Items: a number (kind 1000), a string (2000), an item without a value (5000).
Game_Database csvDatabase(std::int32_t records) {
    Game_Database db;
    auto type = support::sampleType("T", {1000, 2000, 5000}, records);
    db.tables = {type.table};
    db.typeDefs = {type.def};
    return db;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kHeader = "\xEF\xBB\xBF\"item0\",\"item1\",\"item2\",\r\n";

TEST(DatabaseCsv, ExportsTheSignatureHeaderAndRows) {
    Game_Database db = csvDatabase(3);
    db.tables[0].records[1].numbers[0] = 12;
    db.tables[0].records[1].strings[0] = "ab";
    db.tables[0].records[2].strings[0] = "say \"hi\"\nthere";
    std::string text;
    db.buildCsv(text, 0, 1, 2);
    EXPECT_EQ(text, kHeader + "12,\"ab\",\r\n200,\"say \"hi\"\nthere\",\r\n");
}

TEST(DatabaseCsv, ExportWritesOnlyRecordsThatExist) {
    Game_Database db = csvDatabase(2);
    std::string text;
    db.buildCsv(text, 0, 1, 0x7FFFFFFF);
    EXPECT_EQ(text, kHeader + "100,\"r1s0\",\r\n");
    text.clear();
    db.buildCsv(text, 4, 0, 1);
    EXPECT_EQ(text, "\xEF\xBB\xBF\r\n");
}

TEST(DatabaseCsv, ExportWritesTheFileInPlaceAndReportsFailure) {
    support::TempFolder folder;
    Game_Database db = csvDatabase(1);
    const auto path = folder.path / "out.csv";
    ASSERT_TRUE(db.exportCsv(path.string(), 0, 0, 1));
    EXPECT_EQ(readFile(path), kHeader + "0,\"r0s0\",\r\n");
    EXPECT_FALSE(db.exportCsv((folder.path / "missing" / "out.csv").string(), 0, 0, 1));
}

TEST(DatabaseCsv, ImportsQuotedAndPlainFields) {
    struct Case {
        const char* name;
        std::string rows;
        std::int32_t rowsGoneThrough;
        std::int32_t number;
        std::string text;
    };
    const Case cases[] = {
        {"plain fields", "12,\"ab\",\r\n", 1, 12, "ab"},
        {"doubled quote", "1,\"a\"\"b\",\r\n", 1, 1, "a\"b"},
        {"comma inside quotes", "1,\"a,b\",\r\n", 1, 1, "a,b"},
        {"line break inside quotes", "1,\"a\nb\",\r\n", 1, 1, "a\r\nb"},
        {"unquoted text", "-5,abc,\n", 1, -5, "abc"},
        {"quote after a quoted field is ignored", "3,\"a\"x\"y,\n", 1, 3, "a"},
        {"number held at the int32 limit", "99999999999,\"a\"\n", 1, 2147483647, "a"},
        {"empty number field", ",\"a\"\n", 1, 0, "a"},
        {"last row without a line break counts", "4,\"z\"", 1, 4, "z"},
        {"a last open field is not stored", "4,zz", 1, 4, "r0s0"},
        {"NUL ends the text", std::string("6,\"q\",\n") + '\0' + "8,\"e\",\n", 1, 6, "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_Database db = csvDatabase(1);
        EXPECT_EQ(db.parseCsv("\"h1\",\"h2\",\r\n" + c.rows, 0, 0, 10, true), c.rowsGoneThrough);
        EXPECT_EQ(db.tables[0].records[0].numbers[0], c.number);
        EXPECT_EQ(db.tables[0].records[0].strings[0], c.text);
    }
}

TEST(DatabaseCsv, CountsRowsAndStopsAfterTheRequestedNumber) {
    Game_Database db = csvDatabase(5);
    const std::string text = "h\n1,\"a\",\n2,\"b\",\n3,\"c\",\n";
    EXPECT_EQ(db.parseCsv(text, 0, 0, 10, false), 3);
    EXPECT_EQ(db.tables[0].records[0].numbers[0], 0);  // counting stores nothing
    EXPECT_EQ(db.parseCsv(text, 0, 2, 2, true), 2);
    EXPECT_EQ(db.tables[0].records[2].numbers[0], 1);
    EXPECT_EQ(db.tables[0].records[3].numbers[0], 2);
    EXPECT_EQ(db.tables[0].records[4].numbers[0], 400);
    EXPECT_EQ(db.parseCsv("no line feed", 0, 0, 10, true), 0);
    EXPECT_EQ(db.parseCsv(text, 0, 0, 0, true), 0);
}

TEST(DatabaseCsv, StoresOnlyCellsThatExist) {
    Game_Database db = csvDatabase(2);
    // Four columns where the type has three items; rows past the records; a first record far
    // past the end.
    EXPECT_EQ(db.parseCsv("h\n1,\"a\",9,\"x\",\n2,\"b\",\n3,\"c\",\n", 0, 0, 10, true), 3);
    EXPECT_EQ(db.tables[0].records[1].numbers[0], 2);
    EXPECT_EQ(db.parseCsv("h\n1,\"a\",\n", 0, 0x7FFFFFFF, 10, true), 1);
    EXPECT_EQ(db.parseCsv("h\n1,\"a\",\n", 0, -3, 10, true), 1);
    EXPECT_EQ(db.parseCsv("h\n1,\"a\",\n", 7, 0, 10, true), 1);
    EXPECT_EQ(db.tables[0].records.size(), 2u);
}

TEST(DatabaseCsv, CopiesControlSequencesWhole) {
    Game_Database db = csvDatabase(1);
    // A colour sequence whose digit bytes are a quote, a comma and a line feed.
    const std::string sequence = "\x01\x06\x02\",\n\x01";
    EXPECT_EQ(db.parseCsv("h\n1,\"a" + sequence + "b\",\n", 0, 0, 10, true), 1);
    EXPECT_EQ(db.tables[0].records[0].strings[0], "a" + sequence + "b");
    EXPECT_EQ(db.parseCsv("h\n2," + sequence + "c,\n", 0, 0, 10, true), 1);
    EXPECT_EQ(db.tables[0].records[0].strings[0], sequence + "c");
    EXPECT_EQ(db.parseCsv("h\n3,\"d\"" + sequence + ",\n", 0, 0, 10, true), 1);  // skipped after a closing quote
    EXPECT_EQ(db.tables[0].records[0].strings[0], "d");
}

TEST(DatabaseCsv, ControlBytesWithoutAValidCountNeverMoveTheParseBackOrPastTheEnd) {
    struct Case {
        const char* name;
        std::string rows;
        std::string text;
    };
    const Case cases[] = {
        {"count 0", std::string("1,\"a\x01") + '\0' + "\",\n", "r0s0"},  // the NUL ends the text
        {"count 0x80", "1,\"a\x01\x80\",\n", "a\x01\x80"},
        {"count 0xFF", "1,\"a\x01\xFF\",\n", "a\x01\xFF"},
        {"count past the end", "1,\"a\x01\x7F", "r0s0"},
        {"0x01 as the last byte", "1,\"a\x01", "r0s0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_Database db = csvDatabase(1);
        db.parseCsv("\xEF\xBB\xBFh\n" + c.rows, 0, 0, 10, true);
        EXPECT_EQ(db.tables[0].records[0].strings[0], c.text);
    }
}

TEST(DatabaseCsv, ConvertsLegacyTextsAndHonoursTheSignature) {
    Game_Database db = csvDatabase(1);
    EXPECT_EQ(db.parseCsv("h\n1,\"\x82\xa0\",\n", 0, 0, 10, true), 1);
    EXPECT_EQ(db.tables[0].records[0].strings[0], "あ");
    // The encoding of a CSV file is its own: the data files' flag, which a save's ".project" is
    // read by, stays as the last data file left it.
    const auto kept = dataFileStream().isUtf8;
    dataFileStream().isUtf8 = 0;
    EXPECT_EQ(db.parseCsv("\xEF\xBB\xBFh\n1,\"あ\",\n", 0, 0, 10, true), 1);
    EXPECT_EQ(db.tables[0].records[0].strings[0], "あ");
    EXPECT_EQ(dataFileStream().isUtf8, 0);
    dataFileStream().isUtf8 = kept;
}

// A text cell is held to the text bound as every text a command stores: one past it is
// reported and the cell keeps its text, the rest of the row is read, and the parse never keeps
// more of such a field than the bound.
TEST(DatabaseCsv, TextCellsPastTheTextBoundAreReportedAndNotStored) {
    support::TempFolder workFolder(/*enter=*/true);   // the reports' error log
    std::vector<ReportLines> reports;
    errorReportHooks().active = [] { return true; };
    errorReportHooks().showAndWait = [&](const ReportLines& lines) { reports.push_back(lines); };
    const std::size_t bound = kMaxTextBytes;
    // Three bytes of UTF-8 for each two of the legacy code page.
    std::string legacy;
    while (legacy.size() < bound / 3 * 2 + 2) legacy += "\x82\xa0";
    struct Case {
        const char* name;
        std::string cell;       // as the file holds it
        std::uint64_t length;   // of the text stored, or reported when refused
        bool refused;
    };
    const Case cases[] = {
        {"quoted, one byte past", "\"" + std::string(bound + 1, 'q') + "\"", bound + 1, true},
        {"unquoted, far past", std::string(bound + bound / 2, 'u'), bound + bound / 2, true},
        {"at the bound", "\"" + std::string(bound, 'b') + "\"", bound, false},
        {"legacy text growing past it", "\"" + legacy + "\"", legacy.size() / 2 * 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        Game_Database db = csvDatabase(1);
        EXPECT_EQ(db.parseCsv("h\n7," + c.cell + ",\n", 0, 0, 10, true), 1);
        EXPECT_EQ(db.tables[0].records[0].numbers[0], 7);
        if (!c.refused) {
            EXPECT_EQ(db.tables[0].records[0].strings[0].size(), c.length);
            EXPECT_TRUE(reports.empty());
            continue;
        }
        EXPECT_EQ(db.tables[0].records[0].strings[0], "r0s0");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].line1, translateText("文字列が長すぎるため格納できませんでした"));
        EXPECT_EQ(reports[0].line2, formatText(translateText("タイプ%d データ%d 内容%d"), 0, 0, 1) + " " + textBoundDetail(c.length));
    }
    errorReportHooks() = ErrorReportHooks{};
}

TEST(DatabaseCsv, ImportsWhatItExported) {
    support::TempFolder folder;
    Game_Database db = csvDatabase(3);
    db.tables[0].records[1].strings[0] = "a,b";
    const auto path = (folder.path / "round.csv").string();
    ASSERT_TRUE(db.exportCsv(path, 0, 0, 3));
    Game_Database target = csvDatabase(3);
    for (DbRecord& record : target.tables[0].records) record = DbRecord{{0}, {""}, {}};
    EXPECT_EQ(target.importCsv(path, 0, 0, 3, true), 3);
    EXPECT_EQ(target.tables[0].records[1].strings[0], "a,b");
    EXPECT_EQ(target.tables[0].records[2].numbers[0], 200);
    EXPECT_EQ(target.importCsv((folder.path / "none.csv").string(), 0, 0, 3, true), 0);
}

}  // namespace
