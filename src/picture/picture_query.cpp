// Picture properties as displayed this frame, and the mouse-over test.

#include <cmath>

#include "kit/movie/movie.h"
#include "picture/picture_angle_sum.h"
#include "picture/picture_list.h"
#include "picture/picture_math.h"
#include "system/input_state.h"
#include "system/startup_state.h"

using namespace picture_math;
using picture_hit::goesAround;
using picture_hit::Point;

namespace {

constexpr double kQueryPi = 3.1415926535;

// cos and sin of a turn in tenths of a degree, kept for the next call: a script asks about the
// same picture, at the same angle, many times a frame.
void turnOf(std::int64_t tenths, double& cosine, double& sine) {
    // The starting values already belong together, cosine 1 and sine 0 for a turn of 0, so a first
    // call with 0 is right without any calculation. Each thread keeps its own last angle.
    thread_local std::int64_t lastTenths = 0;
    thread_local double lastCosine = 1, lastSine = 0;
    if (tenths != lastTenths) {
        const double theta = static_cast<double>(tenths) * kQueryPi / 1800;
        lastTenths = tenths;
        lastCosine = std::cos(theta);
        lastSine = std::sin(theta);
    }
    cosine = lastCosine, sine = lastSine;
}

}  // namespace

bool Game_Picture::mouseOver() {
    if (erased) return false;
    // This comes before the tests because they read the drawn rectangle, or the drawn corners, and
    // not the picture's position fields.
    draw(false);
    const InputState& input = inputState();
    const double mx = input.mouseX, my = input.mouseY;
    // A finished move rests at -1 frames left, and using that would overshoot: from 0 to 100 in 10
    // frames it would give 110. Hence the floor of 0.
    const std::int32_t left = std::max(moveFramesLeft, 0), total = std::max(moveFramesTotal, 1);
    // The extra turn of a running turn effect (nothing left: its value, without the division).
    const std::int64_t extra =
        effect13FramesLeft == 0 ? std::int64_t{effect13Value}
                                : effect13Value + (std::int64_t{effect13ValueAtStart} - effect13Value) *
                                                      effect13FramesLeft / std::max(effect13Frames, 1);
    // The turn as an angle is tenths x pi / 1800, zero exactly when tenths is.
    const std::int64_t tenths = inForceInt(angle, angleAtMoveStart, left, total) + extra;
    // The exact shape is tested only from data version 230 on, and never for windows. Otherwise an
    // upright box is used, even for a turned picture.
    const bool exact = startupState().gameDataVersion >= 230 && !isWindowPicture && (freeTransform || tenths != 0);
    if (exact && freeTransform) {
        // Corners 1, 2, 4, 3: around the quadrilateral.
        static constexpr std::size_t kOrder[4] = {0, 1, 3, 2};
        Point p[4];
        // The corners are taken relative to the mouse, so the mouse is the origin of the test.
        for (std::size_t i = 0; i < 4; ++i) p[i] = {drawnCornerX[kOrder[i]] - mx, drawnCornerY[kOrder[i]] - my};
        // The first two triangles split the shape along one diagonal, the last two along the
        // other; a hit in one of the four is enough.
        const Point triangles[4][3] = {{p[0], p[2], p[3]}, {p[0], p[1], p[2]}, {p[1], p[2], p[3]}, {p[3], p[0], p[1]}};
        for (const auto& t : triangles)
            if (goesAround(t, 3)) return true;
        return false;
    }
    if (exact) {
        // The rectangle is turned about its truncated centre. For 0..100 by 0..50 that is (50,
        // 25), and a quarter turn (900) takes the corner (0, 0) to about (75, -25).
        const double cx = std::trunc((drawnX1 + drawnX2) * 0.5), cy = std::trunc((drawnY1 + drawnY2) * 0.5);
        double c, s;
        turnOf(tenths, c, s);
        const Point corners[4] = {{drawnX1, drawnY1}, {drawnX2, drawnY1}, {drawnX2, drawnY2}, {drawnX1, drawnY2}};
        Point p[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const double dx = corners[i].x - cx, dy = corners[i].y - cy;
            p[i] = {cx + dx * c - dy * s - mx, cy + dx * s + dy * c - my};
        }
        return goesAround(p, 4);
    }
    // Four-corner pictures under older data versions are tested by the box around their corners,
    // edges included.
    if (freeTransform && !isWindowPicture) {
        const double minX = std::trunc(*std::min_element(drawnCornerX.begin(), drawnCornerX.end()));
        const double maxX = std::trunc(*std::max_element(drawnCornerX.begin(), drawnCornerX.end()));
        const double minY = std::trunc(*std::min_element(drawnCornerY.begin(), drawnCornerY.end()));
        const double maxY = std::trunc(*std::max_element(drawnCornerY.begin(), drawnCornerY.end()));
        return minX <= mx && mx <= maxX && minY <= my && my <= maxY;
    }
    // The smaller and larger coordinates are picked here because the drawn edges may come in
    // either order.
    return std::min(drawnX1, drawnX2) <= mx && mx <= std::max(drawnX1, drawnX2) && std::min(drawnY1, drawnY2) <= my &&
           my <= std::max(drawnY1, drawnY2);
}

