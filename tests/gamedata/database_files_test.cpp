/*
 * Builds user-database pairs of a ".dat" with the tables and a ".project" with the type
 * definitions, reads them back and compares the result with the source. The DatabaseFiles tests go
 * through the folder and loadDatabaseFiles; the others hand bytes straight to readDatabaseDat or
 * readDatabaseProject. Sample values follow a pattern that the expectations rely on: number slot n
 * of record r holds r * 100 + n, and string slot n holds "r<r>s<n>". The last suite repeats the
 * ".dat" reads on files of many thousand records, with several processors and with one.
 */
#include "gamedata/database_files.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "base/fatal_error.h"
#include "gamedata/data_file_stream.h"
#include "support/database_writer.h"
#include "support/temp_folder.h"

namespace {

using support::DataBodyWriter;

class DatabaseFiles : public ::testing::Test {
protected:
    // The pending fatal error is shared state that outlives a test. Taking it before and after
    // discards leftovers, so a test that looks at it sees only what its own load raised.
    void SetUp() override { takePendingFatalError(); }
    void TearDown() override { takePendingFatalError(); }

    // Writes the pair under Data/ in the temporary folder and loads it.
    int load(const std::vector<DbTable>& tables, const std::vector<DbTypeDef>& defs,
             const support::DatabaseFileOptions& options = {}) {
        support::writeDatabaseFiles(folder.path / "Data" / "BasicData", "DataBase", tables, defs, options);
        return loadDatabaseFiles(db, dataFolder(), kUserDatabaseName);
    }
    // Ends in a slash because the loader receives the folder and the base name as two separate
    // strings.
    std::string dataFolder() const { return (folder.path / "Data").string() + "/"; }

