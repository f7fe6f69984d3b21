// Four-corner pictures (shown and moved by their corners) and string pictures (a text block
// measured for its size).

#include <cmath>

#include "picture/picture_list.h"
#include "picture/picture_math.h"
#include "system/startup_state.h"
#include "system/system_state.h"

using namespace picture_math;

namespace {

// These kinds sit at index 1 of a queued entry, right after the delay, and runCornerOrStringEntry
// picks the replay by them, so the writing and reading sides must agree.
constexpr std::int32_t kQueueString = 1, kQueueCorners = 5, kQueueCornerMove = 6;

// Both conditions must hold, so the number of texts stored with a queued entry is two with the
// debug window open in test play and one otherwise.
bool watchTextWanted() { return startupState().testPlay && pictureSettings().debugWindowOpen; }

// The three percentages are packed as red x 65536 + green x 256 + blue. For 100, 50 and 0 that is
// 6566400: dividing by 65536 gives 100, the remainder 12800 over 256 gives 50, and the last
// remainder is 0. With the kKeepColor bit set the old targets stay.
void setColorTargets(Game_Picture& p, std::int32_t packed) {
    if (packed & kKeepColor) return;
    p.colorR = colorOffsetOfPercent(packed / 65536);
    p.colorG = colorOffsetOfPercent((packed % 65536) / 256);
    p.colorB = colorOffsetOfPercent(packed % 256);
}
// Starts equal to targets mean the colour does not glide during the coming move. The same keep bit
// is tested as in setColorTargets, so a kept colour also keeps its starts.
void colorStartsFromTargets(Game_Picture& p, std::int32_t packed) {
    if (packed & kKeepColor) return;
    p.colorRAtMoveStart = p.colorR, p.colorGAtMoveStart = p.colorG, p.colorBAtMoveStart = p.colorB;
}

// The argument list and the text list grow together, one element each per call; pushing to one
// alone would pair later entries with the wrong text.
void queue(Game_Picture& p, std::vector<std::int32_t> args, std::string text) {
    p.delayedArgs.push_back(std::move(args));
    std::vector<std::string> texts{std::move(text)};
    if (watchTextWanted()) texts.push_back(p.pictureWatchText(0));
    p.delayedTexts.push_back(std::move(texts));
}

}  // namespace

void Game_Picture::showFreeTransform(PictureCornerShowValues v) {
    if (v.delay < 1) {
        showFreeTransformNow(v);
        return;
    }
    // The entry holds 22 values: delay, kind, columns and rows at 0 to 3, the corners as x, y
    // pairs at 4 to 11, then ten single values at 12 to 21. The reader uses the same fixed
    // indices, so a value added here must be added there too.
    std::vector<std::int32_t> args{v.delay, kQueueCorners, v.columns, v.rows};
    for (std::size_t c = 0; c < 4; ++c) args.push_back(v.x[c]), args.push_back(v.y[c]);
    args.insert(args.end(), {v.pattern, v.opacity, v.blendFlags, v.frames, v.zoomX, v.zoomY, v.angle, v.anchor, v.color,
                             v.relative ? 1 : 0});
    queue(*this, std::move(args), v.name);
}

