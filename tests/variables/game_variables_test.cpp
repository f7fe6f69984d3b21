/*
 * Checks how Game_Variables sizes its storage from SystemDatabase, finds the cell behind a
 * variable id, copies itself and serves event interpreters. The sizes are taken when the store is
 * reset, so a test that swaps the database resets the store before looking at it. The last test
 * works on the global live store instead, reached through installed services, and clears both when
 * done.
 */
#include "variables/game_variables.h"

#include <gtest/gtest.h>

#include "system/event_interpreter.h"
#include "variables_fixture.h"

namespace {

// Set n takes its size from type 14 + n: the 7 cells of set 2 are the 7 records of type 16. Each
// common event has 100 number slots and 5 texts.
TEST_F(VariableStore, ResetSizesTheSetsFromSystemDatabaseTypes14To23) {
    ASSERT_EQ(store.numberSets.size(), 10u);
    EXPECT_EQ(store.numberSets[0].size(), 500u);
    EXPECT_EQ(store.numberSets[1].size(), 0u);
    EXPECT_EQ(store.numberSets[2].size(), 7u);
    EXPECT_EQ(store.numberSets[9].size(), 3u);
    EXPECT_TRUE(store.strings.empty());
    EXPECT_TRUE(store.mapSelfNumbers.empty());
    EXPECT_EQ(store.mapOverride, -1);
    EXPECT_EQ(store.system, &liveSystemState());
    ASSERT_EQ(store.commonSelfNumbers.size(), 3u);
    ASSERT_EQ(store.commonSelfStrings.size(), 3u);
    for (const auto& numbers : store.commonSelfNumbers) EXPECT_EQ(numbers, std::vector<std::int32_t>(100, 0));
    for (const auto& texts : store.commonSelfStrings) EXPECT_EQ(texts, std::vector<std::string>(5));
}

TEST_F(VariableStore, FifteenTypesOrFewerLeaveEverySetEmpty) {
    SystemDatabase = systemDatabaseWithSets(15, {});
    store.reset();
    ASSERT_EQ(store.numberSets.size(), 10u);
    for (const auto& set : store.numberSets) EXPECT_TRUE(set.empty());
    // Sixteen types: only a type that exists and has records sizes its set.
    SystemDatabase = systemDatabaseWithSets(16, {4, 9});
    store.reset();
    EXPECT_EQ(store.numberSets[0].size(), 4u);
    EXPECT_EQ(store.numberSets[1].size(), 9u);
    // Sixteen types have the indices 0 to 15, so type 16, which would size set 2, does not exist.
    EXPECT_TRUE(store.numberSets[2].empty());
}

TEST_F(VariableStore, AddressLookupFindsNumberCells) {
    store.numberSets[2][6] = 66;
    store.commonSelfNumbers[2][3] = 23;
    store.commonSelfNumbers[0][4] = 4;
    struct Case {
        VariableId id;
        std::int32_t runningCommonEvent;
        const std::int32_t* expected;
    };
    // 15000203 splits into common event 2, slot 3. It needs some common event to be running, but
    // the running number does not choose the event: with 0 running it still reaches event 2.
    // 1600004 is slot 4 of the running event itself. 1100000202 is type 0, record 2, item 2, which
    // lands on numbers[1] because items count strings as well.
    const Case cases[] = {
        {2200006, -1, &store.numberSets[2][6]},
        {2200007, -1, nullptr},                       // past the set's end
        {2000499, -1, &store.numberSets[0][499]},
        {1600003, -1, nullptr},                       // no running common event
        {15000203, -1, nullptr},
        {15000203, 0, &store.commonSelfNumbers[2][3]},
        {1600004, 0, &store.commonSelfNumbers[0][4]},
        {1600005, 0, nullptr},                        // string slots have no number cell
        {15000207, 0, nullptr},
        {15000303, 0, nullptr},                       // no common event 3
        {1000000000, -1, &UserDatabase.tables[0].records[0].numbers[0]},
        {1100000202, -1, &ChangeableDatabase.tables[0].records[2].numbers[1]},
        {1000000001, -1, nullptr},                    // a string item
        {1300000000, -1, nullptr},
        {1200000000, -1, nullptr},
        {3000000, 0, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(store.variableAddress(c.id, c.runningCommonEvent), c.expected) << c.id;
}

TEST_F(VariableStore, CopiesCarryEveryMember) {
    store.setStringVariable(3000002, nullptr, "text");
    store.mapOverride = 4;
    Game_SystemState snapshotState;
    Game_Variables copy = store;
    copy.system = &snapshotState;
    EXPECT_EQ(copy.mapOverride, 4);
    EXPECT_EQ(copy.strings, store.strings);
    EXPECT_EQ(copy.numberSets, store.numberSets);
    EXPECT_EQ(store.system, &liveSystemState());
}

}  // namespace

namespace {

// Id 1100001 names no map or event; both come from the interpreter, so the value lands under map
// 4, event 2, slot 1.
TEST_F(VariableStore, InterpretersReachTheLiveStoreWithTheirMap) {
    liveVariables() = Game_Variables();
    installVariableServices();
    EventInterpreter interpreter;
    interpreter.mapId = 4;
    interpreter.mapEventId = 2;
    interpreter.writeNumber(1100001, 6);   // slot 1 of this map event
    EXPECT_EQ(liveVariables().mapSelfNumbers.at(4).at(2).at(1), 6);
    EXPECT_EQ(interpreter.readNumber(1100001), 6);
    interpreter.writeString(3000000, "text");
    EXPECT_EQ(interpreter.readString(3000000), "text");
    interpreterServices() = InterpreterServices{};
    liveVariables() = Game_Variables();
}

}  // namespace
