#pragma once
// A running game for the interpreter's tests: the live variable store behind the interpreters,
// a system database whose type 14 sizes the normal variables, ten call-only common events, a
// map whose events the tests give pages, and a frame driver (the map scene's frame without
// drawing). Reports are collected instead of shown.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/map_scene.h"
#include "base/debug_log.h"
#include "catalogue/translate.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "gamedata/database_queries.h"
#include "kit/kit_core.h"
#include "map/game_map.h"
#include "support/command_list_builder.h"
#include "support/temp_folder.h"
#include "system/event_interpreter.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "variables/common_event_starts.h"
#include "variables/game_variables.h"
#include "variables/variable_effects.h"
#include "variables/variables_fixture.h"

class InterpreterGame : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        kitSetScreenMode(640, 480, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    static void TearDownTestSuite() { kitShutdown(); }

    void SetUp() override {
        savedStartup = startupState();
        savedLanguage = SystemLanguage;
        SystemLanguage = 0;
        resizeCommonEventList(commonEventList(), 10);
        for (CommonEventData& event : commonEventList()) event.trigger = 0;   // call only
        dropSharedCommonEventCommands();
        SystemDatabase = systemDatabaseWithSets(24, {500, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        UserDatabase = sampleDatabase(0);
        ChangeableDatabase = sampleDatabase(1);
        databaseReadError = 0;
        liveSystemState() = Game_SystemState();
        resetRunState();
        liveRunState().scene = SceneMap;
        livePlayer() = Game_Player();
        resetLiveVariables();
        installVariableServices();
        liveMap() = Game_Map();
        liveMap().mapId = 1;
        liveMap().data = MapData();
        installMapVariableEffects();
        variableEffects().report = [this](const std::string& a, const std::string& b, const std::string& c) {
            reports.push_back({a, b, c});
        };
        valueWatchList().clear();
        debugLog() = DebugLog{};
    }
    void TearDown() override {
        liveMap() = Game_Map();
        liveSystemState() = Game_SystemState();
        interpreterServices() = InterpreterServices{};
        variableEffects() = VariableEffects{};
        resetLiveVariables();
        resetRunState();
        livePlayer() = Game_Player();
        resizeCommonEventList(commonEventList(), 1);
        dropSharedCommonEventCommands();
        SystemDatabase = UserDatabase = ChangeableDatabase = Game_Database();
        databaseReadError = 0;
        startupState() = savedStartup;
        SystemLanguage = savedLanguage;
    }

    // Normal variable n of the live store.
    std::int32_t& variable(std::int32_t n) { return liveVariables().numberSets[0][static_cast<std::size_t>(n)]; }
    static constexpr std::int32_t var(std::int32_t n) { return 2000000 + n; }

    EventInterpreter& mainInterpreter() { return liveSystemState().mainInterpreter; }

    // Adds a map event with one page of the trigger and list; the map's events are built anew.
    Game_Event& addEvent(std::int32_t id, EventTrigger trigger, std::vector<EventCommand> commands) {
        MapEventData record;
        record.id = id;
        record.pages.assign(1, EventPageData{});
        record.pages[0].trigger = static_cast<std::uint8_t>(trigger);
        record.pages[0].conditionOps = {0, 0, 0, 0};
        record.pages[0].commands = std::move(commands);
        record.x = static_cast<std::int32_t>(liveMap().data.events.size());
        liveMap().data.events.push_back(std::move(record));
        liveMap().setupEvents();
        return *liveMap().findEvent(id);
    }

    void setCommonEvent(std::int32_t index, std::uint8_t trigger, std::vector<EventCommand> commands,
                        VariableId conditionVariable = 0, std::int32_t conditionValue = 0) {
        CommonEventData& event = commonEventList()[static_cast<std::size_t>(index)];
        event.trigger = trigger;
        event.commands = std::move(commands);
        event.conditionVariable = conditionVariable;
        event.conditionValue = conditionValue;
        dropSharedCommonEventCommands();
    }

    // Runs a list in a fresh interpreter for one update.
    void runOnce(EventInterpreter& in, std::vector<EventCommand> commands) {
        in.runOwnCommands(std::move(commands));
        in.pc = 0;
        liveRunState().stepCount = 0;
        in.update();
    }

    void frame() { scene.updateFrame(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // The working folder while a test runs: the reports a test provokes append to the error log
    // of the working folder, which the test programs and runs side by side would otherwise share.
    support::TempFolder workFolder{/*enter=*/true};
    MapScene scene;
    std::vector<Report> reports;
    StartupState savedStartup;
    int savedLanguage = 0;
};
