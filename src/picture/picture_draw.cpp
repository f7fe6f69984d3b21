// Drawing one picture: what a running move shows now, the map link, the kit draw state and
// the one or two passes (the second adds positive colour offsets).

#include <cmath>

#include "kit/graphics.h"
#include "picture/picture_draw_detail.h"
#include "picture/picture_effects.h"
#include "picture/picture_list.h"
#include "picture/picture_math.h"
#include "system/startup_state.h"
#include "system/system_state.h"

using namespace picture_math;

namespace {

constexpr double kTenthDegreeToRadian = 0.0017453292519444446;
constexpr double kPi = 3.1415926535;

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

// The two ends of the move as the picture holds them; the values in force are left to
// refreshInForce.
static PictureFrame frameEndsOf(const Game_Picture& p) {
    PictureFrame f;
    f.left = std::max(p.moveFramesLeft, 0);
    f.total = std::max(p.moveFramesTotal, 1);
    f.posX = clampToInt32(p.posX), f.posXStart = clampToInt32(p.posXAtMoveStart);
    f.posY = clampToInt32(p.posY), f.posYStart = clampToInt32(p.posYAtMoveStart);
    // Only a four-corner picture is placed by its corners.
    if (p.freeTransform) {
        for (std::size_t c = 0; c < 4; ++c) {
            f.cornerX[c] = clampToInt32(p.cornerX[c]), f.cornerXStart[c] = clampToInt32(p.cornerXAtMoveStart[c]);
            f.cornerY[c] = clampToInt32(p.cornerY[c]), f.cornerYStart[c] = clampToInt32(p.cornerYAtMoveStart[c]);
        }
    } else {
        f.cornerX = f.cornerXStart = f.cornerY = f.cornerYStart = {};
    }
    f.zoomXTarget = p.zoomX, f.zoomXStart = p.zoomXAtMoveStart;
    f.zoomYTarget = p.zoomY, f.zoomYStart = p.zoomYAtMoveStart;
    f.angleTarget = p.angle, f.angleStart = p.angleAtMoveStart;
    f.opacityTarget = p.opacity, f.opacityStart = p.opacityAtMoveStart;
    return f;
}

PictureFrame pictureFrameOf(const Game_Picture& p) {
    PictureFrame f = frameEndsOf(p);
    refreshInForce(p, f);
    return f;
}

void refreshInForce(const Game_Picture& p, PictureFrame& f) {
    f.zoomX = inForce(f.zoomXTarget, f.zoomXStart, f.left, f.total);
    f.zoomY = inForce(f.zoomYTarget, f.zoomYStart, f.left, f.total);
    f.angle = inForceInt(f.angleTarget, f.angleStart, f.left, f.total);
    f.opacity = p.erasing && !p.erased
                    ? clampToInt32(std::trunc(double(f.left) * f.opacityTarget / f.total))
                    : clampToInt32(std::trunc(inForce(f.opacityTarget, f.opacityStart, f.left, f.total)));
}

// The anchored box of an image picture, both ends of a running move interpolated.
static PictureBox imageBox(const Game_Picture& p, const PictureFrame& f) {
    double oxT, oyT, oxS, oyS;
    anchorOffset(p.anchor, p.cellWidth, p.cellHeight, f.zoomXTarget, f.zoomYTarget, oxT, oyT);
    anchorOffset(p.anchorAtMoveStart, p.cellWidthAtMoveStart, p.cellHeightAtMoveStart, f.zoomXStart, f.zoomYStart,
                 oxS, oyS);
    PictureBox b;
    b.x1 = biasTrunc((f.posXStart - oxS - (f.posX - oxT)) * f.left / f.total + (f.posX - oxT));
    b.y1 = biasTrunc((f.posYStart - oyS - (f.posY - oyT)) * f.left / f.total + (f.posY - oyT));
    b.x2 = biasTrunc(b.x1 + static_cast<float>(f.zoomX) * p.cellWidth / 100.0f);
    b.y2 = biasTrunc(b.y1 + static_cast<float>(f.zoomY) * p.cellHeight / 100.0f);
    return b;
}

// The box of a string picture: its measured size scaled by the zoom, both ends of a running
// move interpolated, placed by the anchor.
static PictureBox stringBox(const Game_Picture& p, const PictureFrame& f) {
    double oxT, oyT, oxS, oyS;
    anchorOffset(p.anchor, p.cellWidth, p.cellHeight, f.zoomXTarget, f.zoomYTarget, oxT, oyT);
    anchorOffset(p.anchorAtMoveStart, p.cellWidthAtMoveStart, p.cellHeightAtMoveStart, f.zoomXStart, f.zoomYStart,
                 oxS, oyS);
    const double w = inForce(p.cellWidth * f.zoomXTarget, p.cellWidthAtMoveStart * f.zoomXStart, f.left, f.total) / 100;
    const double h = inForce(p.cellHeight * f.zoomYTarget, p.cellHeightAtMoveStart * f.zoomYStart, f.left, f.total) / 100;
    PictureBox b;
    b.x1 = biasTrunc((f.posXStart - oxS - (f.posX - oxT)) * f.left / f.total + (f.posX - oxT));
    b.y1 = biasTrunc((f.posYStart - oyS - (f.posY - oyT)) * f.left / f.total + (f.posY - oyT));
    b.x2 = biasTrunc(b.x1 + w);
    b.y2 = biasTrunc(b.y1 + h);
    return b;
}

// A string picture's text starts at its box's top-left corner turned about the box centre, so
// the text turns about the centre of its box whatever the anchor. Glyphs turn from data
// version 230 on, and so does the origin. The origin is in screen pixels: the map link, the
// loop wrap and a zoom about a point work on it there, not on the box in game pixels.
static void textOriginOf(const PictureFrame& f, const PictureBox& box, int scale, float& originX, float& originY) {
    const double w = double(box.x2) - box.x1, h = double(box.y2) - box.y1;
    const double cx = box.x1 + w / 2, cy = box.y1 + h / 2;
    const double theta = startupState().gameDataVersion >= 230 ? f.angle * kTenthDegreeToRadian : 0.0;
    originX = static_cast<float>((cx - (std::cos(theta) * w / 2 - std::sin(theta) * h / 2)) * scale);
    originY = static_cast<float>((cy - (std::sin(theta) * w / 2 + std::cos(theta) * h / 2)) * scale);
}

// A screen coordinate of a text origin zoomed about a point given in game pixels, then shifted
// by game pixels, in single precision.
static float zoomTextAboutPoint(float v, std::int32_t centre, std::int32_t percent, std::int32_t offset, int scale) {
    const float moved = v + (v - static_cast<float>(std::int64_t{centre} * scale)) * static_cast<float>(percent - 100) / 100.0f;
    return moved + static_cast<float>(std::int64_t{offset} * scale);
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
// one then past the screen's far edge one map length back. The box and the draw offset move in
// game pixels; the reference moves in its own pixels (refScale screen pixels to a game pixel
// for a text origin), while the screen length and the lead-in are compared as they stand.
static void wrapAxis(std::int32_t& lo, std::int32_t& hi, double& reference, std::int32_t& drawOffset,
                     std::int64_t mapLength, std::int64_t screenLength, int refScale) {
    auto shift = [&](std::int64_t by) {
        lo = clampToInt32(lo + by), hi = clampToInt32(hi + by);
        reference += static_cast<double>(by * refScale);
        drawOffset = clampToInt32(drawOffset + by);
    };
    if (reference < -std::max<std::int64_t>(0, (screenLength - mapLength) / 2)) shift(mapLength);
    if (reference > screenLength) shift(-mapLength);
}

// Takes the map scroll off a linked picture and wraps it around a looping map, twice, so a
// picture far off one side lands inside. The reference point is the box's first corner, the
// centre of a rotated picture, or the origin of a text (screen pixels, refScale to a game
// pixel: it loses display x s / 4 where the box loses display / 4 game pixels).
static void followMap(Game_Picture& p, PictureBox& box, double& refX, double& refY, int refScale, bool wraps) {
    if (!p.followsMapScroll) return;
    p.drawOffsetX = p.drawOffsetY = 0;
    const MapDisplay map = pictureMapView();
    const std::int32_t sx = map.displayX / 4, sy = map.displayY / 4;
    box.x1 = clampToInt32(std::int64_t{box.x1} - sx), box.x2 = clampToInt32(std::int64_t{box.x2} - sx);
    box.y1 = clampToInt32(std::int64_t{box.y1} - sy), box.y2 = clampToInt32(std::int64_t{box.y2} - sy);
    refX -= static_cast<double>(std::int64_t{map.displayX} * refScale / 4);
    refY -= static_cast<double>(std::int64_t{map.displayY} * refScale / 4);
    if (!wraps) return;
    const StartupState& s = startupState();
    const std::int64_t mapW = std::int64_t{map.width} * s.tileSize, mapH = std::int64_t{map.height} * s.tileSize;
    for (int pass = 0; pass < 2; ++pass) {
        if (map.loopX) wrapAxis(box.x1, box.x2, refX, p.drawOffsetX, mapW, s.screenWidth, refScale);
        if (map.loopY) wrapAxis(box.y1, box.y2, refY, p.drawOffsetY, mapH, s.screenHeight, refScale);
    }
}

void applyFrameEffects(const Game_Picture& p, PictureFrame& f) {
    if (p.effect12Active) {
        const double mx = inForceInt(p.effect12ValueA, p.effect12ValueAAtStart, p.effect12FramesLeft < 1 ? 0 : p.effect12FramesLeft, p.effect12Frames) / 100.0;
        const double my = inForceInt(p.effect12ValueB, p.effect12ValueBAtStart, p.effect12FramesLeft < 1 ? 0 : p.effect12FramesLeft, p.effect12Frames) / 100.0;
        f.zoomXTarget *= mx, f.zoomXStart *= mx;
        f.zoomYTarget *= my, f.zoomYStart *= my;
    }
    if (p.effect7Frames != 0 && p.effect7Counter >= 0) {
        const std::int64_t frames = p.effect7Frames;
        const std::int64_t u = frames - std::llabs(std::int64_t{p.effect7Counter} - frames);
        const double ax = static_cast<double>(std::int64_t{p.effect7ParamA} * u / frames);
        const double ay = static_cast<double>(std::int64_t{p.effect7ParamB} * u / frames);
        f.zoomXTarget += ax, f.zoomXStart += ax;
        f.zoomYTarget += ay, f.zoomYStart += ay;
    }
    if (p.effect13Active) {
        auto timed = [](std::int32_t target, std::int32_t start, std::int32_t left, std::int32_t total) {
            return left < 1 ? target : inForceInt(target, start, left, total);
        };
        const std::int32_t da = timed(p.effect13Value, p.effect13ValueAtStart, p.effect13FramesLeft, p.effect13Frames);
        const std::int32_t dop = timed(p.effect14Value, p.effect14ValueAtStart, p.effect14FramesLeft, p.effect14Frames);
        f.angleTarget = clampToInt32(std::int64_t{f.angleTarget} + da), f.angleStart = clampToInt32(std::int64_t{f.angleStart} + da);
        f.opacityTarget = clampToInt32(std::int64_t{f.opacityTarget} + dop);
        f.opacityStart = clampToInt32(std::int64_t{f.opacityStart} + dop);
    }
    refreshInForce(p, f);
    if (p.effect11Active) {
        const std::int32_t left = p.effect11FramesLeft < 1 ? 0 : p.effect11FramesLeft;
        const double a = inForceInt(p.effect11ValueA, p.effect11ValueAAtStart, left, p.effect11Frames);
        const double b = inForceInt(p.effect11ValueB, p.effect11ValueBAtStart, left, p.effect11Frames);
        const double theta = f.angle * kPi / 1800;
        const std::int32_t dx = clampToInt32(std::trunc((std::cos(theta) * a * f.zoomX - std::sin(theta) * b * f.zoomY) / 100));
        const std::int32_t dy = clampToInt32(std::trunc((std::sin(theta) * a * f.zoomX + std::cos(theta) * b * f.zoomY) / 100));
        auto add = [](std::int32_t& v, std::int32_t d) { v = clampToInt32(std::int64_t{v} + d); };
        add(f.posX, dx), add(f.posXStart, dx), add(f.posY, dy), add(f.posYStart, dy);
        for (std::size_t c = 0; c < 4; ++c) {
            add(f.cornerX[c], dx), add(f.cornerXStart[c], dx);
            add(f.cornerY[c], dy), add(f.cornerYStart[c], dy);
        }
    }
}

// The four corners in force, turned about their centre by the angle and scaled about it by the
// zoom in force (game pixels, before the map link).
static std::array<std::int32_t, 8> cornersInForce(const PictureFrame& f) {
    std::array<std::int64_t, 8> c{};
    std::int64_t sumX = 0, sumY = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        c[2 * i] = (std::int64_t{f.cornerXStart[i]} - f.cornerX[i]) * f.left / f.total + f.cornerX[i];
        c[2 * i + 1] = (std::int64_t{f.cornerYStart[i]} - f.cornerY[i]) * f.left / f.total + f.cornerY[i];
        sumX += c[2 * i], sumY += c[2 * i + 1];
    }
    const double cx = static_cast<double>(sumX / 4), cy = static_cast<double>(sumY / 4);
    const double theta = f.angle * kPi / 1800, cosT = std::cos(theta), sinT = std::sin(theta);
    std::array<std::int32_t, 8> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const double x = static_cast<double>(c[2 * i]) - cx, y = static_cast<double>(c[2 * i + 1]) - cy;
        const double xr = std::trunc(cosT * x - sinT * y + cx), yr = std::trunc(sinT * x + cosT * y + cy);
        out[2 * i] = clampToInt32(std::trunc((xr - cx) * f.zoomX / 100 + cx));
        out[2 * i + 1] = clampToInt32(std::trunc((yr - cy) * f.zoomY / 100 + cy));
    }
    return out;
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
    // applyFrameEffects works out the values in force once the effects have changed the ends.
    PictureFrame f = frameEndsOf(*this);
    const PictureEffectTerms terms = effectPlacementTermsOf(*this);
    applyFrameEffects(*this, f);
    const StartupState& s = startupState();
    const int scale = std::max(s.screenScale, 1);
    const bool imagePicture = !isStringPicture && !isWindowPicture;
    const bool corners = imagePicture && freeTransform;
    const bool rotated = imagePicture && !freeTransform &&
                         !(f.angle % 3600 == 0 && (f.left == 0 || f.angleTarget == f.angleStart));

