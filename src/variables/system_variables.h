#pragma once
// Helpers of the system variables that other code and the tests use directly.

#include <cstdint>

#include "variables/variable_effects.h"

// System variables 104 and 105: the view's corner in pixels, folded into the map's width
// (height); 0 while no map is loaded.
std::int32_t mapDisplayPosition(const MapDisplay& map, bool horizontal, std::int32_t tileSize);
// The pixel position a write of 104 or 105 moves the view to.
std::int32_t limitMapDisplay(const MapDisplay& map, bool horizontal, std::int32_t tileSize, std::int32_t value);

#include <string>

// A graphic name written to system strings 10-15: stored backslashes become "/" and doubled
// "/" collapse.
std::string graphicPathFromText(std::string text);
