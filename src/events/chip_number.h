#pragma once
// Chip numbers as commands write them, turned into attribute indexes of the current tileset:
// 0 empty, 1-31 autotiles, 32 and up base tiles.

#include <cstdint>

// 8 and up: base tile n - 8 (index n + 24); 0..7: autotiles 0..7; -34..-11: autotiles 8..31.
// Any other number is reported (with the run location) and converted by the autotile rule.
std::int32_t convertChipNumber(std::int32_t n);
