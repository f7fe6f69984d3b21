// Drawing text: plain text goes glyph row by glyph row straight into the draw target as
// coverage spans; scaled and rotated text is first laid out on a small surface of its own,
// resampled, and that surface is blended in.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "kit/font.h"
#include "kit/font_state.h"
#include "kit/graphics.h"

namespace {

struct PlacedGlyph {
    char32_t c;
    int penX, top;   // the pen position and the top of its line, in text pixels
};

// Every glyph of the text with its pen position: "\n" starts a line one size lower.
std::vector<PlacedGlyph> layOut(KitFontRenderer& font, std::string_view text) {
    std::vector<PlacedGlyph> placed;
    placed.reserve(text.size());
    int penX = 0, top = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = kitDecodeUtf8(text.data(), text.size(), i);
        if (c == '\n') {
            penX = 0;
            top += font.lineHeight();
        } else if (c != '\r') {
            placed.push_back({c, penX, top});
            penX += font.advance(c);
        }
    }
    return placed;
}

// The coverage of a whole text, clipped to the draw target, blended in one span per row: a
// call per glyph row would cost more than the blending itself. Where two glyphs overlap the
// larger coverage wins, which for one colour is what drawing them one after the other shows
// to within a level or two.
class CoverageCanvas {
public:
    // The target area [x0, x1) x [y0, y1), already clipped.
    void reset(int x0, int y0, int x1, int y1) {
        x0_ = x0, y0_ = y0, width_ = std::max(0, x1 - x0), height_ = std::max(0, y1 - y0);
        alpha_.assign(static_cast<std::size_t>(width_) * height_, 0);
    }
    bool empty() const { return width_ == 0 || height_ == 0; }

    // (x, y) in 64 bits: a text drawn near the lowest or highest int still places its
    // glyphs without overflowing.
    void add(const KitGlyphMask& m, long long x, long long y) {
        const long long left = x + m.left - x0_, top = y + m.top - y0_;
        const long long c0 = std::max(0LL, -left), c1 = std::min<long long>(m.width, width_ - left);
        const long long r0 = std::max(0LL, -top), r1 = std::min<long long>(m.height, height_ - top);
        for (long long r = r0; r < r1; ++r) {
            const std::uint8_t* src = m.alpha.data() + r * m.width;
            std::uint8_t* dst = alpha_.data() + (top + r) * width_ + left;
            for (long long c = c0; c < c1; ++c) dst[c] = std::max(dst[c], src[c]);
        }
    }

    void blend(std::uint32_t color) const {
        for (int r = 0; r < height_; ++r)
            kitBlendCoverageSpan(x0_, y0_ + r, alpha_.data() + static_cast<std::size_t>(r) * width_, width_, color);
    }

private:
    int x0_ = 0, y0_ = 0, width_ = 0, height_ = 0;
    std::vector<std::uint8_t> alpha_;
};

// The glyphs of one draw with their masks. While the text has no more characters than the
// glyph cache holds, no glyph of it can be evicted before the draw ends, so the masks are
// looked up once; a longer text looks each glyph up again when it is painted.
struct GlyphRun {
    std::vector<PlacedGlyph> placed;
    std::vector<const KitGlyph*> glyphs;

    const KitGlyph& at(KitFontRenderer& font, std::size_t i) const {
        return glyphs.empty() ? font.glyph(placed[i].c) : *glyphs[i];
    }
};

