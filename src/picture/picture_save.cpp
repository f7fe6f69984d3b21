// The pictures' section of a save file: an int16 count (written by the save writer), then one
// entry per picture, erased ones included. An entry is a fixed head with the picture's text (a
// string picture's source text, else its file name) and a body of blocks, each read only from
// the save version that first wrote it. The blocks are read in the order they lie in the file,
// which is not the order of their versions. Doubles are stored as whole int32 values.

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/control_sequence.h"
#include "base/save_stream.h"
#include "picture/picture_cache.h"
#include "picture/picture_list.h"
#include "system/system_state.h"

namespace {

constexpr std::int16_t kEffectsVersion = 105;
constexpr std::int16_t kMapScrollVersion = 107;
constexpr std::int16_t kCornersVersion = 114;
constexpr std::int16_t kBlinkVersion = 115;   // also where it was shown and moved
constexpr std::int16_t kWaveVersion = 116;
constexpr std::int16_t kPatternAnimationVersion = 117;
constexpr std::int16_t kFigureVersion = 118;
constexpr std::int16_t kControlSequenceVersion = 125;   // string texts before it hold the older form
constexpr std::int16_t kLaterEffectsVersion = 129;
constexpr std::int16_t kMovieVersion = 135;
constexpr std::int16_t kFilterVersion = 137;
// The oldest layout's entry with an empty text: the head, one NUL and the body's 18 int32.
constexpr std::int64_t kSmallestEntryBytes = 12 + 1 + 18 * 4;

std::int32_t storedDouble(double value) {
    if (std::isnan(value)) return 0;
    const double whole = std::trunc(value);
    return static_cast<std::int32_t>(std::clamp(whole, double{std::numeric_limits<std::int32_t>::min()},
                                                double{std::numeric_limits<std::int32_t>::max()}));
}

bool damaged(SaveStream& in) {
    in.overflow = 1;
    return false;
}

bool readInts(SaveStream& in, std::initializer_list<std::int32_t*> fields) {
    for (std::int32_t* field : fields)
        if (!in.readI32(*field)) return false;
    return true;
}

bool readDoubles(SaveStream& in, std::initializer_list<double*> fields) {
    for (double* field : fields) {
        std::int32_t v = 0;
        if (!in.readI32(v)) return false;
        *field = v;
    }
    return true;
}

void writeInts(SaveStream& out, std::initializer_list<std::int32_t> values) {
    for (std::int32_t v : values) out.writeI32(v);
}

// The text field: L of at least 1, and a NUL within its L bytes, or the entry is damaged.
bool readText(SaveStream& in, std::string& text) {
    const std::int32_t start = in.position;
    std::int16_t length = 0;
    if (!in.readI16(length)) return false;
    if (length < 1) return damaged(in);
    if (length > in.remaining()) return damaged(in);
    const auto* bytes = in.buffer.data() + in.position;
    if (std::find(bytes, bytes + length, std::uint8_t{0}) == bytes + length) return damaged(in);
    in.position = start;
    return in.readString16(text);
}

}  // namespace

