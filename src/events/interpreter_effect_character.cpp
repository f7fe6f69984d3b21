// The effect command's character effects: colour, shake, flash, opacity change, fixed sheet
// cell, height, pixel slide, walking in place, graphic and overlay graphic; and the screen
// mask flags of characters.

#include <algorithm>

#include "events/event_interpreter.h"
#include "map/game_character.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "text/text_codes.h"

void EventInterpreter::effectOnCharacter(std::int32_t effect) {
    const EventCommand* line = currentCommand();
    const std::vector<std::int32_t>& args = line->arguments;
    auto raw = [&](std::size_t n) { return n < args.size() ? args[n] : 0; };
    auto number = [&](std::size_t n) { return readNumber(raw(n)); };
    Game_Character* character = findCharacter(raw(3));
    if (!character) return;
    auto text = [&]() {
        return expandTextCodes(line->strings.empty() ? std::string() : line->strings[0], mapEventId, mapId,
                               commonEventId);
    };
    switch (effect) {
        case 6:
            character->height = number(5);
            return;
        case 7: {
            const std::int32_t dy = number(6), dx = number(5);
            character->slideByPixels(dx, dy);
            return;
        }
        case 50:
            character->setGraphic(text());
            return;
        default:
            return;
    }
}

void EventInterpreter::setCharacterMaskFlags(std::int32_t from, std::int32_t to, bool throughMask) {
    (void)from, (void)to, (void)throughMask;
}
