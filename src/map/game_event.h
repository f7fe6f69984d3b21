#pragma once
// One event of the current map: a character that takes the highest page whose conditions
// hold, shows and moves as that page says, asks the main interpreter to start it when its
// trigger fires, and runs a Parallel page in an interpreter of its own.

#include <cstdint>
#include <vector>

#include "events/event_interpreter.h"
#include "gamedata/map_data.h"
#include "map/game_character.h"

class Game_Event : public Game_Character {
public:
    std::int32_t mapId = -1;
    std::vector<EventInterpreter> interpreters;   // one while the active page is Parallel
    std::int32_t pageIndex = -1;             // the active page, -1 none
    EventTrigger trigger = EventTrigger::ActionKey;
    std::uint8_t startRequested = 0;
    MapEventData data;
    // Every page's list, made shared once when the map is set up, so that starting an event
    // (an Auto one starts every frame) copies no list.
    std::vector<SharedCommandList> pageCommands;
    SharedCommandList commands;              // the active page's list; null without a page
    std::int32_t eraseOpacity = 0;           // opacity before an erase fade
    std::int32_t eraseFrames = -1;           // -1 when no fade runs
    std::int32_t eraseFramesLeft = -1;       // -1 no fade runs

    Game_Event() = default;
    // Places the event of the record at its position and selects its page.
    Game_Event(std::int32_t mapId, const MapEventData& record);

    // Takes the highest page whose conditions hold (none once erased) and applies it when it
    // differs from the active one.
    void refresh() override;
    // One frame: the Auto request, then a Parallel page's own interpreter.
    void update();
    // Whether the active page has at least one line.
    bool hasCommands() const { return commands && !commands->empty(); }

private:
    std::int32_t selectPage() const;
    void applyPage(std::int32_t index);
    void checkStartConditions();
};

// A page's start conditions 0 to 3, each read through the live store with this event's self
// variables; the first unused condition ends the test. All used ones must hold.
bool testPageConditions(const EventPageData& page, std::int32_t eventId);
