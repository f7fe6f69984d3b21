// F7 in test play: every picture with its position, size, source, motion and the events that
// last showed and moved it, a page at a time, with a small map of where it lies on screen.

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/test_play_viewers.h"
#include "base/control_sequence.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/control_text.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/input.h"
#include "kit/kit_core.h"
#include "kit/timing.h"
#include "map/game_map.h"
#include "picture/game_picture.h"
#include "picture/picture_list.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

// Sets the pace of the viewer's loop. A key counts as held long once its count of polls exceeds
// 12, so from the 13th poll in a row, after roughly 200 ms.
constexpr int kPollMs = 16;
constexpr int kHeldPolls = 12;
// Counted in bytes, not characters. cutAtCharacter sees to it that the limit never splits a UTF-8
// character.
constexpr std::size_t kMaxTextBytes = 150;

std::uint32_t rgb(int r, int g, int b) { return kitMakeColor(r, g, b); }

// Start + (target - start) x done / total, total at least 1.
double interpolated(double start, double target, const Game_Picture& p) {
    // The lower bound of 1 prevents a division by zero for a picture that has never moved, and
    // clamping the frames left to 0..total keeps the result between start and target. From 100 to
    // 200 over 20 frames with 5 left, done is 15 and the result 175. With no frames left the
    // target itself comes out.
    const int total = std::max(1, p.moveFramesTotal);
    const int done = total - std::max(0, std::min(p.moveFramesLeft, total));
    return start + (target - start) * done / total;
}

// An anchor outside 0 to 6 yields an empty string, so the entry shows empty brackets instead of
// reading past the table.
const char* anchorText(int anchor) {
    static const char* const kNames[] = {"左上", "中心", "左下", "右上", "右下", "中央上", "中央下"};
    return anchor >= 0 && anchor < 7 ? translateText(kNames[anchor]) : "";
}

// Returns the source text and hands its label back through the reference. For a string picture the
// control text is made plain first and cut afterwards, so the byte limit applies to what is
// displayed. Flattening to one line swaps byte for byte and cannot lengthen the cut text.
std::string sourceText(const Game_Picture& p, const char*& label) {
    if (p.isStringPicture) {
        label = translateText("文字列:");
        return textOnOneLine(
            cutAtCharacter(controlSequencesToText(controlTextToPlain(p.textState.sourceText)), kMaxTextBytes));
    }
    label = p.isWindowPicture ? translateText("ウィンドウ:") : translateText("ファイル:");
    return textOnOneLine(cutAtCharacter(p.fileName, kMaxTextBytes));
}

std::string lastEventText(std::int32_t mapId, std::int32_t eventId, std::int32_t commonId, std::int32_t line,
                          const char* eventLabel) {
    std::string text;
    if (eventId != -1) text += " Map" + std::to_string(mapId) + eventLabel + std::to_string(eventId);
    if (commonId != -1) text += std::string(translateText(" コモン")) + std::to_string(commonId);
    if (line != -1) text += " / " + std::to_string(line) + translateText("行 ");
    return text;
}

// Layout of the page in pixels; runPictureListViewer replaces all the defaults before the first
// page is drawn.
struct Page {
    int lineHeight = 10;
    int perPage = 1;
    int width = 640, height = 480;
};

// Draws the screen as a frame about 30 pixels high with its width in proportion: 640x480 becomes
// 40x30, and with divisor 16 a picture drawn from x 320 to 640 covers 520 to 540. The position
// comes from the stored drawn corners, not from interpolated.
void drawSmallMap(const Game_Picture& p, int y, const Page& page, int divisor) {
    const int x0 = page.width > 800 ? 630 : 500;
    kitDrawShapeRect(x0 - 1, y - 1, x0 + page.width * 30 / std::max(1, page.height) + 1, y + 31, rgb(155, 155, 155), 0);
    const int x1 = x0 + static_cast<int>(p.drawnX1 / divisor), y1 = y + static_cast<int>(p.drawnY1 / divisor);
    const int x2 = x0 + static_cast<int>(p.drawnX2 / divisor), y2 = y + static_cast<int>(p.drawnY2 / divisor);
    // The half-transparent fill keeps what lies beneath it visible. Blending has to go back to
    // none before the outline, or the outline and the following text would be drawn with alpha
    // too.
    kitSetBlendMode(kKitBlendAlpha, 120);
    kitDrawShapeRect(x1, y1, x2, y2, rgb(205, 105, 105), 1);
    kitSetBlendMode(kKitBlendNone, 255);
    kitDrawShapeRect(x1, y1, x2, y2, rgb(255, 105, 105), 0);
}