    PictureBox box;
    double centreX = 0, centreY = 0;
    float textX = 0, textY = 0;   // a text's origin, screen pixels
    std::array<std::int32_t, 8> corner{};
    if (isWindowPicture) {
        box = windowBox(*this, f);
    } else if (corners) {
        corner = cornersInForce(f);
    } else if (rotated) {
        double cxT, cyT, cxS, cyS;
        rotationCentre(anchor, f.posX, f.posY, cellWidth, cellHeight, f.zoomXTarget, f.zoomYTarget, cxT, cyT);
        // Once the move is over the start end counts for nothing, unless its zoom is so large
        // (or not a number) that it would spoil the sum; then it is worked out as during a move.
        const bool startCounts = f.left != 0 || !(std::abs(f.zoomXStart) < 1e290 && std::abs(f.zoomYStart) < 1e290);
        if (startCounts) {
            rotationCentre(anchorAtMoveStart, f.posXStart, f.posYStart, cellWidthAtMoveStart, cellHeightAtMoveStart,
                           f.zoomXStart, f.zoomYStart, cxS, cyS);
        } else {
            cxS = cxT, cyS = cyT;
        }
        centreX = biasTrunc(inForce(cxT, cxS, f.left, f.total));
        centreY = biasTrunc(inForce(cyT, cyS, f.left, f.total));
        const double w = f.zoomX * cellWidth / 100, h = f.zoomY * cellHeight / 100;
        box = {biasTrunc(centreX - w / 2), biasTrunc(centreY - h / 2), biasTrunc(centreX + w / 2), biasTrunc(centreY + h / 2)};
    } else if (isStringPicture) {
        box = stringBox(*this, f);
    } else {
        box = imageBox(*this, f);
    }
    if (corners) {
        if (followsMapScroll) {
            drawOffsetX = drawOffsetY = 0;
            const MapDisplay map = pictureMapView();
            const std::int32_t sx = map.displayX / 4, sy = map.displayY / 4;
            for (std::size_t i = 0; i < 4; ++i) {
                corner[2 * i] = clampToInt32(std::int64_t{corner[2 * i]} - sx);
                corner[2 * i + 1] = clampToInt32(std::int64_t{corner[2 * i + 1]} - sy);
            }
        }
    } else {
        double refX = rotated ? centreX : box.x1, refY = rotated ? centreY : box.y1;
        if (isStringPicture) {
            textOriginOf(f, box, scale, textX, textY);
            refX = textX, refY = textY;
        }
        followMap(*this, box, refX, refY, isStringPicture ? scale : 1, true);
        if (rotated) centreX = refX, centreY = refY;
        if (isStringPicture) textX = static_cast<float>(refX), textY = static_cast<float>(refY);
    }

