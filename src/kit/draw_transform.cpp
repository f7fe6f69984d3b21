// Stretched, rotated, four-corner and tiled image draws.
//
// Sampling rule: destination pixel (x, y) is drawn when its centre (x + 0.5, y + 0.5) lies
// inside the drawn shape; it takes the image point that centre maps back to. Nearest
// filtering takes the image pixel containing that point. Bilinear filtering weighs the four
// pixels around the point moved up-left by half a pixel, with 8-bit weights, each channel
// (alpha too) interpolated on its own, and neighbours beyond the image's edge replaced by
// the edge pixel (a cell never bleeds into its neighbours on the sheet):
//   top = (p00 x (256 - fx) + p10 x fx + 128) >> 8, bottom alike,
//   result = (top x (256 - fy) + bottom x fy + 128) >> 8
//
// Box draws (stretched) compute every source column and row exactly in integers; turned
// draws step through the image in 16.16 fixed point along each row. Bilinear rows are
// sampled in bulk (bilinear_rows.h, the same rule bit for bit): with AVX-512 whole turned
// rows, edges clamped in the sampler, otherwise the part of a turned row whose samples need
// no edge clamp.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kit/bilinear_rows.h"
#include "kit/draw_target.h"
#include "kit/graphics.h"
#include "kit/image_store.h"

namespace {

std::int64_t floorDiv(std::int64_t num, std::int64_t den) {
    if (den < 0) num = -num, den = -den;
    return num >= 0 ? num / den : -((-num + den - 1) / den);
}

bool bilinearWanted() { return kitDrawState().filterMode != kKitFilterNearest; }

std::vector<std::uint32_t>& rowBuffer(int n) {
    static std::vector<std::uint32_t> buffer;
    if (static_cast<int>(buffer.size()) < n) buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

#if defined(__SSE2__)

// Both rows at once: lanes 0-3 the top pair, lanes 4-7 the bottom pair.
std::uint32_t bilinear(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11, std::uint32_t fx,
                       std::uint32_t fy) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const __m128i left = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(p01), static_cast<int>(p00)), zero);
    const __m128i right = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(p11), static_cast<int>(p10)), zero);
    const __m128i across = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(left, _mm_set1_epi16(static_cast<short>(256 - fx))),
                                    _mm_mullo_epi16(right, _mm_set1_epi16(static_cast<short>(fx)))),
                      half),
        8);
    const __m128i below = _mm_srli_si128(across, 8);
    const __m128i down = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(across, _mm_set1_epi16(static_cast<short>(256 - fy))),
                                    _mm_mullo_epi16(below, _mm_set1_epi16(static_cast<short>(fy)))),
                      half),
        8);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(down, zero)));
}

#else

std::uint32_t bilinear(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11, std::uint32_t fx,
                       std::uint32_t fy) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t top = (((p00 >> shift) & 255) * (256 - fx) + ((p10 >> shift) & 255) * fx + 128) >> 8;
        const std::uint32_t bottom = (((p01 >> shift) & 255) * (256 - fx) + ((p11 >> shift) & 255) * fx + 128) >> 8;
        out |= ((top * (256 - fy) + bottom * fy + 128) >> 8) << shift;
    }
    return out;
}

#endif

// ---- Box draws ---------------------------------------------------------------------------

// Source positions for each destination pixel along one axis: index and 8-bit weight.
struct AxisSample {
    int index;
    int next;
    std::uint32_t weight;
};

// The destination pixels [first, last) a box covers along one axis, with their samples.
struct Axis {
    int first = 0, last = 0;
    std::vector<AxisSample> samples;
};

