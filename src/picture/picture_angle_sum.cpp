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
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Without branches or library calls, so that the vertices are worked on side by side.
bool truncatedLength(const Point& p, double& length) {
    const double r = std::sqrt(p.x * p.x + p.y * p.y);
    if (!(r < 1e15)) return false;  // also NaN
    const double whole = static_cast<double>(static_cast<std::int64_t>(r)), fraction = r - whole;
    length = whole;
    return std::min(fraction, 1 - fraction) > 1e-12 * std::max(r, 1.0);
}

// The fast decision for count vertices: 1 inside, 0 outside, -1 too close to the limit to say.
template <std::size_t count>
int fastDecision(const Point* points) {
    double length[count];
    bool sure = true;
    for (std::size_t i = 0; i < count; ++i) sure &= truncatedLength(points[i], length[i]);
    if (!sure) return -1;
    double angle[count];
    bool vertexUnderMouse = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = (i + 1) % count;
        const Point& a = points[i];
        const Point& b = points[j];
        vertexUnderMouse |= length[i] == 0;
        angle[i] = acosNear(std::clamp((a.x * b.x + a.y * b.y) / (length[i] * length[j]), -1.0, 1.0));
    }
    // A vertex under the mouse: the rule's full turn.
    if (vertexUnderMouse) return 1;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += angle[i];
    if (sum > kFullTurn + kSumError) return 1;
    if (sum < kFullTurn - kSumError) return 0;
    return -1;
}

#if defined(__SSE2__)

// fastDecision<4> two vertices a register, as the mouse-over of a turned picture asks it: the
// same steps, the quotients computed in the same order and so rounded alike.
int quadDecision(const Point* points) {
    const __m128d p0 = _mm_loadu_pd(&points[0].x), p1 = _mm_loadu_pd(&points[1].x);
    const __m128d p2 = _mm_loadu_pd(&points[2].x), p3 = _mm_loadu_pd(&points[3].x);
    // Vertices 0, 1 in the first register of each pair, 2, 3 in the second.
    const __m128d x01 = _mm_unpacklo_pd(p0, p1), y01 = _mm_unpackhi_pd(p0, p1);
    const __m128d x23 = _mm_unpacklo_pd(p2, p3), y23 = _mm_unpackhi_pd(p2, p3);
    const __m128d one = _mm_set1_pd(1.0);
    auto truncatedLengths = [&](__m128d x, __m128d y, __m128d& whole) {
        const __m128d r = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)));
        // Below 1e9 the conversion through 32-bit integers truncates exactly.
        const __m128d small = _mm_cmplt_pd(r, _mm_set1_pd(1e9));
        whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_and_pd(r, small)));
        const __m128d fraction = _mm_sub_pd(r, whole);
        const __m128d gap = _mm_min_pd(fraction, _mm_sub_pd(one, fraction));
        const __m128d clear = _mm_cmpgt_pd(gap, _mm_mul_pd(_mm_set1_pd(1e-12), _mm_max_pd(r, one)));
        return _mm_movemask_pd(_mm_and_pd(small, clear)) == 3;
    };
    __m128d l01, l23;
    if (!truncatedLengths(x01, y01, l01) || !truncatedLengths(x23, y23, l23)) return -1;
    // A vertex under the mouse: the rule's full turn.
    const __m128d zero = _mm_setzero_pd();
    if (_mm_movemask_pd(_mm_or_pd(_mm_cmpeq_pd(l01, zero), _mm_cmpeq_pd(l23, zero))) != 0) return 1;
    // Each vertex with the next: (1, 2) and (3, 0).
    const __m128d x12 = _mm_shuffle_pd(x01, x23, 1), x30 = _mm_shuffle_pd(x23, x01, 1);
    const __m128d y12 = _mm_shuffle_pd(y01, y23, 1), y30 = _mm_shuffle_pd(y23, y01, 1);
    const __m128d l12 = _mm_shuffle_pd(l01, l23, 1), l30 = _mm_shuffle_pd(l23, l01, 1);
    auto angles = [&](__m128d ax, __m128d ay, __m128d la, __m128d bx, __m128d by, __m128d lb) {
        const __m128d dot = _mm_add_pd(_mm_mul_pd(ax, bx), _mm_mul_pd(ay, by));
        const __m128d q = _mm_max_pd(_mm_set1_pd(-1.0), _mm_min_pd(one, _mm_div_pd(dot, _mm_mul_pd(la, lb))));
        const __m128d negative = _mm_cmplt_pd(q, zero);
        const __m128d x = _mm_andnot_pd(_mm_set1_pd(-0.0), q), x2 = _mm_mul_pd(x, x), x4 = _mm_mul_pd(x2, x2);
        auto line = [&](double a, double b) { return _mm_add_pd(_mm_set1_pd(a), _mm_mul_pd(_mm_set1_pd(b), x)); };
        const __m128d low = _mm_add_pd(line(1.5707963050, -0.2145988016), _mm_mul_pd(x2, line(0.0889789874, -0.0501743046)));
        const __m128d high = _mm_add_pd(line(0.0308918810, -0.0170881256), _mm_mul_pd(x2, line(0.0066700901, -0.0012624911)));
        const __m128d angle = _mm_mul_pd(_mm_sqrt_pd(_mm_sub_pd(one, x)), _mm_add_pd(low, _mm_mul_pd(x4, high)));
        const __m128d turned = _mm_sub_pd(_mm_set1_pd(kHalfTurn), angle);
        return _mm_or_pd(_mm_and_pd(negative, turned), _mm_andnot_pd(negative, angle));
    };
    const __m128d both = _mm_add_pd(angles(x01, y01, l01, x12, y12, l12), angles(x23, y23, l23, x30, y30, l30));
    const double sum = _mm_cvtsd_f64(_mm_add_sd(both, _mm_unpackhi_pd(both, both)));
    if (sum > kFullTurn + kSumError) return 1;
    if (sum < kFullTurn - kSumError) return 0;
    return -1;
}

#else

int quadDecision(const Point* points) { return fastDecision<4>(points); }

#endif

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
    const int decision = count == 4 ? quadDecision(points) : count == 3 ? fastDecision<3>(points) : -1;
    if (decision >= 0) return decision == 1;
    return angleSum(points, count) > kFullTurn;
}

// Abramowitz and Stegun 4.4.46: acos x = sqrt(1 - x) (a0 + a1 x + ... + a7 x^7) for x in 0..1
// within 2e-8, and acos(-x) = pi - acos x.
// Estrin's grouping keeps the chain of dependent steps short.
double acosNear(double q) {
    const double x = std::abs(q), x2 = x * x, x4 = x2 * x2;
    const double low = (1.5707963050 - 0.2145988016 * x) + x2 * (0.0889789874 - 0.0501743046 * x);
    const double high = (0.0308918810 - 0.0170881256 * x) + x2 * (0.0066700901 - 0.0012624911 * x);
    const double angle = std::sqrt(1 - x) * (low + x4 * high);
    return q < 0 ? kHalfTurn - angle : angle;
}

}  // namespace picture_hit
