// Drawing one picture: what a running move shows now, the map link, the kit draw state and
// the one or two passes (the second adds positive colour offsets).

#include <cmath>

#include "kit/graphics.h"
#include "map/game_map.h"
#include "picture/picture_draw_detail.h"
#include "picture/picture_list.h"
#include "picture/picture_math.h"
#include "shell/startup_state.h"
#include "shell/system_state.h"

using namespace picture_math;

namespace {

constexpr double kTenthDegreeToRadian = 0.0017453292519444446;

// Kit blend modes of the picture blend types 0..4.
int kitModeOfBlendType(std::int32_t blendType) {
    switch (blendType) {
        case 1: return kKitBlendAdd;
        case 2: return kKitBlendSubtract;
        case 3: return kKitBlendMultiplyAlpha;
        case 4: return kKitBlendInvertSource;
        default: return kKitBlendAlpha;
    }
}

// The offset of the point an anchor places from the top-left corner of a box w x h at zooms
// zx, zy (percent). Anchors above 6 act as 5.
void anchorOffset(std::int32_t anchor, double w, double h, double zx, double zy, double& ox, double& oy) {
    const double halfW = static_cast<float>(w * 0.5);
    if (anchor > 6) anchor = 5;
    ox = 0, oy = 0;
    switch (anchor) {
        case 1: ox = halfW * zx / 100, oy = h * zy * 0.5 / 100; break;
        case 2: oy = h * zy / 100; break;
        case 3: ox = w * zx / 100; break;
        case 4: ox = w * zx / 100, oy = h * zy / 100; break;
        case 5: ox = halfW * zx / 100; break;
        case 6: ox = halfW * zx / 100, oy = h * zy / 100; break;
        default: break;
    }
}

}  // namespace

PictureFrame pictureFrameOf(const Game_Picture& p) {
    PictureFrame f;
    f.left = std::max(p.moveFramesLeft, 0);
    f.total = std::max(p.moveFramesTotal, 1);
    f.posX = clampToInt32(p.posX), f.posXStart = clampToInt32(p.posXAtMoveStart);
    f.posY = clampToInt32(p.posY), f.posYStart = clampToInt32(p.posYAtMoveStart);
    f.zoomX = inForce(p.zoomX, p.zoomXAtMoveStart, f.left, f.total);
    f.zoomY = inForce(p.zoomY, p.zoomYAtMoveStart, f.left, f.total);
    f.angle = inForceInt(p.angle, p.angleAtMoveStart, f.left, f.total);
    f.opacity = p.erasing && !p.erased ? clampToInt32(std::trunc(double(f.left) * p.opacity / f.total))
                                        : clampToInt32(std::trunc(inForce(p.opacity, p.opacityAtMoveStart, f.left, f.total)));
    return f;
}

// The anchored box of an image picture, both ends of a running move interpolated.
static PictureBox imageBox(const Game_Picture& p, const PictureFrame& f) {
    double oxT, oyT, oxS, oyS;
    anchorOffset(p.anchor, p.cellWidth, p.cellHeight, p.zoomX, p.zoomY, oxT, oyT);
    anchorOffset(p.anchorAtMoveStart, p.cellWidthAtMoveStart, p.cellHeightAtMoveStart, p.zoomXAtMoveStart,
                 p.zoomYAtMoveStart, oxS, oyS);
    PictureBox b;
    b.x1 = biasTrunc((f.posXStart - oxS - (f.posX - oxT)) * f.left / f.total + (f.posX - oxT));
    b.y1 = biasTrunc((f.posYStart - oyS - (f.posY - oyT)) * f.left / f.total + (f.posY - oyT));
    b.x2 = biasTrunc(b.x1 + static_cast<float>(f.zoomX) * p.cellWidth / 100.0f);
    b.y2 = biasTrunc(b.y1 + static_cast<float>(f.zoomY) * p.cellHeight / 100.0f);
    return b;
}

// The point a rotated picture turns about, at one end of its move.
static void rotationCentre(std::int32_t anchor, double posX, double posY, double w, double h, double zx, double zy,
                           double& cx, double& cy) {
    double ox, oy;
    anchorOffset(anchor, w, h, zx, zy, ox, oy);
    if (anchor == 5 || anchor == 6 || anchor > 6) {
        cx = posX + static_cast<float>(w * 0.5) * zx / 100;
        cy = posY - oy;
        return;
    }
    cx = posX - ox + w * zx / 100 / 2;
    cy = posY - oy + h * zy / 100 / 2;
}