// floor(n / den) for n = start, start + step, start + 2 step...: one division to start, then
// the quotient and remainder carried from each value to the next.
class FloorSteps {
public:
    FloorSteps(std::int64_t start, std::int64_t step, std::int64_t den) {
        if (den < 0) start = -start, step = -step, den = -den;
        den_ = den;
        quotient_ = floorDiv(start, den), remainder_ = start - quotient_ * den;
        stepQuotient_ = floorDiv(step, den), stepRemainder_ = step - stepQuotient_ * den;
    }
    std::int64_t value() const { return quotient_; }
    void next() {
        quotient_ += stepQuotient_;
        remainder_ += stepRemainder_;
        if (remainder_ >= den_) remainder_ -= den_, ++quotient_;
    }

private:
    std::int64_t den_, quotient_, remainder_, stepQuotient_, stepRemainder_;
};

// The box edge pair along one axis in units of 1/scale pixels (integers for integer corners,
// 1/65536 for float corners), mapped onto an image side of `size` pixels.
Axis buildAxis(std::int64_t a, std::int64_t b, std::int64_t scale, int size, int limit, bool bilinearSampling) {
    Axis axis;
    const std::int64_t lo = std::min(a, b), hi = std::max(a, b);
    // Pixel x is covered when scale x (x + 0.5) lies in [lo, hi).
    axis.first = static_cast<int>(std::max<std::int64_t>(0, floorDiv(2 * lo - scale + 2 * scale - 1, 2 * scale)));
    axis.last = static_cast<int>(std::min<std::int64_t>(limit, floorDiv(2 * hi - scale + 2 * scale - 1, 2 * scale)));
    if (axis.first >= axis.last) return axis;
    axis.samples.resize(static_cast<std::size_t>(axis.last - axis.first));
    const std::int64_t span = b - a;  // signed: reversed edges mirror
    // u = (scale (x + 0.5) - a) x size / span exactly, that is num / den with num growing by
    // 2 scale size a pixel.
    const std::int64_t num = (scale * (2 * std::int64_t{axis.first} + 1) - 2 * a) * size, numStep = 2 * scale * size;
    const std::int64_t den = 2 * span;
    // Bilinear: (u - 0.5) in 1/256, that is (256 num - 128 den) / den.
    FloorSteps q = bilinearSampling ? FloorSteps(num * 256 - den * 128, numStep * 256, den) : FloorSteps(num, numStep, den);
    for (AxisSample& s : axis.samples) {
        if (bilinearSampling) {
            const std::int64_t i = q.value() >> 8;   // floor(q / 256)
            s.index = static_cast<int>(std::clamp<std::int64_t>(i, 0, size - 1));
            s.next = static_cast<int>(std::clamp<std::int64_t>(i + 1, 0, size - 1));
            s.weight = static_cast<std::uint32_t>(q.value() & 255);
        } else {
            s.index = static_cast<int>(std::clamp<std::int64_t>(q.value(), 0, size - 1));
            s.next = s.index;
            s.weight = 0;
        }
        q.next();
    }
    return axis;
}

// The columns as pixel pairs that always lie inside the image (images at least 2 pixels wide;
// none otherwise): a column's next pixel is its own or the one to its right, so the pair starts
// at the column, or one left of it at the right edge.
KitBilinearColumns columnPairs(const std::vector<std::int32_t>& index, const std::vector<std::int32_t>& next,
                               const std::vector<std::uint32_t>& weight, int width, std::vector<std::int32_t>& pair,
                               std::vector<std::uint8_t>& edge) {
    if (width < 2) return {};
    const std::size_t n = index.size();
    pair.resize(n), edge.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        pair[i] = std::min(index[i], width - 2);
        edge[i] = static_cast<std::uint8_t>((index[i] != pair[i] ? kitLeftTakesRight : 0) |
                                            (next[i] == pair[i] ? kitRightTakesLeft : 0));
    }
    return {pair.data(), weight.data(), edge.data(), static_cast<int>(n)};
}

