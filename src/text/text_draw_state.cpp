/*
 * Walks a text that holds stored control sequences from its first byte at each draw, either to
 * measure its lines or to draw as much as the reveal budget allows. draw() prepares a changed
 * text, resets pen and font, then calls step() until the text ends or a pause, a key wait or a
 * spent budget stops it; step() passes sequences to runSequence() and characters to glyph().
 * progress counts the units shown and hiddenBytes the bytes that cost none, so a character shows
 * once readPos is at most their sum. The pen moves in raw units, scaleDivisor / 2 to a pixel,
 * which endLine() turns into line sizes. Measuring walks fill the line tables that lineBreak()
 * reads back while drawing, so a changed text should be measured first.
 */
#include "text/text_draw_state.h"

#include <algorithm>
#include <cmath>

#include "gamedata/database_load.h"
#include "base/file_utilities.h"
#include "gamedata/control_text.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "text/cell_image_cache.h"
#include "base/control_sequence.h"
#include "text/font_cache.h"
#include "text/icon_list.h"
#include "text/text_walk.h"

namespace {

using Kind = ControlSequenceKind;

// Large enough that the budget check in step() passes for texts of up to about a million bytes.
constexpr double kShowAllProgress = 1000000.0;
constexpr int kColorType = 12;
constexpr int kPauseFrames = 16;

// Fills new entries with 0 and leaves a table that is already long enough alone. A negative index
// does nothing, so callers must still check it before indexing.
void growTo(std::vector<std::int32_t>& values, std::int32_t index) {
    if (index >= 0 && values.size() <= static_cast<std::size_t>(index))
        values.resize(static_cast<std::size_t>(index) + 1, 0);
}

}  // namespace

// Brings a size into the range the data version and screen scale allow, then moves some sizes to a
// neighbour when fontSizeCompat is below 2. At screen scale 1, data version 219 turns 5 into 7,
// and the table turns 10 into 9. The table's results are not themselves remapped, so clamping a
// size twice gives the same size.
std::int32_t clampFontSize(std::int32_t v, const TextSettings& s) {
    const bool compatTable = s.fontSizeCompat < 2;
    if (s.screenScale < 2) {
        if (s.dataVersion < 220) v = std::min(v, 128);
        v = std::max(v, s.dataVersion < 220 ? 7 : 4);
        if (compatTable) {
            switch (v) {
                case 8: v = 7; break;
                case 10: case 11: v = 9; break;
                case 13: v = 12; break;
                case 18: v = 17; break;
                case 22: v = 21; break;
                case 26: v = 25; break;
                default: break;
            }
        }
        return std::min(v, 128);
    }
    if (s.dataVersion < 220) v = std::min(v, 80);
    v = std::max(v, 2);
    if (compatTable) {
        switch (v) {
            case 4: v = 3; break;
            case 5: v = 6; break;
            case 9: v = 8; break;
            case 11: v = 10; break;
            case 13: v = 12; break;
            default: break;
        }
    }
    // The upper bound shrinks with the screen scale: at scale 2 no size passes 64, so 100 in data
    // version 220 becomes 64.
    return std::min(v, 128 / s.screenScale);
}

std::int32_t clampFontSize(std::int32_t size) { return clampFontSize(size, currentTextSettings()); }

TextDrawState::TextDrawState() {
    kitSetDefaultFontType(34);
    kitSetDefaultFontThickness(5);
}

// An index outside the table gives black, which also covers a table that is still empty.
std::uint32_t TextDrawState::colorAt(std::int32_t index) const {
    if (index >= 0 && static_cast<std::size_t>(index) < colors.size()) return colors[static_cast<std::size_t>(index)];
    return kitMakeColor(0, 0, 0);
}

// Relies on hiddenBytes as the last walk left it. A text of 10 bytes with 4 hidden is fully shown
// at progress 6.0 but not at 5.9, since the fraction is cut off.
bool TextDrawState::fullyShown() const {
    return static_cast<std::int64_t>(progress) + hiddenBytes >= static_cast<std::int64_t>(text.size());
}

