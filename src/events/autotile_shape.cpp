/*
 * Packs four quarter digits into one decimal number; the cell's own flag, Centre, is not read.
 */
#include "events/autotile_shape.h"

namespace {

std::int32_t quarterDigit(bool vertical, bool horizontal, bool corner) {
    if (vertical && horizontal) return corner ? 4 : 3;
    if (vertical) return 1;
    if (horizontal) return 2;
    return 0;
}

}  // namespace

std::int32_t autotileShapeCode(const std::array<bool, 9>& same) {
    enum { UpperLeft, Up, UpperRight, Left, Centre, Right, LowerLeft, Down, LowerRight };
    // With only Up, Left and UpperLeft the same, the digits are 4, 1, 2 and 0, giving 4120.
    return quarterDigit(same[Up], same[Left], same[UpperLeft]) * 1000 +
           quarterDigit(same[Up], same[Right], same[UpperRight]) * 100 +
           quarterDigit(same[Down], same[Left], same[LowerLeft]) * 10 +
           quarterDigit(same[Down], same[Right], same[LowerRight]);
}