std::int32_t Game_Picture::queryProperty(std::int32_t kind) {
    const std::int32_t left = std::max(moveFramesLeft, 0), total = std::max(moveFramesTotal, 1);
    auto shown = [&](double target, double start) { return inForce(target, start, left, total); };
    const MapDisplay map = pictureMapView();
    // Scroll is subtracted only from pictures that follow the map, at a quarter of the display
    // value with the remainder dropped: 130 gives 32.
    const std::int32_t sx = followsMapScroll ? map.displayX / 4 : 0, sy = followsMapScroll ? map.displayY / 4 : 0;
    auto corner = [&](const std::array<double, 4>& target, const std::array<double, 4>& start, std::size_t i,
                      std::int32_t scroll) {
        // Corner queries on an ordinary picture give -1, which a real corner position can equal as
        // well.
        if (!freeTransform) return -1;
        return clampToInt32(std::trunc(shown(target[i], start[i]) - scroll));
    };
    auto position = [&](double target, double start, const std::array<double, 4>& cornerTarget,
                        const std::array<double, 4>& cornerStart, std::int32_t offset, std::int32_t scroll) {
        if (!freeTransform) return clampToInt32(std::trunc(shown(target, start) - scroll + offset));
        double sum = 0;
        // The fraction is dropped after each addition, not once at the end: corners at 1.5, 1.5,
        // 1.5 and 0 add up to 3 and give 0, where 4.5 / 4 would give 1.
        for (std::size_t i = 0; i < 4; ++i) sum = std::trunc(shown(cornerTarget[i], cornerStart[i]) + sum);
        return clampToInt32(std::trunc(sum / 4) + offset - double(scroll));
    };
    auto movieLength = [&]() {
        const std::int64_t duration = kitGetMovieFrameDuration(graph);
        const std::int64_t frames = kitGetMovieFrameCount(graph);
        // The length is in milliseconds, from a frame duration taken as at least 1: 300 frames of
        // 33333 give 9999.
        return clampToInt32(frames * std::max<std::int64_t>(duration, 1) / 1000);
    };
    switch (kind) {
        case 0: return position(posX, posXAtMoveStart, cornerX, cornerXAtMoveStart, drawOffsetX, sx);
        case 1: return position(posY, posYAtMoveStart, cornerY, cornerYAtMoveStart, drawOffsetY, sy);
        // A window's size comes from its divisions and the target zoom, not the zoom shown during
        // a move: 320 at 50 % gives 160.
        case 2: return isWindowPicture ? clampToInt32(std::trunc(xDivisions * zoomX / 100)) : cellWidth;
        case 3: return isWindowPicture ? clampToInt32(std::trunc(yDivisions * zoomY / 100)) : cellHeight;
        case 4: return pattern;
        case 5: return inForceInt(opacity, opacityAtMoveStart, left, total);
        case 6: return inForceInt(angle, angleAtMoveStart, left, total);
        case 7: {
            const double z = shown(zoomX, zoomXAtMoveStart);
            // One number stands for both zooms: the horizontal one unless it is exactly 100, else
            // the vertical one. 80 and 150 give 80; 100 and 150 give 150.
            return clampToInt32(std::trunc(z != 100.0 ? z : shown(zoomY, zoomYAtMoveStart)));
        }
        case 8: return mouseOver() ? 1 : 0;
        // A picture being erased still counts as present while frames are left.
        case 9: return erased ? 0 : !erasing ? 1 : moveFramesLeft > 0 ? 1 : 0;
        case 10: {
            if (!isStringPicture) return -1;
            const double p = std::trunc(textState.progress) + textState.hiddenBytes;
            // This frame's advance is taken off again and 1 added before comparing with the text's
            // size in bytes. At step 1 and speed 30 the advance is 1, so a 20-byte text with no
            // hidden bytes is done at progress 20 but not at 19.
            return p - startupState().frameStep * textState.speed / 30.0 + 1.0 >= static_cast<double>(textState.text.size())
                       ? 1
                       : 0;
        }
        case 11: return clampToInt32(std::trunc(shown(zoomX, zoomXAtMoveStart)));
        case 12: return clampToInt32(std::trunc(shown(zoomY, zoomYAtMoveStart)));
        case 13: return corner(cornerX, cornerXAtMoveStart, 0, sx);
        case 14: return corner(cornerY, cornerYAtMoveStart, 0, sy);
        case 15: return corner(cornerX, cornerXAtMoveStart, 1, sx);
        case 16: return corner(cornerY, cornerYAtMoveStart, 1, sy);
        case 17: return corner(cornerX, cornerXAtMoveStart, 2, sx);
        case 18: return corner(cornerY, cornerYAtMoveStart, 2, sy);
        case 19: return corner(cornerX, cornerXAtMoveStart, 3, sx);
        case 20: return corner(cornerY, cornerYAtMoveStart, 3, sy);
        case 21: {
            // With a length of 9999, a stopped movie at 9975 reports 9999 and one at 9974 reports
            // 9974. A length of 0 is left out, so the playback time is still returned then.
            const std::int32_t length = movieLength();
            const std::int32_t time = kitGetMoviePlaybackTime(graph);
            // A stopped movie within 24 ms of its end reports its whole length.
            if (moviePlaying == 0 && length > 0 && std::int64_t{length} - time <= 24) return length;
            return time;
        }
        case 22: return movieLength();
        default: return -1;
    }
}

std::optional<std::string> stringPictureTextUnderMouse() {
    auto& pictures = livePictureList().pictures;
    // The list is in ascending number order, so walking it backwards meets the highest number
    // first.
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        // The order of the tests matters: queryProperty(8) runs mouseOver(), which calls
        // draw(false), before drawnOpacity is read.
        if (!it->isStringPicture || it->queryProperty(8) < 1 || it->drawnOpacity < 1) continue;
        return it->textState.sourceText;
    }
    return std::nullopt;
}
