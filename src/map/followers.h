#pragma once
// The followers walking behind the player.

class Game_Player;

// Every follower takes the player's cell, drawn position and shifts; the step history starts
// again with 100 empty entries and the pixel history empty.
void gatherFollowers(Game_Player& player);
