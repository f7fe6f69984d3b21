// Putting a walked text on screen: glyphs, ruby, icons and inline images, with the caller's
// zoom and rotation and the text alignment.

#include <cmath>

#include "catalogue/translate.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "text/text_draw_state.h"
#include "text/text_report.h"
#include "text/text_walk.h"

namespace {

// Index into colors for ruby text; colorAt gives black when the list is shorter than this.
constexpr int kRubyColorIndex = 13;

// Exact comparisons on purpose: a text at precisely zoom 1 and angle 0 takes the whole-pixel draw,
// and only such text may be batched by queueGlyph.
bool isPlain(const TextDrawState::Walk& w) { return w.angle == 0.0 && w.zoomX == 1.0 && w.zoomY == 1.0; }

// The screen bounds items are culled against, with a margin of two tiles beyond the top-left.
bool outsideScreen(const TextDrawState::Walk& w, double x, double y, int width, int height) {
    // The integer division rounds the screen size down to a multiple of scale: 481 at scale 2
    // gives 480. The margin is multiplied by scale too, so with tileSize 32 a 24 wide item at zoom
    // 1 is dropped once x reaches -(24 + 64) * 2 = -176.
    const int scale = w.s.screenScale;
    const int margin = 2 * w.s.tileSize;
    return y >= (w.s.screenHeight / scale) * scale || y <= -(std::trunc(height * w.zoomY) + margin) * scale ||
           x <= -(std::trunc(width * w.zoomX) + margin) * scale || x >= (w.s.screenWidth / scale) * scale;
}

}  // namespace

// Shares out the slack between this line and the widest one: with widths 200 and 300 at zoom 1,
// alignment 1 shifts by 50 (centred) and 2 by 100 (right). The zoom is already included, so
// callers add the result to penX * zoomX. A line without a recorded width counts as 0 and shifts
// too far, which is why aligned text is measured first.
std::int32_t TextDrawState::alignmentOffset(const Walk& w) const {
    std::int32_t raw = 0;
    if (lineIndex >= 0 && static_cast<std::size_t>(lineIndex) < lineRawWidths.size())
        raw = lineRawWidths[static_cast<std::size_t>(lineIndex)];
    return static_cast<std::int32_t>(std::trunc((maxRawWidth - raw) * w.alignment * w.zoomX * 0.5));
}

int TextDrawState::drawTextAt(const Walk& w, double lx, double ly, std::string_view character, int handle,
                              std::uint32_t color, std::uint32_t edge, int offset) const {
    // lx and ly are already zoomed and relative to the origin, which is the centre of rotation: a
    // quarter turn moves a point 10 to the right to 10 below. The offset is added after rotating,
    // so a shadow falls in the same screen direction at any angle.
    if (w.angle != 0.0) {
        const double c = std::cos(w.angle), s = std::sin(w.angle);
        const int x = static_cast<int>(std::trunc(originX + lx * c - ly * s)) + offset;
        const int y = static_cast<int>(std::trunc(originY + lx * s + ly * c)) + offset;
        return kitDrawTextRotated(x, y, w.zoomX, w.zoomY, 0.0, 0.0, w.angle, color, handle, edge, 0, character);
    }
    if (isPlain(w)) {
        const int x = static_cast<int>(std::trunc(originX + lx)) + offset;
        const int y = static_cast<int>(std::trunc(originY + ly)) + offset;
        return kitDrawTextWithFont(x, y, character, color, handle, edge, 0);
    }
    return kitDrawTextScaled(static_cast<float>(originX + lx + offset), static_cast<float>(originY + ly + offset),
                             w.zoomX, w.zoomY, character, color, handle, edge, 0);
}

// The shadow first, in the shadow colour as both colour and outline; the result of the last
// draw (the glyph itself).
int TextDrawState::drawWithShadow(const Walk& w, double lx, double ly, std::string_view character, int handle,
                                  std::uint32_t color) const {
    if (w.shadowOffset != 0) {
        const std::uint32_t shadow = colorAt(shadowColorIndex);
        drawTextAt(w, lx, ly, character, handle, shadow, shadow, w.shadowOffset);
    }
    return drawTextAt(w, lx, ly, character, handle, color, colorAt(edgeColorIndex), 0);
}