// Counterpart of drawSmallMap for free-transform pictures. Each corner is interpolated on its own,
// so a picture in motion appears in its current shape, and the frame has a fixed width whatever
// the screen's proportions.
void drawQuadMap(const Game_Picture& p, int y, int divisor) {
    kitDrawShapeRect(549, y - 1, 591, y + 31, rgb(155, 155, 155), 0);
    int cx[4], cy[4];
    for (int i = 0; i < 4; ++i) {
        cx[i] = 550 + static_cast<int>(interpolated(p.cornerXAtMoveStart[i], p.cornerX[i], p) / divisor);
        cy[i] = y + static_cast<int>(interpolated(p.cornerYAtMoveStart[i], p.cornerY[i], p) / divisor);
    }
    // Corners 0..3: top-left, top-right, bottom-left, bottom-right.
    kitDrawShapeTriangle(cx[0], cy[0], cx[1], cy[1], cx[2], cy[2], rgb(105, 55, 55), 1);
    // Shares the edge between corners 1 and 2 with the first triangle, so the two together fill
    // the quad.
    kitDrawShapeTriangle(cx[1], cy[1], cx[3], cy[3], cx[2], cy[2], rgb(105, 55, 55), 1);
    // The corners are stored row by row, so the outline must visit 3 before 2; going 0, 1, 2, 3
    // would draw the diagonals instead of the sides.
    const int order[] = {0, 1, 3, 2, 0};
    for (int i = 0; i < 4; ++i)
        kitDrawShapeLine(cx[order[i]], cy[order[i]], cx[order[i + 1]], cy[order[i + 1]], rgb(255, 105, 105));
}

// Returns the y at which the next entry starts, always four line heights further down.
// pictureListPerPage divides by the same four lines, so a change to the number of lines here must
// be made there as well.
int drawEntry(const Game_Picture& p, int y, const Page& page, int divisor) {
    kitDrawText(0, y, pictureListFirstLine(p), rgb(255, 255, 255));
    if (p.freeTransform) drawQuadMap(p, y, divisor);
    else drawSmallMap(p, y, page, divisor);
    y += page.lineHeight;
    // Reads the last value of the first argument list, but only when delayedArgs holds at least
    // two lists; otherwise 0 is shown. The test for an empty list must come before back(), which
    // is undefined on one.
    const int delay = p.delayedArgs.size() >= 2 && !p.delayedArgs.front().empty() ? p.delayedArgs.front().back() : 0;
    kitDrawText(0, y,
                formatText(translateText("　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
                           static_cast<int>(interpolated(p.opacityAtMoveStart, p.opacity, p)),
                           static_cast<int>(interpolated(p.angleAtMoveStart, p.angle, p)),
                           static_cast<int>(interpolated(p.zoomXAtMoveStart, p.zoomX, p)),
                           static_cast<int>(interpolated(p.zoomYAtMoveStart, p.zoomY, p)), std::max(0, p.moveFramesLeft),
                           delay),
                rgb(220, 220, 220));
    y += page.lineHeight;
    const std::string shown = lastEventText(p.shownMapId, p.shownMapEventId, p.shownCommonEventId, p.shownLine, " Ev");
    const std::string moved = lastEventText(p.movedMapId, p.movedMapEventId, p.movedCommonEventId, p.movedLine, " MapEv");
    kitDrawText(0, y, formatText(translateText("　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"), shown.c_str(), moved.c_str()),
                rgb(220, 220, 220));
    y += page.lineHeight;
    // The rule stops short of the scroll bar: at x 610 on a 640 wide screen, where the bar begins
    // at 620, and at 770 on wide ones, where it begins at 780.
    kitDrawShapeLine(0, y + 4, std::min(page.width - 30, 770), y + 4, rgb(127, 127, 255));
    return y + page.lineHeight;
}

// The thumb covers the entries from shownEnd - shownCount to shownEnd, scaled to the track. At
// 640x480 with 25 pictures, the last page showing 5 gives 5 + 20 * 470 / 25 = 381 down to 475, the
// end of the track. Widths from 641 to 799 get no bar, and t avoids a division by zero for an
// empty list.
void drawScrollBar(const Page& page, int shownEnd, int shownCount, int total) {
    const int t = std::max(total, 1);
    kitSetBlendMode(kKitBlendAlpha, 190);
    if (page.width <= 640) {
        kitDrawShapeRect(620, 5, 636, 475, rgb(225, 225, 255), 1);
        kitDrawShapeRect(620, 5 + (shownEnd - shownCount) * 470 / t, 636, 5 + shownEnd * 470 / t, rgb(125, 125, 255), 1);
    } else if (page.width >= 800) {
        const int track = page.height - 10;
        kitDrawShapeRect(780, 5, 796, page.height - 5, rgb(225, 225, 255), 1);
        kitDrawShapeRect(780, 5 + (shownEnd - shownCount) * track / t, 796, 5 + shownEnd * track / t,
                         rgb(125, 125, 255), 1);
    }
    kitSetBlendMode(kKitBlendNone, 255);
}

// Dims the back buffer with a translucent black sheet, draws the entries over it and presents the
// result at once. The viewer's loop draws nothing itself, so a page stays on screen until the next
// call.
void drawPage(const std::vector<const Game_Picture*>& listed, int pageNumber, const Page& page) {
    kitSetDrawTarget(kKitBackBuffer);
    kitSetBlendMode(kKitBlendAlpha, 190);
    kitDrawShapeRect(0, 0, page.width, page.height, rgb(0, 0, 0), 1);
    kitSetBlendMode(kKitBlendNone, 255);
    kitDrawTextFormatted(0, 0, rgb(255, 255, 111), "%s",
                         translateText("■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"));
    const int scale = std::max(1, startupState().screenScale);
    // Scales screen coordinates down to the 30 pixel maps: height 480 at scale 1 gives 16, height
    // 960 at scale 2 gives 16 as well. The outer bound keeps very small screens from producing a
    // zero divisor.
    const int divisor = std::max(1, page.height / 30 / scale);
    const int n = static_cast<int>(listed.size());
    int y = 2 * page.lineHeight;
    int shown = 0;
    for (int i = pageNumber * page.perPage; i < n && y < page.height - 28; ++i, ++shown)
        y = drawEntry(*listed[static_cast<std::size_t>(i)], y, page, divisor);
    // Capped at the number of pictures for the last page: page 2 with 10 per page and 25 pictures
    // gives 25, not 30.
    const int shownEnd = std::min((pageNumber + 1) * page.perPage, n);
    kitDrawText(0, y, formatText(translateText("■■■■  %d / %d ■■■■"), shownEnd, n), rgb(255, 255, 111));
    drawScrollBar(page, shownEnd, shown, n);
    kitPresentFrame();
}

// Processes the window's messages twice, as every wait does; false once it has closed.
bool listWindowStaysOpen() {
    kitPumpMessages();
    return kitPumpMessages() == 0;
}

}  // namespace