    support::TempFolder folder;
    Game_Database db;
};

// The two records come from sampleType, so tables with different layouts can be checked with the
// same expected values.
DbTable tableWithLayout(std::int32_t layoutTag, std::int32_t nameMode, std::vector<std::int32_t> kinds) {
    DbTable table = support::sampleType("t", kinds, 2).table;
    table.layoutTag = layoutTag;
    table.nameMode = nameMode;
    return table;
}

TEST_F(DatabaseFiles, ReadsEveryTableLayout) {
    // The tag decides what follows it in the file: -2 is followed by a name mode and the item
    // count, -1 by the item count alone. In the older layout there is no tag, and the first number
    // is the item count itself, here 3 for three kinds.
    const std::vector<DbTable> tables = {
        tableWithLayout(-2, 30004, {1000, 2000}),
        tableWithLayout(-1, 7, {2000, 1000, 1001}),   // no name mode stored: the table keeps 0
        tableWithLayout(3, 7, {1000, 1001, 2000}),    // the older layout: tag and mode keep their defaults
    };
    // Three tables go with a single definition: the load succeeds although the two files disagree
    // on the number of types.
    ASSERT_EQ(load(tables, {support::sampleType("a", {1000}, 1).def}), 1);
    ASSERT_EQ(db.tables.size(), 3u);
    EXPECT_EQ(db.tables[0].layoutTag, -2);
    EXPECT_EQ(db.tables[0].nameMode, 30004);
    EXPECT_EQ(db.tables[1].layoutTag, -1);
    EXPECT_EQ(db.tables[1].nameMode, 0);
    EXPECT_EQ(db.tables[2].layoutTag, -2);
    EXPECT_EQ(db.tables[2].nameMode, 0);
    EXPECT_EQ(db.tables[2].itemKinds, (std::vector<std::int32_t>{1000, 1001, 2000}));
    for (const DbTable& table : db.tables) {
        ASSERT_EQ(table.records.size(), 2u);
        EXPECT_EQ(table.records[1].strings, (std::vector<std::string>{"r1s0"}));
    }
    // The string item comes first in this table, but number slots are counted apart from string
    // slots, so kinds 1000 and 1001 still fill slots 0 and 1 with 100 and 101.
    EXPECT_EQ(db.tables[1].records[1].numbers, (std::vector<std::int32_t>{100, 101}));
}

TEST_F(DatabaseFiles, KindsOutsideTheRangesHoldNoValue) {
    auto type = support::sampleType("mixed", {1000, 2000, 1001, 5000}, 1);
    ASSERT_EQ(load({type.table}, {type.def}), 1);
    const DbRecord& record = db.tables[0].records[0];
    // Of the four kinds, 1000 and 1001 are numbers and 2000 is a string. Kind 5000 takes no slot
    // in either list, so the record ends up with two numbers and one string.
    EXPECT_EQ(record.numbers, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(record.strings, (std::vector<std::string>{"r0s0"}));
}

TEST_F(DatabaseFiles, ReadsTypeDefinitionsWhole) {
    auto type = support::sampleType("Weapons", {1000, 2000}, 2);
    type.def.memo = "memo";
    type.def.itemSettingBytes[0] = 7;
    type.def.itemSettingBytes[1] = 9;
    type.def.itemNotes = {"note0", "note1"};
    // One item has options and the other none, in opposite order for texts and numbers. Each list
    // is stored with its own length, so a misread empty list would shift whatever is read after
    // it.
    type.def.itemOptionTexts = {{"x", "y"}, {}};
    type.def.itemOptionNumbers = {{}, {4, 5, 6}};
    type.def.itemInitialValues = {42, 0};
    ASSERT_EQ(load({type.table}, {type.def}), 1);
    ASSERT_EQ(db.typeDefs.size(), 1u);
    const DbTypeDef& def = db.typeDefs[0];
    EXPECT_EQ(def.name, "Weapons");
    EXPECT_EQ(def.memo, "memo");
    EXPECT_EQ(def.itemNames, (std::vector<std::string>{"item0", "item1"}));
    EXPECT_EQ(def.recordNames, (std::vector<std::string>{"name0", "name1"}));
    EXPECT_EQ(def.itemSettingBytes[1], 9);
    EXPECT_EQ(def.itemNotes, type.def.itemNotes);
    EXPECT_EQ(def.itemOptionTexts, type.def.itemOptionTexts);
    EXPECT_EQ(def.itemOptionNumbers, type.def.itemOptionNumbers);
    EXPECT_EQ(def.itemInitialValues, type.def.itemInitialValues);
}

TEST_F(DatabaseFiles, OldestVersionEndsDefinitionsAfterTheMemo) {
    auto type = support::sampleType("Old", {1000, 1001, 2000}, 1);
    type.def.itemInitialValues = {5, 6, 7};  // not stored in the short form
    support::DatabaseFileOptions options;
    options.version = 0xC0;
    options.endByte = 0xC2;  // any of the three end bytes will do
    // The definition is written twice because the second one starts right after the first one's
    // memo. A reader that went on to look for settings there would take the second name for a
    // count.
    ASSERT_EQ(load({type.table}, {type.def, type.def}, options), 1);
    // The version comes from the ".dat" and decides the form in which the ".project" is read, so
    // the ".dat" has to be read first.
    EXPECT_EQ(databaseFileVersion, 0xC0);
    ASSERT_EQ(db.typeDefs.size(), 2u);
    // Initial values missing from the file are filled with zeros up to the item count, three here,
    // so the list can still be indexed by item.
    EXPECT_EQ(db.typeDefs[1].itemInitialValues, (std::vector<std::int32_t>{0, 0, 0}));
}

TEST_F(DatabaseFiles, ReadsScrambledLegacyFiles) {
    auto type = support::sampleType("t", {2000, 1000}, 3);
    type.table.records[2].strings[0] = "\x82\xa0";  // "あ" in code page 932
    support::DatabaseFileOptions options;
    options.scrambled = true;
    options.seeds = {3, 5, 7};
    options.utf8 = false;
    ASSERT_EQ(load({type.table}, {type.def}, options), 1);
    EXPECT_EQ(db.tables[0].records[2].strings[0], "あ");
    // Record 2, number slot 0: 2 * 100 + 0 = 200. Checking a number beside the string shows that
    // unscrambling covers the binary values as well as the text.
    EXPECT_EQ(db.tables[0].records[2].numbers[0], 200);
}

TEST_F(DatabaseFiles, KeepsLongStringsWhole) {
    auto type = support::sampleType("t", {2000}, 1);
    type.table.records[0].strings[0] = std::string(1999, 'x');
    ASSERT_EQ(load({type.table}, {type.def}), 1);
    EXPECT_EQ(db.tables[0].records[0].strings[0].size(), 1999u);
}

// Unlike a missing file, a version byte that is not accepted leaves no pending fatal error; the
// return value of 0 is the only sign of it.
TEST_F(DatabaseFiles, WrongVersionByteReturnsZeroQuietly) {
    auto type = support::sampleType("t", {1000}, 1);
    support::DatabaseFileOptions options;
    options.version = 0xB9;
    EXPECT_EQ(load({type.table}, {type.def}, options), 0);
    EXPECT_TRUE(db.typeDefs.empty());
    EXPECT_FALSE(takePendingFatalError());
}

TEST_F(DatabaseFiles, WrongEndByteKeepsTheTablesButSkipsTheProject) {
    auto type = support::sampleType("t", {1000}, 1);
    support::DatabaseFileOptions options;
    options.endByte = 0x00;
    EXPECT_EQ(load({type.table}, {type.def}, options), 0);
    // The end byte stands behind the last table, so the tables are complete when the mismatch is
    // found, and they stay. Damage inside the body, by contrast, leaves no tables.
    EXPECT_EQ(db.tables.size(), 1u);
    EXPECT_TRUE(db.typeDefs.empty());
}

// Nothing is written first, so the ".dat" cannot be opened.
TEST_F(DatabaseFiles, MissingFileRaisesTheFatalDatabaseError) {
    EXPECT_EQ(loadDatabaseFiles(db, dataFolder(), kUserDatabaseName), 0);
    const auto fatal = takePendingFatalError();
    ASSERT_TRUE(fatal);
    EXPECT_EQ(fatal->exitCode, 1);
    EXPECT_NE(fatal->message.find("DataBase.dat"), std::string::npos);
}

// Damaged ".dat" bodies: every one is refused without reading outside the file or allocating
// for a count it cannot hold, and leaves the database without tables.
TEST(DatabaseDat, RefusesDamagedBodies) {
    // Puts the version byte in front, so each case spells out the body from the type count
    // onwards.
    const auto body = [](auto fill) {
        DataBodyWriter out;
        out.u8(0xC1);
        fill(out);
        return out;
    };
    struct Case {
        const char* name;
        DataBodyWriter body;
    };
    // After the type count, each type gives its layout, item count, kinds, record count and
    // values; an end byte closes the body. A kind must name a slot that exists: one number item
    // gives slot 0 only, so 1001 is refused, and two string items give slots 0 and 1, so 2002 is
    // refused. Cases that end in 0xC1 are complete but for the bad value, so running out of bytes
    // is not what gets them refused.
    const Case cases[] = {
        {"cut in the type count", body([](DataBodyWriter& o) { o.i16(1); })},
        {"type count past the end", body([](DataBodyWriter& o) { o.i32(0x10000000).i32(0).i32(0); })},
        {"negative type count", body([](DataBodyWriter& o) { o.i32(-1).u8(0xC1); })},
        {"item count past the end", body([](DataBodyWriter& o) { o.i32(1).i32(-2).i32(0).i32(0x7FFFFFFF); })},
        {"negative item count", body([](DataBodyWriter& o) { o.i32(1).i32(-1).i32(-5).i32(0).u8(0xC1); })},
        {"number kind beyond the number slots", body([](DataBodyWriter& o) { o.i32(1).i32(1).i32(1001).i32(0).u8(0xC1); })},
        {"string kind beyond the string slots",
         body([](DataBodyWriter& o) { o.i32(1).i32(2).i32(2000).i32(2002).i32(0).u8(0xC1); })},
        {"record count past the end", body([](DataBodyWriter& o) { o.i32(1).i32(1).i32(1000).i32(1000000).i32(5); })},
        {"records without items beyond the cap",
         body([](DataBodyWriter& o) { o.i32(1).i32(0).i32(kMaxRecordsPerType + 1).u8(0xC1); })},
        {"records beyond the database budget",
         body([](DataBodyWriter& o) {
             // Each type sits exactly at the cap for one type, which is allowed. Only the sum over
             // the three types goes over the budget, and with no items the records take no bytes
             // in the file that could limit them.
             o.i32(3);
             for (int i = 0; i < 3; ++i) o.i32(0).i32(kMaxRecordsPerType);
             o.u8(0xC1);
         })},
        {"string length past the end", body([](DataBodyWriter& o) { o.i32(1).i32(1).i32(2000).i32(1).i32(1000).bytes("ab"); })},
        {"negative string length", body([](DataBodyWriter& o) { o.i32(1).i32(1).i32(2000).i32(1).i32(-3).u8(0xC1); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_Database db;
        support::DataFileOptions options;
        options.kind = DataFileKind::Database;
        // writeDataFile wraps the body as a whole file of the database kind, so the damage lies in
        // the body alone.
        EXPECT_EQ(readDatabaseDat(db, support::writeDataFile(options, c.body.data()), "BasicData/DataBase"), 0);
        EXPECT_TRUE(db.tables.empty());
    }
}

TEST(DatabaseProject, RefusesDamagedDefinitionsAndKeepsTheGoodOnes) {
    const auto good = support::sampleType("ok", {1000, 2000}, 1).def;
    // Makes a project of two types, the first intact and the second damaged from the point after
    // its memo, where the callback takes over.
    const auto withDamagedSecond = [&](auto damage) {
        DataBodyWriter out;
        out.i32(2);
        const auto first = support::writeDatabaseProject({good});
        // A project starts with a four-byte type count. The one written for the single good type
        // is cut off, since the count of 2 above replaces it.
        out.bytes(std::string_view(reinterpret_cast<const char*>(first.data()) + 4, first.size() - 4));
        out.string("bad").i32(2).string("a").string("b").i32(0).string("memo");
        damage(out);
        return out.data();
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The fields after the memo are, in order, the setting bytes, the notes, the two sets of
    // option lists and the initial values, each led by a count. In the case of too many initial
    // values, four zeros pass over the first four fields, and then three values meet a type with
    // two items.
    const Case cases[] = {
        {"more than 100 setting bytes", withDamagedSecond([](DataBodyWriter& o) { o.i32(101).bytes(std::string(101, 'x')); })},
        {"negative setting count", withDamagedSecond([](DataBodyWriter& o) { o.i32(-1); })},
        {"more notes than items", withDamagedSecond([](DataBodyWriter& o) { o.i32(0).i32(3).string("").string("").string(""); })},
        {"option lists past the end", withDamagedSecond([](DataBodyWriter& o) { o.i32(0).i32(0).i32(1).i32(0x40000000); })},
        {"more initial values than items",
         withDamagedSecond([](DataBodyWriter& o) { o.i32(0).i32(0).i32(0).i32(0).i32(3).i32(1).i32(2).i32(3); })},
        {"cut short", withDamagedSecond([](DataBodyWriter& o) { o.i32(0).i32(0); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_Database db;
        EXPECT_EQ(readDatabaseProject(db, c.bytes, "BasicData/DataBase"), 0);
        // The call reports failure yet keeps the definition read before the damage. The broken one
        // is not left behind half filled.
        ASSERT_EQ(db.typeDefs.size(), 1u);
        EXPECT_EQ(db.typeDefs[0].name, "ok");
    }
}

TEST(DatabaseProject, RefusesAHugeTypeCountBeforeAllocating) {
    DataBodyWriter out;
    // The largest positive 32-bit count passes a check for negative values. Only a comparison with
    // the few bytes that follow can refuse it.
    out.i32(0x7FFFFFFF).string("x");
    Game_Database db;
    EXPECT_EQ(readDatabaseProject(db, out.data(), "BasicData/DataBase"), 0);
    EXPECT_TRUE(db.typeDefs.empty());
}

}  // namespace

namespace {

// Large files have their tables read on several threads; they must read exactly as small ones.
class LargeDatabaseDat : public ::testing::Test {
protected:
    // Built once for the suite because of its size. Record counts run from 8000 to 8008 and name
    // modes from 0 to 8, so a table that landed at the wrong index would show.
    static void SetUpTestSuite() {
        for (int t = 0; t < 9; ++t) {
            auto type = support::sampleType("T" + std::to_string(t), {1000, 2000, 1001}, 8000 + t);
            type.table.nameMode = t;
            tables.push_back(std::move(type.table));
        }
        bytes = support::writeDatabaseDat(tables);
    }
    static void TearDownTestSuite() {
        tables.clear();
        bytes.clear();
    }
    // Shared by all tests of the suite, so a test that needs different data must change a copy.
    static inline std::vector<DbTable> tables;
    static inline std::vector<std::uint8_t> bytes;
};

// Keeps the calling thread, and the threads it starts, on one of its processors for a scope:
// a large file is then read table after table rather than by workers behind a walk.
class OneProcessor {
public:
    // With false the object does nothing, which lets a loop run the same body pinned and unpinned.
    explicit OneProcessor(bool on) : on_(on) {
        if (!on_) return;
        ::sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the lowest processor in the saved mask rather than processor 0, which the process
        // may not be allowed to use: a mask of 2 and 3 gives 2.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        ::sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() {
        if (on_) ::sched_setaffinity(0, sizeof saved_, &saved_);
    }
    // A copy would put the saved mask back a second time, perhaps while the other object still
    // needs the pin.
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    bool on_;
    // Filled only when on_ is set, so the destructor checks on_ before it applies this mask.
    cpu_set_t saved_{};
};

TEST_F(LargeDatabaseDat, ReadsLikeASmallOne) {
    // 1 << 20 is 1,048,576 bytes. If the sample data were ever made smaller, this stops the test
    // from passing without having read a large file.
    ASSERT_GE(bytes.size(), 1u << 20);
    for (const bool oneProcessor : {false, true}) {
        SCOPED_TRACE(oneProcessor ? "on one processor" : "on the machine's processors");
        // Lives for one round of the loop, so the former processors are back before the next round
        // or test.
        const OneProcessor pinned(oneProcessor);
        Game_Database db;
        ASSERT_EQ(readDatabaseDat(db, bytes, "BasicData/DataBase"), 1);
        ASSERT_EQ(db.tables.size(), tables.size());
        for (std::size_t t = 0; t < tables.size(); ++t) {
            SCOPED_TRACE(t);
            EXPECT_EQ(db.tables[t].nameMode, tables[t].nameMode);
            EXPECT_EQ(db.tables[t].itemKinds, tables[t].itemKinds);
            ASSERT_EQ(db.tables[t].records.size(), tables[t].records.size());
            // Records vary in length, so the last one is right only if those before it were
            // stepped over correctly. In table 8 it is record 8007, with the numbers 800700 and
            // 800701.
            const DbRecord& last = db.tables[t].records.back();
            EXPECT_EQ(last.numbers, tables[t].records.back().numbers);
            EXPECT_EQ(last.strings, tables[t].records.back().strings);
        }
    }
}

TEST_F(LargeDatabaseDat, RefusesDamageInAnyTable) {
    // The kinds of the seventh table are only read after six tables have been walked.
    auto badKind = tables;
    // The table has two number items and therefore slots 0 and 1; kind 1005 asks for slot 5.
    badKind[6].itemKinds[2] = 1005;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    // The cut takes away the end byte and the last records of the ninth table, so the eight tables
    // before it are intact.
    const Case cases[] = {
        {"cut in the last table", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 100)},
        {"kind naming a missing slot", support::writeDatabaseDat(badKind)},
    };
    for (const bool oneProcessor : {false, true}) {
        const OneProcessor pinned(oneProcessor);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (oneProcessor ? ", on one processor" : ""));
            Game_Database db;
            EXPECT_EQ(readDatabaseDat(db, c.file, "BasicData/DataBase"), 0);
            // Tables that were read without trouble must go too, whichever thread met the damage.
            EXPECT_TRUE(db.tables.empty());
        }
    }
}

}  // namespace
