// Showing one picture: the delayed form, the immediate show and its source names.

#include <cstdio>

#include "base/error_report.h"
#include "catalogue/translate.h"
#include "kit/graphics.h"
#include "kit/movie/movie.h"
#include "picture/picture_list.h"
#include "picture/picture_math.h"
#include "picture/picture_source.h"
#include "system/screen_effects.h"
#include "system/startup_state.h"
#include "system/system_state.h"

using namespace picture_math;

namespace {

// The translated text is itself the format string, so a translation must keep three %d in the same
// order. The casts make the arguments match %d, and a line longer than 511 bytes is cut off.
std::string format3(const char* key, std::int64_t a, std::int64_t b, std::int64_t c) {
    char line[512];
    std::snprintf(line, sizeof line, translateText(key), static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
    return line;
}

bool showWatchTextWanted() { return startupState().testPlay && pictureSettings().debugWindowOpen; }

// Offsets of the point an anchor places, for the anchor correction of a show.
void anchorShift(std::int32_t anchor, std::int32_t w, std::int32_t h, std::int32_t& dx, std::int32_t& dy) {
    // Anchors count from the top left corner, which is the default. Halves are whole-number
    // divisions, so a cell 5 wide has its centre at 2.
    switch (anchor) {
        case 1: dx = w / 2, dy = h / 2; return;
        case 2: dx = 0, dy = h; return;
        case 3: dx = w, dy = 0; return;
        case 4: dx = w, dy = h; return;
        case 5: dx = w / 2, dy = 0; return;
        case 6: dx = w / 2, dy = h; return;
        default: dx = 0, dy = 0; return;
    }
}

// The colour is packed as red * 65536 + green * 256 + blue: 6592200 gives 100, 150 and 200, each
// then passed through colorOffset. With the kKeepColor bit set, the picture's present colour
// stays.
void setColor(Game_Picture& p, std::int32_t packed) {
    if (packed & kKeepColor) return;
    p.colorR = colorOffset(packed / 65536);
    p.colorG = colorOffset((packed % 65536) / 256);
    p.colorB = colorOffset(packed % 256);
}

}  // namespace

std::int32_t colorOffsetOfPercent(std::int32_t percent) { return colorOffset(percent); }

// A delay below 1 shows at once. Otherwise the values are queued in two lists that belong together
// by index, so each entry in delayedArgs needs its partner in delayedTexts.
void Game_Picture::show(PictureShowValues values) {
    if (values.delay < 1) {
        showNow(std::move(values));
        return;
    }
    const PictureShowValues& v = values;
    // The numbers are stored by position alone, with relative as 1 or 0. Whatever unpacks them has
    // to use this same order.
    delayedArgs.push_back({v.delay, v.kind, v.columns, v.rows, v.x, v.y, v.pattern, v.opacity, v.blendFlags,
                           v.frames, v.zoomX, v.zoomY, v.angle, v.anchor, v.color, v.relative ? 1 : 0});
    std::vector<std::string> texts{v.name};
    // The second text is present only in test play with the debug window open, so an entry holds
    // one or two texts.
    if (showWatchTextWanted()) texts.push_back(pictureWatchText(0));
    delayedTexts.push_back(std::move(texts));
}

// Step 5 of the show: what the name says the picture displays. False stops the show (the
// picture is then erased).
bool Game_Picture::applySource(PictureShowValues& v, std::int32_t columns, std::int32_t rows) {
    // For kind 4 the name is either a figure tag, when it starts with '<', or an image that is
    // loaded in 3 by 3 parts.
    if (v.kind == 4) {
        if (!v.name.empty() && v.name[0] == '<') {
            const FigureTag tag = parseFigureTag(v.name);
            if (tag.result == FigureTagResult::Unknown) {
                reportError(std::string(translateText("[ピクチャ表示]対応する図形モードがありません　＞　")) + v.name,
                            translateText("選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]"),
                            describeRunLocation());
                return false;
            }
            // A bad direction is reported but does not stop the show: the kind is still taken
            // over, and figureParam keeps the value it had.
            if (tag.result == FigureTagResult::BadDirection)
                reportError(translateText("[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"), v.name,
                            describeRunLocation());
            figureKind = tag.kind;
            if (tag.hasParam) figureParam = tag.param;
            figureFilled = tag.filled ? 1 : 0;
        } else if (!loadPictureImage(*this, v.name, 3, 3)) {
            return false;
        }
        // Here columns and rows are the size asked for, not a cell count, so they replace the 3 by
        // 3 used for loading.
        xDivisions = v.columns;
        yDivisions = v.rows;
        return true;
    }
    const CutPrefix cut = parseCutPrefix(v.name);
    // The prefix is taken off v.name itself, so the load below and the file name comparison in
    // showNow both see the bare name.
    if (cut.present) {
        cutOut = 1;
        cutX = cut.x, cutWidth = cut.width, cutY = cut.y, cutHeight = cut.height;
        v.name = cut.rest;
    }
    if (v.name.rfind("<SCREENSHOT>", 0) == 0) {
        captureSlot = 2;
        Game_SystemState& system = liveSystemState();
        system.captures.recaptureRequested[1] = 1;
        // After a new capture, images already held under this name are released first, so that the
        // load does not pick up the earlier screen.
        if (captureScreen(system, 2) == 1) releasePictureImagesOfFile(v.name);
        loadPictureImage(*this, v.name, columns, rows);
    } else if (!loadPictureImage(*this, v.name, columns, rows)) {
        return false;
    }
    // The cut can be fitted only now, because the cell size is known after loading. The cell then
    // shrinks to the cut, which makes anchors work on the visible part.
    if (cutOut) {
        const CutRect clamped = clampCut({cutX, cutWidth, cutY, cutHeight}, cellWidth, cellHeight);
        cutX = clamped.x, cutWidth = clamped.width, cutY = clamped.y, cutHeight = clamped.height;
        cellWidth = std::min(cutWidth, cellWidth);
        cellHeight = std::min(cutHeight, cellHeight);
    }
    return true;
}

// Step 2 of a show: the division counts. False when the picture is refused (it is then
// erased); counts below 1 count as 1.
bool Game_Picture::checkCells(std::int32_t& columns, std::int32_t& rows) {
    if (columns < 1 || rows < 1) {
        if (startupState().testPlay)
            reportError(format3("[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d", number, columns, rows),
                        translateText("ディレイを使用していた場合は↓と位置が変わることがあります"), describeRunLocation());
        columns = std::max(columns, 1);
        rows = std::max(rows, 1);
    }
    // The product is taken in 64 bits so that large counts cannot overflow. 99 by 101 gives 9999
    // and passes, while 100 by 100 is refused.
    const std::int64_t cells = std::int64_t{columns} * rows;
    if (cells >= 10000) {
        reportError(format3("【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d", number, columns, rows),
                    translateText("このピクチャは表示されません。分割数は1万個以内にしてください！"), describeRunLocation());
        // showNow has already cleared erased, so a refusal has to set it again.
        erased = 1;
        return false;
    }
    // The limit covers all images together: with 31900 in existence, a picture of 100 cells is
    // refused.
    if (kitCountImages() + cells >= 32000) {
        reportError(translateText("総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください"),
                    describeRunLocation(), "");
        erased = 1;
        return false;
    }
    return true;
}

// Step 3 of a show: the map-scroll link. A linked picture keeps map coordinates (the draw
// subtracts the scroll), so a relative offset is always added in the space the picture has
// after this show. (dx, dy) is added to every point of the show.
void Game_Picture::linkToMap(std::int32_t blendFlags, bool relative, double& dx, double& dy) {
    const MapDisplay map = pictureMapView();
    const double scrollX = map.displayX / 4, scrollY = map.displayY / 4;
    dx = dy = 0;
    if (blendFlags & 0x100) {
        // This reads followsMapScroll before setting it. With a scroll of 100, an absolute show at
        // 50 is stored as 150 and drawn at 50. A relative show of a picture already linked adds
        // nothing, as its start position includes the scroll.
        if (!(relative && followsMapScroll)) dx = scrollX, dy = scrollY;
        followsMapScroll = 1;
    } else if (followsMapScroll) {
        followsMapScroll = 0;
        // Unlinking a relative show takes the scroll back out: a start of 150 at scroll 100
        // becomes 50 on the screen. An absolute show replaces the position and needs no
        // correction.
        if (relative) dx = -scrollX, dy = -scrollY;
    }
}

// Turns one set of show values into the targets of a new move, with the state now on screen as its
// start. The order matters: the source is loaded first, then the start values are brought up to
// date, then the targets are overwritten, and the frame counts come last. A refused size or source
// leaves the picture erased.
void Game_Picture::showNow(PictureShowValues v) {
    erased = 0, notReady = 0, erasing = 0, isStringPicture = 0;
    isWindowPicture = v.kind == 4 ? 1 : 0;
    figureFilled = 1, captureSlot = -1, cutOut = 0;
    releaseGraphs();
    nearestFilter = pictureSettings().nearestFilter;

    std::int32_t columns = v.columns, rows = v.rows;
    // Kind 4 skips the check because its columns and rows are a size, not a number of cells.
    if (v.kind != 4 && !checkCells(columns, rows)) return;

    double dx = 0, dy = 0;
    linkToMap(v.blendFlags, v.relative, dx, dy);
    const double px = v.x + dx, py = v.y + dy;
    // The low four bits are the blend type, where 15 keeps the present one; higher bits are
    // switches. 0x203 means blend 3 with windowOption on and no map link.
    const std::int32_t blend = v.blendFlags & 15;
    windowOption = (v.blendFlags & 0x200) ? 1 : 0;
    // This must be read before applySource replaces graph. Further down, 0 means that there was no
    // image to move on from.
    previousGraph = graph;

    if (!applySource(v, columns, rows)) {
        erased = 1;
        return;
    }
    // Any result but -1 means playback started; the movie is then put back to position 0 and
    // started again.
    if (kitStartMoviePlayback(graph, 1, 0) != -1) {
        kitSeekMoviePlayback(graph, 0);
        kitStartMoviePlayback(graph, 1, 0);
    }
    if (v.name != fileName) {
        offerPictureImageForRelease(previousFileName, number);
        // A different file ends the free transform. The corners are worked out as they stand in
        // the running move, which needs the old frame counts, and their mean becomes the position:
        // x values 10, 110, 110 and 10 give 60. Start and target are set alike so that no movement
        // is left between them.
        if (freeTransform) {
            freeTransform = 0;
            for (std::size_t c = 0; c < 4; ++c) {
                cornerXAtMoveStart[c] = truncated(inForce(cornerX[c], cornerXAtMoveStart[c], std::max(moveFramesLeft, 0), moveFramesTotal));
                cornerYAtMoveStart[c] = truncated(inForce(cornerY[c], cornerYAtMoveStart[c], std::max(moveFramesLeft, 0), moveFramesTotal));
            }
            posX = posXAtMoveStart = 0.25 * (cornerXAtMoveStart[0] + cornerXAtMoveStart[1] + cornerXAtMoveStart[2] + cornerXAtMoveStart[3]);
            posY = posYAtMoveStart = 0.25 * (cornerYAtMoveStart[0] + cornerYAtMoveStart[1] + cornerYAtMoveStart[2] + cornerYAtMoveStart[3]);
        }
    }
    fileName = v.name;
    previousFileName = fileName;
    // The name may have been waiting for release since an earlier show; it is in use again, so it
    // comes off the list.
    if (!fileName.empty()) pictureImageCache().releaseCandidates.erase(fileName);

    // The old move is advanced by one step before its values become the new start. This has to
    // come before the targets change, since relative positions are added to the start left here.
    moveFramesLeft = std::max(framesLeftAfterStep(moveFramesLeft, startupState().frameStep), -1);
    bringStartsToShown(false);
    // correctAnchor needs the old anchor here; the new one replaces it further down.
    anchorAtMoveStart = anchor;

    if (!freeTransform) {
        posX = v.relative ? px + posXAtMoveStart : px;
        posY = v.relative ? py + posYAtMoveStart : py;
        // This runs after the target is computed, so only the start moves. Without an earlier
        // image the start is overwritten below anyway.
        if (previousGraph != 0) correctAnchor(v.anchor);
    } else {
        // All four corners shift equally, which keeps the shape. An absolute show brings their
        // centre to the point: from centre 60 to 200, each moves by 140. A relative show uses 0 as
        // centre, so the offset is added as it is.
        const double cx = v.relative ? 0 : std::trunc(0.25 * (cornerXAtMoveStart[0] + cornerXAtMoveStart[1] + cornerXAtMoveStart[2] + cornerXAtMoveStart[3]));
        const double cy = v.relative ? 0 : std::trunc(0.25 * (cornerYAtMoveStart[0] + cornerYAtMoveStart[1] + cornerYAtMoveStart[2] + cornerYAtMoveStart[3]));
        for (std::size_t c = 0; c < 4; ++c) {
            cornerX[c] = cornerXAtMoveStart[c] + px - cx;
            cornerY[c] = cornerYAtMoveStart[c] + py - cy;
        }
    }

    if (v.pattern != kKeepValue) pattern = v.pattern;
    if (v.opacity != kKeepValue) opacity = v.opacity;
    if (v.zoomX != kKeepValue) zoomX = v.zoomX;
    if (v.zoomY != kKeepValue) zoomY = v.zoomY;
    if (v.angle != kKeepValue) angle = v.angle;
    if (blend != 15) blendType = blend;
    anchor = static_cast<std::int16_t>(v.anchor);
    setColor(*this, v.color);

    // Without an earlier image there is nothing to move from: angle and zoom start at their
    // targets, and opacity starts at 0, so the picture fades in.
    if (previousGraph == 0) {
        angleAtMoveStart = angle;
        posXAtMoveStart = px;
        posYAtMoveStart = py;
        opacityAtMoveStart = 0;
        zoomXAtMoveStart = zoomX;
        zoomYAtMoveStart = zoomY;
        if (!(v.color & kKeepColor)) colorRAtMoveStart = colorR, colorGAtMoveStart = colorG, colorBAtMoveStart = colorB;
    }
    anchorAtMoveStart = anchor;
    cellWidthAtMoveStart = cellWidth;
    cellHeightAtMoveStart = cellHeight;

    // A pattern that is too high returns before the new frame counts are set, without marking the
    // picture erased.
    if (!isStringPicture && !isWindowPicture && !patternFits(true)) return;
    drawOffsetX = drawOffsetY = 0;
    moveFramesLeft = moveFramesTotal = v.frames;
}

// A show that changes the anchor keeps the picture where it is: the start position moves by
// the difference of the two anchors' offsets.
void Game_Picture::correctAnchor(std::int32_t newAnchor) {
    std::int32_t oldX, oldY, newX, newY;
    anchorShift(anchorAtMoveStart, cellWidth, cellHeight, oldX, oldY);
    anchorShift(newAnchor, cellWidth, cellHeight, newX, newY);
    // Offsets are in unscaled pixels and zoom is a percentage. For a cell 100 wide at zoom 200,
    // going from anchor 0 to 1 gives (0 - 50) * 200 / 100 = -100, so the start moves right by 100
    // and the picture stays in place.
    const float dx = static_cast<float>(oldX - newX) * static_cast<float>(zoomXAtMoveStart) / 100.0f;
    const float dy = static_cast<float>(oldY - newY) * static_cast<float>(zoomYAtMoveStart) / 100.0f;
    posXAtMoveStart -= std::trunc(dx);
    posYAtMoveStart -= std::trunc(dy);
}

bool Game_Picture::patternFits(bool report) {
    const auto cells = static_cast<std::int64_t>(cellGraphs.size());
    // Patterns count from 1, so with 12 cells 12 fits and 13 does not. With no cells there is
    // nothing to compare, and the pattern passes.
    if (cells == 0 || pattern <= cells) return true;
    if (report)
        reportError(format3("ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)", number, pattern, cells),
                    translateText("※ディレイが設定されていた場合は、↓の位置とは異なります"), describeRunLocation());
    return false;
}
