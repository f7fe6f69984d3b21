#pragma once
// The shape of an autotile cell from which of its eight neighbours show the same autotile.

#include <array>
#include <cstdint>

// Neighbour flags row by row from the upper-left (index 4 is the cell itself). Each quarter of
// the cell gets a digit from its vertical neighbour V, horizontal neighbour H and corner C:
// 0 neither V nor H the same, 1 only V, 2 only H, 3 both but not C, 4 all three. The digits are
// upper-left, upper-right, lower-left, lower-right from the thousands down: 4444 is a cell
// surrounded by its own autotile.
std::int32_t autotileShapeCode(const std::array<bool, 9>& same);
