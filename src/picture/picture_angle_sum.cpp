// The angle-sum test of the mouse over a turned or four-corner picture, and a faster way to the
// same answer.
//
// The rule truncates the vertex distances, so its sum is not the true winding angle: points
// just inside a small picture can fall short of the limit and points just outside can pass it.
// A geometric inside test would therefore disagree with it near the edges. goesAround instead
// works the rule out again with cheaper arithmetic whose error is bounded, and decides only
// when its sum is clear of the limit by more than that bound; otherwise it runs the rule.

#include "picture/picture_angle_sum.h"

#include <algorithm>
#include <cmath>

namespace picture_hit {

namespace {

constexpr double kHalfTurn = 3.141592653589793;

// How far goesAround's sum may stray from angleSum's: four terms, each within kAcosError of
// the library's acos, which itself is within an ulp; a quotient one ulp apart (were it rounded
// differently) moves an acos near +-1 by at most 1.5e-8; the additions round by 1e-15.
constexpr double kSumError = 1e-6;

// trunc(hypot(p.x, p.y)) by a square root, when the two surely agree. The root of the sum of
// squares lies within a few ulps of the true length, as does hypot's result, so they truncate
// alike unless a whole number lies between them: within 1e-12 (relative) of one, give up.
bool truncatedLength(const Point& p, double& length) {
    const double r = std::sqrt(p.x * p.x + p.y * p.y);
    if (!(r < 1e15)) return false;  // also NaN
    if (std::abs(r - std::nearbyint(r)) <= 1e-12 * std::max(r, 1.0)) return false;
    length = std::floor(r);
    return true;
}

}  // namespace

double angleSum(const Point* points, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % count];
        const double la = std::trunc(std::hypot(a.x, a.y)), lb = std::trunc(std::hypot(b.x, b.y));
        if (la == 0 || lb == 0) return 2 * 3.1415926535;
        sum += std::acos(std::clamp((a.x * b.x + a.y * b.y) / (la * lb), -1.0, 1.0));
    }
    return sum;
}

bool goesAround(const Point* points, std::size_t count) {
    constexpr std::size_t kMost = 4;
    double length[kMost];
    if (count > kMost) return angleSum(points, count) > kFullTurn;
    for (std::size_t i = 0; i < count; ++i)
        if (!truncatedLength(points[i], length[i])) return angleSum(points, count) > kFullTurn;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = (i + 1) % count;
        // A vertex under the mouse: the rule's full turn.
        if (length[i] == 0 || length[j] == 0) return true;
        const Point& a = points[i];
        const Point& b = points[j];
        sum += acosNear(std::clamp((a.x * b.x + a.y * b.y) / (length[i] * length[j]), -1.0, 1.0));
    }
    if (sum > kFullTurn + kSumError) return true;
    if (sum < kFullTurn - kSumError) return false;
    return angleSum(points, count) > kFullTurn;
}

// Abramowitz and Stegun 4.4.46: acos x = sqrt(1 - x) (a0 + a1 x + ... + a7 x^7) for x in 0..1
// within 2e-8, and acos(-x) = pi - acos x.
double acosNear(double q) {
    const double x = std::abs(q);
    double p = -0.0012624911;
    p = p * x + 0.0066700901;
    p = p * x - 0.0170881256;
    p = p * x + 0.0308918810;
    p = p * x - 0.0501743046;
    p = p * x + 0.0889789874;
    p = p * x - 0.2145988016;
    p = p * x + 1.5707963050;
    const double angle = std::sqrt(1 - x) * p;
    return q < 0 ? kHalfTurn - angle : angle;
}

}  // namespace picture_hit
