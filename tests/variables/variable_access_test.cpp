/*
 * The tests drive a variable store through number and string reads and writes addressed by a
 * numeric id, then check the value returned, the place it landed and the reports collected. The
 * leading digits of an id pick a range and the rest split into indexes, such as event and slot or
 * type, record and item. A value can end up in the store, a live database or a character, so
 * several tests look there directly. The map override outlives a call until an access clears it,
 * and reports pile up until a test clears them.
 */
#include <gtest/gtest.h>

#include "base/text_bound.h"
#include "map/game_map.h"
#include "system/game_random.h"
#include "variables/game_variables.h"
#include "variables_fixture.h"

namespace {

// Every range answers from its first id to its last, and the id one past its end belongs to
// the next range. Values planted at the first cell of each range show which range answered.
TEST_F(VariableStore, EveryRangeAnswersFromItsFirstToItsLastId) {
    store.mapOverride = 1;
    store.setVariable(1000000, 11);
    store.setVariable(2000000, 21);
    store.setStringVariable(3000000, nullptr, "s0");
    store.setVariable(9000000, 31);
    // Character positions are kept in half tiles, so x 8 reads back as tile 4 through id 9100000,
    // and the player's x 14 as tile 7 through 9180000.
    events[0].x = 8;
    livePlayer().x = 14;
    store.setVariable(15000000, 41);
    store.setVariable(1000000000, 51);
    store.setVariable(1100000000, 61);
    ASSERT_TRUE(reports.empty());
    constexpr std::int32_t kMin = -2147483647 - 1, kMax = 2147483647;
    struct Case {
        VariableId id;
        std::int32_t number;
        bool numberReported;
        const char* text;
        bool textReported;
    };
    // What a missing target answers depends on the range: 9179999 is field 9 of map event 7999,
    // which does not exist, and gives 0, while 9189999 is field 9 of party member 999 and gives
    // -1.
    const Case cases[] = {
        {kMin, kMin, false, "<<ERROR>>", false},
        {999999, 999999, false, "<<ERROR>>", false},
        {1000000, 11, false, "<<ERROR>>", false},            // map self: map 1, event 0, slot 0
        {1499999, 0, false, "<<ERROR>>", false},
        {1500000, 0, true, "<<ERROR>>", true},               // old common self form
        {1599999, 0, true, "<<ERROR>>", true},
        {1600000, 0, false, "<<ERROR>>", false},             // relative forms mean nothing here
        {1999999, 0, false, "<<ERROR>>", false},
        {2000000, 21, false, "<<ERROR>>", false},            // number sets
        {2999999, 0, false, "<<ERROR>>", false},
        {3000000, -1, true, "s0", false},                    // string variables
        {3999999, -1, true, "", false},
        {4000000, 0, false, "<<ERROR>>", false},
        {7999999, 0, false, "<<ERROR>>", false},
        {8000000, 0, false, "<<ERROR>>", false},             // random 0..0
        {9000000, 31, false, "<<ERROR>>", false},            // system variables
        {9099999, -1, false, "<<ERROR>>", false},
        {9100000, 4, false, "<<ERROR>>", false},             // map event 0, tile x
        {9179999, 0, false, "<<ERROR>>", false},
        {9180000, 7, false, "<<ERROR>>", false},             // the player, tile x
        {9189999, -1, false, "<<ERROR>>", false},
        {9190000, 0, false, "<<ERROR>>", false},
        {9899999, 0, false, "<<ERROR>>", false},
        {9900000, 0, false, "", false},                      // system strings
        {9999999, 0, false, "", false},
        {10000000, 0, false, "<<ERROR>>", false},
        {14999999, 0, false, "<<ERROR>>", false},
        {15000000, 41, false, "<<ERROR>>", false},           // common self: event 0, slot 0
        {15999999, 0, false, "<<ERROR>>", false},
        {16000000, 0, false, "<<ERROR>>", false},
        {999999999, 0, false, "<<ERROR>>", false},
        {1000000000, 51, false, "<<ERROR>>", false},         // user database (0, 0, 0)
        {1100000000, 61, false, "<<ERROR>>", false},         // changeable database (0, 0, 0)
        {1200000000, 0, false, "<<ERROR>>", false},
        {1299999999, 0, false, "<<ERROR>>", false},
        {1400000000, 0, false, "<<ERROR>>", false},
        {kMax, 0, false, "<<ERROR>>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        reports.clear();
        // A number read can use up the override, so it is renewed for each row.
        store.mapOverride = 1;
        EXPECT_EQ(store.getVariable(c.id), c.number);
        EXPECT_EQ(reports.size(), c.numberReported ? 1u : 0u);
        reports.clear();
        EXPECT_EQ(store.getStringVariable(c.id), c.text);
        EXPECT_EQ(reports.size(), c.textReported ? 1u : 0u);
    }
}

// Number writes at the edges of each range: which ones the store refuses with a report.
TEST_F(VariableStore, NumberWritesAtRangeEdges) {
    struct Case {
        VariableId id;
        bool reported;
    };
    // Set 0 has 500 cells, so 2000499 is written and 2000500 is reported. Slots 5 to 9 of a common
    // event hold text, so a number is refused at 15000005 and 15000009 but not at 15000010.
    // 1199999999 names type 99, which does not exist, and is dropped without a report.
    const Case cases[] = {
        {999999, false},     {1000000, false},    {1499999, false},    {1500000, false},
        {1999999, false},    {2000000, false},    {2000499, false},    {2000500, true},
        {2099999, true},     {2100000, true},     {2999999, true},     {3000000, false},
        {8999999, false},    {9000000, false},    {9099999, false},    {9189999, false},
        {9199999, false},    {14999999, false},   {15000000, false},   {15000005, true},
        {15000009, true},    {15000010, false},   {15999999, false},   {16000000, false},
        {999999999, false},  {1000000000, false}, {1199999999, false}, {1200000000, true},
        {1299999999, true},  {1400000000, true},  {2147483647, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        reports.clear();
        store.mapOverride = 1;
        store.setVariable(c.id, 1);
        EXPECT_EQ(reports.size(), c.reported ? 1u : 0u);
    }
    // 499999 modulo 100000 is 99999, so id 1499999 lands in event 9999, slot 9 of map 1.
    EXPECT_EQ(store.mapSelfNumbers.at(1).at(9999).at(9), 1);
    EXPECT_EQ(store.numberSets[0][499], 1);
}

// Ids below 1000000, negatives included, are values rather than places and read as themselves. Ids
// from 8000000 draw a number from 0 up to and including the offset, so 8000000 can only give 0 and
// 8000009 gives 0 to 9.
TEST_F(VariableStore, LiteralsAndRandomNumbers) {
    EXPECT_EQ(store.getVariable(-7), -7);
    EXPECT_EQ(store.getVariable(999999), 999999);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(store.getVariable(8000000), 0);
        const std::int32_t value = store.getVariable(8000009);
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 9);
    }
    EXPECT_GE(store.getVariable(8999999), 0);
    EXPECT_TRUE(reports.empty());
}

// 1000123 is event 12, slot 3. The write lengthens the maps, the events and that event's slots
// just far enough, to 4, 13 and 4 entries, and leaves the skipped events empty.
TEST_F(VariableStore, MapSelfVariablesGrowOnWriteAndTakeTheOverrideOnce) {
    store.mapOverride = 3;
    store.setVariable(1000123, 5);
    // The write has used up the override; at -1 the next access goes to the current map.
    EXPECT_EQ(store.mapOverride, -1);
    ASSERT_EQ(store.mapSelfNumbers.size(), 4u);
    ASSERT_EQ(store.mapSelfNumbers[3].size(), 13u);
    EXPECT_EQ(store.mapSelfNumbers[3][12], (std::vector<std::int32_t>{0, 0, 0, 5}));
    EXPECT_TRUE(store.mapSelfNumbers[3][0].empty());
    EXPECT_EQ(store.getVariable(1000123), 0);   // the current map, 1, holds nothing
    store.mapOverride = 3;
    EXPECT_EQ(store.getVariable(1000123), 5);
    // The relative form reaching the store is taken by the absolute rule, modulo 100000.
    store.mapOverride = 3;
    EXPECT_EQ(store.getVariable(1100123), 5);
}

// With no override and a current map of -1 there is no map to index, so the write is dropped
// before anything is resized and the read gives 0.
TEST_F(VariableStore, MapSelfVariablesWithoutAMapTouchNothing) {
    currentMap = -1;
    store.setVariable(1000013, 9);
    EXPECT_TRUE(store.mapSelfNumbers.empty());
    EXPECT_EQ(store.getVariable(1000013), 0);
    // An override far past any map is not grown to.
    store.mapOverride = 2000000000;
    store.setVariable(1000013, 9);
    EXPECT_TRUE(store.mapSelfNumbers.empty());
    EXPECT_TRUE(reports.empty());
}

// An id is 2000000 + set * 100000 + index. The set sizes come from the system database and stay as
// they are: past the end a read gives 0 silently, while a write is reported and dropped.
TEST_F(VariableStore, NumberSetsNeverGrow) {
    store.setVariable(2000499, 42);
    EXPECT_EQ(store.getVariable(2000499), 42);
    EXPECT_EQ(store.getVariable(2000500), 0);
    EXPECT_TRUE(reports.empty());

    store.setVariable(2000500, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1.rfind("処理地点:【", 0), 0u);
    // The size asked for is the index plus one: index 500 needs 501 cells, and index 0 of set 3
    // below needs 1.
    EXPECT_EQ(reports[0].line2, "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを501個に増やしてください");
    EXPECT_EQ(reports[0].line3, "2000500");

    store.setVariable(2300000, 1);   // spare set 3 is empty
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].line2, "エラー：以下の変数の保存領域が確保されていません、予備変数3のサイズを1個に増やしてください");
    EXPECT_EQ(store.numberSets[0].size(), 500u);
    EXPECT_TRUE(store.numberSets[3].empty());
}