// Edges first, all of them, so that no glyph's edge covers its neighbour's body.
int drawPlain(KitFontRenderer& font, int x, int y, std::string_view text, std::uint32_t color,
              std::uint32_t edgeColor) {
    const KitSurface* target = kitDrawTargetSurface();
    if (!target) return -1;
    static GlyphRun run;
    static CoverageCanvas canvas;
    run.placed = layOut(font, text);
    run.glyphs.clear();
    const bool edged = font.edgeSize() > 0;
    const bool keep = static_cast<int>(run.placed.size()) <= font.cacheGlyphs();
    long long x0 = LLONG_MAX, y0 = LLONG_MAX, x1 = LLONG_MIN, y1 = LLONG_MIN;
    for (const PlacedGlyph& g : run.placed) {
        const KitGlyph& glyph = font.glyph(g.c);
        if (keep) run.glyphs.push_back(&glyph);
        const KitGlyphMask& box = edged ? glyph.edge : glyph.body;
        if (box.width == 0) continue;
        const long long left = static_cast<long long>(x) + g.penX + box.left;
        const long long top = static_cast<long long>(y) + g.top + box.top;
        x0 = std::min(x0, left), y0 = std::min(y0, top);
        x1 = std::max(x1, left + box.width), y1 = std::max(y1, top + box.height);
    }
    x0 = std::max(x0, 0LL), y0 = std::max(y0, 0LL);
    x1 = std::min<long long>(x1, target->width), y1 = std::min<long long>(y1, target->height);
    if (x1 <= x0 || y1 <= y0) return 0;
    const int cx0 = static_cast<int>(x0), cy0 = static_cast<int>(y0), cx1 = static_cast<int>(x1),
              cy1 = static_cast<int>(y1);
    if (edged) {
        canvas.reset(cx0, cy0, cx1, cy1);
        for (std::size_t i = 0; i < run.placed.size(); ++i)
            canvas.add(run.at(font, i).edge, static_cast<long long>(x) + run.placed[i].penX,
                           static_cast<long long>(y) + run.placed[i].top);
        canvas.blend(edgeColor);
    }
    canvas.reset(cx0, cy0, cx1, cy1);
    for (std::size_t i = 0; i < run.placed.size(); ++i)
        canvas.add(run.at(font, i).body, static_cast<long long>(x) + run.placed[i].penX,
                   static_cast<long long>(y) + run.placed[i].top);
    canvas.blend(color);
    return 0;
}

std::uint32_t over(std::uint32_t rgb, int a, std::uint32_t under) {
    const int ua = static_cast<int>(under >> 24);
    const int outA = a + (ua * (255 - a) + 127) / 255;
    if (outA == 0) return 0;
    const int underWeight = (ua * (255 - a) + 127) / 255;
    std::uint32_t out = static_cast<std::uint32_t>(outA) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int t = (rgb >> shift) & 0xFF, u = (under >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>((t * a + u * underWeight + outA / 2) / outA) << shift;
    }
    return out;
}

// The whole text painted on its own transparent surface; origin is where the text's top-left
// lies on it (glyphs and edges may reach left of and above the text box).
struct TextImage {
    KitSurface pixels;
    int originX = 0, originY = 0;
};

void paintMask(KitSurface& s, const KitGlyphMask& m, int x, int y, std::uint32_t rgb) {
    for (int row = 0; row < m.height; ++row)
        for (int col = 0; col < m.width; ++col)
            if (const int a = m.alpha[static_cast<std::size_t>(row) * m.width + col]) {
                std::uint32_t& p = s.at(x + m.left + col, y + m.top + row);
                p = over(rgb, a, p);
            }
}

TextImage paintText(KitFontRenderer& font, std::string_view text, std::uint32_t color, std::uint32_t edgeColor) {
    const auto placed = layOut(font, text);
    const bool edged = font.edgeSize() > 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const PlacedGlyph& g : placed) {
        const KitGlyph& glyph = font.glyph(g.c);
        const KitGlyphMask& box = edged && glyph.edge.width ? glyph.edge : glyph.body;
        if (box.width == 0) continue;
        x0 = std::min(x0, g.penX + box.left);
        y0 = std::min(y0, g.top + box.top);
        x1 = std::max(x1, g.penX + box.left + box.width);
        y1 = std::max(y1, g.top + box.top + box.height);
    }
    TextImage image{KitSurface(x1 - x0, y1 - y0), -x0, -y0};
    if (edged)
        for (const PlacedGlyph& g : placed)
            paintMask(image.pixels, font.glyph(g.c).edge, image.originX + g.penX, image.originY + g.top,
                      edgeColor & 0xFFFFFF);
    for (const PlacedGlyph& g : placed)
        paintMask(image.pixels, font.glyph(g.c).body, image.originX + g.penX, image.originY + g.top, color & 0xFFFFFF);
    return image;
}

