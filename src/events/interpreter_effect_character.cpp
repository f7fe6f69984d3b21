// The effect command's character effects: colour, shake, flash, opacity change, fixed sheet
// cell, height, pixel slide, walking in place, graphic and overlay graphic; and the screen
// mask flags of characters.

#include <algorithm>

#include "map/game_character.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "system/event_interpreter.h"
#include "text/text_codes.h"

// Like effectOnScreenMask, this relies on cmdEffect having checked the current line. The character
// is chosen by the stored argument, and a reference that finds nobody ends the effect without a
// change.
void EventInterpreter::effectOnCharacter(std::int32_t effect) {
    const EventCommand* line = currentCommand();
    const std::vector<std::int32_t>& args = line->arguments;
    auto raw = [&](std::size_t n) { return n < args.size() ? args[n] : 0; };
    auto number = [&](std::size_t n) { return readNumber(raw(n)); };
    Game_Character* character = findCharacter(raw(3));
    if (!character) return;
    // Called only by the two graphic effects, so the others expand no text codes.
    auto text = [&]() {
        return expandTextCodes(line->strings.empty() ? std::string() : line->strings[0], mapEventId, mapId,
                               commonEventId);
    };
    // Colours are packed as ((r + 100) x 256 + (g + 100)) x 256 + (b + 100), each -100..100.
    auto packedColor = [&]() {
        // Clamping keeps each part within 0 to 200, so it fits its eight bits and cannot spill
        // into the next. Red 100, green 0 and blue -100 become 200, 100 and 0, packed as 200 *
        // 65536 + 100 * 256 + 0 = 13132800.
        auto part = [&](std::size_t n) { return std::clamp(number(n), -100, 100) + 100; };
        const std::int32_t r = part(5), g = part(6), b = part(7);
        return r * 65536 + g * 256 + b;
    };
    switch (effect) {
        case 0:
            character->flashColor = packedColor();
            // The timer starts at the full duration.
            character->flashDuration = character->flashTimer = number(2);
            return;
        case 1:
            character->shakeX = number(5), character->shakeY = number(6), character->shakeCount = number(7);
            // At least 1, so the shake timer never starts at zero.
            character->shakeHalfPeriod = std::max(number(2), 1);
            // The timer starts at two half periods: 8 gives 16. The doubling is done in 64 bits
            // and capped, as a large operand would overflow.
            character->shakeTimer = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{character->shakeHalfPeriod} * 2, INT32_MAX));
            return;
        case 2:
        case 3:
            character->blinkColor = packedColor();
            character->blinkPeriod = number(2);
            // A new blink begins its cycle afresh, whatever phase the previous one had reached.
            character->blinkPhase = 0;
            // Effect 2 stores mode 0 and effect 3 stores mode 1.
            character->blinkMode = effect - 2;
            return;
        case 4: {
            // The running change stops where it is and the next one starts from there.
            Game_Character& c = *character;
            // From 0 towards -100 with 10 of 40 frames remaining, this gives -100 + 100 * 10 / 40
            // = -75. It must come before the assignments below, which replace the values it reads.
            const std::int64_t now = std::int64_t{c.opacityShiftTarget} -
                                     (std::int64_t{c.opacityShiftTarget} - c.opacityShiftStart) * c.opacityShiftRemaining /
                                         std::max(c.opacityShiftDuration, 1);
            c.opacityShiftStart = static_cast<std::int32_t>(std::clamp<std::int64_t>(now, INT32_MIN, INT32_MAX));
            c.opacityShiftTarget = number(5);
            c.opacityShiftRemaining = c.opacityShiftDuration = number(2);
            return;
        }
        case 5:
            character->fixedCell = number(5);
            return;
        case 6:
            character->height = number(5);
            return;
        case 7: {
            // The vertical distance is read first, although slideByPixels takes it second.
            const std::int32_t dy = number(6), dx = number(5);
            character->slideByPixels(dx, dy);
            return;
        }
        case 8:
            // The stored value itself, never a variable's.
            character->walkInPlace = std::clamp(raw(5), 0, 1);
            return;
        case 50:
            character->setGraphic(text());
            return;
        case 51: {
            // Read in its own statement, so the slot operand comes before the text codes are
            // expanded.
            const std::int32_t slot = number(5);
            character->setOverlayGraphic(text(), slot);
            return;
        }
        default:
            return;
    }
}

// The range mixes references and ids: -1 is this event, -2 the player, -3 and below the followers,
// 0 and above map events. From -4 to 2 it covers the first two followers, the player, this event
// and events 0 to 2. The caller must order the ends.
void EventInterpreter::setCharacterMaskFlags(std::int32_t from, std::int32_t to, bool throughMask) {
    const std::uint8_t flag = throughMask ? 1 : 0;
    Game_Player& player = livePlayer();
    for (std::size_t k = 0; k < player.followers.size(); ++k) {
        // Follower 0 has reference -3, follower 1 has -4, and so on downwards.
        const std::int64_t ref = -3 - static_cast<std::int64_t>(k);
        if (ref >= from && ref <= to) player.followers[k].maskLayer = flag;
    }
    if (-2 >= from && -2 <= to) player.maskLayer = flag;
    Game_Map& map = liveMap();
    // Without a map event of its own the interpreter has no event for -1 to mean, so that
    // reference is skipped.
    if (-1 >= from && -1 <= to && mapEventId != -1)
        for (Game_Event& event : map.events)
            if (event.id == mapEventId) event.maskLayer = flag;
    // Negative ids are kept out here, because negative numbers in the range stand for the
    // references handled above.
    for (Game_Event& event : map.events)
        if (event.id >= 0 && event.id >= from && event.id <= to) event.maskLayer = flag;
}
