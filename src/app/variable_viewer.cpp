// F9 in test play: every normal, spare and string variable, system variable and system string
// with its value and its name from the system database, in columns of 320 pixels, a board
// of columns at a time.

#include <algorithm>

#include "app/test_play_viewers.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/timing.h"
#include "system/event_interpreter.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "variables/game_variables.h"

namespace {

constexpr int kColumnWidth = 320;
constexpr int kViewerLineHeight = 10;
constexpr int kViewerPollMs = 16;
// At one poll every 16 ms, a hold counts from the 31st poll in a row, about half a second (31 x 16
// = 496 ms).
constexpr int kViewerHeldPolls = 30;
constexpr std::size_t kMaxValueBytes = 32;
constexpr int kNumberSetType = 14, kStringType = 4, kSystemStringType = 5, kSystemVariableType = 6;

std::uint32_t viewerWhite() { return kitMakeColor(255, 255, 255); }
std::uint32_t yellow() { return kitMakeColor(255, 255, 111); }

std::string nameOf(std::int32_t type, std::int32_t record) {
    return textOnOneLine(std::string(SystemDatabase.recordName(type, record)));
}

// Lays lines out from top to bottom, then column by column to the right, and pauses when the
// columns are full. The counters take in entries only, not headings, because the scroll bar
// compares them with a total of entries.
class Board {
public:
    Board() {
        const StartupState& s = startupState();
        width_ = s.screenWidth;
        height_ = s.screenHeight;
        const int scale = std::max(1, s.screenScale);
        // At scale 1, a last column short by 20 pixels or less still counts: a width of 940 gives
        // 960 / 320 = 3 columns, 939 gives 2. A very narrow screen keeps one column, where the
        // division alone would give a width of 0.
        boardWidth_ = std::max(kColumnWidth, ((width_ / scale) * scale + 20) / kColumnWidth * kColumnWidth);
        // The first column starts one line lower to leave y 0 to the event position that
        // runVariableViewer draws; later columns start at 0.
        y_ = height_ <= 18 ? 0 : kViewerLineHeight;
        offset_ = testPlayViewerState().horizontalOffset;
    }

    void setTotal(long long total) { total_ = total; }
    bool ended() const { return ended_; }

    // One line; headings move on sooner than entries, as their limit is lower.
    void add(const std::string& text, bool heading) {
        if (ended_) return;
        // On a screen 480 high the last entry of a column stands at y 450 and the last possible
        // heading at 470, since they move on from 452 and 472.
        if (y_ >= height_ - (heading ? 8 : 28)) {
            x_ += kColumnWidth;
            y_ = 0;
        }
        // A full board is shown only when another line needs room, so that line opens the next
        // board and none is lost. firstShown_ then takes the count so far, which is where the
        // thumb of the next board begins.
        if (x_ >= boardWidth_) {
            if (!showAndWait()) return;
            clear();
            x_ = 0;
            firstShown_ = shown_;
        }
        kitDrawText(x_ - offset_, y_, text, heading ? yellow() : viewerWhite());
        y_ += kViewerLineHeight;
        if (!heading) ++shown_;
    }

    // Presents the board and waits for the player; false once the window has closed.
    bool showAndWait() {
        drawScrollBar();
        kitPresentFrame();
        if (!waitForConfirm()) {
            // Makes later add calls do nothing and stops the loops of listVariables, so the viewer
            // unwinds without drawing or waiting again.
            ended_ = true;
            liveRunState().scene = SceneQuit;
            return false;
        }
        return true;
    }

    static void clear() {
        kitSetDrawTarget(kKitBackBuffer);
        kitSetBlendMode(kKitBlendAlpha, 190);
        kitDrawShapeRect(0, 0, startupState().screenWidth, startupState().screenHeight, kitMakeColor(0, 0, 0), 1);
        kitSetBlendMode(kKitBlendNone, 255);
    }

private:
    // A total of 0 or less leaves no place for the thumb: the track is drawn alone.
    void drawScrollBar() const {
        kitSetBlendMode(kKitBlendAlpha, 190);
        kitDrawShapeRect(5, height_ - 10, width_ - 5, height_, kitMakeColor(225, 225, 255), 1);
        if (total_ > 0) {
            const long long span = width_ - 10;
            // Multiplied before dividing, in 64 bits, to keep the fraction: on a screen 640 wide
            // with 1000 entries, a board that takes the count from 100 to 200 gets a thumb from
            // 630 x 100 / 1000 + 5 = 68 to 131.
            kitDrawShapeRect(static_cast<int>(span * firstShown_ / total_ + 5), height_ - 10,
                             static_cast<int>(span * shown_ / total_ + 5), height_, kitMakeColor(125, 125, 255), 1);
        }
        kitSetBlendMode(kKitBlendNone, 255);
    }

