#pragma once
// The common form of an uncompiled DatabaseOperation line, carried out by the run loop without
// the general handler: one number cell that exists, written from or read into a normal
// variable (or written from a literal), with the type, record and item as literals, normal
// variables or names the maps know. Anything else, and anything that would be reported, is
// left to cmdDatabaseOperation, which then runs the line from the start. The run loop does not
// call it while test play watches values: those writes are logged by the handler's path.

#include <cstdint>

#include "gamedata/event_command.h"

class Game_Variables;

// Runs the line when it has the common form and gives true; gives false, having changed
// nothing, otherwise. mapId is the running interpreter's map (the store's map override ends
// as the general handler leaves it).
bool quickDatabaseOperation(const EventCommand& line, Game_Variables& store, std::int32_t mapId);