// The order matters: the old graphic is remembered, the source is replaced, the starts are taken
// from the old targets, and only then are the targets overwritten. A start taken after its target
// was set would lose the place the picture is moving from.
void Game_Picture::showFreeTransformNow(const PictureCornerShowValues& v) {
    erased = 0, notReady = 0, erasing = 0, isStringPicture = 0, isWindowPicture = 0;
    figureKind = -1, captureSlot = -1, cutOut = 0;
    releaseGraphs();
    nearestFilter = pictureSettings().nearestFilter;
    // Corners are kept in the order top left, top right, bottom left, bottom right. A picture that
    // already has four corners keeps them, since its drawn rectangle could not describe a skewed
    // shape.
    if (!freeTransform) {
        // The picture's corners start from where it was last drawn.
        cornerX = {drawnX1, drawnX2, drawnX1, drawnX2};
        cornerY = {drawnY1, drawnY1, drawnY2, drawnY2};
    }
    std::int32_t columns = v.columns, rows = v.rows;
    if (!checkCells(columns, rows)) return;
    double dx = 0, dy = 0;
    linkToMap(v.blendFlags, v.relative, dx, dy);
    // The same offset from linkToMap goes to all four corners, so the shape is shifted without
    // being bent.
    std::array<double, 4> px{}, py{};
    for (std::size_t c = 0; c < 4; ++c) px[c] = v.x[c] + dx, py[c] = v.y[c] + dy;
    // The low four bits hold the blend type; 15 there means keep the present one, as tested
    // further down.
    const std::int32_t blend = v.blendFlags & 15;
    // Must be remembered before applySource runs. A value of 0 later marks a fresh show, for which
    // the corners are placed outright instead of moved.
    previousGraph = graph;

    PictureShowValues source;
    source.name = v.name;
    // On failure the picture is marked erased and the file names, corners and move counters stay
    // as they were.
    if (!applySource(source, columns, rows)) {
        erased = 1;
        return;
    }
    if (v.name != fileName) offerPictureImageForRelease(previousFileName, number);
    fileName = v.name;
    previousFileName = fileName;
    // A name dropped and shown again before the release pass must leave the candidates. That pass
    // ignores the picture recorded as the dropper, so without this line it could delete the
    // graphic this picture has just taken.
    if (!fileName.empty()) pictureImageCache().releaseCandidates.erase(fileName);

    moveFramesLeft = std::max(framesLeftAfterStep(moveFramesLeft, startupState().frameStep), -1);
    const std::int32_t left = moveFramesLeft, total = std::max(moveFramesTotal, 1);
    // With a move still running, its values at this moment become the new starts, so the next move
    // goes on from there without a jump. Corners are cut to whole pixels. Otherwise the old
    // targets are already reached and serve as starts.
    if (left > 0) {
        for (std::size_t c = 0; c < 4; ++c) {
            cornerXAtMoveStart[c] = truncated(inForce(cornerX[c], cornerXAtMoveStart[c], left, total));
            cornerYAtMoveStart[c] = truncated(inForce(cornerY[c], cornerYAtMoveStart[c], left, total));
        }
        zoomXAtMoveStart = inForce(zoomX, zoomXAtMoveStart, left, total);
        zoomYAtMoveStart = inForce(zoomY, zoomYAtMoveStart, left, total);
        angleAtMoveStart = inForceInt(angle, angleAtMoveStart, left, total);
        colorRAtMoveStart = inForceInt(colorR, colorRAtMoveStart, left, total);
        colorGAtMoveStart = inForceInt(colorG, colorGAtMoveStart, left, total);
        colorBAtMoveStart = inForceInt(colorB, colorBAtMoveStart, left, total);
    } else {
        cornerXAtMoveStart = cornerX, cornerYAtMoveStart = cornerY;
        opacityAtMoveStart = opacity;
        zoomXAtMoveStart = zoomX, zoomYAtMoveStart = zoomY;
        angleAtMoveStart = angle;
        colorRAtMoveStart = colorR, colorGAtMoveStart = colorG, colorBAtMoveStart = colorB;
    }
    anchorAtMoveStart = anchor;
    // Relative corners are added to the new starts, not to the old targets. With a start of 120, a
    // given 30 leads to 150 when relative and to 30 when not.
    for (std::size_t c = 0; c < 4; ++c) {
        cornerX[c] = v.relative ? px[c] + cornerXAtMoveStart[c] : px[c];
        cornerY[c] = v.relative ? py[c] + cornerYAtMoveStart[c] : py[c];
    }
    if (previousGraph != 0) correctAnchor(v.anchor);

    if (v.pattern != kKeepValue) pattern = v.pattern;
    if (v.opacity != kKeepValue) opacity = v.opacity;
    if (blend != 15) blendType = blend;
    // From data version 312 on, the angle and zooms passed in do not become targets: the four
    // corners alone set the shape.
    if (startupState().gameDataVersion >= 312) {
        angle = 0;
        zoomX = zoomY = 100.0;
    } else {
        if (v.angle != kKeepValue) angle = v.angle;
        if (v.zoomX != kKeepValue) zoomX = v.zoomX;
        if (v.zoomY != kKeepValue) zoomY = v.zoomY;
    }
    anchor = static_cast<std::int16_t>(v.anchor);
    setColorTargets(*this, v.color);

    if (previousGraph == 0) {
        // A fresh show places the corners where they are given: relative means nothing yet.
        for (std::size_t c = 0; c < 4; ++c) {
            cornerX[c] = cornerXAtMoveStart[c] = px[c];
            cornerY[c] = cornerYAtMoveStart[c] = py[c];
        }
        // Opacity starts at 0 while its target is already set, so a fresh picture fades in over
        // the given frames.
        opacityAtMoveStart = 0;
        angleAtMoveStart = v.angle == kKeepValue ? 0 : v.angle;
        zoomXAtMoveStart = zoomX, zoomYAtMoveStart = zoomY;
        colorStartsFromTargets(*this, v.color);
    }
    anchorAtMoveStart = anchor;
    // The size starts are set to the new cell size, replacing the old size that loading an image
    // leaves there, so the size does not glide.
    cellWidthAtMoveStart = cellWidth;
    cellHeightAtMoveStart = cellHeight;

    // A pattern that does not fit ends the show before freeTransform is set and the new frame
    // count starts, though corners and other targets have already changed.
    if (!patternFits(true)) return;
    freeTransform = 1;
    drawOffsetX = drawOffsetY = 0;
    moveFramesLeft = moveFramesTotal = v.frames;
}

