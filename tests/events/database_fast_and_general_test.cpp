// Database lines compiled by the speed-up pass, and uncompiled lines the run loop carries out
// itself, against the same lines run by the database command: equal results, apart from the
// two documented differences of compiled lines.

#include <climits>

#include "base/debug_log.h"
#include "database_command_fixture.h"
#include "events/common_event_optimizer.h"
#include "events/database_operands.h"
#include "system/startup_state.h"

namespace {

constexpr std::int32_t kToDatabase = 0, kFromDatabase = 1;

std::int32_t accessFlags(std::int32_t op, std::int32_t selector, std::int32_t direction, std::int32_t names = 0) {
    return op << 4 | selector << 8 | direction << 12 | names;
}

EventCommand databaseLine(std::vector<std::int32_t> arguments, std::vector<std::string> strings = {}) {
    return support::makeCommand(250, std::move(arguments), std::move(strings));
}

}  // namespace

class FastAndGeneralDatabaseLines : public DatabaseCommandGame {
protected:
    struct Outcome {
        std::vector<std::int32_t> variables;
        std::vector<std::int32_t> cells;   // every number cell of type 0 of the selected database
        std::int32_t records = 0;
        std::size_t reports = 0;
        std::int32_t code = 0;
        std::int32_t mapOverride = 0;   // as the store's last access left it
        bool operator==(const Outcome& o) const {
            return variables == o.variables && cells == o.cells && records == o.records && reports == o.reports;
        }
    };

    // The line as common event 0, from fresh databases and variables 1..3 set: compiled, or
    // uncompiled, then run by the run loop's own path when it can or, without the store
    // installed for the run loop, always by the database command.
    enum class Form { Compiled, Uncompiled, Handler };
    Outcome outcome(const EventCommand& line, bool compiled, std::int32_t selector, std::int32_t records) {
        return outcome(line, compiled ? Form::Compiled : Form::Uncompiled, selector, records);
    }
    Outcome outcome(const EventCommand& line, Form form, std::int32_t selector, std::int32_t records) {
        const bool compiled = form == Form::Compiled;
        UserDatabase = sampleDatabase(0);
        ChangeableDatabase = sampleDatabase(1);
        SystemDatabase.tables[0] = UserDatabase.tables[0];
        SystemDatabase.typeDefs[0] = UserDatabase.typeDefs[0];
        Game_Database& db = *databaseOfSelector(selector);
        if (records) db.setRecordCount(0, records);
        *db.numberAddress(0, db.recordCount(0) - 1, 0) = 55;
        buildDatabaseNameMaps();
        resetLiveVariables();
        variable(1) = 2;
        variable(2) = 7;
        variable(3) = 0;
        setCommonEvent(0, 0, {line, support::makeCommand(0)});
        if (compiled) optimizeCommonEvents();
        Outcome result;
        result.code = commonEventList()[0].commands[0].code();
        takeReports();
        kitPresentFrame();
        EventInterpreter in;
        in.startCommonEvent(0, -1);
        in.mapId = 3;
        Game_Variables* store = interpreterServices().store;
        if (form == Form::Handler) interpreterServices().store = nullptr;
        for (int frame = 0; frame < 3 && !in.idle(); ++frame) {
            liveRunState().stepCount = 0;
            in.update();
        }
        interpreterServices().store = store;
        result.mapOverride = liveVariables().mapOverride;
        result.reports = takeReports().size();
        result.variables.assign(liveVariables().numberSets[0].begin(), liveVariables().numberSets[0].begin() + 5);
        result.records = db.recordCount(0);
        for (const DbRecord& record : db.tables[0].records) result.cells.insert(result.cells.end(), record.numbers.begin(), record.numbers.end());
        return result;
    }
};