int drawBox(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::int64_t scale, int image,
            int transparent) {
    const auto view = kitImageView(image);
    if (!view) return -1;
    KitRowWriter out(transparent != 0);
    if (!out.ready()) return -1;
    if (x1 == x2 || y1 == y2) return 0;
    // At one image pixel per screen pixel, on whole pixels, every bilinear weight is 0 and gives
    // the source pixels unchanged, as nearest sampling does.
    const bool oneToOne = x2 - x1 == scale * view->width && y2 - y1 == scale * view->height && x1 % scale == 0 &&
                          y1 % scale == 0;
    if (oneToOne) {
        // So the image itself goes out as one block, which writeBlock clips as the box's axes
        // would. The corners are ints, or floats kept within a million pixels: x1 / scale fits.
        out.writeBlock(static_cast<int>(x1 / scale), static_cast<int>(y1 / scale), view->row(0), view->surface->width,
                       view->width, view->height, view->surface);
        return 0;
    }
    const bool smooth = bilinearWanted();
    const Axis cols = buildAxis(x1, x2, scale, view->width, out.width(), smooth);
    const Axis rows = buildAxis(y1, y2, scale, view->height, out.height(), smooth);
    if (cols.samples.empty() || rows.samples.empty()) return 0;
    const int n = cols.last - cols.first;
    std::uint32_t* buffer = rowBuffer(n).data();
    // The columns' samples side by side, as the bulk samplers read them.
    static std::vector<std::int32_t> index, next, pair;
    static std::vector<std::uint32_t> weight;
    static std::vector<std::uint8_t> edge;
    if (smooth) {
        index.resize(static_cast<std::size_t>(n)), next.resize(static_cast<std::size_t>(n));
        weight.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const AxisSample& c = cols.samples[static_cast<std::size_t>(i)];
            index[static_cast<std::size_t>(i)] = c.index, next[static_cast<std::size_t>(i)] = c.next;
            weight[static_cast<std::size_t>(i)] = c.weight;
        }
    }
    const KitBilinearColumns pairs = smooth ? columnPairs(index, next, weight, view->width, pair, edge) : KitBilinearColumns{};
    // Unscaled columns read one run of each source row: it is written straight from the image.
    const bool runOfColumns = !smooth && cols.samples.back().index - cols.samples.front().index == n - 1 &&
                              (n == 1 || cols.samples[1].index == cols.samples[0].index + 1);
    const int rowCount = rows.last - rows.first;
    const bool runOfRows = !smooth && rows.samples.back().index - rows.samples.front().index == rowCount - 1 &&
                           (rowCount == 1 || rows.samples[1].index == rows.samples[0].index + 1);
    if (runOfColumns && runOfRows) {
        // A 1:1 draw: one block straight from the image.
        out.writeBlock(cols.first, rows.first, view->row(rows.samples.front().index) + cols.samples.front().index,
                       view->surface->width, n, rowCount, view->surface);
        return 0;
    }
    for (int y = rows.first; y < rows.last; ++y) {
        const AxisSample& r = rows.samples[static_cast<std::size_t>(y - rows.first)];
        const std::uint32_t* top = view->row(r.index);
        if (runOfColumns) {
            out.write(cols.first, y, top + cols.samples.front().index, n);
            continue;
        }
        if (!smooth) {
            for (int i = 0; i < n; ++i) buffer[i] = top[cols.samples[static_cast<std::size_t>(i)].index];
        } else {
            if (!pairs.pair || !kitBilinearAcrossAvx512(top, view->row(r.next), pairs, r.weight, buffer))
                kitBilinearAcross(top, view->row(r.next), index.data(), next.data(), weight.data(), r.weight, n, buffer);
        }
        out.write(cols.first, y, buffer, n);
    }
    return 0;
}

// ---- Turned draws ------------------------------------------------------------------------

// Destination pixel centre (px, py) -> image point (u, v).
struct Mapping {
    double a, b, c, d, e, f;
};

// ku x u + kv x v + k0 >= 0, or > 0 when strict.
struct Limit {
    double ku, kv, k0;
    bool strict;
};

struct TurnedDraw {
    Mapping map{};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;   // destination bounds
    std::vector<Limit> limits;
    bool wrap = false;                                // tiled: the image repeats
};

