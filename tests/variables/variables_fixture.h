#pragma once
// A small game for the variable store's tests: three common events, a system database whose
// types 14..23 size the number sets, a user and a changeable database with one type of items
// (number, string, number), a map with two events, and the store's reports collected instead
// of shown.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "variables/game_variables.h"
#include "variables/variable_effects.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "gamedata/database_queries.h"
#include "catalogue/translate.h"
#include "map/game_event.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "support/database_writer.h"
#include "map/character_variables.h"

struct Report {
    std::string line1, line2, line3;
};

// A system database of typeCount types; type 14 + i has setSizes[i] records.
inline Game_Database systemDatabaseWithSets(int typeCount, const std::vector<int>& setSizes) {
    Game_Database db;
    db.kind = 2;
    db.tables.assign(static_cast<std::size_t>(typeCount), DbTable{});
    db.typeDefs.assign(static_cast<std::size_t>(typeCount), DbTypeDef{});
    for (std::size_t i = 0; i < setSizes.size() && 14 + i < db.tables.size(); ++i)
        db.tables[14 + i].records.resize(static_cast<std::size_t>(setSizes[i]));
    return db;
}

// Type 0: items number, string, number; 3 records. Type 1: one string item, 2 records.
inline Game_Database sampleDatabase(std::int32_t kind) {
    Game_Database db;
    db.kind = kind;
    db.tables.clear();
    db.typeDefs.clear();
    for (const auto& type : {support::sampleType("numbers", {1000, 2000, 1001}, 3), support::sampleType("texts", {2000}, 2)}) {
        db.tables.push_back(type.table);
        db.typeDefs.push_back(type.def);
    }
    return db;
}

class VariableStore : public testing::Test {
protected:
    void SetUp() override {
        savedStartup = startupState();
        savedLanguage = SystemLanguage;
        SystemLanguage = 0;   // the messages as written
        resizeCommonEventList(commonEventList(), 3);
        SystemDatabase = systemDatabaseWithSets(24, {500, 0, 7, 0, 0, 0, 0, 0, 0, 3});
        UserDatabase = sampleDatabase(0);
        ChangeableDatabase = sampleDatabase(1);
        liveSystemState() = Game_SystemState();
        resetRunState();
        livePlayer() = Game_Player();
        characterGraphicsChanged = 0;
        databaseReadError = 0;
        events.assign(2, Game_Event());
        events[0].id = 0;
        events[1].id = 5;
        VariableEffects& e = variableEffects();
        e = VariableEffects{};
        installCharacterVariableEffects();
        e.currentMapId = [this] { return currentMap; };
        e.mapEvent = [this](std::int32_t id) -> Game_Character* {
            for (Game_Event& event : events)
                if (event.id == id) return &event;
            return nullptr;
        };
        e.report = [this](const std::string& a, const std::string& b, const std::string& c) {
            reports.push_back({a, b, c});
        };
        store = Game_Variables();
    }
    void TearDown() override {
        variableEffects() = VariableEffects{};
        startupState() = savedStartup;
        SystemLanguage = savedLanguage;
        SystemDatabase = Game_Database();
        UserDatabase = Game_Database();
        ChangeableDatabase = Game_Database();
        resizeCommonEventList(commonEventList(), 1);
        liveSystemState() = Game_SystemState();
        resetRunState();
        livePlayer() = Game_Player();
        databaseReadError = 0;
    }

    Game_Variables store;
    std::vector<Game_Event> events;
    std::int32_t currentMap = 1;
    std::vector<Report> reports;
    StartupState savedStartup;
    int savedLanguage = 0;
};