TEST_F(FastAndGeneralDatabaseLines, ComputeTheSame) {
    const std::int32_t byNames = kTypeByName | kRecordByName | kItemByName;
    struct Case {
        const char* name;
        EventCommand line;
        std::int32_t selector;
    };
    std::vector<Case> cases;
    for (std::int32_t selector = 0; selector < 3; ++selector) {
        for (std::int32_t op = 0; op < 8; ++op) {
            cases.push_back({"write by a variable", databaseLine({0, var(1), 2, accessFlags(op, selector, kToDatabase), var(2)}), selector});
            cases.push_back({"write a literal", databaseLine({0, 1, 0, accessFlags(op, selector, kToDatabase), 3}), selector});
            cases.push_back({"read", databaseLine({0, var(1), 2, accessFlags(op, selector, kFromDatabase), var(2)}), selector});
        }
        cases.push_back({"divide by 0", databaseLine({0, 1, 2, accessFlags(4, selector, kToDatabase), var(3)}), selector});
        cases.push_back({"by names", databaseLine({0, 0, 0, accessFlags(1, selector, kToDatabase, byNames), var(2)},
                                            {"", "numbers", "name1", "item2"}), selector});
    }
    cases.push_back({"a write past the end grows the type", databaseLine({0, 6, 0, accessFlags(0, 0, kToDatabase), var(2)}), 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in database " + std::to_string(c.selector) + " operator " +
                     std::to_string((c.line.arguments[4] >> 4) & 15));
        const Outcome general = outcome(c.line, false, c.selector, 0);
        const Outcome fast = outcome(c.line, true, c.selector, 0);
        // The pass resolves record names of the changeable database only at run time.
        if (c.selector != 0 || (c.line.arguments[4] & kRecordByName) == 0) {
            EXPECT_GE(fast.code, 250100) << "compiled";
        }
        EXPECT_TRUE(fast == general);
        EXPECT_EQ(fast.variables, general.variables);
        EXPECT_EQ(fast.cells, general.cells);
    }
}

// The run loop carries out the common uncompiled lines itself and hands every other line to
// the database command: either way the variables, cells, record counts, reports and the
// store's map override come out as the command alone makes them.
TEST_F(FastAndGeneralDatabaseLines, TheRunLoopsOwnPathAgreesWithTheCommand) {
    const std::int32_t byNames = kTypeByName | kRecordByName | kItemByName;
    struct Case {
        const char* name;
        EventCommand line;
    };
    for (std::int32_t selector = 0; selector < 3; ++selector) {
        std::vector<Case> cases;
        for (std::int32_t op = 0; op < 9; ++op) {
            cases.push_back({"write by a variable", databaseLine({0, var(1), 2, accessFlags(op, selector, kToDatabase), var(2)})});
            cases.push_back({"write a literal", databaseLine({0, 1, 0, accessFlags(op, selector, kToDatabase), 3})});
            cases.push_back({"read", databaseLine({var(3), var(1), 2, accessFlags(op, selector, kFromDatabase), var(2)})});
        }
        const Case more[] = {
            {"by names", databaseLine({0, 0, 0, accessFlags(1, selector, kToDatabase, byNames), var(2)}, {"", "numbers", "name1", "item2"})},
            {"a name not found", databaseLine({0, 0, 0, accessFlags(0, selector, kFromDatabase, byNames), var(2)}, {"", "numbers", "nobody", "item2"})},
            {"a write past the end", databaseLine({0, 6, 0, accessFlags(0, selector, kToDatabase), var(2)})},
            {"a read past the end", databaseLine({0, 6, 0, accessFlags(0, selector, kFromDatabase), var(2)})},
            {"a string item read", databaseLine({0, 1, 1, accessFlags(0, selector, kFromDatabase), var(2)})},
            {"a string item written", databaseLine({0, 1, 1, accessFlags(0, selector, kToDatabase), var(2)})},
            {"a missing type", databaseLine({7, 1, 0, accessFlags(0, selector, kFromDatabase), var(2)})},
            {"type 100", databaseLine({100, 1, 0, accessFlags(0, selector, kFromDatabase), var(2)})},
            {"a part from a variable past the store", databaseLine({0, 2099999, 0, accessFlags(0, selector, kFromDatabase), var(2)})},
            {"a source past the store", databaseLine({0, 1, 0, accessFlags(0, selector, kToDatabase), 2099999})},
            {"a system value as the source", databaseLine({0, 1, 0, accessFlags(0, selector, kToDatabase), 9000010})},
            {"into a literal", databaseLine({0, 1, 0, accessFlags(0, selector, kFromDatabase), 5})},
            {"into a string variable", databaseLine({0, 1, 0, accessFlags(0, selector, kFromDatabase), 3000001})},
            {"the record count", databaseLine({0, -1, 0, accessFlags(0, selector, kFromDatabase), var(2)})},
            {"an indirect source", databaseLine({0, 1, 0, 1 | accessFlags(0, selector, kToDatabase), var(1)})},
            {"a short line", support::makeCommand(250, {0, 1, 0, accessFlags(0, selector, kFromDatabase)})},
        };
        cases.insert(cases.end(), std::begin(more), std::end(more));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in database " + std::to_string(selector) + " operator " +
                         std::to_string(c.line.arguments.size() > 4 ? (c.line.arguments[4] >> 4) & 15 : 0));
            const Outcome handler = outcome(c.line, Form::Handler, selector, 0);
            const Outcome own = outcome(c.line, Form::Uncompiled, selector, 0);
            EXPECT_EQ(own.variables, handler.variables);
            EXPECT_EQ(own.cells, handler.cells);
            EXPECT_EQ(own.records, handler.records);
            EXPECT_EQ(own.reports, handler.reports);
            EXPECT_EQ(own.mapOverride, handler.mapOverride);
        }
    }
}

