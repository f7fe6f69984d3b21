// Rectangles, lines, ovals and triangles in one colour, drawn with the current blend state.
//
// Rules: a rectangle covers x1 <= x < x2, y1 <= y < y2 (corners in either order); its outline
// is the one-pixel rim of that area. A one-pixel line runs from (x1, y1) up to, not
// including, (x2, y2), one pixel per step along its longer axis. A thicker line is the
// rectangle of that width around the segment, and a triangle the area between its corners,
// both covering the pixels whose centres lie inside (left and top edges inclusive). An
// oval with centre pixel (x, y) covers the pixels (px, py) with
// ((px - x) / rx)^2 + ((py - y) / ry)^2 <= 1; its outline is the ring between that oval and
// the one thickness pixels smaller.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kit/draw_target.h"
#include "kit/graphics.h"

namespace {

void fillSpan(KitRowWriter& out, int x1, int x2, int y, std::uint32_t color) {
    if (x2 > x1) out.writeColor(x1, y, color, nullptr, x2 - x1);
}

// One row of the colour blended into every row as a block: a box a pixel wide and many rows
// tall (a gradient strip) then costs one call, not one per row. The colour draws opaque, as
// every colour span does.
void fillRect(KitRowWriter& out, int x1, int y1, int x2, int y2, std::uint32_t color) {
    x1 = std::max(x1, 0);
    x2 = std::min(x2, out.width());
    y1 = std::max(y1, 0);
    y2 = std::min(y2, out.height());
    if (x2 <= x1 || y2 <= y1) return;
    const std::vector<std::uint32_t> row(static_cast<std::size_t>(x2 - x1), (color & 0x00FFFFFFu) | 0xFF000000u);
    out.writeBlock(x1, y1, row.data(), 0, x2 - x1, y2 - y1);
}

struct Point {
    double x, y;
};

// Fills a simple polygon by pixel centres (even-odd), each row's spans in order.
void fillPolygon(KitRowWriter& out, const Point* p, int n, std::uint32_t color) {
    double minY = p[0].y, maxY = p[0].y;
    for (int i = 1; i < n; ++i) minY = std::min(minY, p[i].y), maxY = std::max(maxY, p[i].y);
    const int top = static_cast<int>(std::clamp(std::floor(minY), 0.0, static_cast<double>(out.height())));
    const int bottom = static_cast<int>(std::clamp(std::ceil(maxY), 0.0, static_cast<double>(out.height())));
    std::vector<double> crossings;
    for (int y = top; y < bottom; ++y) {
        const double py = y + 0.5;
        crossings.clear();
        for (int i = 0; i < n; ++i) {
            const Point& a = p[i];
            const Point& b = p[(i + 1) % n];
            if ((a.y <= py && py < b.y) || (b.y <= py && py < a.y))
                crossings.push_back(a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            const double from = std::clamp(std::ceil(crossings[k] - 0.5), -1.0, out.width() + 1.0);
            const double to = std::clamp(std::ceil(crossings[k + 1] - 0.5), -1.0, out.width() + 1.0);
            fillSpan(out, static_cast<int>(from), static_cast<int>(to), y, color);
        }
    }
}

// The first i in [0, n] for which pred holds; pred is false up to some i and true from it on.
template <class Pred>
long long partitionPoint(long long n, Pred pred) {
    long long lo = 0, hi = n;
    while (lo < hi) {
        const long long mid = lo + (hi - lo) / 2;
        if (pred(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

void thinLine(KitRowWriter& out, int x1, int y1, int x2, int y2, std::uint32_t color) {
    const long long dx = static_cast<long long>(x2) - x1, dy = static_cast<long long>(y2) - y1;
    const long long steps = std::max(std::llabs(dx), std::llabs(dy));
    const auto along = [&](long long i, long long d) {
        // Rounds i x d / steps to the nearest integer, halves away from the start. Both
        // factors can be near 2^32 on a line between far-off ends, hence 128 bits.
        const __int128 num = __int128{2} * i * d + (d >= 0 ? steps : -steps);
        return static_cast<long long>(num / (2 * steps));
    };
    // Each coordinate moves one way only, so the steps that land inside [0, size) form one
    // run; finding its ends first keeps a line with far-off ends from walking billions of
    // steps outside the target.
    const auto inside = [&](long long start, long long d, long long size, long long& from, long long& to) {
        const auto at = [&](long long i) { return start + along(i, d); };
        if (d >= 0) {
            from = partitionPoint(steps, [&](long long i) { return at(i) >= 0; });
            to = partitionPoint(steps, [&](long long i) { return at(i) >= size; });
        } else {
            from = partitionPoint(steps, [&](long long i) { return at(i) < size; });
            to = partitionPoint(steps, [&](long long i) { return at(i) < 0; });
        }
    };
    long long fromX, toX, fromY, toY;
    inside(x1, dx, out.width(), fromX, toX);
    inside(y1, dy, out.height(), fromY, toY);
    for (long long i = std::max(fromX, fromY); i < std::min(toX, toY); ++i)
        out.writeColor(static_cast<int>(x1 + along(i, dx)), static_cast<int>(y1 + along(i, dy)), color, nullptr, 1);
}

long long isqrt(long long v) {
    if (v <= 0) return 0;
    long long r = static_cast<long long>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

// Half-width of the oval (rx, ry) on the row dy away from its centre: -1 when the row is outside.
// Radii reach 2^31, so the product needs 128 bits.
long long ovalHalfWidth(long long rx, long long ry, long long dy) {
    if (rx < 0 || ry < 0 || std::llabs(dy) > ry) return -1;
    if (ry == 0) return rx;
    const __int128 square = __int128{rx} * rx * (__int128{ry} * ry - __int128{dy} * dy) / (__int128{ry} * ry);
    return isqrt(static_cast<long long>(square));
}

}  // namespace

int kitDrawShapeRect(int x1, int y1, int x2, int y2, std::uint32_t color, int filled) {
    // Not transparent: the colour draws opaque whatever its alpha byte, so the blocks of
    // fillRect take the plain copy wherever the blend state allows it.
    KitRowWriter out(false);
    if (!out.ready()) return -1;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (x1 == x2 || y1 == y2) return 0;
    if (filled || std::int64_t{x2} - x1 <= 2 || std::int64_t{y2} - y1 <= 2) {
        fillRect(out, x1, y1, x2, y2, color);
        return 0;
    }
    fillRect(out, x1, y1, x2, y1 + 1, color);
    fillRect(out, x1, y2 - 1, x2, y2, color);
    fillRect(out, x1, y1 + 1, x1 + 1, y2 - 1, color);
    fillRect(out, x2 - 1, y1 + 1, x2, y2 - 1, color);
    return 0;
}

int kitDrawShapeLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness) {
    KitRowWriter out(true);
    if (!out.ready()) return -1;
    if (thickness <= 1) {
        thinLine(out, x1, y1, x2, y2, color);
        return 0;
    }
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1, length = std::hypot(dx, dy);
    if (length == 0) return 0;
    const double nx = -dy / length * thickness / 2, ny = dx / length * thickness / 2;
    const Point quad[4] = {{x1 + nx, y1 + ny}, {x2 + nx, y2 + ny}, {x2 - nx, y2 - ny}, {x1 - nx, y1 - ny}};
    fillPolygon(out, quad, 4, color);
    return 0;
}

int kitDrawShapeOval(int x, int y, int radiusX, int radiusY, std::uint32_t color, int filled, int thickness) {
    KitRowWriter out(true);
    if (!out.ready()) return -1;
    const long long rx = radiusX, ry = radiusY;
    if (rx < 0 || ry < 0) return 0;
    const long long t = std::max(thickness, 1);
    const long long top = std::max<long long>(y - ry, 0), bottom = std::min<long long>(y + ry, out.height() - 1);
    for (long long row = top; row <= bottom; ++row) {
        const long long outer = ovalHalfWidth(rx, ry, row - y);
        if (outer < 0) continue;
        const long long inner = filled || rx < t || ry < t ? -1 : ovalHalfWidth(rx - t, ry - t, row - y);
        const int ry0 = static_cast<int>(row);
        if (inner < 0) {
            fillSpan(out, static_cast<int>(std::max<long long>(x - outer, -1)),
                     static_cast<int>(std::min<long long>(x + outer + 1, out.width() + 1)), ry0, color);
        } else {
            fillSpan(out, static_cast<int>(std::max<long long>(x - outer, -1)),
                     static_cast<int>(std::max<long long>(x - inner, -1)), ry0, color);
            fillSpan(out, static_cast<int>(std::min<long long>(x + inner + 1, out.width() + 1)),
                     static_cast<int>(std::min<long long>(x + outer + 1, out.width() + 1)), ry0, color);
        }
    }
    return 0;
}

int kitDrawShapeTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int filled) {
    KitRowWriter out(true);
    if (!out.ready()) return -1;
    if (!filled) {
        thinLine(out, x1, y1, x2, y2, color);
        thinLine(out, x2, y2, x3, y3, color);
        thinLine(out, x3, y3, x1, y1, color);
        return 0;
    }
    const Point corners[3] = {{static_cast<double>(x1), static_cast<double>(y1)},
                              {static_cast<double>(x2), static_cast<double>(y2)},
                              {static_cast<double>(x3), static_cast<double>(y3)}};
    fillPolygon(out, corners, 3, color);
    return 0;
}