bool invert(const Mapping& forward, Mapping& inverse) {
    // forward: x = a u + b v + c, y = d u + e v + f
    const double det = forward.a * forward.e - forward.b * forward.d;
    if (!(std::abs(det) > 1e-12) || !std::isfinite(det)) return false;
    inverse.a = forward.e / det;
    inverse.b = -forward.b / det;
    inverse.d = -forward.d / det;
    inverse.e = forward.a / det;
    inverse.c = -(inverse.a * forward.c + inverse.b * forward.f);
    inverse.f = -(inverse.d * forward.c + inverse.e * forward.f);
    return true;
}

std::vector<Limit> insideImage(int w, int h) {
    return {{1, 0, 0, false}, {-1, 0, static_cast<double>(w), true}, {0, 1, 0, false}, {0, -1, static_cast<double>(h), true}};
}

void boundsOf(TurnedDraw& draw, const Mapping& forward, double w, double h) {
    const double us[4] = {0, w, w, 0}, vs[4] = {0, 0, h, h};
    draw.minX = draw.minY = 1e18;
    draw.maxX = draw.maxY = -1e18;
    for (int i = 0; i < 4; ++i) {
        const double x = forward.a * us[i] + forward.b * vs[i] + forward.c;
        const double y = forward.d * us[i] + forward.e * vs[i] + forward.f;
        draw.minX = std::min(draw.minX, x), draw.maxX = std::max(draw.maxX, x);
        draw.minY = std::min(draw.minY, y), draw.maxY = std::max(draw.maxY, y);
    }
}

// A bound of the drawn area as a pixel index in [0, limit]; far-off bounds (a huge zoom or
// position) would not fit an int.
int clampToInt(double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit))); }

// The pixels [first, last) of row y whose centres satisfy every limit.
bool rowSpan(const TurnedDraw& draw, int y, int width, int& first, int& last) {
    const double py = y + 0.5;
    const Mapping& m = draw.map;
    first = clampToInt(std::floor(draw.minX), width);
    last = clampToInt(std::ceil(draw.maxX), width);
    for (const Limit& l : draw.limits) {
        const double alpha = l.ku * m.a + l.kv * m.d;
        const double beta = l.ku * (m.b * py + m.c) + l.kv * (m.e * py + m.f) + l.k0;
        if (std::abs(alpha) < 1e-12) {
            if (beta < 0 || (l.strict && beta <= 0)) return false;
            continue;
        }
        const double bound = -beta / alpha - 0.5;   // in pixel indices
        if (!std::isfinite(bound) || std::abs(bound) > 1e9) {
            if ((alpha > 0) == (bound > 0)) return false;
            continue;
        }
        if (alpha > 0) {
            const double from = l.strict ? std::floor(bound) + 1 : std::ceil(bound);
            first = std::max(first, static_cast<int>(from));
        } else {
            const double to = l.strict ? std::ceil(bound) - 1 : std::floor(bound);
            last = std::min(last, static_cast<int>(to) + 1);
        }
    }
    return first < last;
}

// std::llround (halves away from zero) without the library call, which a turned draw makes
// for every row: truncation and the exact remainder x - trunc(x) decide the same way.
std::int64_t roundToInteger(double x) {
    constexpr double kExactBelow = 4611686018427387904.0;   // 2^62: the integer part fits
    if (!(std::abs(x) < kExactBelow)) return std::llround(x);
    const auto whole = static_cast<std::int64_t>(x);
    const double rest = x - static_cast<double>(whole);
    return rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
}

int wrapIndex(std::int64_t i, int size) {
    const std::int64_t r = i % size;
    return static_cast<int>(r < 0 ? r + size : r);
}

