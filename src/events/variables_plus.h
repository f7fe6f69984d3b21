#pragma once
// The numbers the extended variable operation reads about the running game, one function per
// source kind (interpreter_variables_plus.cpp, interpreter_variables_plus_map.cpp).

#include <cstdint>

class EventInterpreter;
class Game_Character;

// Query 0..22 about a character; -1 for every query when there is no character.
std::int32_t characterQuery(Game_Character* character, std::int32_t query);
// Query 0..19 about a map cell given in tiles, or in half tiles with halfTiles.
std::int32_t positionQuery(std::int32_t x, std::int32_t y, bool halfTiles, std::int32_t query);
// The same without the test-play warning about a cell outside the map.
std::int32_t cellQuery(std::int32_t x, std::int32_t y, bool halfTiles, std::int32_t query);
bool cellOutsideMap(std::int32_t x, std::int32_t y, bool halfTiles);
// Query 0..26 about the map, sound, mouse, running event and memory, from the interpreter.
std::int32_t gameStateQuery(const EventInterpreter& in, std::int32_t query);
// Property kind of picture number; -1 (0 for kind 9) when that picture is not shown.
std::int32_t pictureQuery(std::int32_t number, std::int32_t kind);

// Set at start; cleared by the first position query outside the map in test play, so the
// warning about it is shown once per run.
bool& outsideMapWarningPending();
