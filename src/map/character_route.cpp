// Stand-in for the move-route runner: a forced route or the player's own route takes no step
// until the route code replaces this file.

#include "map/game_character.h"

void Game_Character::runMoveRoute() {}