// One axis of the loop wrap: a reference below the map's lead-in moves one map length on, and
// one then past the screen's far edge one map length back.
static void wrapAxis(std::int32_t& lo, std::int32_t& hi, double& reference, std::int32_t& drawOffset,
                     std::int64_t mapLength, std::int64_t screenLength) {
    auto shift = [&](std::int64_t by) {
        lo = clampToInt32(lo + by), hi = clampToInt32(hi + by);
        reference += static_cast<double>(by);
        drawOffset = clampToInt32(drawOffset + by);
    };
    if (reference < -std::max<std::int64_t>(0, (screenLength - mapLength) / 2)) shift(mapLength);
    if (reference > screenLength) shift(-mapLength);
}

// Takes the map scroll off a linked picture and wraps it around a looping map, twice, so a
// picture far off one side lands inside. The reference point is the box's first corner, or the
// centre of a rotated picture.
static void followMap(Game_Picture& p, PictureBox& box, double& refX, double& refY, bool wraps) {
    if (!p.followsMapScroll) return;
    p.drawOffsetX = p.drawOffsetY = 0;
    const Game_Map& map = liveMap();
    const std::int32_t sx = map.displayX / 4, sy = map.displayY / 4;
    box.x1 = clampToInt32(std::int64_t{box.x1} - sx), box.x2 = clampToInt32(std::int64_t{box.x2} - sx);
    box.y1 = clampToInt32(std::int64_t{box.y1} - sy), box.y2 = clampToInt32(std::int64_t{box.y2} - sy);
    refX -= sx, refY -= sy;
    if (!wraps) return;
    const StartupState& s = startupState();
    const std::int64_t mapW = std::int64_t{map.width} * s.tileSize, mapH = std::int64_t{map.height} * s.tileSize;
    for (int pass = 0; pass < 2; ++pass) {
        if (map.loopX) wrapAxis(box.x1, box.x2, refX, p.drawOffsetX, mapW, s.screenWidth);
        if (map.loopY) wrapAxis(box.y1, box.y2, refY, p.drawOffsetY, mapH, s.screenHeight);
    }
}

void Game_Picture::draw(bool drawFlag) {
    if (erased || notReady) return;
    if (moveFramesTotal < 1) moveFramesTotal = 1;
    if (erasing) {
        posXAtMoveStart = posX, posYAtMoveStart = posY;
        cornerXAtMoveStart = cornerX, cornerYAtMoveStart = cornerY;
        zoomXAtMoveStart = zoomX, zoomYAtMoveStart = zoomY;
        angleAtMoveStart = angle;
    }
    const PictureFrame f = pictureFrameOf(*this);
    const StartupState& s = startupState();
    const int scale = std::max(s.screenScale, 1);
    const bool imagePicture = !isStringPicture && !isWindowPicture;
    const bool rotated = imagePicture && !freeTransform &&
                         !(f.angle % 3600 == 0 && (f.left == 0 || angle == angleAtMoveStart));

    PictureBox box;
    double centreX = 0, centreY = 0;
    if (isWindowPicture) {
        box = windowBox(*this, f);
    } else if (rotated) {
        double cxT, cyT, cxS, cyS;
        rotationCentre(anchor, f.posX, f.posY, cellWidth, cellHeight, zoomX, zoomY, cxT, cyT);
        rotationCentre(anchorAtMoveStart, f.posXStart, f.posYStart, cellWidthAtMoveStart, cellHeightAtMoveStart,
                       zoomXAtMoveStart, zoomYAtMoveStart, cxS, cyS);
        centreX = biasTrunc((cxS - cxT) * f.left / f.total + cxT);
        centreY = biasTrunc((cyS - cyT) * f.left / f.total + cyT);
        const double w = f.zoomX * cellWidth / 100, h = f.zoomY * cellHeight / 100;
        box = {biasTrunc(centreX - w / 2), biasTrunc(centreY - h / 2), biasTrunc(centreX + w / 2), biasTrunc(centreY + h / 2)};
    } else {
        box = imageBox(*this, f);
    }
    double refX = rotated ? centreX : box.x1, refY = rotated ? centreY : box.y1;
    followMap(*this, box, refX, refY, !freeTransform);
    if (rotated) centreX = refX, centreY = refY;
    drawnX1 = box.x1, drawnX2 = box.x2, drawnY1 = box.y1, drawnY2 = box.y2;

    if (imagePicture && pattern < 1) return;
    if (f.opacity < 1) return;
    if (imagePicture && !rotated && !freeTransform &&
        (std::min(box.x1, box.x2) > s.screenWidth / scale || std::min(box.y1, box.y2) > s.screenHeight / scale ||
         std::max(box.x1, box.x2) < 0 || std::max(box.y1, box.y2) < -10))
        return;
    if (!drawFlag) return;

    // Nothing to draw: no cells, or a pattern past them.
    if (imagePicture && (cellGraphs.empty() || pattern > static_cast<std::int64_t>(cellGraphs.size()))) return;

    if (liveScreenMask().active == 1) kitEnableMaskLayer(maskMode == 1 ? 1 : 0);
    if (nearestFilter == 1) kitSetDrawFilterMode(kKitFilterNearest);
    const int mode = kitModeOfBlendType(blendType);
    kitSetBlendMode(mode, f.opacity);
    drawnOpacity = f.opacity;

    std::array<int, 3> factor = {255, 255, 255};
    if (number < 0 && s.gameDataVersion > 305) {
        const auto& tone = liveSystemState().tone.current;
        for (std::size_t c = 0; c < 3; ++c)
            if (tone[c] <= 0) factor[c] = 255 + tone[c];
    }
    const std::array<std::int32_t, 3> target = {colorR, colorG, colorB};
    const std::array<std::int32_t, 3> start = {colorRAtMoveStart, colorGAtMoveStart, colorBAtMoveStart};
    std::array<std::int32_t, 3> color{};
    bool brightens = false;
    for (std::size_t c = 0; c < 3; ++c) {
        color[c] = clampToInt32(std::trunc(double(start[c] - target[c]) * f.left / f.total + target[c]));
        brightens = brightens || target[c] > 0 || start[c] > 0;
    }
    auto brightnessOf = [&](std::size_t c) {
        return static_cast<int>(std::min<std::int64_t>(255, std::int64_t{color[c]} + 255) * factor[c] / 255);
    };
    kitSetDrawBrightness(brightnessOf(0), brightnessOf(1), brightnessOf(2));

    PicturePass pass{box, centreX, centreY, f, rotated, scale};
    drawPicturePass(*this, pass);
    if (brightens) {
        kitSetDrawBrightness(std::max(0, color[0]), std::max(0, color[1]), std::max(0, color[2]));
        kitSetBlendMode(kKitBlendAdd, f.opacity);
        drawPicturePass(*this, pass);
    }
    kitSetBlendMode(kKitBlendNone, 255);
    kitSetDrawBrightness(255, 255, 255);
    if (nearestFilter == 1) kitSetDrawFilterMode(pictureSettings().drawFilterMode);
}