// Records the current line at the pen's present place. It may run many times for one line: the
// width keeps its largest value, so a pen moved back does not shrink the line, while top and
// height take the latest values.
void TextDrawState::endLine(std::int32_t height) {
    for (auto* values : {&lineWidths, &lineTops, &lineHeights, &lineRawWidths}) growTo(*values, lineIndex);
    if (lineIndex < 0) return;
    const auto i = static_cast<std::size_t>(lineIndex);
    // Raw pen units become pixels here: with scaleDivisor 4, penX 100 gives 50. The raw value is
    // kept beside it in lineRawWidths.
    const std::int32_t px = penX * 2 / std::max(1, scaleDivisor);
    if (lineWidths[i] < px) {
        lineWidths[i] = px;
        lineRawWidths[i] = penX;
        maxLineWidth = std::max(maxLineWidth, px);
        maxRawWidth = std::max(maxRawWidth, penX);
    }
    lineTops[i] = penY * 2 / std::max(1, scaleDivisor);
    lineHeights[i] = height;
}

// Runs a walk that draws nothing, then takes the widest line and the lowest line bottom. The
// bottoms are compared line by line because a position code can put a later line above an earlier
// one.
void TextDrawState::measure(std::int32_t& width, std::int32_t& height) {
    draw(false, 1.0, 1.0, 0.0);
    width = height = 0;
    for (std::size_t i = 0; i < lineWidths.size(); ++i) width = std::max(width, lineWidths[i]);
    for (std::size_t i = 0; i < lineTops.size() && i < lineHeights.size(); ++i)
        height = std::max(height, lineTops[i] + lineHeights[i]);
}

// Starts a new text over: the line tables, the pause and key-wait positions and the list of failed
// images belong to the old text. Speed is left as it was unless the text holds a speed change.
void TextDrawState::prepare(const TextSettings& s) {
    preparedText = sourceText;
    lineWidths.clear();
    lineTops.clear();
    lineHeights.clear();
    maxLineWidth = maxRawWidth = 0;
    if (showAll) {
        progress = kShowAllProgress;
    } else {
        progress = previousProgress = 0.0;
    }
    text = sourceText;
    pausePos = pauseFrames = waitKeyPos = hiddenBytes = 0;
    waitingForKey = autoClose = false;
    failedImages.clear();
    cacheErrorReported = drawErrorReported = false;
    // The first growth step cannot run past the first speed change.
    const std::size_t speedAt = text.find(std::string_view("\x01\x06\x0C", 3));
    // With the first speed change at byte 9 and a frameStep of 30, speed is held to 10. The lower
    // bound of 1 keeps the text moving when the change stands at the very start.
    if (speedAt != std::string::npos)
        speed = std::max(1.0, std::min(speed, static_cast<double>(speedAt + 1) * 30.0 / s.frameStep));
}

// The record number is the colour index that a Color sequence names, so a record is added even
// when its channels are unset. Negative channels count as 0.
void TextDrawState::rebuildColors() {
    colorsDirty = false;
    colors.clear();
    const std::int32_t records = SystemDatabase.recordCount(kColorType);
    for (std::int32_t r = 0; r < records; ++r) {
        const auto channel = [&](int item) { return std::max(0, SystemDatabase.getNumber(kColorType, r, item)); };
        colors.push_back(kitMakeColor(channel(0), channel(1), channel(2)));
    }
}

