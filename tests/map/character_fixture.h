#pragma once
// Characters on a small blank map: the live map replaced by a fixture map, a fresh player, the
// Game.dat bytes the character code reads set per test, and a headless kit so reports are kept.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gamedata/game_settings.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "map/map_fixture.h"
#include "map/tile_sheets.h"
#include "system/system_state.h"

namespace maptest {

class Characters : public TileSheets {
protected:
    GameSettingsData savedSettings = gameSettings();

    void SetUp() override {
        TileSheets::SetUp();
        liveSystemState() = Game_SystemState();
        setSetting(2, 8);   // eight-direction input
        liveMap() = blankMap(20, 15);
        livePlayer() = Game_Player();
    }
    void TearDown() override {
        liveMap() = Game_Map();
        livePlayer() = Game_Player();
        liveSystemState() = Game_SystemState();
        gameSettings() = savedSettings;
        TileSheets::TearDown();
    }

    static void setSetting(int index, std::uint8_t value) {
        auto& bytes = gameSettings().bytes;
        if (bytes.size() <= static_cast<std::size_t>(index)) bytes.resize(static_cast<std::size_t>(index) + 1);
        bytes[static_cast<std::size_t>(index)] = value;
    }

    // A map event with a graphic (blocking) or without, standing on half-tile (x, y).
    static Game_Event& addEvent(std::int32_t id, std::int32_t x, std::int32_t y, const char* graphic = "e.png") {
        liveMap().data.events.emplace_back().id = id;
        Game_Event& e = liveMap().events.emplace_back();
        e.id = id;
        e.setGraphic(graphic);
        e.x = x;
        e.y = y;
        e.realX = x * 64;
        e.realY = y * 64;
        return e;
    }

    static void place(Game_Character& c, std::int32_t x, std::int32_t y) {
        c.x = x;
        c.y = y;
        c.realX = x * 64;
        c.realY = y * 64;
    }
};

}  // namespace maptest
