// Moving, erasing and the per-frame update of one picture, with its delayed-command queue.

#include "base/debug_log.h"
#include "kit/graphics.h"
#include "kit/movie/movie.h"
#include "picture/picture_effects.h"
#include "picture/picture_list.h"
#include "picture/picture_math.h"
#include "system/startup_state.h"

using namespace picture_math;

namespace {

// A queue entry is a flat list of integers: the delay in frames at index 0, one of these kinds at
// index 1, then the command's arguments by position. move() and erase() write that layout and
// runDelayedEntry() reads it back by the same indexes, so the two sides have to change together.
constexpr std::int32_t kQueueShow = 0, kQueueMove = 2, kQueueErase = 3, kQueueWindowShow = 4;

bool motionWatchTextWanted() { return startupState().testPlay && pictureSettings().debugWindowOpen; }

}  // namespace

// Turns what the picture displays now into the start of a new transition. withOpacity: the
// opacity start follows too (moves do, shows keep it; four-corner pictures never).
void Game_Picture::bringStartsToShown(bool withOpacity) {
    const std::int32_t left = moveFramesLeft, total = moveFramesTotal;
    // With no transition running, the targets are what is shown, so every start here is a plain
    // copy. Opacity follows too in this case, whatever withOpacity says.
    if (left < 1) {
        posXAtMoveStart = posX, posYAtMoveStart = posY;
        cornerXAtMoveStart = cornerX, cornerYAtMoveStart = cornerY;
        opacityAtMoveStart = opacity;
        zoomXAtMoveStart = zoomX, zoomYAtMoveStart = zoomY;
        angleAtMoveStart = angle;
        colorRAtMoveStart = colorR, colorGAtMoveStart = colorG, colorBAtMoveStart = colorB;
        return;
    }
    if (freeTransform) {
        for (std::size_t c = 0; c < 4; ++c) {
            // Positions lose their fractions here while zooms keep theirs. With target 100, start
            // 0 and 3 of 10 frames left, the new start is 100 + (0 - 100) x 3 / 10 = 70.
            cornerXAtMoveStart[c] = truncated(inForce(cornerX[c], cornerXAtMoveStart[c], left, total));
            cornerYAtMoveStart[c] = truncated(inForce(cornerY[c], cornerYAtMoveStart[c], left, total));
        }
    } else {
        posXAtMoveStart = truncated(inForce(posX, posXAtMoveStart, left, total));
        posYAtMoveStart = truncated(inForce(posY, posYAtMoveStart, left, total));
        if (withOpacity) opacityAtMoveStart = inForceInt(opacity, opacityAtMoveStart, left, total);
    }
    zoomXAtMoveStart = inForce(zoomX, zoomXAtMoveStart, left, total);
    zoomYAtMoveStart = inForce(zoomY, zoomYAtMoveStart, left, total);
    angleAtMoveStart = inForceInt(angle, angleAtMoveStart, left, total);
    colorRAtMoveStart = inForceInt(colorR, colorRAtMoveStart, left, total);
    colorGAtMoveStart = inForceInt(colorG, colorGAtMoveStart, left, total);
    colorBAtMoveStart = inForceInt(colorB, colorBAtMoveStart, left, total);
}

void Game_Picture::move(const PictureMoveValues& v) {
    if (v.delay < 1) {
        moveNow(v);
        return;
    }
    // These 13 values are the ones runDelayedEntry() expects for a move; relative is stored as 1
    // or 0.
    delayedArgs.push_back({v.delay, kQueueMove, v.x, v.y, v.pattern, v.opacity, v.blendType, v.frames, v.zoomX,
                           v.zoomY, v.angle, v.color, v.relative ? 1 : 0});
    // The first text is the name slot, empty for a move. One text list goes in for each argument
    // list, because update() pairs the two queues by index.
    std::vector<std::string> texts{""};
    if (motionWatchTextWanted()) texts.push_back(pictureWatchText(1));
    delayedTexts.push_back(std::move(texts));
}