// Puts back what the sequences change during a walk, so that a redraw does not start with the
// font, colour or pen the last walk ended with. hiddenBytes is counted afresh as well.
void TextDrawState::resetWalk(Walk& w) {
    const TextSettings& s = w.s;
    readPos = 0;
    colorIndex = 0;
    fontSlot = 0;
    edgeWidth = 0;
    fontSize = clampFontSize(s.defaultFontSize, s);
    edgeColorIndex = shadowColorIndex = -1;
    penX = penY = lineIndex = 0;
    hiddenBytes = 0;
    // Screen scale 2 gives a divisor of 4, so a font of size 20 is asked for at 40 raw units; text
    // scale 200 halves the divisor to 2. The lower bounds below keep later divisions away from
    // zero.
    scaleDivisor = 2 * s.screenScale;
    w.d = s.oldLayout ? 2 : 2 * s.screenScale;
    if (s.textScale == 200) {
        scaleDivisor /= 2;
        w.d /= 2;
    }
    scaleDivisor = std::max(1, scaleDivisor);
    w.d = std::max(1, w.d);
    w.antialias = fontCache().defaultAntialias;
    w.shadowOffset = s.shadowOffset;
    w.metrics->fontHandle(0, scaleDivisor * fontSize / 2, s.fontThickness, 0, w.antialias);
}

void TextDrawState::draw(bool drawFlag, double zoomX, double zoomY, double angle) {
    if (sourceText.empty()) return;
    Walk w;
    w.s = currentTextSettings();
    w.metrics = &textMetrics();
    // The source is compared by content, so assigning the same text again does not restart the
    // reveal.
    if (sourceText != preparedText || text.empty()) prepare(w.s);
    // Must come before the walk, because a Color sequence is limited to the number of colours in
    // the table.
    if (colorsDirty) rebuildColors();
    resetWalk(w);
    w.drawing = drawFlag;
    const double k = w.s.textScale / 100;
    w.zoomX = zoomX * k;
    w.zoomY = zoomY * k;
    w.angle = w.s.dataVersion >= 230 ? angle : 0.0;
    while (static_cast<std::size_t>(readPos) < text.size())
        if (!step(w)) break;
    // Glyphs are gathered into runs, so the last run is still pending when the walk stops, whether
    // at the end or at a pause.
    flushGlyphs(w);
}

// Handles one character or one control sequence and returns false to end the walk. The checks are
// made before anything is drawn.
bool TextDrawState::step(Walk& w) {
    // A Pause sequence sets pausePos one past its own end, so the walk stops right after the
    // sequence for as long as frames remain.
    if (pauseFrames > 0 && pausePos - 1 <= readPos) return false;
    const auto start = static_cast<std::size_t>(readPos);
    const std::string_view rest = std::string_view(text).substr(start);
    const int length = std::clamp(kitCharByteLength(rest, w.s.codePage), 1, static_cast<int>(rest.size()));
    readPos += length;
    // A character costs at most two units: one of three bytes hides one byte and costs 2, a
    // one-byte character costs 1.
    hiddenBytes += std::max(length - 2, 0);
    if (w.drawing) {
        // Instant text pulls progress along with it, so the normal reveal goes on from the end of
        // the instant part instead of catching up first.
        if (w.instant)
            progress = std::max(progress, static_cast<double>(readPos - hiddenBytes));
        else if (readPos > static_cast<std::int64_t>(progress) + hiddenBytes)
            return false;
    }
    // waitKeyPos is the end of the key-wait sequence, so the first character read after it ends
    // the walk until the wait is cleared.
    if (waitingForKey && waitKeyPos < readPos) return false;
    const char c = text[start];
    if (c == kControlStart) return runSequence(w, start);
    if (c == '\n') {
        lineBreak(w);
    } else if (c != '\r') {
        glyph(w, rest.substr(0, static_cast<std::size_t>(length)));
    }
    return true;
}

