// Window pictures (a skin cut into 3 x 3 cells, stretched or tiled into a frame) and figure
// pictures (rectangle, line, ellipse, triangle, gradients drawn with the kit's shapes).

#include <algorithm>
#include <cmath>

#include "kit/graphics.h"
#include "picture/picture_draw_detail.h"
#include "picture/picture_math.h"
#include "picture/picture_source.h"
#include "system/startup_state.h"

using namespace picture_math;

namespace {

// One axis of the box. placesFar: the anchor puts the far edge (right or bottom) at the
// position; centred: it puts the middle there; half adds 0.5 to a computed far edge. The edge
// at the position is the position in force in integers (the step toward the target truncated
// toward zero); the others are worked out in fractions and dropped downward.
void boxAxis(std::int32_t pos, std::int32_t posStart, double size, double sizeStart, double zoomNow, double zoomEnd,
             double zoomStartEnd, bool placesFar, bool centred, bool half, const PictureFrame& f, std::int32_t& lo,
             std::int32_t& hi) {
    const double scaledNow = size * zoomNow / 100;
    if (placesFar) {
        hi = inForceInt(pos, posStart, f.left, f.total);
        const double end = pos - size * zoomEnd / 100, start = posStart - sizeStart * zoomStartEnd / 100;
        lo = biasTrunc((start - end) * f.left / f.total + end);
        return;
    }
    if (centred) {
        const double end = pos - static_cast<float>(size * 0.5) * zoomEnd / 100;
        const double start = posStart - static_cast<float>(sizeStart * 0.5) * zoomStartEnd / 100;
        lo = biasTrunc((start - end) * f.left / f.total + end);
    } else {
        lo = inForceInt(pos, posStart, f.left, f.total);
    }
    hi = biasTrunc(lo + scaledNow + (half ? 0.5 : 0.0));
}

void drawSkin(const Game_Picture& p, const PicturePass& pass) {
    // A skin too small to cut into nine cells has nothing to draw.
    if (p.cellGraphs.size() < 9) return;
    const int s = pass.scale;
    const float x1 = float(pass.box.x1) * s, y1 = float(pass.box.y1) * s;
    const float x2 = float(pass.box.x2) * s, y2 = float(pass.box.y2) * s;
    const float w = float(p.cellWidth) * s, h = float(p.cellHeight) * s;
    const auto& c = p.cellGraphs;
    kitDrawImageStretchedF(x1, y1, x1 + w, y1 + h, c[0], 1);
    kitDrawImageStretchedF(x2 - w, y1, x2, y1 + h, c[2], 1);
    kitDrawImageStretchedF(x1, y2 - h, x1 + w, y2, c[6], 1);
    kitDrawImageStretchedF(x2 - w, y2 - h, x2, y2, c[8], 1);
    if (p.windowOption == 0) {
        kitDrawImageStretchedF(x1, y1 + h, x1 + w, y2 - h, c[3], 1);
        kitDrawImageStretchedF(x2 - w, y1 + h, x2, y2 - h, c[5], 1);
        kitDrawImageStretchedF(x1 + w, y1, x2 - w, y1 + h, c[1], 1);
        kitDrawImageStretchedF(x1 + w, y1 + h, x2 - w, y2 - h, c[4], 1);
        kitDrawImageStretchedF(x1 + w, y2 - h, x2 - w, y2, c[7], 1);
        return;
    }
    // Tile offsets centre the pattern along each edge; a cell of 0 pixels takes offset 0.
    const std::int64_t bw = std::int64_t{pass.box.x2} - pass.box.x1, bh = std::int64_t{pass.box.y2} - pass.box.y1;
    const std::int64_t cw = p.cellWidth, ch = p.cellHeight;
    const int offX = cw > 0 ? static_cast<int>(((bw - cw) % (2 * cw)) / 2) : 0;
    const int offY = ch > 0 ? static_cast<int>(((bh - ch) % (2 * ch)) / 2) : 0;
    const int ix1 = clampToInt32(double(x1)), iy1 = clampToInt32(double(y1));
    const int ix2 = clampToInt32(double(x2)), iy2 = clampToInt32(double(y2));
    const int iw = clampToInt32(double(w)), ih = clampToInt32(double(h));
    const double theta = pass.frame.angle * 0.0017453292519444446;
    kitDrawImageTiled(ix1, iy1 + ih, ix1 + iw, iy2 - ih, 0, offY, s, 0, c[3], 1);
    kitDrawImageTiled(ix2 - iw, iy1 + ih, ix2, iy2 - ih, 0, offY, s, 0, c[5], 1);
    kitDrawImageTiled(ix1 + iw, iy1, ix2 - iw, iy1 + ih, offX, 0, s, 0, c[1], 1);
    kitDrawImageTiled(ix1 + iw, iy1 + ih, ix2 - iw, iy2 - ih, offX, offY, s, theta, c[4], 1);
    kitDrawImageTiled(ix1 + iw, iy2 - ih, ix2 - iw, iy2, offX, 0, s, 0, c[7], 1);
}

// Strips of one screen scale each, from the first colour toward the second, always toward
// larger coordinates from the box's first edge; the rest of the box takes the second colour.
// Only strips that can touch the draw target are drawn, so a huge box costs no more than one
// that fills the screen.
void drawGradient(const Game_Picture& p, int x1, int y1, int x2, int y2, int s) {
    FigureColor a, b;
    gradientColors(p.figureParam, a, b);
    const bool across = p.figureKind == 4;
    const std::int64_t from = across ? x1 : y1, to = across ? x2 : y2;
    const std::int64_t n = std::llabs(to - from) / s;
    const StartupState& st = startupState();
    const std::int64_t limit = std::int64_t{across ? st.screenWidth : st.screenHeight} * 2 + 2 * s;
    const std::int64_t first = std::clamp<std::int64_t>((-from) / s - 1, 0, n);
    const std::int64_t last = std::clamp<std::int64_t>((limit - from) / s + 1, 0, n);
    auto strip = [&](std::int64_t lo, std::int64_t hi, const FigureColor& c) {
        const std::uint32_t colour = kitMakeColor(c.red, c.green, c.blue);
        if (across)
            kitDrawShapeRect(clampToInt32(lo), y1, clampToInt32(hi), y2, colour, 1);
        else
            kitDrawShapeRect(x1, clampToInt32(lo), x2, clampToInt32(hi), colour, 1);
    };
    for (std::int64_t i = first; i < last; ++i) {
        const FigureColor c = {static_cast<int>(a.red - i * (a.red - b.red) / n),
                               static_cast<int>(a.green - i * (a.green - b.green) / n),
                               static_cast<int>(a.blue - i * (a.blue - b.blue) / n)};
        strip(from + i * s, from + (i + 1) * s, c);
    }
    const std::int64_t restFrom = from + n * s;
    if (restFrom != to) strip(std::max(restFrom, std::int64_t{-s}), to, b);
}

}  // namespace