    // Zoom about a point, then the shift and shake.
    const std::int32_t percent = terms.zoomPoint ? terms.pointPercent : 100;
    auto mapX = [&](std::int32_t v) { return zoomAboutPoint(v, terms.pointX, percent, terms.offsetX); };
    auto mapY = [&](std::int32_t v) { return zoomAboutPoint(v, terms.pointY, percent, terms.offsetY); };
    if (corners) {
        for (std::size_t i = 0; i < 4; ++i) {
            corner[2 * i] = mapX(corner[2 * i]), corner[2 * i + 1] = mapY(corner[2 * i + 1]);
            drawnCornerX[i] = corner[2 * i], drawnCornerY[i] = corner[2 * i + 1];
        }
        box = {std::min({corner[0], corner[2], corner[4], corner[6]}), std::min({corner[1], corner[3], corner[5], corner[7]}),
               std::max({corner[0], corner[2], corner[4], corner[6]}), std::max({corner[1], corner[3], corner[5], corner[7]})};
    } else {
        box = {mapX(box.x1), mapY(box.y1), mapX(box.x2), mapY(box.y2)};
        if (rotated) centreX = mapX(clampToInt32(centreX)), centreY = mapY(clampToInt32(centreY));
    }
    drawnX1 = box.x1, drawnX2 = box.x2, drawnY1 = box.y1, drawnY2 = box.y2;

