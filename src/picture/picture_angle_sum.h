#pragma once
// Whether the mouse is inside a turned picture or a four-corner one, by the sum of the angles
// its edges subtend at the mouse (picture code only). Points are given relative to the mouse.

#include <cstddef>

namespace picture_hit {

// Two pi less a little: the mouse point is inside when the vertices go once around it.
inline constexpr double kFullTurn = 6.233185307;

struct Point {
    double x = 0, y = 0;
};

// The rule itself: for each edge (a, b), the last vertex joined to the first, acos of
// (a.b) / (trunc |a| x trunc |b|) limited to -1..1, summed. A vertex less than one pixel from
// the mouse (truncated length 0) gives a full turn 2 pi: the mouse is then on the edge.
double angleSum(const Point* points, std::size_t count);

// angleSum(points, count) > kFullTurn, always the same answer, mostly without the library's
// acos and hypot.
bool goesAround(const Point* points, std::size_t count);

// acos(q) for q in -1..1 within kAcosError (a polynomial; the tests check the bound).
double acosNear(double q);
inline constexpr double kAcosError = 1e-7;

}  // namespace picture_hit