// Writing index 40 after index 2 lengthens the list to 41 and fills the gap with empty strings. A
// read one past the end gives an empty string, whereas an id that holds no text gives the error
// marker.
TEST_F(VariableStore, StringVariablesGrowOnWrite) {
    store.setStringVariable(3000002, nullptr, "two");
    store.setStringVariable(3000040, nullptr, "forty");
    ASSERT_EQ(store.strings.size(), 41u);
    EXPECT_EQ(store.getStringVariable(3000040), "forty");
    EXPECT_EQ(store.getStringVariable(3000003), "");
    EXPECT_EQ(store.getStringVariable(3000041), "");
    EXPECT_EQ(store.getStringVariable(0), "<<ERROR>>");
    EXPECT_EQ(store.getStringVariable(-1), "<<ERROR>>");
    EXPECT_EQ(store.getStringVariable(2000000), "<<ERROR>>");
    EXPECT_TRUE(reports.empty());
}

// Every string the store keeps, of any range, stays within the text bound: a longer one is
// reported with the target's id and the target keeps its text.
TEST_F(VariableStore, StringsPastTheTextBoundAreRefused) {
    const std::string atBound(kMaxTextBytes, 'y');
    const std::string past = atBound + "y";
    struct Case {
        const char* name;
        VariableId id;
    };
    const Case cases[] = {
        {"string variable", 3000005},
        {"common self string", 15000005},
        {"user database string cell", 1000000001},
        {"changeable database string cell", 1101000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        // A short text goes in first, so that a refusal can be told from a write that cuts or
        // empties the target.
        store.setStringVariable(c.id, nullptr, "kept");
        store.setStringVariable(c.id, nullptr, past);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].line1, "文字列が長すぎるため格納できませんでした");
        EXPECT_EQ(reports[0].line3, "格納先 " + std::to_string(c.id) + " " + textBoundDetail(past.size()));
        EXPECT_EQ(store.getStringVariable(c.id), "kept");
        store.setStringVariable(c.id, nullptr, atBound);
        EXPECT_EQ(store.getStringVariable(c.id).size(), kMaxTextBytes) << "the bound itself is kept";
        EXPECT_EQ(reports.size(), 1u);
    }
}