void Game_Picture::writeSave(SaveStream& out, std::int16_t version) const {
    out.writeI32(number);
    out.writeU8(erasing);
    out.writeU8(erased);
    out.writeI16(anchor);
    out.writeU8(isStringPicture);
    out.writeU8(isWindowPicture);
    out.writeString16(isStringPicture ? textState.sourceText : fileName);
    writeInts(out, {storedDouble(posX), storedDouble(posY), xDivisions, yDivisions, pattern, opacity, blendType,
                    moveFramesLeft, moveFramesTotal, storedDouble(zoomX), storedDouble(zoomY), angle, colorR, colorG,
                    colorB, colorRAtMoveStart, colorGAtMoveStart, colorBAtMoveStart});
    if (version >= kEffectsVersion)
        writeInts(out, {effect1Color, effect1ColorAtStart, effect1FramesLeft, effect1Frames, effect2ValueA,
                        effect2ValueB, effect2ValueAAtStart, effect2ValueBAtStart, effect2FramesLeft, effect2Frames,
                        effect4ValueA, effect4ValueAAtStart, effect4ValueB, effect4ValueBAtStart, effect4FramesLeft,
                        effect4Frames, effect4ValueC, effect4ValueCAtStart});
    if (version >= kMapScrollVersion) out.writeU8(followsMapScroll);
    if (version >= kCornersVersion) {
        out.writeU8(windowOption);
        out.writeU8(freeTransform);
        for (double v : cornerX) out.writeI32(storedDouble(v));
        for (double v : cornerY) out.writeI32(storedDouble(v));
    }
    if (version >= kBlinkVersion) writeInts(out, {effect5Color, effect5Frames, effect5Counter, effect5Mode});
    if (version >= kWaveVersion)
        writeInts(out, {effect7ParamA, effect7ParamB, effect7Counter, effect7Frames, effect7ParamC});
    if (version >= kPatternAnimationVersion)
        writeInts(out, {effect8FirstPattern, effect8LastPattern, effect8Countdown, effect8Interval, effect8Mode,
                        effect8Pattern});
    if (version >= kBlinkVersion)
        writeInts(out, {shownMapEventId, shownCommonEventId, shownLine, movedMapEventId, movedCommonEventId, movedLine});
    if (version >= kFigureVersion) writeInts(out, {figureKind, figureParam, figureFilled});
    if (version >= kLaterEffectsVersion)
        writeInts(out, {effect11ValueA, effect11ValueAAtStart, effect11ValueB, effect11ValueBAtStart, effect11Frames,
                        effect11FramesLeft, effect12ValueA, effect12ValueAAtStart, effect12ValueB,
                        effect12ValueBAtStart, effect12Frames, effect12FramesLeft, effect13Value,
                        effect13ValueAtStart, effect13Frames, effect13FramesLeft, nearestFilter, effect14Value,
                        effect14ValueAtStart, effect14Frames, effect14FramesLeft});
    if (version >= kMovieVersion)
        writeInts(out, {moviePositionMs, moviePlaying, movieLooping, movieVolume, movieRate});
    if (version < kFilterVersion) return;
    out.writeI32(static_cast<std::int32_t>(filters.size()));
    for (const std::vector<std::int32_t>& entry : filters) {
        out.writeI32(static_cast<std::int32_t>(entry.size()));
        out.writeI32s(entry.data(), entry.size());
    }
    writeInts(out, {maskMode, captureSlot, cutOut, cutX, cutWidth, cutY, cutHeight});
}

// With reload the picture is made showable again right after its divisions are known: the text
// measured, the window skin or the image loaded. Figures need nothing loaded.
void Game_Picture::restoreAfterDivisions() {
    if (isStringPicture) {
        notReady = 0;
        textState.speed = liveSystemState().pictureTextSpeed;
        textState.preparedText.clear();
        std::int32_t w = 0, h = 0;
        textState.measure(w, h);
        cellWidth = cellWidthAtMoveStart = w;
        cellHeight = cellHeightAtMoveStart = h;
        return;
    }
    if (fileName.empty()) return;
    if (isWindowPicture) {
        if (fileName[0] == '<') {
            notReady = 0;
            return;
        }
        const std::int32_t xd = xDivisions, yd = yDivisions;
        loadPictureImage(*this, fileName, 3, 3);
        if (graph != 0) notReady = 0;
        xDivisions = xd;
        yDivisions = yd;
        return;
    }
    loadPictureImage(*this, fileName, xDivisions, yDivisions);
    if (graph == 0) return;
    notReady = 0;
    cellWidthAtMoveStart = cellWidth;
    cellHeightAtMoveStart = cellHeight;
}