// Draws or measures one character and moves the pen. The line height is raised first so that the
// glyph counts towards its own line.
void TextDrawState::glyph(Walk& w, std::string_view character) {
    w.lineHeight = std::max(w.lineHeight, fontSize);
    const int pixelSize = scaleDivisor * fontSize / 2;
    const Walk::GlyphRun& run = w.run;
    // A run shares one font, so a change of slot, size, outline or antialiasing must send out the
    // gathered glyphs before the next is added.
    if (run.active && (run.slot != fontSlot || run.pixelSize != pixelSize || run.outline != edgeWidth ||
                       run.antialias != w.antialias))
        flushGlyphs(w);
    const int handle = w.metrics->fontHandle(fontSlot, pixelSize, w.s.fontThickness, edgeWidth, w.antialias);
    ++w.itemCount;
    if (w.drawing && !drawGlyph(w, character, handle, false)) return;
    const int advance = w.metrics->advance(character, handle);
    // Character narrowing goes by bytes, up to two: with divisor 4 and a narrowing of 1, a
    // one-byte character loses 1 raw unit and a longer one 2.
    const int bytes = std::min<int>(static_cast<int>(character.size()), 2);
    const int edgeSpace = edgeWidth != 0 && character == " " ? 2 : 0;
    penX += advance + edgeSpace - (scaleDivisor * w.letterNarrowing) / 2 -
            (bytes * scaleDivisor * w.s.characterNarrowing) / 4;
    if (!w.drawing) endLine(w.lineHeight);
}

void TextDrawState::lineBreak(Walk& w) {
    penX = w.lineStartX;
    if (w.s.dataVersion >= 203) {
        // The height can be 0 here, for instance after a PosY sequence in data from version 220
        // on; without this the break would not move down.
        if (w.lineHeight == 0) w.lineHeight = fontSize;
        penY += scaleDivisor * w.lineHeight / 2;
    } else if (w.itemCount > 0) {
        // Old data: line feeds before the first item take no room.
        penY += scaleDivisor * w.lineHeight / 2;
    }
    // Line spacing is added only below a line with a recorded height. Line feeds at the very start
    // of a text therefore begin without it.
    const bool lineHoldsSomething = lineIndex >= 0 && static_cast<std::size_t>(lineIndex) < lineHeights.size() &&
                                    lineHeights[static_cast<std::size_t>(lineIndex)] != 0;
    if (lineHoldsSomething) {
        const int s = w.s.lineSpacingScale;
        // The two forms round at different points. With divisor 4, a spacing of 5 and a scale of
        // 16, the text's own spacing gives 10 * 16 / 32 = 5, while the default gives 2 * 4 / 2 =
        // 4.
        if (w.hasLineSpacing)
            penY += ((scaleDivisor * w.lineSpacing) / 2) * s / 32;
        else
            penY += ((w.s.defaultLineSpacing * s) / 32) * scaleDivisor / 2;
    }
    ++lineIndex;
    w.lineHeight = fontSize;
    growTo(lineHeights, lineIndex);
    // Gives a line a height before anything stands on it, so that the break ending an empty line
    // adds spacing too.
    if (!w.drawing) lineHeights[static_cast<std::size_t>(lineIndex)] = scaleDivisor * fontSize / 2;
}