    // A running pattern animation draws its own pattern, never past the cells.
    std::int32_t drawnPattern = pattern;
    if (effect8Interval > 0)
        drawnPattern = static_cast<std::int32_t>(std::min<std::int64_t>(effect8Pattern, static_cast<std::int64_t>(cellGraphs.size())));
    if (imagePicture && drawnPattern < 1) return;
    if (f.opacity < 1) return;
    if (imagePicture && !rotated && !freeTransform &&
        (std::min(box.x1, box.x2) > s.screenWidth / scale || std::min(box.y1, box.y2) > s.screenHeight / scale ||
         std::max(box.x1, box.x2) < 0 || std::max(box.y1, box.y2) < -10))
        return;
    if (isStringPicture) {
        textState.originX = zoomTextAboutPoint(textX, terms.pointX, percent, terms.offsetX, scale);
        textState.originY = zoomTextAboutPoint(textY, terms.pointY, percent, terms.offsetY, scale);
    }
    if (!drawFlag) return;

    // Nothing to draw: no cells, or a pattern past them.
    if (imagePicture && (cellGraphs.empty() || drawnPattern > static_cast<std::int64_t>(cellGraphs.size()))) return;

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
    const std::array<std::int32_t, 3> effectColor = effectColorTermsOf(*this);
    bool brightens = false;
    for (std::size_t c = 0; c < 3; ++c) {
        const std::int64_t e = effectColor[c];
        color[c] = clampToInt32(static_cast<std::int64_t>(std::trunc(double(start[c] - target[c]) * f.left / f.total + target[c])) + e);
        brightens = brightens || target[c] + e > 0 || start[c] + e > 0;
    }
    auto brightnessOf = [&](std::size_t c) {
        return static_cast<int>(std::clamp<std::int64_t>(std::min<std::int64_t>(255, std::int64_t{color[c]} + 255), 0, 255) *
                                factor[c] / 255);
    };
    kitSetDrawBrightness(brightnessOf(0), brightnessOf(1), brightnessOf(2));

