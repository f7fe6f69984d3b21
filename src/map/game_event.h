#pragma once
// One event of the current map: a character that takes the highest page whose conditions
// hold, shows and moves as that page says, asks the main interpreter to start it when its
// trigger fires, and runs a Parallel page in an interpreter of its own.

#include <cstdint>
#include <vector>

#include "gamedata/map_data.h"
#include "map/game_character.h"
#include "system/event_interpreter.h"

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
    std::int32_t eraseStartOpacity = 0;      // opacity when the erase fade began
    std::int32_t eraseDuration = -1;         // the fade's length; -1 when no fade runs
    std::int32_t eraseTimer = -1;            // frames of the fade left; -1 idle

    Game_Event() = default;
    // Places the event of the record at its position (half a tile up or left as the page that
    // would be chosen says) and selects its page.
    Game_Event(std::int32_t mapId, const MapEventData& record);

    // Takes the highest page whose conditions hold (none once erased) and applies it when it
    // differs from the active one.
    void refresh() override;
    // One frame: the erase fade, motion, the own movement, touches of pixel slides, the loop
    // wrap, the start conditions, then a Parallel page's own interpreter.
    void update();
    // Whether the active page has at least one line.
    bool hasCommands() const { return commands && !commands->empty(); }
    // Whether the player may share the event's cell: it shows nothing or lets everything
    // through, and its cell is passable.
    bool isWalkable();
    // An EventTouch event that blocks the player asks to start when it moves toward (x, y)
    // and the player stands within its reach there.
    void checkTouchAt(std::int32_t targetX, std::int32_t targetY);
    // The Auto request and, while the player is within reach, the EventTouch one.
    void checkStartConditions();
    // The event's own page route (move_route_runner.cpp).
    void runCustomRoute();

    // Steps that first check a touch at the target when the way is blocked or the page widens
    // the event's reach.
    void moveDownWithTouch(bool turn);
    void moveLeftWithTouch(bool turn);
    void moveRightWithTouch(bool turn);
    void moveUpWithTouch(bool turn);
    void moveDownLeftWithTouch(bool turn);
    void moveDownRightWithTouch(bool turn);
    void moveUpLeftWithTouch(bool turn);
    void moveUpRightWithTouch(bool turn);
    void moveInDirectionWithTouch(std::int32_t direction, bool turn);
    void moveRandomWithTouch();
    void moveTowardPlayerWithTouch();
    void moveForwardWithTouch();

private:
    std::int32_t selectPage() const;
    void applyPage(std::int32_t index);
    void clearPage();
    void moveByType();
    void touchAlongDiagonalSlide();
    void wrapAroundLoop();
    void runOwnInterpreter();
    // Bytes 1 and 2 of the hit-range list of the page the event data holds at pageIndex; 0
    // without such a page or bytes.
    void pageReach(std::int32_t& reachX, std::int32_t& reachY) const;
};

// A page's start conditions 0 to 3, each read through the live store with this event's self
// variables; the first unused condition ends the test. All used ones must hold.
bool testPageConditions(const EventPageData& page, std::int32_t eventId);

// Set by the map scene only around the map update after a load: map events refreshing then keep
// what the saved character showed and how it moved.
extern int refreshingAfterLoad;