// Applies the sequence at start and moves readPos past it. Its bytes are mostly hidden, so a
// setting takes effect together with the character after it and costs no unit of its own.
bool TextDrawState::runSequence(Walk& w, std::size_t start) {
    const ControlSpan span = controlSpanAt(text, start);
    // A sequence cut by the end of the text stops the walk.
    if (!span.complete) return false;
    // Too short to hold a kind byte: it is passed over and costs one unit.
    if (span.length < 3) {
        readPos = static_cast<std::int32_t>(start + span.length);
        hiddenBytes += static_cast<std::int32_t>(span.length) - 1;
        return true;
    }
    const std::string_view block = std::string_view(text).substr(start, span.length);
    const auto kind = static_cast<Kind>(static_cast<std::uint8_t>(block[2]));
    const auto params = static_cast<std::int32_t>(span.length) - 3;
    // Set from start rather than added to, because step() has already moved readPos past the first
    // character.
    readPos = static_cast<std::int32_t>(start) + 3;
    hiddenBytes += 3;
    const std::int32_t n = controlNumber(block);
    // Both counters move together, which is what keeps the parameters free of cost.
    const auto passParams = [&] {
        readPos += params;
        hiddenBytes += params;
    };
    const int percent = w.s.textScale;
    switch (kind) {
        case Kind::Backslash: glyph(w, "\\"); break;
        case Kind::Color:
            // Indexes past the table take the last colour; with an empty table the number is kept
            // as it is.
            colorIndex = colors.empty() ? n : std::min<std::int32_t>(n, static_cast<std::int32_t>(colors.size()) - 1);
            break;
        case Kind::FontSize:
            fontSize = clampFontSize(n, w.s);
            w.lineHeight = std::max(w.lineHeight, fontSize);
            break;
        case Kind::LineHeight: w.lineHeight = n; break;
        case Kind::EdgeOn: edgeWidth = 1; break;
        case Kind::EdgeOff: edgeWidth = 0; break;
        case Kind::LetterSpacing: w.letterNarrowing = n; break;
        case Kind::InstantOn: w.instant = true; break;
        case Kind::InstantOff: w.instant = false; break;
        case Kind::Speed:
            // Counts as an item, so in data before version 203 a line feed after it takes room.
            ++w.itemCount;
            if (w.drawing) speed = std::max(n == 0 || n == 65535 ? w.s.defaultTextSpeed : n, 1);
            break;
        case Kind::Pause:
            // Each draw walks the text again from the start, so a pause is set only when it lies
            // beyond the last one. Otherwise a finished pause would begin again at the next draw.
            // WaitKey follows the same rule.
            if (w.drawing && readPos + params > pausePos) {
                pausePos = readPos + params + 1;
                pauseFrames = kPauseFrames;
            }
            break;
        case Kind::WaitKey:
            if (w.drawing && readPos + params > waitKeyPos) {
                waitKeyPos = readPos + params;
                waitingForKey = true;
            }
            break;
        case Kind::AutoClose:
            if (w.drawing) autoClose = true;
            break;
        case Kind::Font: fontSlot = std::clamp(n, 0, 3); break;
        case Kind::LineSpacing:
            // The flag lets a text ask for a spacing of 0, which would otherwise look like no
            // request.
            w.hasLineSpacing = true;
            w.lineSpacing = n;
            break;
        case Kind::AlignLeft: w.alignment = 0; break;
        case Kind::AlignCenter: w.alignment = 1; break;
        case Kind::AlignRight: w.alignment = 2; break;
        case Kind::Icon:
        case Kind::IconNearest:
            // The three digits are not hidden: an icon costs 3 units of the budget.
            readPos += params;
            icon(w, n, kind == Kind::IconNearest);
            return true;
        case Kind::Image:
        case Kind::ImageNearest:
            // The parameters must be passed first, because the name, like a ruby group, is read
            // from the text at readPos.
            passParams();
            image(w, kind == Kind::ImageNearest);
            return true;
        case Kind::Ruby:
            passParams();
            ruby(w);
            return true;
        // At screen scale 1 and text scale 200, a move of 50 adds 25 raw units, which endLine()
        // with divisor 1 reads as 50 pixels again.
        case Kind::MoveX: penX += n * 100 / percent; break;
        case Kind::MoveY: penY += n * 100 / percent; break;
        case Kind::PosX: penX = n * 100 / percent; break;
        case Kind::PosY:
            penY = n * 100 / percent;
            // The new row takes its height from what is placed on it, not from the row the pen
            // left.
            if (w.s.dataVersion >= 220) w.lineHeight = 0;
            break;
        case Kind::AntialiasOn: w.antialias = 1; break;
        case Kind::AntialiasOff: w.antialias = 0; break;
        case Kind::EdgeColor: edgeColorIndex = n; break;
        case Kind::ShadowColor: shadowColorIndex = n; break;
        case Kind::EdgeWidth: edgeWidth = std::clamp(n, 0, 9); break;
        case Kind::IconScale: w.iconScale = n; break;
        case Kind::LineStartX: w.lineStartX = n * 100 / percent; break;
        case Kind::FontSizeAdd:
            // The sum is made in 64 bits so that a large step cannot overflow. The clamp can undo
            // a small one: with the compatibility table, 12 plus 1 becomes 13 and then 12 again.
            fontSize = clampFontSize(static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                         std::int64_t{fontSize} + n, INT32_MIN, INT32_MAX)),
                                     w.s);
            w.lineHeight = std::max(w.lineHeight, fontSize);
            break;
        case Kind::ShadowOn: w.shadowOffset = std::max(w.s.shadowOffset, 1); break;
        case Kind::ShadowOff: w.shadowOffset = 0; break;
        default: break;   // unassigned kinds are passed over whole
    }
    passParams();
    // A move alone can widen or shift a line, so it is recorded even if no character follows.
    if (kind == Kind::MoveX || kind == Kind::MoveY || kind == Kind::PosX || kind == Kind::PosY) {
        if (w.s.dataVersion < 203) ++w.itemCount;
        if (!w.drawing) endLine(w.lineHeight);
    }
    return true;
}

