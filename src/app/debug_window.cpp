/*
 * Shows the end of the debug text in a small tool window and writes the whole text to a file on
 * request. One DebugWindow object holds the handles, the split lines and the scroll position.
 * refreshDebugWindow turns the log into UTF-8 lines, measures them and scrolls to the end; render
 * then draws them into an off-screen image and presents it. Events from the window change the
 * scroll position and render the same lines again, without reading the log. Closing frees the
 * handles and puts the object back to its defaults.
 */
#include "app/debug_window.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/control_sequence.h"
#include "base/debug_log.h"
#include "base/error_report.h"
#include "base/file_utilities.h"
#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/platform.h"
#include "kit/scan_codes.h"
#include "kit/tool_window.h"
#include "picture/picture_cache.h"

namespace {

// The layout of the dialog the window stands in for: a text pane with both scroll bars, a
// label and the save button below it.
constexpr int kPaneHeight = 440;
constexpr int kBarSize = 16;
constexpr int kTextLeft = 3, kTextTop = 2;
constexpr int kLineHeight = 14;
constexpr int kFontSize = 12;
constexpr int kSmallFontSize = 10;
constexpr int kButtonX = 141, kButtonY = 446, kButtonWidth = 56, kButtonHeight = 29;
constexpr int kWheelLines = 3;
constexpr int kHorizontalStep = 36;
// (440 - 16 - 2) / 14 rounds down to 30 whole lines; paging and the scroll limit count with this
// number.
constexpr int kVisibleLines = (kPaneHeight - kBarSize - kTextTop) / kLineHeight;
constexpr int kTextRight = kDebugWindowWidth - kBarSize;

struct DebugWindow {
    int window = -1;
    int image = -1;
    int font = -1;
    int smallFont = -1;                // the label and the button
    std::string shown;                 // the pane's text, UTF-8
    std::vector<std::string> lines;
    int topLine = 0;
    int horizontalOffset = 0;          // pixels, kept across refreshes
    int widestLine = 0;
    int mouseX = 0, mouseY = 0;
    bool ctrlHeld = false;
};

DebugWindow& debugWindow() {
    static DebugWindow window;
    return window;
}

// The dialog's own texts belonged to its window resource, not to the message catalogue: the
// catalogue's text when it has one, else the Japanese or the English text by the language.
const char* dialogText(const char* japanese, const char* english) {
    const char* text = translateText(japanese);
    if (std::string_view(text) != kMissingMessageText) return text;
    return SystemLanguage.load() == 0 ? japanese : english;
}

void setOpen(bool open) {
    debugLog().open = open;
    pictureSettings().debugWindowOpen = open;
}

// Whether the byte at cut is the trail byte of a two-byte character (or, in UTF-8, a
// continuation byte). A byte outside the lead range always ends a character, so the run of
// lead-range bytes just before the cut pairs up from its start: an odd run means the cut
// splits a pair. The look-back is bounded, so the cost does not grow with the text.
bool isLeadByte(int codePage, unsigned char b) {
    switch (codePage) {
        case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case 936:
        case 949:
        case 950: return b >= 0x81 && b <= 0xFE;
        default: return false;
    }
}

// Returns how many bytes after the cut belong to a character that began before it: up to three in
// UTF-8, none or one in the legacy pages. In code page 932 the bytes 41 83 41 (hex) cut before the
// last give a run of one, so one byte is skipped; 83 83 83 83 cut in the middle gives a run of
// two, so none is.
std::size_t splitBytesAt(std::string_view text, std::size_t cut, int codePage) {
    if (cut == 0 || cut >= text.size()) return 0;
    if (codePage == 0 || codePage == 65001) {
        std::size_t n = 0;
        while (cut + n < text.size() && n < 3 && (static_cast<unsigned char>(text[cut + n]) & 0xC0) == 0x80) ++n;
        return n;
    }
    std::size_t run = 0;
    while (run < cut && run < 4096 && isLeadByte(codePage, static_cast<unsigned char>(text[cut - 1 - run]))) ++run;
    return run % 2 == 1 ? 1 : 0;
}

// The result has at least one line: an empty text gives one empty line, and a text ending in a
// newline gives an empty last line, because the loop still runs when start equals the size. A
// carriage return before the newline is dropped.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

int maxTopLine(const DebugWindow& w) { return std::max(0, static_cast<int>(w.lines.size()) - kVisibleLines); }
int maxHorizontalOffset(const DebugWindow& w) { return std::max(0, w.widestLine + 2 * kTextLeft - kTextRight); }

// Checks the handles at each paint and measurement, not just at opening, so one that is no longer
// valid is made again before it is used.
bool ensureResources(DebugWindow& w) {
    if (!kitImagePixels(w.image)) w.image = kitMakeScreenImage(kDebugWindowWidth, kDebugWindowHeight);
    if (!kitIsFontValid(w.font)) w.font = kitCreateFont("MS Gothic", kFontSize, 3, 0);
    if (!kitIsFontValid(w.smallFont)) w.smallFont = kitCreateFont("MS Gothic", kSmallFontSize, 3, 0);
    return w.image > 0 && w.font > 0 && w.smallFont > 0;
}

void drawFrame(int x1, int y1, int x2, int y2, std::uint32_t fill, std::uint32_t edge) {
    kitDrawShapeRect(x1, y1, x2, y2, fill, 1);
    kitDrawShapeRect(x1, y1, x2, y2, edge, 0);
}

// A scroll bar's thumb along a track of length `track`: where the view starts and how much
// of the whole it shows.
void thumbSpan(int track, int first, int shown, int total, int& from, int& to) {
    // At least 1, so that the division below holds for a total of 0. For the vertical track of 422
    // pixels with 50 lines, 30 shown and 20 scrolled past, the length is 253 and the thumb runs
    // from 169 to 422, the very end.
    total = std::max(total, 1);
    const int length = std::max(8, std::min(track, track * shown / total));
    from = total > shown ? (track - length) * first / std::max(1, total - shown) : 0;
    to = from + length;
}

void drawScrollBars(const DebugWindow& w) {
    const std::uint32_t track = kitMakeColor(230, 230, 230), thumb = kitMakeColor(160, 160, 160),
                        edge = kitMakeColor(180, 180, 180);
    const int barX = kDebugWindowWidth - kBarSize, barY = kPaneHeight - kBarSize;
    drawFrame(barX, 0, kDebugWindowWidth, barY, track, edge);
    drawFrame(0, barY, barX, kPaneHeight, track, edge);
    kitDrawShapeRect(barX, barY, kDebugWindowWidth, kPaneHeight, kitMakeColor(240, 240, 240), 1);
    int from = 0, to = 0;
    thumbSpan(barY - 2, w.topLine, kVisibleLines, static_cast<int>(w.lines.size()), from, to);
    kitDrawShapeRect(barX + 2, 1 + from, kDebugWindowWidth - 2, 1 + to, thumb, 1);
    thumbSpan(barX - 2, w.horizontalOffset, kTextRight, w.widestLine + 2 * kTextLeft, from, to);
    kitDrawShapeRect(1 + from, barY + 2, 1 + to, kPaneHeight - 2, thumb, 1);
}

void render(DebugWindow& w) {
    if (!ensureResources(w)) return;
    // The target, blend mode and brightness are shared with the game's own drawing, so they are
    // kept here and put back before the window is presented.
    const int oldTarget = kitGetDrawTarget();
    int oldMode = 0, oldParam = 0, r = 0, g = 0, b = 0;
    kitGetBlendMode(&oldMode, &oldParam);
    kitGetDrawBrightness(&r, &g, &b);
    kitSetDrawTarget(w.image);
    kitSetBlendMode(kKitBlendNone, 255);
    kitSetDrawBrightness(255, 255, 255);

    kitDrawShapeRect(0, 0, kDebugWindowWidth, kDebugWindowHeight, kitMakeColor(240, 240, 240), 1);
    drawFrame(0, 0, kDebugWindowWidth, kPaneHeight, kitMakeColor(255, 255, 255), kitMakeColor(130, 130, 130));
    // One line more than fit whole, to fill the strip above the horizontal bar; the bar is painted
    // later and hides the rest of it.
    const int last = std::min(static_cast<int>(w.lines.size()), w.topLine + kVisibleLines + 1);
    for (int i = w.topLine; i < last; ++i)
        kitDrawTextWithFont(kTextLeft - w.horizontalOffset, kTextTop + (i - w.topLine) * kLineHeight, w.lines[i],
                            0x000000, w.font);
    drawScrollBars(w);   // over the ends of long lines
    kitDrawTextWithFont(0, kButtonY + 9, dialogText(" F3:デバッグウィンドウ切換", " F3: debug window"), 0x000000,
                        w.smallFont);
    drawFrame(kButtonX, kButtonY, kButtonX + kButtonWidth, kButtonY + kButtonHeight, kitMakeColor(225, 225, 225),
              kitMakeColor(112, 112, 112));
    const char* label = dialogText("ログ保存", "Save log");
    kitDrawTextWithFont(kButtonX + (kButtonWidth - kitGetTextWidthWithFont(label, w.smallFont)) / 2, kButtonY + 9,
                        label, 0x000000, w.smallFont);

    kitSetDrawTarget(oldTarget);
    kitSetBlendMode(oldMode, oldParam);
    kitSetDrawBrightness(r, g, b);
    kitPresentToolWindow(w.window, w.image);
}

// Saving opens another program and a message box, which can take the focus from the game, so
// running while inactive is switched on for that time and then put back as it was.
void pressSaveButton() {
    const bool before = kitGetRunWhenInactive();
    kitSetRunWhenInactive(1);
    saveDebugLog();
    kitSetRunWhenInactive(before ? 1 : 0);
}

// Uses the position of the last mouse move, since handleEvent passes no coordinates from the
// press. The bars have no dragging: the half that is clicked decides the direction, not the side
// of the thumb.
void click(DebugWindow& w) {
    const int x = w.mouseX, y = w.mouseY;
    if (x >= kButtonX && x < kButtonX + kButtonWidth && y >= kButtonY && y < kButtonY + kButtonHeight) {
        pressSaveButton();
        return;
    }
    const int barX = kDebugWindowWidth - kBarSize, barY = kPaneHeight - kBarSize;
    if (x >= barX && y < barY) {   // the vertical bar pages up or down
        w.topLine = std::clamp(w.topLine + (y < barY / 2 ? -kVisibleLines : kVisibleLines), 0, maxTopLine(w));
    } else if (y >= barY && y < kPaneHeight && x < barX) {
        w.horizontalOffset =
            std::clamp(w.horizontalOffset + (x < barX / 2 ? -kHorizontalStep : kHorizontalStep), 0, maxHorizontalOffset(w));
    } else {
        return;
    }
    render(w);
}

bool isCtrl(int code) { return code == kitkey::LeftCtrl || code == kitkey::RightCtrl; }

void handleEvent(int, const KitEvent& e) {
    DebugWindow& w = debugWindow();
    switch (e.type) {
        case KitEventType::Close: closeDebugWindow(); break;
        case KitEventType::MouseMove:
            w.mouseX = e.x;
            w.mouseY = e.y;
            break;
        case KitEventType::MouseDown:
            if (e.code == 1) click(w);
            break;
        case KitEventType::Wheel:
            // A positive wheel value goes towards the older lines, three per step; the clamp stops
            // it at both ends.
            w.topLine = std::clamp(w.topLine - e.value * kWheelLines, 0, maxTopLine(w));
            render(w);
            break;
        case KitEventType::KeyUp:
            if (isCtrl(e.code)) w.ctrlHeld = false;
            break;
        case KitEventType::KeyDown:
            if (isCtrl(e.code)) w.ctrlHeld = true;
            // The pane cannot be selected, so Ctrl+C copies all it shows.
            if (w.ctrlHeld && e.code == kitkey::C) kitSetClipboardText(w.shown);
            if (e.code == kitkey::F3) closeDebugWindow();
            break;
        default: break;
    }
}

// Right of the game window, kept on its display.
void placement(int& x, int& y) {
    int mx = 0, my = 0, mw = 0, mh = 0, dx = 0, dy = 0, dw = 0, dh = 0;
    kitGetMainWindowRect(&mx, &my, &mw, &mh);
    kitGetDisplayBounds(&dx, &dy, &dw, &dh);
    // The 200 are the window's 198 pixels and the gap of 2. On a display 1920 wide, a game window
    // from 1000 to 1800 puts this one at 1720, not 1802, so it overlaps the game rather than
    // leaving the display.
    x = std::min(mx + mw + 2, dx + dw - 200);
    y = my;
}

}  // namespace