    PicturePass pass{box, centreX, centreY, f, rotated, scale};
    pass.pattern = drawnPattern;
    pass.pointPercent = percent;
    pass.fourCorner = corners;
    for (std::size_t i = 0; i < 8; ++i) pass.corners[i] = static_cast<float>(corner[i]);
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
    const int s = pass.scale;
    const PictureFrame& f = pass.frame;
    const double theta = f.angle * kTenthDegreeToRadian;
    if (p.isStringPicture) {
        // The text block keeps its own state between frames; the draw only moves its pen.
        auto& text = const_cast<TextDrawState&>(p.textState);
        text.draw(true, f.zoomX * 0.01 * pass.pointPercent / 100, f.zoomY * 0.01 * pass.pointPercent / 100, theta);
        return;
    }
    const auto index = static_cast<std::size_t>(pass.pattern - 1);
    if (index >= p.cellGraphs.size()) return;
    int cell = p.cellGraphs[index];
    int cut = -1;
    if (p.cutOut) cell = cut = kitDeriveImage(p.cutX, p.cutY, p.cutWidth, p.cutHeight, cell);
    if (pass.fourCorner) {
        const auto& c = pass.corners;
        const float fs = static_cast<float>(s);
        // The kit takes top-left, top-right, bottom-right, bottom-left.
        kitDrawImageQuad(c[0] * fs, c[1] * fs, c[2] * fs, c[3] * fs, c[6] * fs, c[7] * fs, c[4] * fs, c[5] * fs, cell, 1);
    } else if (!pass.rotated) {
        kitDrawImageStretched(clampToInt32(std::int64_t{pass.box.x1} * s), clampToInt32(std::int64_t{pass.box.y1} * s),
                              clampToInt32(std::int64_t{pass.box.x2} * s), clampToInt32(std::int64_t{pass.box.y2} * s),
                              cell, 1);
    } else if (startupState().gameDataVersion < 230) {
        const double zT = (f.zoomXTarget == 100.0 ? f.zoomYTarget : f.zoomXTarget) * pass.pointPercent / 100;
        const double zS = (f.zoomXStart == 100.0 ? f.zoomYStart : f.zoomXStart) * pass.pointPercent / 100;
        const double zoom = ((zS - zT) * f.left / f.total + zT) * 0.01 * s;
        kitDrawImageRotated(clampToInt32(pass.centreX * s), clampToInt32(pass.centreY * s), zoom, theta, cell, 1);
    } else {
        const float sx = static_cast<float>(f.zoomX * 0.01 * s * pass.pointPercent / 100);
        const float sy = static_cast<float>(f.zoomY * 0.01 * s * pass.pointPercent / 100);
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