// A number out of range or without a loaded image takes no room and does not count as an item.
void TextDrawState::icon(Walk& w, std::int32_t number, bool nearest) {
    growTo(lineRawWidths, lineIndex);
    const IconList& icons = iconList();
    if (number < 0 || number >= kIconNumberLimit || static_cast<std::size_t>(number) >= icons.handles.size()) return;
    const int handle = icons.handles[static_cast<std::size_t>(number)];
    if (handle <= 0) return;
    const auto i = static_cast<std::size_t>(number);
    placeItem(w, handle, icons.widths[i] * w.iconScale / 100, icons.heights[i] * w.iconScale / 100, nearest);
}

// Reads up to the next "]" outside control sequences and moves pos past it: from 0 in "a.png]b" it
// returns "a.png" and sets pos to 6. Without a "]" the rest of the text is taken.
std::string TextDrawState::readBracketText(std::size_t& pos) const {
    const int close = findSkippingControls(text, "]", static_cast<int>(pos));
    const std::size_t end = close < 0 ? text.size() : static_cast<std::size_t>(close);
    std::string read = text.substr(pos, end - pos);
    std::replace(read.begin(), read.end(), '\0', '\\');
    pos = close < 0 ? text.size() : end + 1;
    return read;
}

void TextDrawState::image(Walk& w, bool nearest) {
    growTo(lineRawWidths, lineIndex);
    // The name's bytes and its "]" are not hidden: each costs one unit of the budget.
    auto pos = static_cast<std::size_t>(readPos);
    std::string name = readBracketText(pos);
    // The name is consumed before any check, so a failing image does not leave its name to be
    // shown as text.
    readPos = static_cast<std::int32_t>(pos);
    if (name.empty()) return;
    name = controlSequencesToText(name);
    // A failed name is not tried again until prepare() clears the set, which spares a load attempt
    // at every draw.
    if (failedImages.contains(name)) return;
    if (!isSafeFilePath(name, 1) || !loadCellImage(name, 1, 1, 0)) {
        failedImages.insert(name);
        return;
    }
    const std::vector<int>* handles = cellImageCache().entry(cellImageCache().find(name));
    if (!handles || handles->empty() || handles->front() <= 0) return;
    int width = 0, height = 0;
    kitGetImageSize(handles->front(), &width, &height);
    placeItem(w, handles->front(), width * w.iconScale / 100, height * w.iconScale / 100, nearest);
}

// Shared by icons and images: raises the line to the item's height, draws it, then moves the pen
// on by its width.
void TextDrawState::placeItem(Walk& w, int handle, std::int32_t width, std::int32_t height, bool nearest) {
    w.lineHeight = std::max(w.lineHeight, height);
    if (w.drawing) drawItem(w, handle, width, height, nearest);
    // Makes up for the halved divisor: at screen scale 1 and text scale 200, a width of 24 moves
    // the pen by 48 * 1 / 2 = 24 raw units, or 48 pixels.
    const std::int32_t advanceWidth = w.s.textScale == 200 ? width * (2 / w.s.screenScale) : width;
    penX += (scaleDivisor * advanceWidth) / 2 - (scaleDivisor * w.letterNarrowing) / 2;
    ++w.itemCount;
    if (!w.drawing) endLine(w.lineHeight);
}