std::string debugWindowPaneText(std::string_view text, std::string_view localeName, std::size_t maxBytes) {
    const int codePage = codePageOfLocaleName(localeName);
    const std::size_t cut = text.size() > maxBytes ? text.size() - maxBytes : 0;
    std::string_view tail = text.substr(cut);
    tail = tail.substr(0, tail.find('\0'));
    // Counted on the full text, as the legacy pages need the bytes before the cut. A NUL may end
    // the tail inside the split character, so the count is limited to what the tail holds.
    const std::size_t broken = std::min(splitBytesAt(text, cut, codePage), tail.size());
    std::string pane = broken ? "\xEF\xBF\xBD" : "";
    const std::string restored = restoreBackslashes(std::string(tail.substr(broken)));
    pane += codePage == 0 || codePage == 65001 ? restored : legacyToUtf8(restored, localeName);
    return pane;
}

int debugWindowHandle() {
    const int window = debugWindow().window;
    return kitIsToolWindowOpen(window) ? window : -1;
}

void openDebugWindow() {
    DebugWindow& w = debugWindow();
    if (kitIsToolWindowOpen(w.window)) return;
    int x = 0, y = 0;
    placement(x, y);
    w.window = kitOpenToolWindow(dialogText("デバッグウィンドウ", "Debug Window"), kDebugWindowWidth, kDebugWindowHeight, x, y,
                                 handleEvent);
    if (w.window < 0) {
        // Failure leaves the log and the open flags untouched, and the message appears once per
        // run however often F3 is tried.
        static bool told = false;
        if (!told) std::fprintf(stderr, "The debug window cannot be opened; the game goes on without it.\n");
        told = true;
        return;
    }
    debugLog().text.clear();
    debugLog().changed = true;
    setOpen(true);
}

