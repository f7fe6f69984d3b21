#pragma once
// One numbered picture of the running game (or of a save snapshot). Every animated property is
// a target field and its ...AtMoveStart partner: while moveFramesLeft > 0 the picture shows
// target + (start - target) x moveFramesLeft / moveFramesTotal, afterwards the target.
//
// The record owns its strings and vectors. It borrows graph and cellGraphs from the picture
// image cache; destroying a record releases no kit handle.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "text/text_draw_state.h"
#include "variables/variable_effects.h"

// -1000000 in a pattern, opacity, zoom or angle of a command keeps the current value.
inline constexpr std::int32_t kKeepValue = -1000000;
// Bit of a packed colour that keeps the current colour.
inline constexpr std::int32_t kKeepColor = 0x1000000;
// The packed colour 100 % / 100 % / 100 %.
inline constexpr std::int32_t kNeutralColor = 0x646464;

// The argument list of Game_Picture::show, in its order.
class SaveStream;

struct PictureShowValues {
    std::int32_t columns = 1;     // kind 0: cells across; kind 4: width in pixels
    std::int32_t rows = 1;        // kind 0: cells down; kind 4: height in pixels
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t pattern = 1;
    std::int32_t opacity = 255;
    std::int32_t blendFlags = 0;  // bits 0-3 blend type (15 keeps), 0x100 map link, 0x200 window option
    std::int32_t frames = 0;
    std::int32_t zoomX = 100;
    std::int32_t zoomY = 100;
    std::int32_t angle = 0;
    std::int32_t anchor = 0;
    std::int32_t color = kNeutralColor;
    std::int32_t delay = 0;
    bool relative = false;
    std::int32_t kind = 0;        // 0 ordinary, 4 window or figure
    std::string name;
};

// The argument list of Game_Picture::move, in its order.
struct PictureMoveValues {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t pattern = kKeepValue;
    std::int32_t opacity = kKeepValue;
    std::int32_t blendType = 15;
    std::int32_t frames = 0;
    std::int32_t zoomX = kKeepValue;
    std::int32_t zoomY = kKeepValue;
    std::int32_t angle = kKeepValue;
    std::int32_t color = kKeepColor;
    std::int32_t delay = 0;
    bool relative = false;
};

struct Game_PictureFields {
    std::int32_t graph = 0;
    std::int32_t previousGraph = 0;
    TextDrawState textState;   // a string picture's text (sourceText) and layout
    std::vector<std::int32_t> cellGraphs;
    std::string previousFileName;
    std::string fileName;
    double posX = 0, posXAtMoveStart = 0;
    double posY = 0, posYAtMoveStart = 0;
    std::int32_t pattern = 1;
    std::int32_t opacity = 0, opacityAtMoveStart = 0;
    std::int32_t blendType = 0;
    std::int32_t moveFramesLeft = 0;
    std::int32_t moveFramesTotal = 0;
    std::int32_t angle = 0, angleAtMoveStart = 0;
    std::int32_t cellWidth = 0, cellWidthAtMoveStart = 0;
    std::int32_t cellHeight = 0, cellHeightAtMoveStart = 0;
    double zoomX = 100, zoomXAtMoveStart = 100;
    double zoomY = 100, zoomYAtMoveStart = 100;
    std::int32_t colorR = 0, colorRAtMoveStart = 0;
    std::int32_t colorG = 0, colorGAtMoveStart = 0;
    std::int32_t colorB = 0, colorBAtMoveStart = 0;
    std::int32_t drawOffsetX = 0, drawOffsetY = 0;
    // Four-corner geometry, corners 1..4 = top-left, top-right, bottom-left, bottom-right.
    std::array<double, 4> cornerX{}, cornerXAtMoveStart{};
    std::array<double, 4> cornerY{}, cornerYAtMoveStart{};
    std::uint8_t freeTransform = 0;
    // The delayed-command queue: one entry per queued command in both lists.
    std::vector<std::vector<std::string>> delayedTexts;
    std::vector<std::vector<std::int32_t>> delayedArgs;
    std::uint8_t isStringPicture = 0;
    std::uint8_t isWindowPicture = 0;
    std::uint8_t followsMapScroll = 0;
    std::uint8_t windowOption = 0;
    std::int16_t anchor = 0, anchorAtMoveStart = 0;
    std::int32_t number = -1;
    std::int32_t xDivisions = 1, yDivisions = 1;
    std::uint8_t erasing = 0;
    std::uint8_t erased = 0;
    std::uint8_t notReady = 1;
    double drawnX1 = -100.0, drawnX2 = -100.0, drawnY1 = -100.0, drawnY2 = -100.0;
    std::array<double, 4> drawnCornerX{}, drawnCornerY{};

