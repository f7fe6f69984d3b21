#pragma once
// The restart block: builds a fresh game state for a new game, after start-up and at every
// return to the title, on the same map scene. Afterwards every record of the game state is
// new, the scene is SceneMap, a transfer to the start position is prepared and the common
// events have passed the speed-up pass.

class MapScene;

// False when CommonEvent.dat cannot be read (its loader has told the player): the game cannot
// go on.
bool runRestartBlock(MapScene& scene);

// The system database's record counts of the BGM, BGS and SE lists less their ten spare
// records (-1 for a list without records); sounds played by file name get the ids after them.
void setSoundListCounts();

// CommonEvent.dat read again with its name index; false (the player told) when it cannot be.
bool reloadCommonEvents();