bool Game_Picture::readSave(SaveStream& in, bool reload) {
    std::int16_t storedAnchor = 0;
    if (!in.readI32(number) || !in.readU8(erasing) || !in.readU8(erased) || !in.readI16(storedAnchor) ||
        !in.readU8(isStringPicture) || !in.readU8(isWindowPicture))
        return false;
    anchor = storedAnchor;
    std::string text;
    if (!readText(in, text)) return false;
    if (isStringPicture) {
        textState.sourceText = in.version < kControlSequenceVersion ? upgradeControlSequences(std::move(text)) : text;
    } else {
        fileName = std::move(text);
    }
    if (!readDoubles(in, {&posX, &posY}) || !readInts(in, {&xDivisions, &yDivisions})) return false;
    // An erased picture is dropped after reading: nothing to load for it.
    if (reload && !erased) restoreAfterDivisions();
    if (!readInts(in, {&pattern, &opacity, &blendType, &moveFramesLeft, &moveFramesTotal}) ||
        !readDoubles(in, {&zoomX, &zoomY}) ||
        !readInts(in, {&angle, &colorR, &colorG, &colorB, &colorRAtMoveStart, &colorGAtMoveStart, &colorBAtMoveStart}))
        return false;
    if (in.version >= kEffectsVersion &&
        !readInts(in, {&effect1Color, &effect1ColorAtStart, &effect1FramesLeft, &effect1Frames, &effect2ValueA,
                       &effect2ValueB, &effect2ValueAAtStart, &effect2ValueBAtStart, &effect2FramesLeft,
                       &effect2Frames, &effect4ValueA, &effect4ValueAAtStart, &effect4ValueB, &effect4ValueBAtStart,
                       &effect4FramesLeft, &effect4Frames, &effect4ValueC, &effect4ValueCAtStart}))
        return false;
    if (in.version >= kMapScrollVersion && !in.readU8(followsMapScroll)) return false;
    if (in.version >= kCornersVersion) {
        if (!in.readU8(windowOption) || !in.readU8(freeTransform)) return false;
        for (auto* corners : {&cornerX, &cornerY})
            for (double& v : *corners)
                if (!readDoubles(in, {&v})) return false;
    }
    if (in.version >= kBlinkVersion && !readInts(in, {&effect5Color, &effect5Frames, &effect5Counter, &effect5Mode}))
        return false;
    if (in.version >= kWaveVersion &&
        !readInts(in, {&effect7ParamA, &effect7ParamB, &effect7Counter, &effect7Frames, &effect7ParamC}))
        return false;
    if (in.version >= kPatternAnimationVersion &&
        !readInts(in, {&effect8FirstPattern, &effect8LastPattern, &effect8Countdown, &effect8Interval, &effect8Mode,
                       &effect8Pattern}))
        return false;
    if (in.version >= kBlinkVersion && !readInts(in, {&shownMapEventId, &shownCommonEventId, &shownLine,
                                                       &movedMapEventId, &movedCommonEventId, &movedLine}))
        return false;
    if (in.version >= kFigureVersion && !readInts(in, {&figureKind, &figureParam, &figureFilled})) return false;
    if (in.version >= kLaterEffectsVersion &&
        !readInts(in, {&effect11ValueA, &effect11ValueAAtStart, &effect11ValueB, &effect11ValueBAtStart,
                       &effect11Frames, &effect11FramesLeft, &effect12ValueA, &effect12ValueAAtStart, &effect12ValueB,
                       &effect12ValueBAtStart, &effect12Frames, &effect12FramesLeft, &effect13Value,
                       &effect13ValueAtStart, &effect13Frames, &effect13FramesLeft, &nearestFilter, &effect14Value,
                       &effect14ValueAtStart, &effect14Frames, &effect14FramesLeft}))
        return false;
    textState.nearestFilter = nearestFilter;
    if (in.version >= kMovieVersion) {
        if (!readInts(in, {&moviePositionMs, &moviePlaying, &movieLooping, &movieVolume, &movieRate})) return false;
        movieStateDirty = 1;
    }
    if (in.version >= kFilterVersion && !readFiltersAndCutOut(in, reload)) return false;
    // Pictures that cannot be restored: no image or text, or a screen capture (captures are not
    // saved).
    if ((!isStringPicture && fileName.empty()) || captureSlot >= 1) {
        if (reload) {
            eraseNow();
        } else {
            erased = 1;
            notReady = 1;
            graph = 0;
        }
    }
    return true;
}

// The filter entries are kept as read. The running game renders them at once over the image
// just loaded; a snapshot only keeps them, so reading a save to look at it makes no graphics
// that nothing would release.
bool Game_Picture::readFiltersAndCutOut(SaveStream& in, bool reload) {
    std::int32_t count = 0;
    if (!in.readI32(count)) return false;
    if (count < 0 || count * std::int64_t{4} > in.remaining()) return damaged(in);
    filters.assign(static_cast<std::size_t>(count), {});
    for (std::vector<std::int32_t>& entry : filters) {
        std::int32_t length = 0;
        if (!in.readI32(length)) return false;
        if (length < 0 || length * std::int64_t{4} > in.remaining()) return damaged(in);
        entry.resize(static_cast<std::size_t>(length));
        if (!in.readI32s(entry.data(), entry.size())) return false;
    }
    if (!readInts(in, {&maskMode, &captureSlot, &cutOut, &cutX, &cutWidth, &cutY, &cutHeight})) return false;
    if (reload && captureSlot < 1 && graph != 0)
        for (const std::vector<std::int32_t>& entry : filters) applyFilter(entry);
    if (cutOut != 0) {
        cellWidth = cellWidthAtMoveStart = std::min(cutWidth, cellWidth);
        cellHeight = cellHeightAtMoveStart = std::min(cutHeight, cellHeight);
    }
    anchorAtMoveStart = anchor;
    return true;
}

bool Game_PictureList::readSave(SaveStream& stream, bool live) {
    std::int16_t count = 0;
    if (!stream.readI16(count)) return false;
    if (count < 0 || count * kSmallestEntryBytes > stream.remaining()) return damaged(stream);
    clear(false);
    pictures.assign(static_cast<std::size_t>(count), Game_Picture());
    // A picture cut short ends the section: what follows would be read from its middle.
    for (Game_Picture& picture : pictures)
        if (!picture.readSave(stream, live)) return false;
    std::erase_if(pictures, [](const Game_Picture& picture) { return picture.erased != 0; });
    rebuildIndex();
    return true;
}