    // Effect state (the picture-effect command drives it; defaults only here).
    std::int32_t effect0Color = 0, effect0Frames = 0, effect0FramesLeft = 0;
    std::int32_t effect17Color = 0, effect17Frames = 0, effect17FramesLeft = 0;
    std::int32_t effect1Color = kNeutralColor, effect1ColorAtStart = kNeutralColor, effect1Frames = 0,
                 effect1FramesLeft = 0;
    std::int32_t effect2ValueA = 0, effect2ValueAAtStart = 0, effect2ValueB = 0, effect2ValueBAtStart = 0,
                 effect2Frames = 0, effect2FramesLeft = 0;
    std::int32_t effect3ParamA = 0, effect3ParamB = 0, effect3ParamC = 0, effect3Frames = 0, effect3Counter = 0;
    std::int32_t effect4ValueA = 0, effect4ValueAAtStart = 0, effect4ValueB = 0, effect4ValueBAtStart = 0,
                 effect4ValueC = 100, effect4ValueCAtStart = 100, effect4Frames = 0, effect4FramesLeft = 0;
    std::int32_t effect5Color = 0, effect5Frames = 0, effect5Counter = 0, effect5Mode = 0;
    std::int32_t effect7ParamA = 0, effect7ParamB = 0, effect7Counter = 0, effect7Frames = 0, effect7ParamC = 0;
    std::int32_t effect8FirstPattern = 0, effect8LastPattern = 0, effect8Countdown = 0, effect8Interval = 0,
                 effect8Mode = 0, effect8Pattern = 0;
    std::int32_t effect11ValueA = 0, effect11ValueAAtStart = 0, effect11ValueB = 0, effect11ValueBAtStart = 0,
                 effect11Frames = 0, effect11FramesLeft = 0;
    std::int32_t effect12ValueA = 100, effect12ValueAAtStart = 100, effect12ValueB = 100,
                 effect12ValueBAtStart = 100, effect12Frames = 0, effect12FramesLeft = 0;
    std::int32_t effect13Value = 0, effect13ValueAtStart = 0, effect13Frames = 0, effect13FramesLeft = 0;
    std::int32_t effect14Value = 0, effect14ValueAtStart = 0, effect14Frames = 0, effect14FramesLeft = 0;

    std::int32_t shownMapId = -1, shownMapEventId = -1, shownCommonEventId = -1, shownLine = -1;
    std::int32_t movedMapId = -1, movedMapEventId = -1, movedCommonEventId = -1, movedLine = -1;
    std::int32_t figureKind = -1;   // -1 image; 0 square, 1 line, 2 circle, 3 triangle, 4/5 gradients
    std::int32_t figureParam = -1;
    std::int32_t figureFilled = 1;
    std::int32_t nearestFilter = 0;
    std::int32_t moviePositionMs = -1;
    std::int32_t moviePlaying = -1;
    std::int32_t movieLooping = 0;
    std::int32_t movieVolume = 100;
    std::int32_t movieRate = 100;
    std::int32_t movieStateDirty = 0;
    std::uint8_t effect12Active = 0, effect13Active = 0, effect11Active = 0;
    std::vector<std::vector<std::int32_t>> filters;
    std::int32_t filterGraph = -1;
    std::int32_t unfilteredGraph = -1;
    std::vector<std::int32_t> unfilteredCellGraphs;
    std::int32_t maskMode = 0;
    std::int32_t captureSlot = 0;
    std::int32_t cutOut = 0;
    std::int32_t cutX = 0, cutWidth = 0, cutY = 0, cutHeight = 0;
    std::int32_t isMovie = 0;
    std::int32_t drawnOpacity = -1;
};

// The argument list of Game_Picture::showFreeTransform: corners 1..4 are top-left, top-right,
// bottom-left, bottom-right (screen pixels, or offsets when relative).
struct PictureCornerShowValues {
    std::int32_t columns = 1, rows = 1;
    std::array<std::int32_t, 4> x{}, y{};
    std::int32_t pattern = 1;
    std::int32_t opacity = 255;
    std::int32_t blendFlags = 0;  // bits 0-3 blend type (15 keeps), 0x100 map link
    std::int32_t frames = 0;
    std::int32_t zoomX = kKeepValue, zoomY = kKeepValue, angle = kKeepValue;
    std::int32_t anchor = 0;
    std::int32_t color = kNeutralColor;
    std::int32_t delay = 0;
    bool relative = false;
    std::string name;
};