// Decides on one step per poll without drawing or changing the page; the caller does both. Leaving
// is checked first, then going forward, then going back, so the earlier one wins when several keys
// are down.
PictureViewerStep pictureViewerStep(const InputState& input, PictureViewerKeys& keys, int page, int lastPage) {
    const bool forwardHeld = input.confirmHeld || input.mouseHeld[kMouseLeft] || input.down;
    // Both counters are updated before any return, so they stay right whatever the step is.
    // Confirm, the left button and down share one counter, which drops to 0 only when none of them
    // is held.
    keys.forwardPolls = forwardHeld ? keys.forwardPolls + 1 : 0;
    keys.upPolls = input.up ? keys.upPolls + 1 : 0;
    if (input.ctrlPressed || input.cancelHeld || input.mouseHeld[kMouseRight]) return PictureViewerStep::LeaveKeepingPage;
    const bool heldLong = keys.forwardPolls > kHeldPolls;
    // Confirm and the left button leave from the last page; down and the wheel stop there.
    const bool leaving = input.confirmPressed || input.mousePressed[kMouseLeft] ||
                         (heldLong && (input.confirmHeld || input.mouseHeld[kMouseLeft]));
    // heldLong stays true until release, so after the delay each further poll turns one page.
    if (leaving || input.downPressed || input.wheel < 0 || heldLong) {
        if (page < lastPage) return PictureViewerStep::Next;
        return leaving ? PictureViewerStep::LeaveFromStart : PictureViewerStep::Stay;
    }
    // The page > 0 test lets the caller decrement without a check of its own.
    if ((input.upPressed || input.wheel > 0 || keys.upPolls > kHeldPolls) && page > 0) return PictureViewerStep::Previous;
    return PictureViewerStep::Stay;
}

// The state lives as long as the program, which is how a saved page survives until the viewer is
// opened again.
TestPlayViewerState& testPlayViewerState() {
    static TestPlayViewerState state;
    return state;
}

// At least one, however small the screen.
int pictureListPerPage(int screenHeight, int lineHeight) {
    // Takes off the two line heights above the first entry and 28 pixels at the bottom: (480 - 20
    // - 28) / 40 gives 10 for a line height of 10.
    return std::max(1, (screenHeight - 2 * lineHeight - 28) / (4 * std::max(1, lineHeight)));
}