PictureBox windowBox(const Game_Picture& p, const PictureFrame& f) {
    const std::int32_t a = p.anchor > 6 ? 5 : p.anchor;
    PictureBox box;
    const double w = p.xDivisions, h = p.yDivisions;
    boxAxis(f.posX, f.posXStart, w, w, f.zoomX, f.zoomXTarget, f.zoomXStart, a == 3 || a == 4, a == 1 || a == 5 || a == 6,
            a == 0 || a == 2, f, box.x1, box.x2);
    boxAxis(f.posY, f.posYStart, h, h, f.zoomY, f.zoomYTarget, f.zoomYStart, a == 2 || a == 4 || a == 6, a == 1, a == 0,
            f, box.y1, box.y2);
    if (p.figureKind == -1) {
        if (box.x1 > box.x2) std::swap(box.x1, box.x2);
        if (box.y1 > box.y2) std::swap(box.y1, box.y2);
    }
    return box;
}

void drawWindowOrFigurePass(const Game_Picture& p, const PicturePass& pass) {
    if (p.figureKind == -1) {
        drawSkin(p, pass);
        return;
    }
    const int s = pass.scale;
    const int x1 = clampToInt32(std::int64_t{pass.box.x1} * s), y1 = clampToInt32(std::int64_t{pass.box.y1} * s);
    const int x2 = clampToInt32(std::int64_t{pass.box.x2} * s), y2 = clampToInt32(std::int64_t{pass.box.y2} * s);
    const std::uint32_t white = kitMakeColor(255, 255, 255);
    const int filled = p.figureFilled;
    const int mx = clampToInt32((std::int64_t{x1} + x2) / 2), my = clampToInt32((std::int64_t{y1} + y2) / 2);
    switch (p.figureKind) {
        case 0: kitDrawShapeRect(x1, y1, x2, y2, white, filled); break;
        case 1: kitDrawShapeLine(x1, y1, x2, y2, white, filled); break;
        case 2:
            kitDrawShapeOval(mx, my, clampToInt32(std::int64_t{std::llabs(std::int64_t{x2} - x1) / 2}),
                             clampToInt32(std::int64_t{std::llabs(std::int64_t{y2} - y1) / 2}), white, filled, 1);
            break;
        case 3:
            switch (p.figureParam) {
                case 1: kitDrawShapeTriangle(x1, y1, x2, y1, mx, y2, white, filled); break;
                case 2: kitDrawShapeTriangle(x2, y1, x2, y2, x1, my, white, filled); break;
                case 3: kitDrawShapeTriangle(x1, y1, x1, y2, x2, my, white, filled); break;
                case 4: kitDrawShapeTriangle(x1, y2, x2, y2, mx, y1, white, filled); break;
                default: break;
            }
            break;
        case 4:
        case 5: drawGradient(p, x1, y1, x2, y2, s); break;
        default: break;
    }
}