// The argument list of Game_Picture::showString; text holds control sequences.
struct PictureStringShowValues {
    std::int32_t x = 0, y = 0;
    std::int32_t pattern = 1;
    std::int32_t opacity = 255;
    std::int32_t blendFlags = 0;
    std::int32_t frames = 0;
    std::int32_t zoomX = 100, zoomY = 100, angle = 0;
    std::int32_t anchor = 0;
    std::int32_t color = kNeutralColor;
    std::int32_t delay = 0;
    bool relative = false;
    std::string text;
};

// The argument list of Game_Picture::moveExtended: the four corners, then as a move.
struct PictureCornerMoveValues {
    std::array<std::int32_t, 4> x{}, y{};
    std::int32_t pattern = kKeepValue;
    std::int32_t opacity = kKeepValue;
    std::int32_t blendType = 15;
    std::int32_t frames = 0;
    std::int32_t zoomX = kKeepValue, zoomY = kKeepValue, angle = kKeepValue;
    std::int32_t color = kKeepColor;
    std::int32_t delay = 0;
    bool relative = false;
};

// Copy and move are member-wise (the defaults): pictures move when the sorted list inserts or
// erases and are copied with save snapshots.
class Game_Picture : public Game_PictureFields {
public:
    // Queues the show when values.delay >= 1, else shows at once.
    void show(PictureShowValues values);
    void showFreeTransform(PictureCornerShowValues values);
    void showString(PictureStringShowValues values);
    void move(const PictureMoveValues& values);
    void moveExtended(const PictureCornerMoveValues& values);
    void erase(std::int32_t frames, std::int32_t delay, std::int32_t color);
    void eraseNow();
    // One frame: the delayed queue, then the move or fade counter.
    void update();
    // Computes the drawn box; with drawFlag also draws.
    void draw(bool drawFlag);
    // Drops a filtered copy of the image and goes back to the shared one.
    void releaseGraphs();
    // Gives the picture its own copy of its image for filters to work on.
    void renderOffscreen();
    // One effect code (0..27; others do nothing) with its values and frame count.
    void applyEffect(std::int32_t code, std::int32_t p1, std::int32_t p2, std::int32_t p3, std::int32_t frames);
    // One filters entry [kind, p1, p2, p3, p4] applied to the picture's offscreen copy.
    void applyFilter(const std::vector<std::int32_t>& entry);
    // One property (kinds 0..22, -1 for any other kind) as displayed this frame.
    std::int32_t queryProperty(std::int32_t kind);
    // The debug-log line of a queued command (kind 0 New, 1 Move, 2 Delete) when the picture
    // is watched and the debug window is open; else empty.
    std::string pictureWatchText(int kind) const;
    // One picture's entry in a save file (picture_save.cpp); version lets tests write the
    // layouts of older saves. readSave reads an entry in the stream's version; with reload
    // (the running game) the image is loaded or the text measured again. A short or damaged
    // entry sets the stream's overflow flag and gives false.
    void writeSave(SaveStream& stream, std::int16_t version = 139) const;
    bool readSave(SaveStream& stream, bool reload);

private:
    void restoreAfterDivisions();
    bool readFiltersAndCutOut(SaveStream& stream, bool reload);
    void showNow(PictureShowValues values);
    void correctAnchor(std::int32_t newAnchor);
    bool checkCells(std::int32_t& columns, std::int32_t& rows);
    void linkToMap(std::int32_t blendFlags, bool relative, double& dx, double& dy);
    bool applySource(PictureShowValues& values, std::int32_t columns, std::int32_t rows);
    void moveNow(const PictureMoveValues& values);
    void showFreeTransformNow(const PictureCornerShowValues& values);
    void showStringNow(const PictureStringShowValues& values);
    void moveExtendedNow(const PictureCornerMoveValues& values);
    void cornersFromRectangle();
    bool runCornerOrStringEntry(const std::vector<std::int32_t>& args, const std::string& name);
    void stepEffects();
    void removeFilters();
    bool mouseOver();
    void eraseAtOnce(std::int32_t frames, std::int32_t color);
    void runDelayedEntry(const std::vector<std::int32_t>& args, const std::vector<std::string>& texts);
    void bringStartsToShown(bool withOpacity);
    bool patternFits(bool report);
    void drawWindowOrFigure(int x1, int y1, int x2, int y2) const;
};

// A colour channel percentage 0..200 as a draw offset -255..255.
std::int32_t colorOffsetOfPercent(std::int32_t percent);

// The map the pictures follow, as the map fills it in VariableEffects: the view's position and
// size, and the current map's id. Until the map installs them no map is loaded (id -1, an
// empty view at 0,0).
MapDisplay pictureMapView();
std::int32_t pictureMapId();