// One turned sample at (u, v) in 16.16, edges clamped or wrapped.
std::uint32_t samplePixel(const KitImageView& src, bool wrap, bool smooth, std::int64_t u, std::int64_t v) {
    const int w = src.width, h = src.height;
    const std::int64_t iu = u >> 16, iv = v >> 16;
    if (!smooth) {
        const int x = wrap ? wrapIndex(iu, w) : static_cast<int>(std::clamp<std::int64_t>(iu, 0, w - 1));
        const int yy = wrap ? wrapIndex(iv, h) : static_cast<int>(std::clamp<std::int64_t>(iv, 0, h - 1));
        return src.row(yy)[x];
    }
    int x0, x1, y0, y1;
    if (wrap) {
        x0 = wrapIndex(iu, w), x1 = wrapIndex(iu + 1, w), y0 = wrapIndex(iv, h), y1 = wrapIndex(iv + 1, h);
    } else {
        x0 = static_cast<int>(std::clamp<std::int64_t>(iu, 0, w - 1));
        x1 = static_cast<int>(std::clamp<std::int64_t>(iu + 1, 0, w - 1));
        y0 = static_cast<int>(std::clamp<std::int64_t>(iv, 0, h - 1));
        y1 = static_cast<int>(std::clamp<std::int64_t>(iv + 1, 0, h - 1));
    }
    const std::uint32_t fx = static_cast<std::uint32_t>((u >> 8) & 255), fy = static_cast<std::uint32_t>((v >> 8) & 255);
    const std::uint32_t* r0 = src.row(y0);
    const std::uint32_t* r1 = src.row(y1);
    return bilinear(r0[x0], r0[x1], r1[x0], r1[x1], fx, fy);
}

// The steps i in [lo, hi] (within [0, n)) at which start + i step lies in [0, top).
void stepsWithin(std::int64_t start, std::int64_t step, std::int64_t top, int n, int& lo, int& hi) {
    if (step == 0) {
        if (start < 0 || start >= top) lo = 0, hi = -1;
        return;
    }
    std::int64_t from, to;
    if (step > 0) {
        from = floorDiv(-start + step - 1, step);
        to = floorDiv(top - 1 - start, step);
    } else {
        from = floorDiv(top - 1 - start, step) + ((top - 1 - start) % step != 0 ? 1 : 0);
        to = floorDiv(-start, step);
    }
    lo = static_cast<int>(std::clamp<std::int64_t>(std::max<std::int64_t>(lo, from), 0, n));
    hi = static_cast<int>(std::clamp<std::int64_t>(std::min<std::int64_t>(hi, to), -1, n - 1));
}

// Whether a whole row can go to the clamped sampler: every position of the row in 32 bits
// (they change linearly, so the ends bound them) and every offset in the image too.
bool clampedRowFits(const KitImageView& src, std::int64_t u, std::int64_t v, std::int64_t du, std::int64_t dv, int n) {
    const auto fits = [](std::int64_t x) { return x >= INT32_MIN && x <= INT32_MAX; };
    const std::int64_t last = n - 1;
    return src.width >= 2 && std::int64_t{src.height - 1} * src.surface->width + src.width <= INT32_MAX && fits(u) &&
           fits(v) && fits(u + last * du) && fits(v + last * dv);
}