// False comes back only when the font cannot cache the glyph; a culled glyph or a failed draw
// still returns true. A ruby base skips culling, the cache check, batching and the error report.
bool TextDrawState::drawGlyph(Walk& w, std::string_view character, int handle, bool rubyBase) {
    const std::int32_t a = alignmentOffset(w);
    // The drop that puts a smaller glyph on the line's bottom: height 40 and size 24 give 16.
    const std::int32_t rise = w.lineHeight - fontSize;
    const double lx = a + penX * w.zoomX;
    // Glyphs of one line share their bottom with the tallest glyph before them.
    const double ly = (penY + (rubyBase ? rise : (rise * w.d) / 2)) * w.zoomY;
    if (!rubyBase) {
        // The bounds test knows nothing of rotation, so turned text is not culled. Culling comes
        // before the cache check, so an off-screen glyph cannot raise the cache error.
        if (w.angle == 0.0) {
            const double sy = std::trunc((rise + penY) * w.zoomY) + originY;
            const double sx = a + originX + std::trunc(penX * w.zoomX);
            if (outsideScreen(w, sx, sy, fontSize, fontSize)) return true;
        }
        if (!w.s.softMode && !w.metrics->glyphCacheReady(handle)) {
            if (!cacheErrorReported) {
                cacheErrorReported = true;
                std::string line = translateWithNumber(
                    "次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d",
                    fontSize);
                // The character is put in by hand, and a translated line without the placeholder
                // is left as it is.
                if (const auto at = line.find("%s"); at != std::string::npos) line.replace(at, 2, character);
                reportTextError(line, "", "");
            }
            return false;
        }
    }
    // A batched run is drawn by one plain call without shadow, so only such glyphs may join. Their
    // draw result is seen later, in flushGlyphs.
    if (!rubyBase && isPlain(w) && w.shadowOffset == 0 && edgeWidth == 0) {
        queueGlyph(w, static_cast<int>(std::trunc(originX + lx)), static_cast<int>(std::trunc(originY + ly)), character,
                   handle, colorAt(colorIndex), colorAt(edgeColorIndex));
        return true;
    }
    // Pending glyphs go out first to keep the drawing order.
    flushGlyphs(w);
    const int result = drawWithShadow(w, lx, ly, character, handle, colorAt(colorIndex));
    if (!rubyBase && result == -1 && !drawErrorReported) {
        drawErrorReported = true;
        reportTextError("Can't Draw Message.", sourceText, std::string(character));
    }
    return true;
}

void TextDrawState::queueGlyph(Walk& w, int x, int y, std::string_view character, int handle, std::uint32_t color,
                               std::uint32_t edge) {
    Walk::GlyphRun& run = w.run;
    // A glyph joins only if it starts exactly where the run ends: a run at x 100 with width 36
    // accepts x 136 on the same y. A gap, a new line or a change of font or colour starts a new
    // run.
    const bool continues = run.active && run.handle == handle && run.color == color && run.edge == edge &&
                           run.y == y && run.x + run.width == x;
    if (!continues) {
        flushGlyphs(w);
        run.active = true;
        run.text.clear();
        run.handle = handle;
        run.color = color;
        run.edge = edge;
        run.x = x;
        run.y = y;
        run.width = 0;
        run.slot = fontSlot;
        run.pixelSize = scaleDivisor * fontSize / 2;
        run.outline = edgeWidth;
        run.antialias = w.antialias;
    }
    run.text += character;
    run.width += w.metrics->advance(character, handle);
}

// Queued glyphs stay invisible until this runs, so it must come before anything else is drawn and
// after the last glyph.
void TextDrawState::flushGlyphs(Walk& w) {
    Walk::GlyphRun& run = w.run;
    if (!run.active) return;
    run.active = false;
    const int result = kitDrawTextWithFont(run.x, run.y, run.text, run.color, run.handle, run.edge, 0);
    if (result == -1 && !drawErrorReported) {
        drawErrorReported = true;
        reportTextError("Can't Draw Message.", sourceText, run.text);
    }
}