void drawPicturePass(const Game_Picture& p, const PicturePass& pass) {
    if (p.isWindowPicture) {
        drawWindowOrFigurePass(p, pass);
        return;
    }
    int cell = p.cellGraphs[static_cast<std::size_t>(p.pattern - 1)];
    int cut = -1;
    if (p.cutOut) cell = cut = kitDeriveImage(p.cutX, p.cutY, p.cutWidth, p.cutHeight, cell);
    const int s = pass.scale;
    const PictureFrame& f = pass.frame;
    const double theta = f.angle * kTenthDegreeToRadian;
    if (!pass.rotated) {
        kitDrawImageStretched(clampToInt32(std::int64_t{pass.box.x1} * s), clampToInt32(std::int64_t{pass.box.y1} * s),
                              clampToInt32(std::int64_t{pass.box.x2} * s), clampToInt32(std::int64_t{pass.box.y2} * s),
                              cell, 1);
    } else if (startupState().gameDataVersion < 230) {
        const double zT = p.zoomX == 100.0 ? p.zoomY : p.zoomX;
        const double zS = p.zoomXAtMoveStart == 100.0 ? p.zoomYAtMoveStart : p.zoomXAtMoveStart;
        const double zoom = ((zS - zT) * f.left / f.total + zT) * 0.01 * s;
        kitDrawImageRotated(clampToInt32(pass.centreX * s), clampToInt32(pass.centreY * s), zoom, theta, cell, 1);
    } else {
        const float sx = static_cast<float>(f.zoomX * 0.01 * s), sy = static_cast<float>(f.zoomY * 0.01 * s);
        int ax = 0, ay = 0;
        if (p.anchor == 5 || p.anchor == 6) {
            ax = clampToInt32(std::trunc(-p.cellWidth * sx * 0.5));
            ay = clampToInt32(std::trunc(p.cellHeight * sy * 0.5));
        }
        kitDrawImageRotatedAboutFast(clampToInt32(pass.centreX * s + ax), clampToInt32(pass.centreY * s + ay),
                                     p.cellWidth / 2, p.cellHeight / 2, sx, sy, static_cast<float>(theta), cell, 1);
    }
    if (cut != -1) kitDeleteImage(cut);
}
