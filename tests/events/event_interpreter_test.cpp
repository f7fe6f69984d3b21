/*
 * Checks the event interpreter without a game around it, from operand remapping and character
 * lookup to block skipping, copying and common event lists. A shared fixture plugs plain maps into
 * the interpreter's services before each test, then puts empty services and a fresh run state
 * back. The tests set ids, lists and pc by hand and call the interpreter's methods directly. The
 * fixture does not cover other globals, so the tests that change the watch list, the language or
 * the common event list put them back themselves.
 */
#include "system/event_interpreter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "base/debug_log.h"
#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "map/game_event.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "variables/variable_effects.h"

namespace {

// A variable store of plain maps behind the interpreter's services.
class Interpreter : public testing::Test {
protected:
    void SetUp() override {
        InterpreterServices& s = interpreterServices();
        // Indexing the map adds a zero entry for an id not yet present, so even a read leaves a
        // trace. Tests can therefore take an empty map as proof that the store was not asked.
        s.getNumber = [this](VariableId id, std::int32_t) { return numbers[id]; };
        s.setNumber = [this](VariableId id, std::int32_t value, std::int32_t mapId) {
            numbers[id] = value;
            lastMapId = mapId;
        };
        s.getString = [this](VariableId id, std::int32_t) { return strings.contains(id) ? strings[id] : "<<ERROR>>"; };
        s.setString = [this](VariableId id, const std::string& text, std::int32_t) { strings[id] = text; };
        s.unlockMapEvent = [this](std::int32_t id) { return id == existingMapEvent; };
    }
    void TearDown() override {
        interpreterServices() = InterpreterServices{};
        resetRunState();
    }