void refreshDebugWindow() {
    DebugLog& log = debugLog();
    DebugWindow& w = debugWindow();
    log.changed = false;
    if (!log.open || !kitIsToolWindowOpen(w.window)) return;
    w.shown = debugWindowPaneText(log.text, dataLocaleName());
    w.lines = splitLines(w.shown);
    // Stays 0 when the fonts or the image cannot be made, which also brings the horizontal offset
    // back to 0 below.
    w.widestLine = 0;
    if (ensureResources(w))
        for (const std::string& line : w.lines)
            w.widestLine = std::max(w.widestLine, kitGetTextWidthWithFont(line, w.font));
    // Each refresh goes back to the end, so a vertical position chosen by hand lasts until the
    // next one.
    w.topLine = maxTopLine(w);
    w.horizontalOffset = std::min(w.horizontalOffset, maxHorizontalOffset(w));
    render(w);
}

void closeDebugWindow() {
    DebugWindow& w = debugWindow();
    setOpen(false);
    kitCloseToolWindow(w.window);
    kitDeleteImage(w.image);
    kitDeleteFont(w.font);
    kitDeleteFont(w.smallFont);
    // Handles go back to -1, so that the next opening makes new ones instead of using freed ones.
    w = DebugWindow{};
}

// Takes the whole stored text in its own encoding, not the converted tail of the pane. CR LF
// becomes LF before writing, while a CR alone is kept: a CR LF b CR c turns into a LF b CR c.
void saveDebugLog() {
    std::string text = debugLog().text;
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    const std::string path = "DebugLog.txt";   // the working folder is the game's
    if (!writeTextFile(restoreBackslashes(std::move(plain)), path)) return;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    kitOpenWithDefaultProgram(error ? path : absolute.string());
    reportError(translateText("デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}