// Reads a group of the form "base,ruby]" from readPos. The base moves the pen like ordinary text,
// while the ruby text adds nothing to the measured width. Without a comma the rest of the text is
// taken as base.
void TextDrawState::ruby(Walk& w) {
    flushGlyphs(w);   // the group asks for fonts of its own
    w.lineHeight = std::max(w.lineHeight, fontSize);
    if (!w.drawing) endLine(w.lineHeight);
    const bool newCosts = w.s.dataVersion >= 230;
    const int handle =
        w.metrics->fontHandle(fontSlot, scaleDivisor * fontSize / 2, w.s.fontThickness, edgeWidth, w.antialias);
    const std::int32_t savedSize = fontSize, savedColor = colorIndex;
    // Three units of credit: a group reached with the least progress shows its first three
    // one-byte characters at once, and the fourth waits for one more unit.
    if (newCosts) hiddenBytes += 3;
    const std::int32_t baseStart = penX;
    std::int32_t baseBytes = 0;
    bool comma = false;
    while (static_cast<std::size_t>(readPos) < text.size()) {
        const auto at = static_cast<std::size_t>(readPos);
        const std::string_view rest = std::string_view(text).substr(at);
        std::string character;
        std::size_t length;
        if (rest[0] == kControlStart) {
            // A stored backslash inside the base is its glyph; other sequences show nothing.
            const ControlSpan span = controlSpanAt(text, at);
            length = span.length;
            if (span.complete && span.length == 3 && rest[2] == static_cast<char>(Kind::Backslash)) character = '\\';
        } else {
            length = static_cast<std::size_t>(std::clamp(kitCharByteLength(rest, w.s.codePage), 1,
                                                         static_cast<int>(rest.size())));
            character = std::string(rest.substr(0, length));
        }
        readPos += static_cast<std::int32_t>(length);
        // Leaving here needs no clean-up, since fontSize changes only after the comma.
        if (newCosts && w.drawing && readPos >= static_cast<std::int64_t>(progress) + hiddenBytes) return;
        baseBytes += static_cast<std::int32_t>(length);
        if (character == ",") {
            comma = true;
            break;
        }
        // The bytes of a sequence that shows nothing still count in baseBytes.
        if (character.empty()) continue;
        if (character == std::string(1, '\0')) character = "\\";
        if (w.drawing) drawGlyph(w, character, handle, true);
        const int bytes = std::min<int>(static_cast<int>(character.size()), 2);
        // Unlike in glyph(), narrowing cannot move the pen backwards within the base.
        penX += std::max(0, w.metrics->advance(character, handle) - (scaleDivisor * w.letterNarrowing) / 2 -
                                (bytes * scaleDivisor * w.s.characterNarrowing) / 4);
    }
    if (comma) {
        fontSize = w.s.rubyFontSize;
        const int rubyHandle =
            w.metrics->fontHandle(fontSlot, scaleDivisor * fontSize / 2, w.s.fontThickness, edgeWidth, w.antialias);
        auto pos = static_cast<std::size_t>(readPos);
        const std::string rubyText = readBracketText(pos);
        readPos = static_cast<std::int32_t>(pos);
        if (w.drawing) drawRubyText(w, rubyText, rubyHandle, baseStart, savedSize);
        // The ruby text and its "]" are free; the base alone uses up the budget.
        if (newCosts) hiddenBytes += static_cast<std::int32_t>(rubyText.size()) + 1;
    }
    // Data before version 230 draws the whole group at once and settles the budget afterwards: the
    // base bytes, comma included, are taken off hiddenBytes, and progress is raised to at least
    // the read position less those bytes.
    if (!newCosts) {
        hiddenBytes -= baseBytes;
        if (w.drawing) progress = std::max(progress, static_cast<double>(readPos - baseBytes));
    }
    // The ruby size must not reach the text after the group.
    fontSize = savedSize;
    colorIndex = savedColor;
    ++w.itemCount;
    if (!w.drawing) endLine(w.lineHeight);
}