    std::map<VariableId, std::int32_t> numbers;
    std::map<VariableId, std::string> strings;
    std::int32_t lastMapId = -1;
    std::int32_t existingMapEvent = 4;
};

EventCommand line(std::int32_t code, std::uint8_t indent) {
    EventCommand c;
    c.arguments = {code};
    c.indent = indent;
    return c;
}

TEST_F(Interpreter, OperandsNameSelfVariablesRelativeToTheRunningEvents) {
    EventInterpreter in;
    in.mapEventId = 7;
    in.commonEventId = 12;
    in.mapId = 9;
    struct Case {
        VariableId operand, absolute;
    };
    // With map event 7 and common event 12, 1100003 becomes 1000000 + 7 * 10 + 3 = 1000073 and
    // 1600042 becomes 15000000 + 12 * 100 + 42 = 15001242. Only the last digit, or the last two
    // for common events, picks the variable, so 1199999 gives 1000079. Ids past these ranges, such
    // as 1200000, stay as they are.
    const Case cases[] = {
        {1100003, 1000073}, {1199999, 1000079}, {1600042, 15001242}, {1699999, 15001299},
        {9190001, 9100071}, {1200000, 1200000}, {2000000, 2000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operand);
        numbers.clear();
        in.writeNumber(c.operand, 55);
        // Counted before the read below, because the fixture's getNumber would itself create the
        // entry.
        EXPECT_EQ(numbers.count(c.absolute), 1u);
        EXPECT_EQ(in.readNumber(c.operand), 55);
        EXPECT_EQ(lastMapId, 9);
    }
    EXPECT_EQ(in.readNumber(999999), 999999);   // below the limit: a literal

    strings[1100003] = "absolute";
    EXPECT_EQ(in.readString(1100003), "absolute");   // map self variables are numbers only
    in.writeString(1600001, "text");
    EXPECT_EQ(strings[15001201], "text");
}

TEST_F(Interpreter, MapSelfVariablesWithoutAMapEvent) {
    EventInterpreter in;   // started by an Auto common event: no map event
    // The missing map event counts as -1 in the sum: 1000000 - 10 + 5 = 999995.
    EXPECT_EQ(in.readNumber(1100005), 999995);   // remapped below the limit: a literal
    in.writeNumber(1100005, 1);
    EXPECT_TRUE(numbers.empty());   // reported, nothing stored
}

TEST_F(Interpreter, FindsTheCharactersCommandsName) {
    Game_Event event7;
    variableEffects().mapEvent = [&](std::int32_t id) -> Game_Character* { return id == 7 ? &event7 : nullptr; };
    Game_Player& player = livePlayer();
    EventInterpreter in;
    struct Case {
        std::int32_t ref, mapEvent;
        const Game_Character* found;
    };
    // From -3 down, the follower's index is -3 - ref, so -7 is followers[4] and -8 finds nobody.
    // The smallest int must also find nobody; it is written as a subtraction because 2147483648
    // does not fit in an int.
    const Case cases[] = {
        {-1, 7, &event7},  {-1, -1, nullptr},  {-1, 8, nullptr},  // the running map event
        {-2, -1, &player}, {-3, -1, &player.followers[0]}, {-7, -1, &player.followers[4]},
        {-8, -1, nullptr}, {7, -1, &event7},   {8, -1, nullptr},  {-2147483647 - 1, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        in.mapEventId = c.mapEvent;
        EXPECT_EQ(in.findCharacter(c.ref), c.found);
    }
    numbers[2000003] = -2;   // a variable operand is read first
    EXPECT_EQ(in.findCharacter(2000003), &player);
    // The lookup refers to the local event7 and TearDown does not reset it, so it must go before
    // the test returns.
    variableEffects().mapEvent = nullptr;
}

TEST_F(Interpreter, TheRunningReferenceNeverOutlivesItsInterpreter) {
    EventInterpreter*& running = liveRunState().runningInterpreter;
    EventInterpreter caller;
    caller.children.emplace_back();
    running = &caller.children[0];
    caller.clear();   // the callee goes away with the caller's children
    EXPECT_EQ(running, nullptr);

    // Both kinds of move must redirect the pointer, or it would go on naming the emptied source.
    running = &caller;
    EventInterpreter moved(std::move(caller));
    EXPECT_EQ(running, &moved);
    EventInterpreter assigned;
    assigned = std::move(moved);
    EXPECT_EQ(running, &assigned);
    {
        EventInterpreter parallel;
        running = &parallel;
    }
    EXPECT_EQ(running, nullptr);
}

TEST_F(Interpreter, WatchedWritesAreLoggedInTestPlay) {
    const int language = SystemLanguage;
    SystemLanguage = 0;
    startupState().testPlay = true;
    // The write to 2000002 is not watched and so leaves no line in the expected log. The 4/9 there
    // comes from the last two fields of the run location.
    valueWatchList() = {2000001};
    runLocation() = {-1, 4, 9};
    debugLog().text.clear();
    EventInterpreter in;
    in.writeNumber(2000001, 42);
    in.writeNumber(2000002, 43);
    startupState().testPlay = false;
    valueWatchList().clear();
    SystemLanguage = language;
    EXPECT_EQ(legacyToUtf8(debugLog().text, dataLocaleName()), "# ValWatch=>  2000001 = 42\r\n     -->[ｺﾓﾝ4/9行]\r\n");
}

TEST_F(Interpreter, ClearAndEndEventKeepWhatTheirRulesKeep) {
    EventInterpreter in;
    in.reset(true);
    in.runOwnCommands({line(0, 0), line(-1, 0)});
    in.mapEventId = 4;
    in.pc = 1;
    in.loopIndents = {1};
    in.loopCounters = {3};
    in.waitFrames = 5;
    in.branchStates[60] = 2;
    in.clear();
    EXPECT_TRUE(in.idle());
    EXPECT_EQ(in.pc, 1);
    EXPECT_EQ(in.loopCounters, (std::vector<std::int32_t>{3}));
    EXPECT_TRUE(in.loopIndents.empty());
    EXPECT_EQ(in.branchStates[60], 2);
    EXPECT_EQ(in.waitFrames, 0);

    struct Case {
        std::int32_t mapEvent;
        bool main, returning;
        std::int32_t after;
    };
    // The id is forgotten only if the interpreter is main, unlockMapEvent succeeds (the fixture
    // knows just event 4) and no return to the title is pending. Each later row breaks one of
    // these conditions, yet the list and pc are given up in all of them.
    const Case cases[] = {
        {4, true, false, -1},   // unlocked and forgotten
        {5, true, false, 5},    // not on the map: kept
        {4, false, false, 4},   // not the main interpreter
        {4, true, true, 4},     // a return to the title is pending
    };
    for (const Case& c : cases) {
        in.reset(c.main);
        in.runOwnCommands({line(-1, 0)});
        in.mapEventId = c.mapEvent;
        liveRunState().returningToTitle = c.returning ? 1 : 0;
        in.endEvent();
        EXPECT_TRUE(in.idle());
        EXPECT_EQ(in.pc, -1);
        EXPECT_EQ(in.mapEventId, c.after);
    }
}

TEST_F(Interpreter, SkipBlockStopsBeforeTheNextLineAtTheSameIndent) {
    EventInterpreter in;
    in.runOwnCommands({line(1, 0), line(2, 1), line(3, 1), line(4, 0), line(-1, 0)});
    in.pc = 0;
    in.currentCommandIndex = 0;
    // The run loop advances pc before it runs a line, so skipBlock stops one short: the next line
    // at indent 0 has index 3, and pc becomes 2.
    in.skipBlock();
    EXPECT_EQ(in.pc, 2);   // the run loop goes on at line 3
    in.runOwnCommands({line(1, 2), line(2, 3), line(-1, 0)});
    in.pc = 0;
    in.skipBlock();
    EXPECT_EQ(in.pc, 1);   // no closing line: go on at the last line, never past the end
    in.pc = 2;
    in.currentCommandIndex = 2;
    in.skipBlock();
    EXPECT_EQ(in.pc, 2);   // standing on the last line already: never back to it
}

TEST_F(Interpreter, CopiesRunTheirOwnListsAndParentTheirChildren) {
    EventInterpreter original;
    original.runOwnCommands({line(10, 0), line(-1, 0)});
    original.currentCommandIndex = 0;
    original.children.emplace_back();
    original.children[0].runOwnCommands({line(20, 0)});

    auto copy = std::make_unique<EventInterpreter>(original);
    // A parent pointer copied as it was would still name the original, which is replaced below.
    EXPECT_EQ(copy->children[0].parent, copy.get());
    // Copies share the lists; a copy still runs its list after the original has gone.
    original = EventInterpreter();
    ASSERT_NE(copy->commands(), nullptr);
    EXPECT_EQ(copy->currentCommand()->code(), 10);
    EXPECT_EQ(copy->children[0].commands()->front().code(), 20);

    EventInterpreter moved(std::move(*copy));
    EXPECT_EQ(moved.children[0].parent, &moved);
    EventInterpreter assigned;
    assigned = moved;
    EXPECT_EQ(assigned.children[0].parent, &assigned);
}

TEST_F(Interpreter, MainResetTakesTheAutoCommonEventsAndRunsCommonEventsInPlace) {
    CommonEventList& list = commonEventList();
    const CommonEventList saved = list;
    resizeCommonEventList(list, 4);
    list[1].trigger = 0x21;   // Auto, comparison in the high bits
    list[3].trigger = 0x01;
    list[2].trigger = 0x02;   // parallel
    EventInterpreter in;
    in.reset(true);
    EXPECT_EQ(in.isMain, 1);
    ASSERT_EQ(in.autoCommonEvents.size(), 2u);
    EXPECT_EQ(in.autoCommonEvents[1].id, 3);

    in.runCommonEvent(2);
    EXPECT_EQ(in.commands(), &list[2].commands);
    // Growing may move the entries, so an address kept from before could be stale.
    resizeCommonEventList(list, 400);   // the list grows: the interpreter still finds its list
    EXPECT_EQ(in.commands(), &list[2].commands);
    // Id 1000 is past the 400 entries, so the interpreter gives up the list it had.
    in.runCommonEvent(1000);
    EXPECT_TRUE(in.idle());
    list = saved;
}

}  // namespace