void sampleRow(const KitImageView& src, const TurnedDraw& draw, int y, int first, int n, bool smooth,
               const std::uint64_t* paired, std::uint32_t* outRow) {
    const Mapping& m = draw.map;
    const double px = first + 0.5, py = y + 0.5;
    const double half = smooth ? 0.5 : 0.0;
    std::int64_t u = roundToInteger((m.a * px + m.b * py + m.c - half) * 65536.0);
    std::int64_t v = roundToInteger((m.d * px + m.e * py + m.f - half) * 65536.0);
    const std::int64_t du = roundToInteger(m.a * 65536.0), dv = roundToInteger(m.d * 65536.0);
    if (paired && clampedRowFits(src, u, v, du, dv, n) &&
        kitBilinearPairedAvx512(paired, src.width, src.height, static_cast<std::int32_t>(u),
                                static_cast<std::int32_t>(v), static_cast<std::int32_t>(du),
                                static_cast<std::int32_t>(dv), n, outRow))
        return;
    if (smooth && !draw.wrap && clampedRowFits(src, u, v, du, dv, n) &&
        kitBilinearClampedAvx512(src.row(0), src.surface->width, src.width, src.height, static_cast<std::int32_t>(u),
                                 static_cast<std::int32_t>(v), static_cast<std::int32_t>(du),
                                 static_cast<std::int32_t>(dv), n, outRow))
        return;
    // Bilinear samples whose right and lower neighbours lie inside the image need no clamp:
    // those go to the bulk sampler (steps below 2^24 keep its 32-bit positions exact).
    int lo = 0, hi = n - 1;
    constexpr std::int64_t kBulkStep = std::int64_t{1} << 24;
    if (!smooth || draw.wrap || src.width < 2 || src.height < 2 || std::abs(du) >= kBulkStep ||
        std::abs(dv) >= kBulkStep) {
        lo = n, hi = n - 1;
    } else {
        stepsWithin(u, du, std::int64_t{src.width - 1} << 16, n, lo, hi);
        stepsWithin(v, dv, std::int64_t{src.height - 1} << 16, n, lo, hi);
        if (lo > hi) lo = n, hi = n - 1;
    }
    for (int i = 0; i < lo; ++i) outRow[i] = samplePixel(src, draw.wrap, smooth, u + i * du, v + i * dv);
    if (lo <= hi)
        kitBilinearStepped(src.row(0), src.surface->width, static_cast<std::int32_t>(u + lo * du),
                           static_cast<std::int32_t>(v + lo * dv), static_cast<std::int32_t>(du),
                           static_cast<std::int32_t>(dv), hi - lo + 1, outRow + lo);
    for (int i = std::max(lo, hi + 1); i < n; ++i) outRow[i] = samplePixel(src, draw.wrap, smooth, u + i * du, v + i * dv);
}

// The image with its rows paired for the 16-pixel sampler (kitPairRowsAvx512), or nothing
// where that sampler is not used. Pairing costs a pass over the image, so an image much larger
// than the area it covers on the target (a far zoom out) is sampled where it lies instead.
const std::uint64_t* pairedRowsFor(const KitImageView& src, const TurnedDraw& draw, bool smooth, int targetWidth,
                                   int rows) {
    static std::vector<std::uint64_t> paired;
    const double covered = std::min(draw.maxX - draw.minX, static_cast<double>(targetWidth)) * rows;
    const std::int64_t pixels = std::int64_t{src.width} * src.height;
    if (!smooth || draw.wrap || std::int64_t{src.height + 1} * (src.width + 2) > INT32_MAX ||
        static_cast<double>(pixels) > 2 * covered)
        return nullptr;
    return kitPairRowsAvx512(src.row(0), src.surface->width, src.width, src.height, paired) ? paired.data() : nullptr;
}

int drawTurned(const KitImageView& src, const TurnedDraw& draw, int transparent) {
    KitRowWriter out(transparent != 0);
    if (!out.ready()) return -1;
    if (!(draw.maxX > draw.minX) || !(draw.maxY > draw.minY)) return 0;
    // An image squeezed below 1/16777216 of a pixel along a row shows nothing; stepping
    // through it in 16.16 fixed point would overflow.
    constexpr double kMaxStep = 1 << 24;
    if (!(std::abs(draw.map.a) < kMaxStep) || !(std::abs(draw.map.d) < kMaxStep)) return 0;
    const bool smooth = bilinearWanted();
    const int top = clampToInt(std::floor(draw.minY), out.height());
    const int bottom = clampToInt(std::ceil(draw.maxY), out.height());
    std::uint32_t* buffer = rowBuffer(out.width()).data();
    const std::uint64_t* paired = pairedRowsFor(src, draw, smooth, out.width(), bottom - top);
    for (int y = top; y < bottom; ++y) {
        int first, last;
        if (!rowSpan(draw, y, out.width(), first, last)) continue;
        sampleRow(src, draw, y, first, last - first, smooth, paired, buffer);
        out.write(first, y, buffer, last - first);
    }
    return 0;
}