    static bool windowStaysOpen() {
        kitPumpMessages();
        return kitPumpMessages() == 0;
    }

    // A fresh press turns the board at once. The held count starts at 0 for each board and again
    // after a release, so keeping confirm down turns a board about every half second.
    static bool waitForConfirm() {
        InputState& input = inputState();
        int heldPolls = 0;
        for (;;) {
            kitWait(kViewerPollMs);
            if (!windowStaysOpen()) return false;
            pollInput(InputPollSource::LiveDevices);
            if (input.confirmPressed || input.mousePressed[kMouseLeft]) return true;
            heldPolls = input.confirmHeld || input.mouseHeld[kMouseLeft] ? heldPolls + 1 : 0;
            if (heldPolls > kViewerHeldPolls) return true;
        }
    }

    int width_ = 640, height_ = 480, boardWidth_ = 640;
    int x_ = 0, y_ = 0, offset_ = 0;
    long long total_ = 0, shown_ = 0, firstShown_ = 0;
    bool ended_ = false;
};

// Has to count the same types that listVariables lists, or the thumb would not reach the right end
// on the last board.
long long totalEntries(int numberSets) {
    long long total = 0;
    for (int s = 0; s < numberSets; ++s) total += SystemDatabase.recordCount(kNumberSetType + s);
    for (int t : {kStringType, kSystemVariableType, kSystemStringType}) total += SystemDatabase.recordCount(t);
    return total;
}

// Values are read by variable number, names by type and record: entry 7 of set 2 is variable
// 2000000 + 200000 + 7 = 2200007, shown as V2-07, with its name in type 16.
void listVariables(Board& board, int numberSets) {
    Game_Variables& variables = liveVariables();
    board.add(translateText("■通常変数-----"), true);
    for (int s = 0; s < numberSets; ++s)
        for (std::int32_t i = 0; i < SystemDatabase.recordCount(kNumberSetType + s) && !board.ended(); ++i)
            board.add(formatText(translateText("■V%d-%.2i:%5d(%s)"), s, i, variables.getVariable(2000000 + 100000 * s + i),
                                 nameOf(kNumberSetType + s, i).c_str()),
                      false);
    board.add(translateText("■文字列変数---"), true);
    for (std::int32_t i = 0; i < SystemDatabase.recordCount(kStringType) && !board.ended(); ++i)
        board.add(formatText(translateText("●S%.2i:%s(%s)"), i,
                             textOnOneLine(cutAtCharacter(variables.getStringVariable(3000000 + i), kMaxValueBytes)).c_str(),
                             nameOf(kStringType, i).c_str()),
                  false);
    board.add(translateText("■ｼｽﾃﾑ変数-----"), true);
    for (std::int32_t i = 0; i < SystemDatabase.recordCount(kSystemVariableType) && !board.ended(); ++i)
        board.add(formatText(translateText("★Sys%.2i:%5d(%s)"), i, variables.getVariable(9000000 + i),
                             nameOf(kSystemVariableType, i).c_str()),
                  false);
    board.add(translateText("■ｼｽﾃﾑ文字列(読み取り専用)---"), true);
    for (std::int32_t i = 0; i < SystemDatabase.recordCount(kSystemStringType) && !board.ended(); ++i)
        board.add(formatText(translateText("※SysS%.2i:%s(%s)"), i,
                             textOnOneLine(cutAtCharacter(variables.getStringVariable(9900000 + i), kMaxValueBytes)).c_str(),
                             nameOf(kSystemStringType, i).c_str()),
                  false);
}

}  // namespace

// The board ends after its last page: every entry has been shown column by column, so it does
// not continue further right.
void runVariableViewer(bool fromStart) {
    if (!startupState().testPlay) return;
    // Must come before the board is built, as its constructor copies the offset.
    if (fromStart) testPlayViewerState().horizontalOffset = 0;
    kitSetDrawBrightness(255, 255, 255);
    kitSetDefaultFont(translateText("Meiryo"));
    kitSetDefaultFontSize(11);
    kitSetDefaultFontType(2);
    kitSetDefaultFontThickness(5);
    Board board;
    Board::clear();
    const EventInterpreter& main = liveSystemState().mainInterpreter;
    kitDrawText(-testPlayViewerState().horizontalOffset, 0,
                formatText(translateText("Ev%d CommonEv%d %d行"), main.mapEventId, main.commonEventId, main.pc), viewerWhite());
    const int numberSets = static_cast<int>(liveVariables().numberSets.size());
    // Needed before listing starts, because each full board draws its scroll bar in the middle of
    // the listing.
    board.setTotal(totalEntries(numberSets));
    listVariables(board, numberSets);
    // The last board is still unshown here, even when it is exactly full, since add presents a
    // board only for a line that no longer fits.
    if (!board.ended()) board.showAndWait();
    kitSetDefaultFontSize(liveSystemState().messageFontSize);
}
