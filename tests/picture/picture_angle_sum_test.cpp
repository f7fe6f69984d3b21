// The mouse-over angle sum: the fast decision must give the rule's answer for every point,
// including those where truncated distances pull the sum across the limit near the edges.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "picture/picture_angle_sum.h"

namespace {

using picture_hit::Point;

TEST(PictureAngleSum, AcosNearStaysWithinItsBound) {
    std::vector<double> qs = {-1.0, 1.0, 0.0, -0.0, std::nextafter(1.0, 0.0), std::nextafter(-1.0, 0.0), 1e-300, -1e-300};
    constexpr int kSteps = 1 << 20;
    for (int i = 0; i <= kSteps; ++i) qs.push_back(-1.0 + 2.0 * i / kSteps);
    double worst = 0;
    for (double q : qs) worst = std::max(worst, std::abs(picture_hit::acosNear(q) - std::acos(q)));
    EXPECT_LE(worst, picture_hit::kAcosError);
}

// Vertices of a w x h rectangle centred at (cx, cy) turned by theta, as the mouse-over turns a
// picture's drawn box.
std::vector<Point> turnedRectangle(double cx, double cy, double w, double h, double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    std::vector<Point> out;
    for (auto [dx, dy] : {std::pair{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}})
        out.push_back({cx + dx * c - dy * s, cy + dx * s + dy * c});
    return out;
}

// Points to try against a polygon: every vertex, edge midpoints, whole pixels over and around
// its box, points a hair either side of each edge, and random points.
std::vector<Point> probesFor(const std::vector<Point>& polygon, std::mt19937& random) {
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const Point& p : polygon) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    std::vector<Point> probes;
    const double stepX = std::max(1.0, std::floor((maxX - minX + 6) / 40));
    const double stepY = std::max(1.0, std::floor((maxY - minY + 6) / 40));
    for (double y = std::floor(minY) - 3; y <= maxY + 3; y += stepY)
        for (double x = std::floor(minX) - 3; x <= maxX + 3; x += stepX) probes.push_back({x, y});
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % polygon.size()];
        probes.push_back(a);
        probes.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
        const double nx = a.y - b.y, ny = b.x - a.x, n = std::hypot(nx, ny);
        if (n == 0) continue;
        for (double t : {0.1, 0.37, 0.5, 0.9})
            for (double d : {-1.5, -0.5, -1e-7, 0.0, 1e-7, 0.5, 1.5})
                probes.push_back({a.x + (b.x - a.x) * t + d * nx / n, a.y + (b.y - a.y) * t + d * ny / n});
    }
    std::uniform_real_distribution<double> ux(minX - 5, maxX + 5), uy(minY - 5, maxY + 5);
    for (int i = 0; i < 200; ++i) probes.push_back({ux(random), uy(random)});
    return probes;
}

TEST(PictureAngleSum, GoesAroundGivesTheRulesAnswerEverywhere) {
    std::mt19937 random(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<Point>> shapes;
    // Turned boxes from 1 to 400 pixels, whole-pixel ends as the draw gives them.
    for (double size : {1.0, 2.0, 3.0, 5.0, 8.0, 16.0, 32.0, 33.0, 100.0, 400.0})
        for (int tenths : {1, 450, 900, 1337, 1800, 2705, 3599})
            shapes.push_back(turnedRectangle(std::trunc(300 * unit(random)), std::trunc(200 * unit(random)), size,
                                             std::trunc(size * (0.3 + unit(random))), tenths * 3.1415926535 / 1800));
    // Random quadrilaterals and triangles: convex, concave and crossed, on whole pixels.
    for (int i = 0; i < 60; ++i) {
        const double span = i < 30 ? 12 : 300;
        std::vector<Point> shape;
        for (int k = 0; k < (i % 3 == 0 ? 3 : 4); ++k)
            shape.push_back({std::trunc(span * unit(random)), std::trunc(span * unit(random))});
        shapes.push_back(shape);
    }
    int hits = 0, misses = 0, nearLimit = 0;
    for (const auto& shape : shapes) {
        for (const Point& mouse : probesFor(shape, random)) {
            std::vector<Point> relative;
            for (const Point& v : shape) relative.push_back({v.x - mouse.x, v.y - mouse.y});
            const double sum = picture_hit::angleSum(relative.data(), relative.size());
            const bool expected = sum > picture_hit::kFullTurn;
            ASSERT_EQ(picture_hit::goesAround(relative.data(), relative.size()), expected)
                << "shape " << (&shape - shapes.data()) << " mouse " << mouse.x << "," << mouse.y << " sum " << sum;
            (expected ? hits : misses)++;
            if (std::abs(sum - picture_hit::kFullTurn) < 0.05) ++nearLimit;
        }
    }
    // The probes reach both answers, and sums close to the limit, where the fast sum must defer.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
    EXPECT_GT(nearLimit, 50);
}

}  // namespace