// Image point (pivotX, pivotY) at (x, y); the image scaled, then turned clockwise by angle.
int drawAbout(double x, double y, double pivotX, double pivotY, double scaleX, double scaleY, double angle, int image,
              int transparent, int reverseX, int reverseY) {
    const auto view = kitImageView(image);
    if (!view) return -1;
    if (!std::isfinite(x + y + pivotX + pivotY + scaleX + scaleY + angle)) return -1;
    const double w = view->width, h = view->height;
    const double cs = std::cos(angle), sn = std::sin(angle);
    // Image point (u, v), mirrored first when asked.
    const double mu = reverseX ? -1 : 1, mv = reverseY ? -1 : 1;
    const double ou = reverseX ? w : 0, ov = reverseY ? h : 0;
    // x' = x + cs sx (mu u + ou - px) - sn sy (mv v + ov - py), y' alike with sn, cs.
    Mapping forward;
    forward.a = cs * scaleX * mu;
    forward.b = -sn * scaleY * mv;
    forward.c = x + cs * scaleX * (ou - pivotX) - sn * scaleY * (ov - pivotY);
    forward.d = sn * scaleX * mu;
    forward.e = cs * scaleY * mv;
    forward.f = y + sn * scaleX * (ou - pivotX) + cs * scaleY * (ov - pivotY);
    TurnedDraw draw;
    if (!invert(forward, draw.map)) return 0;
    boundsOf(draw, forward, w, h);
    draw.limits = insideImage(view->width, view->height);
    return drawTurned(*view, draw, transparent);
}

// The affine map taking image points s0, s1, s2 to destination points p0, p1, p2.
bool mapTriangle(const double s[3][2], const double p[3][2], Mapping& forward) {
    const double su1 = s[1][0] - s[0][0], sv1 = s[1][1] - s[0][1];
    const double su2 = s[2][0] - s[0][0], sv2 = s[2][1] - s[0][1];
    const double det = su1 * sv2 - su2 * sv1;
    if (std::abs(det) < 1e-12) return false;
    const double px1 = p[1][0] - p[0][0], py1 = p[1][1] - p[0][1];
    const double px2 = p[2][0] - p[0][0], py2 = p[2][1] - p[0][1];
    forward.a = (px1 * sv2 - px2 * sv1) / det;
    forward.b = (px2 * su1 - px1 * su2) / det;
    forward.d = (py1 * sv2 - py2 * sv1) / det;
    forward.e = (py2 * su1 - py1 * su2) / det;
    forward.c = p[0][0] - forward.a * s[0][0] - forward.b * s[0][1];
    forward.f = p[0][1] - forward.d * s[0][0] - forward.e * s[0][1];
    return true;
}

void boundsOfPoints(TurnedDraw& draw, const double p[3][2]) {
    draw.minX = std::min({p[0][0], p[1][0], p[2][0]});
    draw.maxX = std::max({p[0][0], p[1][0], p[2][0]});
    draw.minY = std::min({p[0][1], p[1][1], p[2][1]});
    draw.maxY = std::max({p[0][1], p[1][1], p[2][1]});
}

}  // namespace

int kitDrawImageStretched(int x1, int y1, int x2, int y2, int image, int transparent) {
    return drawBox(x1, y1, x2, y2, 1, image, transparent);
}

int kitDrawImageStretchedF(float x1, float y1, float x2, float y2, int image, int transparent) {
    // Corners in 1/65536 of a pixel: exact for every float a game passes for screen positions.
    const auto fixed = [](float v) { return std::llround(static_cast<double>(std::clamp(v, -1e6f, 1e6f)) * 65536.0); };
    if (!std::isfinite(x1 + y1 + x2 + y2)) return -1;
    return drawBox(fixed(x1), fixed(y1), fixed(x2), fixed(y2), 65536, image, transparent);
}