// Where a target pixel's centre comes from in text coordinates.
struct InverseMap {
    double ax, bx, cx;   // u = ax * px + bx * py + cx
    double ay, by, cy;   // v = ay * px + by * py + cy
};

// The range is checked before a position becomes an int: a far zoom or position maps target
// pixels to points no int holds.
std::uint32_t sampleNearest(const KitSurface& s, double u, double v) {
    if (!(u >= 0 && v >= 0 && u < s.width && v < s.height)) return 0;
    return s.at(static_cast<int>(u), static_cast<int>(v));
}

// Bilinear on premultiplied values, so the transparent surroundings do not darken the edges.
std::uint32_t sampleBilinear(const KitSurface& s, double u, double v) {
    const double fx = u - 0.5, fy = v - 0.5;
    if (!(fx > -1 && fy > -1 && fx < s.width && fy < s.height)) return 0;   // no pixel of the four inside
    const int x = static_cast<int>(std::floor(fx)), y = static_cast<int>(std::floor(fy));
    const double wx = fx - x, wy = fy - y;
    double acc[4] = {0, 0, 0, 0};   // alpha, then premultiplied r, g, b
    for (int k = 0; k < 4; ++k) {
        const int sx = x + (k & 1), sy = y + (k >> 1);
        if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) continue;
        const double w = ((k & 1) ? wx : 1 - wx) * ((k >> 1) ? wy : 1 - wy);
        const std::uint32_t p = s.at(sx, sy);
        const double a = (p >> 24) * w;
        acc[0] += a;
        acc[1] += a * ((p >> 16) & 0xFF);
        acc[2] += a * ((p >> 8) & 0xFF);
        acc[3] += a * (p & 0xFF);
    }
    if (acc[0] < 0.5) return 0;
    auto channel = [&](double c) { return static_cast<std::uint32_t>(std::lround(std::clamp(c / acc[0], 0.0, 255.0))); };
    return static_cast<std::uint32_t>(std::lround(acc[0])) << 24 | channel(acc[1]) << 16 | channel(acc[2]) << 8 |
           channel(acc[3]);
}

// Resamples the text image into the target rectangle [tx0, tx1) x [ty0, ty1) and blends it in.
int blendTransformed(const TextImage& image, const InverseMap& inv, double tx0, double ty0, double tx1, double ty1) {
    const KitSurface* target = kitDrawTargetSurface();
    if (!target) return -1;
    // fmin and fmax pass over a NaN (inf - inf from a huge zoom) to the limit.
    const auto pixel = [](double v, int limit) { return static_cast<int>(std::fmax(0.0, std::fmin(v, limit))); };
    const int x0 = pixel(std::floor(tx0), target->width), y0 = pixel(std::floor(ty0), target->height);
    const int x1 = pixel(std::ceil(tx1), target->width), y1 = pixel(std::ceil(ty1), target->height);
    if (x1 <= x0 || y1 <= y0 || image.pixels.width == 0) return 0;
    const bool bilinear = kitDrawState().filterMode != kKitFilterNearest;
    auto out = KitSurface::forOverwrite(x1 - x0, y1 - y0);   // every pixel is sampled
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double u = inv.ax * px + inv.bx * py + inv.cx + image.originX;
            const double v = inv.ay * px + inv.by * py + inv.cy + image.originY;
            out.at(x - x0, y - y0) = bilinear ? sampleBilinear(image.pixels, u, v) : sampleNearest(image.pixels, u, v);
        }
    return kitBlendSurface(out, x0, y0, 1);
}

bool usable(double v) { return std::isfinite(v); }