void Game_Picture::showString(PictureStringShowValues v) {
    if (v.delay < 1) {
        showStringNow(v);
        return;
    }
    // The entry has 14 values, and the displayed text travels in the text list, where other shows
    // put their file name.
    queue(*this,
          {v.delay, kQueueString, v.x, v.y, v.pattern, v.opacity, v.blendFlags, v.frames, v.zoomX, v.zoomY, v.angle,
           v.anchor, v.color, v.relative ? 1 : 0},
          v.text);
}

void Game_Picture::showStringNow(const PictureStringShowValues& v) {
    erased = 0, notReady = 0, erasing = 0, isStringPicture = 1, isWindowPicture = 0;
    figureKind = -1, figureFilled = 1;
    releaseGraphs();
    captureSlot = -1, cutOut = 0;
    nearestFilter = pictureSettings().nearestFilter;
    double dx = 0, dy = 0;
    linkToMap(v.blendFlags, v.relative, dx, dy);
    const double px = v.x + dx, py = v.y + dy;
    const std::int32_t blend = v.blendFlags & 15;

    textState.showAll = false;
    textState.sourceText = v.text;
    textState.preparedText.clear();   // a new layout even for the same text
    textState.nearestFilter = nearestFilter;

    // The image this number showed is offered for release; a string picture has none.
    if (!previousFileName.empty()) pictureImageCache().releaseCandidates.insert(previousFileName);
    // Clearing fileName matters to the release pass: a picture still holding the name would count
    // as using the image and keep it in the cache.
    previousFileName.clear();
    fileName.clear();
    previousGraph = graph = 0;
    cellGraphs.clear();

    moveFramesLeft = std::max(framesLeftAfterStep(moveFramesLeft, startupState().frameStep), -1);
    bringStartsToShown(false);
    opacityAtMoveStart = 0;
    anchorAtMoveStart = anchor;
    // The target must be worked out before the starts are overwritten below. With a start of 200
    // and px of 30, a relative show aims at 230 and then glides there from 30; an absolute one has
    // 30 for both and stands still.
    posX = v.relative ? px + posXAtMoveStart : px;
    posY = v.relative ? py + posYAtMoveStart : py;

    if (v.pattern != kKeepValue) pattern = v.pattern;
    if (v.opacity != kKeepValue) opacity = v.opacity;
    if (blend != 15) blendType = blend;
    if (v.zoomX != kKeepValue) zoomX = v.zoomX;
    if (v.zoomY != kKeepValue) zoomY = v.zoomY;
    if (v.angle != kKeepValue) angle = v.angle;
    anchor = static_cast<std::int16_t>(v.anchor);
    setColorTargets(*this, v.color);

    // Always a fresh start: the text fades in from 0 (and glides from (px, py) when relative).
    angleAtMoveStart = angle;
    opacityAtMoveStart = 0;
    posXAtMoveStart = px, posYAtMoveStart = py;
    zoomXAtMoveStart = zoomX, zoomYAtMoveStart = zoomY;
    anchorAtMoveStart = anchor;
    colorStartsFromTargets(*this, v.color);
    moveFramesLeft = moveFramesTotal = v.frames;

    textState.originX = static_cast<float>(posXAtMoveStart);
    textState.originY = static_cast<float>(posYAtMoveStart);
    textState.speed = liveSystemState().pictureTextSpeed;
    std::int32_t w = 0, h = 0;
    // The size comes from laying out the text, not from a graphic, and goes to targets and starts
    // alike so that it does not glide.
    textState.measure(w, h);
    cellWidth = cellWidthAtMoveStart = w;
    cellHeight = cellHeightAtMoveStart = h;
    drawOffsetX = drawOffsetY = 0;
}