void Game_Picture::moveNow(const PictureMoveValues& v) {
    // The running transition is advanced by one frame step before its shown values are taken, so
    // the new move starts where the old one would stand next. The floor of -1 is the one update()
    // uses.
    moveFramesLeft = std::max(framesLeftAfterStep(moveFramesLeft, startupState().frameStep), -1);
    bringStartsToShown(true);
    anchorAtMoveStart = anchor;
    if (!freeTransform) {
        // A relative move counts from the shown position, not from the old target: a picture
        // halfway from 0 to 100 that is moved by 10 heads for 60, not 110.
        posX = v.relative ? v.x + posXAtMoveStart : v.x;
        posY = v.relative ? v.y + posYAtMoveStart : v.y;
    } else {
        // An absolute move brings the centre of the four corners to the given point and keeps
        // their shape. Corner x values 0, 100, 0, 100 have centre 50, so a move to 200 shifts each
        // by 150. A relative move takes the centre as 0, which makes the shift the given distance
        // itself.
        const double cx = v.relative ? 0 : std::trunc((cornerXAtMoveStart[0] + cornerXAtMoveStart[1] + cornerXAtMoveStart[2] + cornerXAtMoveStart[3]) * 0.25);
        const double cy = v.relative ? 0 : std::trunc((cornerYAtMoveStart[0] + cornerYAtMoveStart[1] + cornerYAtMoveStart[2] + cornerYAtMoveStart[3]) * 0.25);
        for (std::size_t c = 0; c < 4; ++c) {
            cornerX[c] = cornerXAtMoveStart[c] + v.x - cx;
            cornerY[c] = cornerYAtMoveStart[c] + v.y - cy;
        }
    }
    if (v.pattern != kKeepValue) pattern = v.pattern;
    if (v.opacity != kKeepValue) opacity = v.opacity;
    // Blend type has a keep marker of its own, 15, instead of kKeepValue.
    if (v.blendType != 15) blendType = v.blendType;
    // The two zooms are taken together or not at all.
    if (v.zoomX != kKeepValue && v.zoomY != kKeepValue) zoomX = v.zoomX, zoomY = v.zoomY;
    if (v.angle != kKeepValue) angle = v.angle;
    // The colour packs three percentages as red x 65536 + green x 256 + blue; 6579300 splits into
    // 100, 100 and 100. With the keep flag set, the earlier colour targets stay.
    if (!(v.color & kKeepColor)) {
        colorR = colorOffsetOfPercent(v.color / 65536);
        colorG = colorOffsetOfPercent((v.color % 65536) / 256);
        colorB = colorOffsetOfPercent(v.color % 256);
    }
    if (isStringPicture) {
        std::int32_t w = 0, h = 0;
        textState.measure(w, h);
        cellWidth = w, cellHeight = h;
    } else if (!isWindowPicture && !patternFits(true)) {
        return;
    }
    // The counts are set last, once the starts have been worked out from the old ones. With 0
    // frames the new targets show at once, since nothing left means the target.
    moveFramesLeft = moveFramesTotal = v.frames;
}

void Game_Picture::erase(std::int32_t frames, std::int32_t delay, std::int32_t color) {
    if (delay < 1) {
        eraseAtOnce(frames, color);
        return;
    }
    delayedArgs.push_back({delay, kQueueErase, frames, color});
    std::vector<std::string> texts{""};
    if (motionWatchTextWanted()) texts.push_back(pictureWatchText(2));
    delayedTexts.push_back(std::move(texts));
}

void Game_Picture::eraseAtOnce(std::int32_t frames, std::int32_t color) {
    // A second erase during a running one is ignored, so it can't restart the countdown.
    if (erasing) return;
    moveFramesLeft = moveFramesTotal = frames;
    colorRAtMoveStart = colorR, colorGAtMoveStart = colorG, colorBAtMoveStart = colorB;
    if (!(color & kKeepColor)) {
        colorR = colorOffsetOfPercent(color / 65536);
        colorG = colorOffsetOfPercent((color % 65536) / 256);
        colorB = colorOffsetOfPercent(color % 256);
    }
    erasing = 1;
    // A timed erase only sets the counts and the flag; update() counts down and calls eraseNow()
    // at the end.
    if (frames >= 1) return;
    // Gone at once; the image is deliberately not offered to the release pass here.
    releaseGraphs();
    erased = 1;
    graph = 0;
    previousGraph = 0;
}

// The end of a timed erase, called by update(). Unlike an erase with no frames, it offers the
// image for release.
void Game_Picture::eraseNow() {
    offerPictureImageForRelease(fileName, number);
    releaseGraphs();
    erased = 1;
    notReady = 1;
    previousGraph = 0;
    graph = 0;
}