void TextDrawState::drawRubyText(Walk& w, std::string_view rubyText, int handle, std::int32_t baseStart,
                                 std::int32_t baseFontSize) {
    flushGlyphs(w);
    if (rubyText.empty()) return;
    const std::int32_t a = alignmentOffset(w);
    // The ruby's bottom touches the top of the base text: line height 40, base size 24, ruby size
    // 10 and scaleDivisor 2 give 6 below penY.
    const double ly = (penY + w.lineHeight - baseFontSize - (scaleDivisor * w.s.rubyFontSize) / 2) * w.zoomY;
    const std::uint32_t color = colorAt(kRubyColorIndex);
    std::vector<std::string_view> characters;
    std::vector<int> widths;
    std::int32_t rubyWidth = 0;
    for (std::size_t p = 0; p < rubyText.size();) {
        // The clamp keeps each step at one byte or more, so the loop ends, and within the string
        // when a multibyte character is cut short.
        const auto length = static_cast<std::size_t>(
            std::clamp(kitCharByteLength(rubyText.substr(p), w.s.codePage), 1, static_cast<int>(rubyText.size() - p)));
        characters.push_back(rubyText.substr(p, length));
        widths.push_back(w.metrics->advance(characters.back(), handle));
        rubyWidth += widths.back();
        p += length;
    }
    // penX must already stand behind the base text.
    const std::int32_t baseWidth = penX - baseStart;
    // Ruby wider than its base is drawn whole and centred, and may stick out on both sides: base
    // 100 to 124 and ruby width 40 start at 112 - 20 = 92.
    if (rubyWidth > baseWidth) {
        const std::int32_t localX = (penX + baseStart) / 2 - rubyWidth / 2;
        drawWithShadow(w, a + localX * w.zoomX, ly, rubyText, handle, color);
        return;
    }
    const auto count = static_cast<std::int32_t>(characters.size());
    // Narrower ruby is spread out, each character centred in an equal cell. Base start 100, width
    // 50 and three characters 10 wide give cells at 100, 116 and 133, and characters at 103, 119
    // and 136.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t cellStart =
            baseStart + static_cast<std::int32_t>(std::trunc(static_cast<double>(i) / count * baseWidth));
        const std::int32_t localX = cellStart + (baseWidth / count - widths[static_cast<std::size_t>(i)]) / 2;
        drawWithShadow(w, a + localX * w.zoomX, ly, characters[static_cast<std::size_t>(i)], handle, color);
    }
}

void TextDrawState::drawItem(Walk& w, int handle, std::int32_t width, std::int32_t height, bool nearest) {
    flushGlyphs(w);
    // The filter mode outlasts the call, so it is put back at the end, even when the item was
    // culled.
    if (nearest) kitSetDrawFilterMode(0);
    const std::int32_t a = alignmentOffset(w);
    const bool culled =
        w.angle == 0.0 && outsideScreen(w, originX + std::trunc(penX * w.zoomX),
                                        std::trunc((w.lineHeight - height + penY) * w.zoomY) + originY, width, height);
    if (!culled) {
        double top, bottom, right;
        if (w.s.textScale == 200) {
            top = penY + ((w.lineHeight - 2 * height / w.d) * w.d) / 2;
            bottom = penY + w.d * w.lineHeight / 2;
            right = penX + width * w.d / w.s.screenScale;
        } else {
            // The item stands on the line's bottom at scaleDivisor 2: line height 40 and height 24
            // span 16 to 40. At 4 the top stays and the bottom moves to 64, doubling the size.
            top = penY + w.lineHeight - height;
            bottom = penY + w.lineHeight + (scaleDivisor - 2) * height / 2;
            right = penX + width * scaleDivisor / 2;
        }
        if (w.angle == 0.0) {
            const auto x1 = static_cast<int>(std::trunc(a + originX + std::trunc(penX * w.zoomX)));
            const auto y1 = static_cast<int>(std::trunc(std::trunc(top * w.zoomY) + originY));
            const auto x2 = static_cast<int>(std::trunc(a + originX + std::trunc(right * w.zoomX)));
            const auto y2 = static_cast<int>(std::trunc(std::trunc(bottom * w.zoomY) + originY));
            kitDrawImageStretched(x1, y1, x2, y2, handle, 1);
        } else {
            const double lx = a + penX * w.zoomX, ly = top * w.zoomY;
            const double c = std::cos(w.angle), s = std::sin(w.angle);
            // The rotated draw takes a factor instead of a target rectangle, so the size comes
            // from iconScale as a percentage: screenScale 2 at 50 gives 1.0.
            const double scale = w.s.screenScale * w.iconScale / 100.0;
            kitDrawImageRotatedAbout(static_cast<int>(std::trunc(originX + lx * c - ly * s)),
                                     static_cast<int>(std::trunc(originY + lx * s + ly * c)), 0, 0, scale * w.zoomX,
                                     scale * w.zoomY, w.angle, handle, 1, 0);
        }
    }
    if (nearest) kitSetDrawFilterMode(nearestFilter == 1 ? 0 : w.s.drawFilterMode);
}
