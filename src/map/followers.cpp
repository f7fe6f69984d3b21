#include "map/followers.h"

#include "map/game_character.h"

void gatherFollowers(Game_Player& player) {
    for (Game_Character& follower : player.followers) {
        follower.x = player.x;
        follower.y = player.y;
        follower.realX = player.realX;
        follower.realY = player.realY;
        follower.shiftX = player.shiftX;
        follower.shiftY = player.shiftY;
    }
}