// In test play a watched cell's write is logged, as the database command logs it.
TEST_F(FastAndGeneralDatabaseLines, WatchedWritesAreLoggedFromUncompiledLines) {
    startupState().testPlay = true;
    valueWatchList() = {1100000102};
    debugLog().text.clear();
    outcome(databaseLine({0, 1, 2, accessFlags(0, 0, kToDatabase), 9}), Form::Uncompiled, 0, 0);
    startupState().testPlay = false;
    valueWatchList().clear();
    EXPECT_NE(debugLog().text.find("1100000102 = 9"), std::string::npos) << debugLog().text;
}

// The remainder operator with a value of 0: the compiled line gives 1, the database command 0
// (it counts the divisor as 1).
TEST_F(FastAndGeneralDatabaseLines, RemainderByZeroDiffers) {
    const EventCommand read = databaseLine({0, 0, 0, accessFlags(5, 2, kFromDatabase), var(2)});   // cell 0 holds 0
    EXPECT_EQ(outcome(read, false, 2, 0).variables[2], 0);
    EXPECT_EQ(outcome(read, true, 2, 0).variables[2], 1);
    const EventCommand write = databaseLine({0, 1, 2, accessFlags(5, 2, kToDatabase), var(3)});   // variable 3 holds 0
    EXPECT_EQ(outcome(write, false, 2, 0).cells[3], 0);
    EXPECT_EQ(outcome(write, true, 2, 0).cells[3], 1);
}

// Records from 10000 on: the compiled line reads them, the database command refuses the cell
// (its id would name another record) with a report.
TEST_F(FastAndGeneralDatabaseLines, RecordsFromTenThousandOnDiffer) {
    const EventCommand line = databaseLine({0, 10000, 0, accessFlags(0, 2, kFromDatabase), var(2)});
    const Outcome general = outcome(line, false, 2, 10001);
    const Outcome fast = outcome(line, true, 2, 10001);
    EXPECT_EQ(general.variables[2], 7);
    EXPECT_EQ(general.reports, 1u);
    EXPECT_EQ(fast.variables[2], 55);
    EXPECT_EQ(fast.reports, 0u);
}