// Turns a queued entry back into its command. The lengths are checked before the fixed indexes are
// read, and an entry that fits no branch goes on to runCornerOrStringEntry().
void Game_Picture::runDelayedEntry(const std::vector<std::int32_t>& a, const std::vector<std::string>& texts) {
    if (a.size() < 2) return;
    const std::string name = texts.empty() ? std::string() : texts[0];
    const std::int32_t kind = a[1];
    if ((kind == kQueueShow || kind == kQueueWindowShow) && a.size() >= 16) {
        PictureShowValues v;
        v.columns = a[2], v.rows = a[3], v.x = a[4], v.y = a[5], v.pattern = a[6], v.opacity = a[7];
        v.blendFlags = a[8], v.frames = a[9], v.zoomX = a[10], v.zoomY = a[11], v.angle = a[12];
        v.anchor = a[13], v.color = a[14], v.relative = a[15] != 0;
        // The delay is zeroed because the wait is already over; passing on a positive one would
        // queue the command again.
        v.delay = 0, v.kind = kind, v.name = name;
        show(std::move(v));
    } else if (kind == kQueueMove && a.size() >= 13) {
        PictureMoveValues v;
        v.x = a[2], v.y = a[3], v.pattern = a[4], v.opacity = a[5], v.blendType = a[6], v.frames = a[7];
        v.zoomX = a[8], v.zoomY = a[9], v.angle = a[10], v.color = a[11], v.relative = a[12] != 0;
        v.delay = 0;
        move(v);
    } else if (kind == kQueueErase && a.size() >= 4) {
        erase(a[2], 0, a[3]);
    } else {
        runCornerOrStringEntry(a, name);
    }
}

// Applies the stored movie settings once per dirty mark; the mark is cleared even when the picture
// is no movie. A negative position becomes 0, and the rate is a percentage of at least 1, so 150
// plays at 1.5.
void restoreMovieState(Game_Picture& p) {
    if (!p.movieStateDirty) return;
    p.movieStateDirty = 0;
    if (!p.isMovie) return;
    kitSetMovieLooping(p.graph, p.movieLooping == 1 ? 1 : 0);
    kitSeekMoviePlayback(p.graph, std::max(p.moviePositionMs, 0));
    kitSetMoviePlaybackRate(p.graph, std::max(p.movieRate, 1) / 100.0);
    kitSetMoviePlaybackVolume(p.graph, movieVolumeOf(p.movieVolume, pictureSettings().masterBgmVolume));
    if (p.moviePlaying == 1)
        kitStartMoviePlayback(p.graph, 1, 0);
    else
        kitPauseMoviePlayback(p.graph);
}

// The queue runs before the frame counter is stepped, so a move that falls due now already loses
// one step in this update: 10 frames become 9 at a step of 1.
void Game_Picture::update() {
    const std::int32_t step = startupState().frameStep;
    // A queued show or move may queue nothing (delay 0), but entries run in queue order and
    // the lists are walked by index so that an entry's own changes to them stay safe.
    for (std::size_t i = 0; i < delayedArgs.size();) {
        // The delay is tested before it is reduced: at a step of 1, a delay of 3 is counted down
        // in three updates and the entry runs in the fourth.
        if (delayedArgs[i].empty() || delayedArgs[i][0] > 0) {
            if (!delayedArgs[i].empty()) delayedArgs[i][0] -= step;
            ++i;
            continue;
        }
        // The entry is copied and removed before it runs, because the command may itself change
        // the queues. The index stays put, as the next entry has slid into its place.
        const std::vector<std::int32_t> args = delayedArgs[i];
        const std::vector<std::string> texts = i < delayedTexts.size() ? delayedTexts[i] : std::vector<std::string>{};
        delayedArgs.erase(delayedArgs.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < delayedTexts.size()) delayedTexts.erase(delayedTexts.begin() + static_cast<std::ptrdiff_t>(i));
        runDelayedEntry(args, texts);
        if (motionWatchTextWanted() && texts.size() >= 2 && !texts[1].empty()) appendDebugLog(texts[1] + "\r\n");
    }
    if (isStringPicture) {
        // The text shows progressively; a text held at a key wait stays there.
        TextDrawState& t = textState;
        t.previousProgress = t.progress;
        // Progress is tested before the pause is reduced, so a pause of 1 frame still holds the
        // text for this update.
        if (!t.waitingForKey && t.pauseFrames < 1) t.progress = std::min(t.progress + step * t.speed / 30, 50000000.0);
        if (t.pauseFrames > 0) t.pauseFrames = framesLeftAfterStep(t.pauseFrames, step);
    }
    stepEffects();
    restoreMovieState(*this);
    followMovie(*this);
    const std::int32_t n = framesLeftAfterStep(moveFramesLeft, step);
    if (!erasing) {
        moveFramesLeft = std::max(n, -1);
    } else {
        // An erase ends as soon as its count drops below 1: with 2 frames and a step of 1, the
        // second update calls eraseNow().
        moveFramesLeft = n;
        if (n < 1) eraseNow();
    }
}
