/*
 * Turns bytes of the game settings into a character's collision, step size and standing pattern,
 * and rebuilds the live player from them.
 */
#include "map/player_setup.h"

#include "gamedata/game_settings.h"
#include "map/game_character.h"

namespace {

constexpr int kSetupPatternSetting = 7;
constexpr int kSetupStepSizeSetting = 8;
constexpr int kSetupTallCollisionSetting = 9;

}  // namespace

void applyGameSettings(Game_Character& character, const GameSettingsData& settings) {
    character.tallCollision = settings.byte(kSetupTallCollisionSetting) == 1 ? 1 : 0;
    character.stepSize = settings.byte(kSetupStepSizeSetting) == 1 ? 2 : 1;
    const int patterns = settings.byte(kSetupPatternSetting);
    // Any other pattern count leaves the three pattern fields as they were.
    if (patterns == 3) character.pattern = character.originalPattern = character.patternBase = 1;
    if (patterns == 5) character.pattern = character.originalPattern = character.patternBase = 2;
}

void replaceLivePlayer(const GameSettingsData& settings) {
    Game_Player& player = livePlayer();
    // The fresh object overwrites everything, so the graphic and settings must be applied after
    // it.
    player = Game_Player();
    player.setGraphic(settings.playerGraphicSetting());
    applyGameSettings(player, settings);
}
