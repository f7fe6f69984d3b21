#pragma once
// Map events on a running game: the interpreter fixture's store, system database and main
// interpreter, with a 20 x 15 map of passable ground, 32-pixel tiles and four-way input.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/game_settings.h"
#include "interpreter_fixture.h"
#include "map/game_character.h"
#include "map/game_map.h"

class MapEvents : public InterpreterGame {
protected:
    GameSettingsData savedSettings = gameSettings();

    void SetUp() override {
        InterpreterGame::SetUp();
        startupState().tileSize = 32;
        startupState().frameStep = 1;
        setSetting(2, 4);   // four-way input
        Game_Map& map = liveMap();
        map.data.header.width = 20;
        map.data.header.height = 15;
        map.data.resizeLayers();
        map.width = 20;
        map.height = 15;
        map.tileAttributes.assign(64, 0);
        map.tileTags.assign(64, 0);
        map.rebuildAttributePlanes();
        livePlayer() = Game_Player();
        place(livePlayer(), 8, 8);
    }
    void TearDown() override {
        gameSettings() = savedSettings;
        InterpreterGame::TearDown();
    }

    static void setSetting(int index, std::uint8_t value) {
        auto& bytes = gameSettings().bytes;
        if (bytes.size() <= static_cast<std::size_t>(index)) bytes.resize(static_cast<std::size_t>(index) + 1);
        bytes[static_cast<std::size_t>(index)] = value;
    }
    static void place(Game_Character& c, std::int32_t x, std::int32_t y) {
        c.x = x;
        c.y = y;
        c.realX = x * 64;
        c.realY = y * 64;
    }

    // A page of the trigger with a graphic (blocking) and a one-line list unless given.
    static EventPageData page(EventTrigger trigger, std::string graphic = "e.png",
                              std::vector<EventCommand> commands = {}) {
        EventPageData p;
        p.trigger = static_cast<std::uint8_t>(trigger);
        p.conditionOps = {0, 0, 0, 0};
        p.graphicName = std::move(graphic);
        p.commands = commands.empty() ? support::CommandListBuilder().add(EventCommandCode::Wait, {1}).build()
                                      : std::move(commands);
        return p;
    }
    // Adds an event of the pages at tile (0, 0); the map's events are built anew, then the
    // event is placed on half tile (x, y).
    Game_Event& addPagedEvent(std::int32_t id, std::vector<EventPageData> pages, std::int32_t x, std::int32_t y) {
        MapEventData record;
        record.id = id;
        record.pages = std::move(pages);
        liveMap().data.events.push_back(std::move(record));
        std::vector<std::pair<std::int32_t, std::int32_t>> places;
        for (const Game_Event& e : liveMap().events) places.emplace_back(e.x, e.y);
        liveMap().setupEvents();
        for (std::size_t i = 0; i < places.size(); ++i) place(liveMap().events[i], places[i].first, places[i].second);
        Game_Event& e = *liveMap().findEvent(id);
        place(e, x, y);
        return e;
    }
    static void setSelfVariable(std::int32_t eventId, std::int32_t slot, std::int32_t value) {
        interpreterServices().setNumber(1000000 + eventId * 10 + slot, value, -1);
    }
    static MoveCommand step(std::uint8_t code, std::vector<std::int32_t> arguments = {}) {
        MoveCommand c;
        c.code = code;
        c.arguments = std::move(arguments);
        return c;
    }
    static MoveRoute route(std::vector<MoveCommand> steps, std::uint8_t flags = 0) {
        MoveRoute r;
        r.routeFlags = flags;
        r.commands = std::move(steps);
        return r;
    }
    // Runs a move-route line for the character reference in `in`.
    static void moveRoute(EventInterpreter& in, std::int32_t reference, const MoveRoute& r) {
        EventCommand line;
        line.arguments = {201, reference};
        line.moveRoute = {r};
        in.runOwnCommands({line, EventCommand{}});
        in.currentCommandIndex = 0;
        EXPECT_TRUE(in.cmdMoveRoute());
    }
};