// A read still returns a fallback after reporting: -1 for a string id, 0 for an old common self
// id. Its lambda checks that value and the loop checks the report.
TEST_F(VariableStore, WrongKindAccessesAreReported) {
    struct Case {
        const char* name;
        std::function<void()> access;
        std::string line1;
    };
    const Case cases[] = {
        {"number read of a string id", [&] { EXPECT_EQ(store.getVariable(3000000), -1); },
         "「変数」呼び出し時の呼び出しIDが不適切です => ID 3000000"},
        {"old common self read", [&] { EXPECT_EQ(store.getVariable(1500000), 0); },
         "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"},
        {"old common self string read", [&] { EXPECT_EQ(store.getStringVariable(1500000), "<<ERROR>>"); },
         "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"},
        {"old common self string write", [&] { store.setStringVariable(1500001, nullptr, "x"); },
         "格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"},
        {"number into a common self string", [&] { store.setVariable(15000007, 1); },
         "整数をコモンセルフの文字列域に代入しようとしました"},
        {"string into a common self number", [&] { store.setStringVariable(15000010, nullptr, "x"); },
         "文字列をコモンセルフの整数域に代入しようとしました"},
        {"number past the databases", [&] { store.setVariable(1250000000, 7); },
         "格納先 1250000000 代入値 7  変数処理:エラー、代入できません"},
        {"string into a number set", [&] { store.setStringVariable(2000001, nullptr, "ab"); },
         "格納先 2000001 代入値「ab」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        c.access();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].line1, c.line1);
    }
    // Ids without a value read 0 or "<<ERROR>>" and ignore writes, silently.
    reports.clear();
    for (VariableId id : {1700000, 4000000, 9200000, 12000000, 16000000, 999999999}) {
        EXPECT_EQ(store.getVariable(id), 0) << id;
        store.setVariable(id, 3);
    }
    store.setVariable(8000005, 3);
    EXPECT_TRUE(reports.empty());
}

// An id is 15000000 + common event * 100 + slot, so 15000203 is event 2, slot 3. Slots 5 to 9 hold
// text and live in a separate list of five, where slot 7 is index 2.
TEST_F(VariableStore, CommonSelfVariables) {
    store.setVariable(15000203, 8);
    EXPECT_EQ(store.commonSelfNumbers[2][3], 8);
    EXPECT_EQ(store.getVariable(15000203), 8);
    // The fixture has common events 0 to 2, and a number write does not grow the list, unlike the
    // string writes further down.
    store.setVariable(15000503, 8);   // no common event 5: nothing
    EXPECT_EQ(store.getVariable(15000503), 0);
    EXPECT_EQ(store.getVariable(15000207), 0);   // a string slot read as a number

    store.setStringVariable(15000007, nullptr, "seven");
    EXPECT_EQ(store.commonSelfStrings[0][2], "seven");
    EXPECT_EQ(store.getStringVariable(15000007), "seven");
    EXPECT_EQ(store.getStringVariable(15000010), "<<ERROR>>");
    // Strings are kept for common events past the list, and for entries a save shortened.
    store.commonSelfStrings[1].clear();
    store.setStringVariable(15000109, nullptr, "nine");
    EXPECT_EQ(store.commonSelfStrings[1].size(), 5u);
    // Event 10 needs 11 entries; those skipped on the way, such as event 9, read as empty text.
    store.setStringVariable(15001005, nullptr, "far");
    ASSERT_EQ(store.commonSelfStrings.size(), 11u);
    EXPECT_EQ(store.getStringVariable(15001005), "far");
    EXPECT_EQ(store.getStringVariable(15000905), "");
    // A numbers entry a save shortened reads 0 and ignores writes past its end.
    store.commonSelfNumbers[1].resize(2);
    store.setVariable(15000150, 1);
    EXPECT_EQ(store.getVariable(15000150), 0);
}

// An id is a base + type * 1000000 + record * 100 + item, so 1000000202 is type 0, record 2, item
// 2. The base is 1000000000 for the user database, 1100000000 for the changeable one and
// 1300000000 for the system one.
TEST_F(VariableStore, DatabaseCellsReadAndWrite) {
    EXPECT_EQ(store.getVariable(1000000201), 0);               // a string item reads 0 as a number
    EXPECT_EQ(store.getVariable(1000000202), 201);
    EXPECT_EQ(store.getStringVariable(1000000101), "r1s0");
    store.setVariable(1300000000 + 0, 5);                       // system type 0 holds a string item
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
    EXPECT_EQ(reports[0].line3, "格納先 1300000000");

    store.setVariable(1000000100, -3);
    EXPECT_EQ(UserDatabase.getNumber(0, 1, 0), -3);
    store.setStringVariable(1000000001, nullptr, "new");
    EXPECT_EQ(UserDatabase.getString(0, 0, 1), "new");
    // The system database report is still in the list and would spoil the count.
    reports.clear();
    store.setStringVariable(1000000000, nullptr, "new");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
}

// Items 3 and 50 lie past the last of the three. A write creates a missing record, but here it
// must not create a missing item or touch the existing ones.
TEST_F(VariableStore, DatabaseWritesPastTheLastItemAreRefused) {
    const auto before = UserDatabase.tables;
    store.setVariable(1000000003, 1);
    store.setStringVariable(1000000050, nullptr, "x");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].line1, "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
    EXPECT_EQ(reports[1].line1, "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
    EXPECT_EQ(UserDatabase.tables[0].records.size(), 3u);
    EXPECT_EQ(UserDatabase.tables[0].records[0].numbers, before[0].records[0].numbers);
}

// Record 5 of a type with records 0 to 2 is created along with 3 and 4, giving 6.
TEST_F(VariableStore, WritesPastTheLastRecordGrowTheType) {
    store.setVariable(1000000500, 77);
    EXPECT_EQ(UserDatabase.recordCount(0), 6);
    EXPECT_EQ(UserDatabase.getNumber(0, 5, 0), 77);
    // The user database does not grow on reads; the changeable one does.
    EXPECT_EQ(store.getVariable(1000000900), 0);
    EXPECT_EQ(UserDatabase.recordCount(0), 6);
    EXPECT_EQ(databaseReadError, 1);
    // The failed read left the error flag set, so it is zeroed before the changeable reads. Those
    // add the missing record instead and leave the flag at 0.
    databaseReadError = 0;
    EXPECT_EQ(store.getVariable(1100000900), 0);
    EXPECT_EQ(ChangeableDatabase.recordCount(0), 10);
    EXPECT_EQ(databaseReadError, 0);
    // This is type 1, record 110, item 0, so a single read takes the type from 2 records to 111.
    EXPECT_EQ(store.getStringVariable(1101011000), "");
    EXPECT_EQ(ChangeableDatabase.recordCount(1), 111);
    EXPECT_TRUE(reports.empty());
}

// Passing a database pointer redirects the changeable range for that one call, for reads and
// writes alike.
TEST_F(VariableStore, ChangeableOverrideStandsInForTheLiveDatabase) {
    Game_Database snapshot = sampleDatabase(1);
    snapshot.tables[0].records[0].numbers[0] = 99;
    EXPECT_EQ(store.getVariable(1100000000, 0, &snapshot), 99);
    EXPECT_EQ(store.getVariable(1100000000), 0);
    // Reads through the override never grow it.
    store.getVariable(1100000900, 0, &snapshot);
    // Record 9 is missing here; on the live database the same read would grow the type to 10.
    EXPECT_EQ(snapshot.recordCount(0), 3);
    store.setVariable(1100000002, 12, &snapshot);
    store.setStringVariable(1100000001, &snapshot, "s");
    EXPECT_EQ(snapshot.getNumber(0, 0, 2), 12);
    EXPECT_EQ(snapshot.getString(0, 0, 1), "s");
    EXPECT_EQ(ChangeableDatabase.getNumber(0, 0, 2), 1);
    // The override changes no other range.
    store.setVariable(1000000000, 4, &snapshot);
    EXPECT_EQ(UserDatabase.getNumber(0, 0, 0), 4);
}

// An id is 9100000 + event id * 10 + field, so event 5 starts at 9100050. Fields 0 and 1 are the
// position in tiles, and 2 and 3 the same position in half tiles.
TEST_F(VariableStore, CharacterFieldsOfMapEventsAndTheParty) {
    Game_Event& event = events[1];   // id 5
    event.x = 7;
    event.y = -3;
    event.height = 12;
    event.hitRange = {9, 1, 1};
    event.direction = 4;
    event.setGraphic("ev.png");
    struct Case {
        std::int32_t field, expected;
    };
    // Halving drops the fraction toward zero: 7 gives tile 3 and -3 gives tile -1, where rounding
    // down would give -2. Field 9 is text, so as a number it reads 0.
    for (const Case& c : {Case{0, 3}, Case{1, -1}, Case{2, 7}, Case{3, -3}, Case{4, 12}, Case{5, 9}, Case{6, 4},
                          Case{7, 0}, Case{8, 0}, Case{9, 0}})
        EXPECT_EQ(store.getVariable(9100050 + c.field), c.expected) << c.field;
    EXPECT_EQ(store.getStringVariable(9100059), "ev.png");
    EXPECT_EQ(store.getVariable(9100043), 0);          // no event 4
    EXPECT_EQ(store.getStringVariable(9100049), "<<ERROR>>");
    EXPECT_EQ(store.getStringVariable(9100058), "<<ERROR>>");

    // A tile write is doubled into half tiles, so the odd half step the event had is lost.
    store.setVariable(9100050, 10);
    EXPECT_EQ(event.x, 20);
    store.setVariable(9100055, 0x1FF);
    EXPECT_EQ(event.hitRange[0], 0xFF);
    // A write does not give an empty hit range its first entry; the 3 is dropped and the read
    // gives 0.
    event.hitRange.clear();
    store.setVariable(9100055, 3);
    EXPECT_EQ(store.getVariable(9100055), 0);

    // Party member 0 is the player, 1..5 the followers, 6 nobody.
    Game_Player& player = livePlayer();
    player.y = 9;
    player.followers[4].x = 6;
    EXPECT_EQ(store.getVariable(9180003), 9);
    EXPECT_EQ(store.getVariable(9180052), 6);
    // Nobody reads as -1 here, while a missing map event reads as 0.
    EXPECT_EQ(store.getVariable(9180060), -1);
    EXPECT_EQ(store.getStringVariable(9180069), "<<ERROR>>");
    store.setVariable(9180065, 3);   // nobody: nothing
    // One write lands in two places of different width: the low byte 0x45 in the player's hit
    // range and the low 16 bits 0x2345 in the party setting.
    store.setVariable(9180005, 0x12345);
    EXPECT_EQ(player.hitRange[0], 0x45);
    EXPECT_EQ(liveSystemState().partySetting, 0x2345);
    store.setVariable(9180025, 8);
    EXPECT_EQ(liveSystemState().partyValues[1], 8);
    EXPECT_TRUE(reports.empty());
}

// A value is first clamped to 1 to 9 and then fitted to the directions the character allows: 12
// becomes 9, which a four-way follower turns into 8 and a four-way event into 2. With eight
// directions both keep 9.
TEST_F(VariableStore, DirectionWritesAreClampedAndCorrected) {
    Game_Event& event = events[0];
    Game_Character& follower = livePlayer().followers[0];
    struct Case {
        std::int32_t value;
        bool eightWay;
        std::int16_t event, follower;
    };
    const Case cases[] = {
        {7, false, 2, 8}, {9, false, 2, 8}, {1, false, 2, 2}, {3, false, 2, 2}, {5, false, 2, 2},
        {0, false, 2, 2}, {12, false, 2, 8}, {4, false, 4, 4}, {8, false, 8, 8},
        {7, true, 7, 7}, {5, true, 2, 2}, {-50, true, 1, 1}, {12, true, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        event.eightDirections = follower.eightDirections = c.eightWay ? 1 : 0;
        store.setVariable(9100006, c.value);
        store.setVariable(9180016, c.value);
        EXPECT_EQ(event.direction, c.event);
        EXPECT_EQ(follower.direction, c.follower);
    }
}

// A shift is written in pixels and turned into half-tile steps plus a remainder. With 32-pixel
// tiles a half tile is 16 pixels, so 40 moves the player 2 steps and leaves a shift of 8.
TEST_F(VariableStore, ShiftWritesSlideTheCharacter) {
    startupState().tileSize = 32;
    // A 20 x 15 map that loops across, so a long slide right never meets its edge, with a
    // blocking event on the half-tile row below the player.
    Game_Map& map = liveMap();
    map = Game_Map();
    map.mapId = 1;
    map.width = map.data.header.width = 20;
    map.height = map.data.header.height = 15;
    map.data.resizeLayers();
    map.tileAttributes.assign(64, 0);
    map.tileTags.assign(64, 0);
    map.rebuildAttributePlanes();
    map.loopX = 1;
    Game_Event& wall = map.events.emplace_back();
    wall.id = 7;
    wall.setGraphic("wall.png");
    wall.x = 6;
    wall.y = 5;
    Game_Player& player = livePlayer();
    player.moveTo(2, 2, false);
    store.setVariable(9180007, 40);   // 40 pixels right: two half tiles and 8 pixels
    EXPECT_EQ(player.x, 6);
    EXPECT_EQ(player.shiftX, 8);
    EXPECT_EQ(store.getVariable(9180007), 8);
    // Writing 0 removes the 8 pixels but does not undo the steps already taken.
    store.setVariable(9180007, 0);
    EXPECT_EQ(player.x, 6);
    EXPECT_EQ(player.shiftX, 0);
    // 12 pixels is less than a whole step, but the remainder is dropped too when the half tile
    // ahead is blocked.
    store.setVariable(9180008, 12);   // into the event: blocked
    EXPECT_EQ(player.y, 4);
    EXPECT_EQ(player.shiftY, 0);
    // Extreme values neither overflow nor take long: a slide crosses at most 65536 half tiles.
    store.setVariable(9180007, 2147483647);
    // 2147483647 pixels would be about 134 million steps. x is not wrapped at the looping edge, so
    // it shows the full distance crossed.
    EXPECT_EQ(player.x, 6 + 65536);
    store.setVariable(9180000, 2147483647);
    // Doubling the tile position wraps in 32 bits: 4294967294 becomes -2.
    EXPECT_EQ(player.x, -2);
    map = Game_Map();
}

// Field 9 takes text on map events and party members alike. The write to the event also raises the
// change counter, and for the follower the TX before the extension decides the sheet kind.
TEST_F(VariableStore, GraphicNamesAreWrittenAsStrings) {
    store.setStringVariable(9100009, nullptr, "hero.png");
    EXPECT_EQ(events[0].graphicName, "hero.png");
    EXPECT_EQ(characterGraphicsChanged, 1);
    characterGraphicsChanged = 0;
    store.setStringVariable(9180019, nullptr, "friendTX.png");
    EXPECT_EQ(livePlayer().followers[0].graphicName, "friendTX.png");
    EXPECT_EQ(livePlayer().followers[0].sheetKind, SheetKind::TX);
    store.setStringVariable(9100049, nullptr, "none.png");   // no event 4
    store.setStringVariable(9100001, nullptr, "x");          // not the graphic field
    EXPECT_EQ(events[0].y, 0);
    EXPECT_TRUE(reports.empty());
}

// Whether an access clears the override does not depend on a map being involved. The string read
// and the database number read here leave it, while a string write to a database cell and a number
// read of a set clear it. Code that sets it should make its map access next.
TEST_F(VariableStore, StringWritesResetTheMapOverride) {
    store.mapOverride = 5;
    EXPECT_EQ(store.getStringVariable(3000000), "");
    EXPECT_EQ(store.mapOverride, 5);
    store.getVariable(1000000000);   // the database ranges leave it too
    EXPECT_EQ(store.mapOverride, 5);
    store.setStringVariable(1000000001, nullptr, "x");
    EXPECT_EQ(store.mapOverride, -1);
    store.mapOverride = 5;
    store.getVariable(2000000);
    EXPECT_EQ(store.mapOverride, -1);
}

}  // namespace
