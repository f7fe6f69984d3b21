#include "map/character_variables.h"

#include <algorithm>
#include <limits>

#include "map/character_common.h"
#include "map/game_character.h"
#include "system/system_state.h"
#include "variables/variable_effects.h"

namespace {

// Member 0 is the player, 1 to the follower count the followers.
Game_Character* partyMember(std::int32_t member) {
    Game_Player& player = livePlayer();
    if (member == 0) return &player;
    if (member >= 1 && static_cast<std::size_t>(member) <= player.followers.size())
        return &player.followers[static_cast<std::size_t>(member - 1)];
    return nullptr;
}

std::int32_t readCharacterField(const Game_Character& c, CharacterInfoField field) {
    switch (field) {
        case CharacterInfoField::TileX: return c.x / 2;
        case CharacterInfoField::TileY: return c.y / 2;
        case CharacterInfoField::HalfTileX: return c.x;
        case CharacterInfoField::HalfTileY: return c.y;
        case CharacterInfoField::Height: return c.height;
        case CharacterInfoField::PageByte: return c.hitRange.empty() ? 0 : c.hitRange.front();
        case CharacterInfoField::Direction: return c.direction;
        case CharacterInfoField::ShiftX: return c.shiftX;
        case CharacterInfoField::ShiftY: return c.shiftY;
        case CharacterInfoField::GraphicName: return 0;
    }
    return 0;
}

// Map events without eight-way movement face only the four straight directions (odd ones
// become down); the party turns diagonal facings up or down by their vertical half.
std::int16_t correctedDirection(const Game_Character& c, std::int32_t value, bool partyMember) {
    std::int32_t d = std::clamp(value, 1, 9);
    if (!c.eightDirections && d % 2 == 1) {
        if (!partyMember) return DirDown;
        return static_cast<std::int16_t>(d >= 7 ? DirUp : DirDown);
    }
    return static_cast<std::int16_t>(d == 5 ? DirDown : d);
}

// Scripts may write any number; the doubled and differenced values wrap as 32-bit arithmetic
// does instead of overflowing.
std::int32_t wrappedInt32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::int32_t clampedToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// member: the party member number, or -1 for a map event.
void writeCharacterField(Game_Character& c, CharacterInfoField field, std::int32_t value, std::int32_t member) {
    switch (field) {
        case CharacterInfoField::TileX: c.x = wrappedInt32(std::int64_t{value} * 2); return;
        case CharacterInfoField::TileY: c.y = wrappedInt32(std::int64_t{value} * 2); return;
        case CharacterInfoField::HalfTileX: c.x = value; return;
        case CharacterInfoField::HalfTileY: c.y = value; return;
        case CharacterInfoField::Height: c.height = value; return;
        case CharacterInfoField::PageByte: {
            if (!c.hitRange.empty()) c.hitRange.front() = static_cast<std::uint8_t>(value);
            // The party keeps its page byte in the saved system state, so that it survives a
            // restart of the player object.
            Game_SystemState& state = liveSystemState();
            if (member == 0) state.partySetting = static_cast<std::int16_t>(value);
            else if (member >= 1 && static_cast<std::size_t>(member) <= state.partyValues.size())
                state.partyValues[static_cast<std::size_t>(member - 1)] = value;
            return;
        }
        case CharacterInfoField::Direction: c.direction = correctedDirection(c, value, member >= 0); return;
        case CharacterInfoField::ShiftX: c.slideByPixels(clampedToInt32(std::int64_t{value} - c.shiftX), 0); return;
        case CharacterInfoField::ShiftY: c.slideByPixels(0, clampedToInt32(std::int64_t{value} - c.shiftY)); return;
        case CharacterInfoField::GraphicName: return;
    }
}

// The player stands still on its cell: its drawn position is the cell's (plus its pixel
// shift). The answer is kept in the player's moving flag as isMoving would keep it.
std::int32_t playerAwayFromRest() {
    Game_Player& player = livePlayer();
    const std::int64_t unit = std::int64_t{character_detail::tileSize()} * 2;
    const bool atRest = std::int64_t{player.realX} - 4 * std::int64_t{player.shiftX} == player.x * unit &&
                        std::int64_t{player.realY} - 4 * std::int64_t{player.shiftY} == player.y * unit;
    player.moving = atRest ? 0 : 1;
    return player.moving;
}

}  // namespace

void installCharacterVariableEffects() {
    VariableEffects& effects = variableEffects();
    effects.partyMember = partyMember;
    effects.readCharacter = readCharacterField;
    effects.writeCharacter = writeCharacterField;
    effects.characterGraphic = [](const Game_Character& c) { return c.graphicName; };
    effects.setCharacterGraphic = [](Game_Character& c, const std::string& name, bool reloadSprites) {
        c.setGraphic(name);
        if (reloadSprites) characterGraphicsChanged = 1;
    };
    effects.playerMoving = playerAwayFromRest;
}