void Game_Picture::moveExtended(const PictureCornerMoveValues& v) {
    if (isStringPicture || isWindowPicture) {
        // Neither takes corners: the first corner becomes an ordinary move.
        PictureMoveValues m;
        m.x = v.x[0], m.y = v.y[0], m.pattern = v.pattern, m.opacity = v.opacity, m.blendType = v.blendType;
        m.frames = v.frames, m.zoomX = v.zoomX, m.zoomY = v.zoomY, m.angle = v.angle, m.color = v.color;
        m.delay = v.delay, m.relative = v.relative;
        move(m);
        return;
    }
    if (v.delay < 1) {
        moveExtendedNow(v);
        return;
    }
    // The entry has 19 values: the corners at 2 to 9 and nine single values at 10 to 18. A move
    // brings no new source, so its first text is empty but still pushed to keep both lists in
    // step.
    std::vector<std::int32_t> args{v.delay, kQueueCornerMove};
    for (std::size_t c = 0; c < 4; ++c) args.push_back(v.x[c]), args.push_back(v.y[c]);
    args.insert(args.end(), {v.pattern, v.opacity, v.blendType, v.frames, v.zoomX, v.zoomY, v.angle, v.color,
                             v.relative ? 1 : 0});
    delayedArgs.push_back(std::move(args));
    std::vector<std::string> texts{""};
    if (watchTextWanted()) texts.push_back(pictureWatchText(1));
    delayedTexts.push_back(std::move(texts));
}

namespace {

// Offsets of a rectangle's top-left corner from the point its anchor places, for turning the
// rectangle into corners: anchors 5 and 6 act as 3 here.
void cornerOffsets(std::int32_t anchor, std::int32_t w, std::int32_t h, double zx, double zy, double& ox, double& oy) {
    // With anchor 4, a 64 x 32 cell at 50 percent zoom gives offsets of 32 and 16: the anchored
    // point is the bottom right corner. Anchor 1 takes half of each and anchor 0 none.
    const double halfW = static_cast<float>(w * 0.5), halfH = static_cast<float>(h * 0.5);
    ox = anchor == 0 || anchor == 2 ? 0.0 : anchor == 1 ? halfW * zx / 100 : w * zx / 100;
    oy = anchor == 1 ? halfH * zy / 100 : anchor == 2 || anchor == 4 ? h * zy / 100 : 0.0;
}

}  // namespace

