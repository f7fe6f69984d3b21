#pragma once
// One formatted text block: a text holding control sequences, laid out line by line with a pen,
// shown progressively by a display budget and drawn with the cached fonts, icons and inline
// images. The message window, the choice window and string pictures each own one.
//
// Units: the pen works in layout units; pixels = units x 2 / scaleDivisor. At a text scale of
// 100 percent scaleDivisor is 2 x screenScale, so a layout unit is a screen pixel.
//
// Every walk starts from the first byte, so the effect of each sequence is re-established
// each frame. A measure walk records the line metrics (and ignores the budget); a draw walk
// lays out up to the budget and draws. Alignment uses the raw widths only a measure walk
// records, so an owner that aligns text measures after each new text before drawing.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_settings.h"

class TextDrawState {
public:
    std::string text;          // the working copy the walk reads
    std::string sourceText;    // set by the owner
    std::string preparedText;  // sourceText as of the last preparation
    float originX = 0, originY = 0;
    std::int32_t penX = 0, penY = 0;
    std::int32_t lineIndex = 0;
    std::int32_t readPos = 0;
    std::int32_t colorIndex = 0;
    std::int32_t fontSize = 24;
    std::int32_t edgeWidth = 0;
    double speed = 240.0;
    double progress = 0.0;     // display budget: units shown so far
    double previousProgress = 0.0;
    bool showAll = false;
    std::vector<std::int32_t> lineWidths;      // pixels
    std::vector<std::int32_t> lineTops;        // pixels
    std::vector<std::int32_t> lineHeights;     // 0 = a line holding nothing
    std::vector<std::int32_t> lineRawWidths;   // layout units, for alignment
    std::int32_t fontSlot = 0;
    bool waitingForKey = false;
    bool autoClose = false;
    std::int32_t pausePos = 0;
    std::int32_t pauseFrames = 0;
    std::int32_t waitKeyPos = 0;
    std::int32_t maxLineWidth = 0;
    std::int32_t maxRawWidth = 0;
    std::int32_t hiddenBytes = 0;   // bytes passed that take no display time
    std::int32_t scaleDivisor = 1;
    bool colorsDirty = true;
    std::int32_t edgeColorIndex = -1;
    std::int32_t shadowColorIndex = -1;
    std::vector<std::uint32_t> colors;   // system database type 12, one per record
    std::int32_t nearestFilter = 0;

    // The walk runs every frame: an inline image that cannot be loaded, a glyph the font
    // cannot cache and a failed draw are each reported once per text, not once per frame.
    std::set<std::string> failedImages;
    bool cacheErrorReported = false;
    bool drawErrorReported = false;

    TextDrawState();

    // drawFlag false measures (records the line metrics, draws nothing, ignores the budget),
    // true draws up to the budget. The angle (radians) counts from data version 230 on.
    void draw(bool drawFlag, double zoomX = 1.0, double zoomY = 1.0, double angle = 0.0);
    // A measure walk; the widest line and the lowest line bottom, 0 without lines.
    void measure(std::int32_t& width, std::int32_t& height);
    // colors[index], black outside the list.
    std::uint32_t colorAt(std::int32_t index) const;
    // Records the current line's metrics (measure walks only).
    void endLine(std::int32_t height);
    // The whole text is within the budget.
    bool fullyShown() const;

    struct Walk;

private:
    void prepare(const TextSettings& settings);
    void rebuildColors();
    void resetWalk(Walk& walk);
    // One character or sequence at readPos; false stops the walk.
    bool step(Walk& walk);
    bool runSequence(Walk& walk, std::size_t start);
    void glyph(Walk& walk, std::string_view character);
    void lineBreak(Walk& walk);
    void icon(Walk& walk, std::int32_t number, bool nearest);
    void image(Walk& walk, bool nearest);
    void placeItem(Walk& walk, int handle, std::int32_t width, std::int32_t height, bool nearest);
    void ruby(Walk& walk);
    std::string readBracketText(std::size_t& pos) const;

    // Drawing (text_drawing.cpp).
    std::int32_t alignmentOffset(const Walk& walk) const;
    bool drawGlyph(Walk& walk, std::string_view character, int handle, bool rubyBase);
    void queueGlyph(Walk& walk, int x, int y, std::string_view character, int handle, std::uint32_t color,
                    std::uint32_t edge);
    void flushGlyphs(Walk& walk);
    int drawTextAt(const Walk& walk, double lx, double ly, std::string_view character, int handle,
                   std::uint32_t color, std::uint32_t edge, int offset) const;
    int drawWithShadow(const Walk& walk, double lx, double ly, std::string_view character, int handle,
                       std::uint32_t color) const;
    void drawRubyText(Walk& walk, std::string_view rubyText, int handle, std::int32_t baseStart,
                      std::int32_t baseFontSize);
    void drawItem(Walk& walk, int handle, std::int32_t width, std::int32_t height, bool nearest);
};

// The font size a walk takes: the ranges and the replacement table by screen scale, data
// version and the run's font-size compatibility value.
std::int32_t clampFontSize(std::int32_t size);
std::int32_t clampFontSize(std::int32_t size, const TextSettings& settings);
