#pragma once
// The characters as the variable store reaches them: the fields behind the map event and party
// info ids, the party members' graphics and the player's moving flag (VariableEffects).

// Installs the character entries of the store's effects; the map's own installation
// (installMapVariableEffects) includes them.
void installCharacterVariableEffects();