// The rectangle shown now becomes the four corners, as targets and starts, so a running move
// goes on from what is displayed.
void Game_Picture::cornersFromRectangle() {
    // The half is added to the right and bottom edges before they are truncated. A left edge of 10
    // and a width of 33 at 50 percent give 26.5, which becomes 27 with the half and 26 without.
    const double h = startupState().screenScale == 1 ? 0.5 : 0.0;
    double oxT, oyT, oxS, oyS;
    cornerOffsets(anchor, cellWidth, cellHeight, zoomX, zoomY, oxT, oyT);
    double left, top, right, bottom;
    // At -1 no move is running and the targets are what is shown. Both branches add the size to
    // the untruncated left and top, so the rounding of one edge does not carry over to the other.
    if (moveFramesLeft == -1) {
        const double l = posX - oxT, t = posY - oyT;
        left = std::trunc(l), top = std::trunc(t);
        right = std::trunc(l + cellWidth * zoomX / 100 + h);
        bottom = std::trunc(t + cellHeight * zoomY / 100 + h);
    } else {
        // The starts use their own anchor, size and zoom, so a change of anchor during the move is
        // blended into the top left corner instead of making it jump.
        cornerOffsets(anchorAtMoveStart, cellWidthAtMoveStart, cellHeightAtMoveStart, zoomXAtMoveStart,
                      zoomYAtMoveStart, oxS, oyS);
        const double L = moveFramesLeft, T = std::max(moveFramesTotal, 1);
        // The share of the start shrinks with the frames left: from 0 to 100 with 5 of 20 frames
        // left, this gives (0 - 100) x 5 / 20 + 100 = 75.
        const double l = ((posXAtMoveStart - oxS) - (posX - oxT)) * L / T + (posX - oxT);
        const double t = ((posYAtMoveStart - oyS) - (posY - oyT)) * L / T + (posY - oyT);
        const float zx = static_cast<float>((zoomXAtMoveStart - zoomX) * L / T + zoomX);
        const float zy = static_cast<float>((zoomYAtMoveStart - zoomY) * L / T + zoomY);
        left = std::trunc(l), top = std::trunc(t);
        right = std::trunc(l + zx * cellWidth / 100 + h);
        bottom = std::trunc(t + zy * cellHeight / 100 + h);
    }
    drawnX1 = left, drawnX2 = right, drawnY1 = top, drawnY2 = bottom;
    cornerX = cornerXAtMoveStart = {left, right, left, right};
    cornerY = cornerYAtMoveStart = {top, top, bottom, bottom};
}