std::string cutAtCharacter(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // Steps back while the first byte to be dropped is a UTF-8 continuation byte. Cutting the six
    // bytes of "あい" at 4 lands inside the second character, so the cut moves to 3 and "あ" remains
    // whole.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

std::string textOnOneLine(std::string text) {
    // The cast matters where char is signed: bytes of multi-byte characters would be negative
    // there, fall below 0x20 and be turned into spaces.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

// The result points into the picture list itself, so it may only be used while that list is
// neither cleared nor resized.
std::vector<const Game_Picture*> picturesToList(Game_PictureList& pictures, bool filterUnderMouse) {
    std::vector<const Game_Picture*> listed;
    for (Game_Picture& p : pictures.pictures)
        if (!filterUnderMouse || p.queryProperty(8) == 1) listed.push_back(&p);
    return listed;
}

std::string pictureListFirstLine(const Game_Picture& p) {
    const char* label = "";
    const std::string source = sourceText(p, label);
    if (p.freeTransform) {
        int c[8];
        for (int i = 0; i < 4; ++i) {
            c[2 * i] = static_cast<int>(interpolated(p.cornerXAtMoveStart[i], p.cornerX[i], p));
            c[2 * i + 1] = static_cast<int>(interpolated(p.cornerYAtMoveStart[i], p.cornerY[i], p));
        }
        return formatText(translateText("■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"), p.number, c[0],
                          c[1], c[2], c[3], c[4], c[5], c[6], c[7], translateText("自由変形:"),
                          textOnOneLine(p.fileName).c_str());
    }
    const Game_Map& map = liveMap();
    double x = interpolated(p.posXAtMoveStart, p.posX, p), y = interpolated(p.posYAtMoveStart, p.posY, p);
    // The scroll position is held in quarter pixels: a displayX of 640 moves a picture at x 200 to
    // 40. Dividing by 4.0 keeps the fraction until the final cast.
    if (p.followsMapScroll) {
        x -= map.displayX / 4.0;
        y -= map.displayY / 4.0;
    }
    x += p.drawOffsetX;
    y += p.drawOffsetY;
    // Window pictures show their zoomed size, so a cell 200 wide at 150% reads 300; others show
    // the plain cell size.
    const int width = p.isWindowPicture ? static_cast<int>(p.cellWidth * p.zoomX / 100) : p.cellWidth;
    const int height = p.isWindowPicture ? static_cast<int>(p.cellHeight * p.zoomY / 100) : p.cellHeight;
    return formatText(translateText("■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"), p.number, static_cast<int>(x),
                      static_cast<int>(y), anchorText(p.anchor), width, height, label, source.c_str());
}

// Runs a loop of its own and returns only when the player leaves or the window closes. The list
// and its filter are fixed on entry, so shift or the middle button must already be held at that
// moment.
void runPictureListViewer() {
    if (!startupState().testPlay) return;
    InputState& input = inputState();
    const std::vector<const Game_Picture*> listed =
        picturesToList(livePictureList(), input.shiftHeld || input.mouseHeld[kMouseMiddle]);

    const StartupState& s = startupState();
    kitSetDrawBrightness(255, 255, 255);
    kitSetDefaultFont(translateText("Meiryo"));
    kitSetDefaultFontSize(11);
    kitSetDefaultFontType(2);
    kitSetDefaultFontThickness(5);
    Page page;
    page.width = s.screenWidth;
    page.height = s.screenHeight;
    page.lineHeight = s.tileSize == 16 && s.screenScale == 1 ? 9 : 10;
    page.perPage = pictureListPerPage(page.height, page.lineHeight);
    const int n = static_cast<int>(listed.size());
    // 25 pictures at 10 per page give 24 / 10 = 2 as the last page, counted from 0. The outer
    // bound covers an empty list, where n - 1 is negative.
    const int lastPage = std::max(0, (n - 1) / page.perPage);
    TestPlayViewerState& state = testPlayViewerState();
    // The saved page can lie beyond the end when fewer pictures are listed than last time.
    int current = std::clamp(state.savedPage, 0, lastPage);

    drawPage(listed, current, page);
    PictureViewerKeys keys;
    Game_RunState& run = liveRunState();
    for (;;) {
        kitWait(kPollMs);
        if (!listWindowStaysOpen()) {
            // The game loop ends once the scene is no longer SceneMap, so setting it here carries
            // the closing on past the viewer. The saved page is left as it was.
            run.scene = SceneQuit;
            break;
        }
        // input refers to the shared input state, so the step below sees the values of this poll;
        // a copy would go stale.
        pollInput(InputPollSource::LiveDevices);
        const PictureViewerStep step = pictureViewerStep(input, keys, current, lastPage);
        if (step == PictureViewerStep::Next) drawPage(listed, ++current, page);
        if (step == PictureViewerStep::Previous) drawPage(listed, --current, page);
        if (step == PictureViewerStep::LeaveKeepingPage) {
            state.savedPage = current;
            break;
        }
        if (step == PictureViewerStep::LeaveFromStart) {
            state.savedPage = 0;
            break;
        }
    }
    // The viewer set the default size to 11, so the game's message size is put back for the text
    // drawn afterwards.
    kitSetDefaultFontSize(liveSystemState().messageFontSize);
}