int kitDrawImageRotated(int x, int y, double scale, double angle, int image, int transparent, int reverseX,
                        int reverseY) {
    const auto view = kitImageView(image);
    if (!view) return -1;
    return drawAbout(x, y, view->width / 2.0, view->height / 2.0, scale, scale, angle, image, transparent, reverseX,
                     reverseY);
}

int kitDrawImageRotatedAbout(int x, int y, int pivotX, int pivotY, double scaleX, double scaleY, double angle,
                             int image, int transparent, int reverseX, int reverseY) {
    return drawAbout(x, y, pivotX, pivotY, scaleX, scaleY, angle, image, transparent, reverseX, reverseY);
}

int kitDrawImageRotatedAboutFast(int x, int y, int pivotX, int pivotY, float scaleX, float scaleY, float angle,
                                 int image, int transparent, int reverseX, int reverseY) {
    return drawAbout(x, y, pivotX, pivotY, scaleX, scaleY, angle, image, transparent, reverseX, reverseY);
}

int kitDrawImageQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int image,
                     int transparent) {
    const auto view = kitImageView(image);
    if (!view) return -1;
    if (!std::isfinite(x1 + y1 + x2 + y2 + x3 + y3 + x4 + y4)) return -1;
    const double w = view->width, h = view->height;
    // Two triangles share the diagonal from the top-left to the bottom-right corner; a pixel
    // on the diagonal belongs to the first only, so nothing is drawn twice.
    const double s1[3][2] = {{0, 0}, {w, 0}, {w, h}};
    const double p1[3][2] = {{x1, y1}, {x2, y2}, {x3, y3}};
    const double s2[3][2] = {{0, 0}, {w, h}, {0, h}};
    const double p2[3][2] = {{x1, y1}, {x3, y3}, {x4, y4}};
    const Limit upperRight{h, -w, 0, false}, lowerLeft{-h, w, 0, true};
    int result = 0;
    for (int half = 0; half < 2; ++half) {
        Mapping forward;
        if (!mapTriangle(half ? s2 : s1, half ? p2 : p1, forward)) continue;
        TurnedDraw draw;
        if (!invert(forward, draw.map)) continue;
        boundsOfPoints(draw, half ? p2 : p1);
        draw.limits = insideImage(view->width, view->height);
        draw.limits.push_back(half ? lowerLeft : upperRight);
        result = std::min(result, drawTurned(*view, draw, transparent));
    }
    return result;
}

int kitDrawImageTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle, int image,
                      int transparent) {
    const auto view = kitImageView(image);
    if (!view) return -1;
    // Below 1/256 the pattern would be finer than the fixed-point steps can follow.
    if (!(scale >= 1.0 / 256) || !std::isfinite(scale + angle)) return -1;
    // The pattern repeats, so only the offset within one image matters; keeping it small
    // keeps the fixed-point positions far from overflow.
    offsetX %= view->width;
    offsetY %= view->height;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    // Pattern point of a box point P: turn P back about the box centre C, then
    // ((P' - top-left) / scale - offset), repeating over the image: the offset moves the
    // pattern right and down, so a tile starts at top-left + offset x scale (callers centre
    // the pattern by choosing the offset).
    const double cx = (static_cast<double>(x1) + x2) / 2.0, cy = (static_cast<double>(y1) + y2) / 2.0;
    const double cs = std::cos(angle), sn = std::sin(angle);
    TurnedDraw draw;
    draw.wrap = true;
    draw.map.a = cs / scale;
    draw.map.b = sn / scale;
    draw.map.c = (cx - cs * cx - sn * cy - x1) / scale - offsetX;
    draw.map.d = -sn / scale;
    draw.map.e = cs / scale;
    draw.map.f = (cy + sn * cx - cs * cy - y1) / scale - offsetY;
    draw.minX = x1, draw.maxX = x2, draw.minY = y1, draw.maxY = y2;
    return drawTurned(*view, draw, transparent);
}
