#pragma once
// The state one walk of a TextDrawState keeps, reset at the start of every walk (shared by
// the layout and the drawing code).

#include <string>

#include "text/font_cache.h"
#include "text/text_draw_state.h"
#include "text/text_settings.h"

struct TextDrawState::Walk {
    TextSettings s;
    TextMetrics* metrics = nullptr;
    bool drawing = false;
    double zoomX = 1.0, zoomY = 1.0, angle = 0.0;
    std::int32_t lineHeight = 0;        // the tallest thing on the line so far, font points
    std::int32_t letterNarrowing = 0;   // pixels
    bool hasLineSpacing = false;
    std::int32_t lineSpacing = 0;
    std::int32_t alignment = 0;         // 0 left, 1 centre, 2 right
    bool instant = false;
    int antialias = 1;
    std::int32_t iconScale = 100;
    std::int32_t lineStartX = 0;
    std::int32_t shadowOffset = 0;
    std::int32_t itemCount = 0;
    std::int32_t d = 2;                 // the layout divisor of vertical glyph offsets

    // Plain glyphs that follow each other exactly (same font, colours and line, each starting
    // where the previous one's advance ends) are drawn as one string: the kit draws a string
    // as its characters one after another, and one call costs far less than one per glyph.
    struct GlyphRun {
        bool active = false;
        std::string text;
        int handle = 0;
        std::uint32_t color = 0, edge = 0;
        int x = 0, y = 0, width = 0;
        // The font values the run's handle was made for. Asking for other values may create a
        // font, and the hundred-and-first creation releases every handle, the run's included,
        // so the run is drawn before such a request.
        int slot = 0, pixelSize = 0, outline = 0, antialias = 0;
    } run;
};