// Draws the text with point (pivotX, pivotY) at (x, y), zoomed, then turned by angle.
int drawTransformed(KitFontRenderer& font, double x, double y, double zoomX, double zoomY, double pivotX,
                    double pivotY, double angle, std::string_view text, std::uint32_t color, std::uint32_t edgeColor) {
    if (!usable(x) || !usable(y) || !usable(zoomX) || !usable(zoomY) || !usable(pivotX) || !usable(pivotY) ||
        !usable(angle))
        return -1;
    if (!kitDrawTargetSurface()) return -1;
    if (zoomX == 0 || zoomY == 0 || text.empty()) return 0;
    // A text image is never needed larger than this (the longest string picture at the largest
    // size stays well below it); anything larger is refused rather than allocated.
    constexpr long long kMaxTextPixels = 32LL << 20;
    const long long roughPixels = static_cast<long long>(kitTextWidth(font, text) + 2 * font.lineHeight()) *
                                  font.lineHeight() * (1 + std::count(text.begin(), text.end(), '\n'));
    if (roughPixels > kMaxTextPixels) return -1;
    const TextImage image = paintText(font, text, color, edgeColor);
    const double c = std::cos(angle), s = std::sin(angle);
    // Forward: d = (x, y) + R * ((u - pivotX) * zoomX, (v - pivotY) * zoomY).
    // Inverse: u = (c * dx + s * dy) / zoomX + pivotX, v = (-s * dx + c * dy) / zoomY + pivotY.
    const InverseMap inv{c / zoomX, s / zoomX, -(c * x + s * y) / zoomX + pivotX,
                         -s / zoomY, c / zoomY, (s * x - c * y) / zoomY + pivotY};
    double tx0 = 1e18, ty0 = 1e18, tx1 = -1e18, ty1 = -1e18;
    const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& k : corners) {
        const double u = -image.originX + k[0] * image.pixels.width, v = -image.originY + k[1] * image.pixels.height;
        const double lx = (u - pivotX) * zoomX, ly = (v - pivotY) * zoomY;
        const double dx = x + c * lx - s * ly, dy = y + s * lx + c * ly;
        tx0 = std::min(tx0, dx), tx1 = std::max(tx1, dx), ty0 = std::min(ty0, dy), ty1 = std::max(ty1, dy);
    }
    return blendTransformed(image, inv, tx0, ty0, tx1, ty1);
}

}  // namespace

int kitDrawText(int x, int y, std::string_view text, std::uint32_t color, std::uint32_t edgeColor) {
    KitFontRenderer* font = kitDefaultFontRenderer();
    return font ? drawPlain(*font, x, y, text, color, edgeColor) : -1;
}

int kitDrawTextWithFont(int x, int y, std::string_view text, std::uint32_t color, int font, std::uint32_t edgeColor,
                        int /*vertical*/) {
    KitFontRenderer* f = kitFontRenderer(font);
    return f ? drawPlain(*f, x, y, text, color, edgeColor) : -1;
}

int kitDrawTextFormatted(int x, int y, std::uint32_t color, const char* format, ...) {
    if (!format) return -1;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    if (length < 0) return -1;
    return kitDrawText(x, y, text, color);
}

int kitDrawTextScaled(float x, float y, double zoomX, double zoomY, std::string_view text, std::uint32_t color,
                      int font, std::uint32_t edgeColor, int /*vertical*/) {
    KitFontRenderer* f = kitFontRenderer(font);
    return f ? drawTransformed(*f, x, y, zoomX, zoomY, 0, 0, 0, text, color, edgeColor) : -1;
}

int kitDrawTextRotated(int x, int y, double zoomX, double zoomY, double pivotX, double pivotY, double angle,
                       std::uint32_t color, int font, std::uint32_t edgeColor, int /*vertical*/,
                       std::string_view text) {
    KitFontRenderer* f = kitFontRenderer(font);
    return f ? drawTransformed(*f, x, y, zoomX, zoomY, pivotX, pivotY, angle, text, color, edgeColor) : -1;
}