void Game_Picture::moveExtendedNow(const PictureCornerMoveValues& v) {
    // Must come before the frame step below, as it reads the frames left as they stood. Its starts
    // equal its targets, so blending them afterwards changes nothing. On a picture that already
    // has corners it would flatten them to a rectangle.
    if (!freeTransform) cornersFromRectangle();
    moveFramesLeft = framesLeftAfterStep(moveFramesLeft, startupState().frameStep);
    if (moveFramesLeft < 0) moveFramesLeft = -1;
    const std::int32_t left = moveFramesLeft, total = std::max(moveFramesTotal, 1);
    if (left < 1) {
        cornerXAtMoveStart = cornerX, cornerYAtMoveStart = cornerY;
        opacityAtMoveStart = opacity;
        zoomXAtMoveStart = zoomX, zoomYAtMoveStart = zoomY;
        angleAtMoveStart = angle;
        colorRAtMoveStart = colorR, colorGAtMoveStart = colorG, colorBAtMoveStart = colorB;
    } else {
        for (std::size_t c = 0; c < 4; ++c) {
            cornerXAtMoveStart[c] = truncated(inForce(cornerX[c], cornerXAtMoveStart[c], left, total));
            cornerYAtMoveStart[c] = truncated(inForce(cornerY[c], cornerYAtMoveStart[c], left, total));
        }
        zoomXAtMoveStart = inForce(zoomX, zoomXAtMoveStart, left, total);
        zoomYAtMoveStart = inForce(zoomY, zoomYAtMoveStart, left, total);
        angleAtMoveStart = inForceInt(angle, angleAtMoveStart, left, total);
        colorRAtMoveStart = inForceInt(colorR, colorRAtMoveStart, left, total);
        colorGAtMoveStart = inForceInt(colorG, colorGAtMoveStart, left, total);
        colorBAtMoveStart = inForceInt(colorB, colorBAtMoveStart, left, total);
    }
    anchorAtMoveStart = anchor;
    for (std::size_t c = 0; c < 4; ++c) {
        cornerX[c] = v.relative ? v.x[c] + cornerXAtMoveStart[c] : v.x[c];
        cornerY[c] = v.relative ? v.y[c] + cornerYAtMoveStart[c] : v.y[c];
    }
    if (v.pattern != kKeepValue) pattern = v.pattern;
    if (v.opacity != kKeepValue) opacity = v.opacity;
    if (v.blendType != 15) blendType = v.blendType;
    // The zooms change only as a pair: a keep value in either one leaves both as they are.
    if (v.zoomX != kKeepValue && v.zoomY != kKeepValue) zoomX = v.zoomX, zoomY = v.zoomY;
    if (v.angle != kKeepValue) angle = v.angle;
    setColorTargets(*this, v.color);
    // If the pattern does not fit, freeTransform is not set here, so a picture that was a
    // rectangle stays one and will be converted anew by the next corner move.
    if (!patternFits(true)) return;
    moveFramesLeft = moveFramesTotal = v.frames;
    freeTransform = 1;
}

// Replays the queued shows and moves of the kinds above; false for another kind.
bool Game_Picture::runCornerOrStringEntry(const std::vector<std::int32_t>& a, const std::string& name) {
    // The entry must hold at least two values, as the kind is read before any size check. The
    // sizes tested below match what the queueing methods push, and a shorter entry returns false
    // like an unknown kind.
    const std::int32_t kind = a[1];
    if (kind == kQueueString && a.size() >= 14) {
        PictureStringShowValues v;
        v.x = a[2], v.y = a[3], v.pattern = a[4], v.opacity = a[5], v.blendFlags = a[6], v.frames = a[7];
        v.zoomX = a[8], v.zoomY = a[9], v.angle = a[10], v.anchor = a[11], v.color = a[12], v.relative = a[13] != 0;
        v.text = name;
        showString(std::move(v));
        return true;
    }
    if (kind == kQueueCorners && a.size() >= 22) {
        PictureCornerShowValues v;
        v.columns = a[2], v.rows = a[3];
        // Corner c has its x at 4 + 2c and its y right after it: the bottom left corner, c = 2, is
        // read from 8 and 9.
        for (std::size_t c = 0; c < 4; ++c) v.x[c] = a[4 + 2 * c], v.y[c] = a[5 + 2 * c];
        v.pattern = a[12], v.opacity = a[13], v.blendFlags = a[14], v.frames = a[15], v.zoomX = a[16];
        v.zoomY = a[17], v.angle = a[18], v.anchor = a[19], v.color = a[20], v.relative = a[21] != 0;
        v.name = name;
        showFreeTransform(std::move(v));
        return true;
    }
    if (kind == kQueueCornerMove && a.size() >= 19) {
        PictureCornerMoveValues v;
        // Without columns and rows in front, the corners start at 2 here, two places earlier than
        // in a corner show.
        for (std::size_t c = 0; c < 4; ++c) v.x[c] = a[2 + 2 * c], v.y[c] = a[3 + 2 * c];
        v.pattern = a[10], v.opacity = a[11], v.blendType = a[12], v.frames = a[13], v.zoomX = a[14];
        v.zoomY = a[15], v.angle = a[16], v.color = a[17], v.relative = a[18] != 0;
        moveExtended(v);
        return true;
    }
    return false;
}
