/*
 * Shows a list of choices, lets the player pick by keys or mouse and hands the result to the event
 * that owns the choice. update drives it: when the run record holds choice text, open measures the
 * lines and place sets the position, then handleKeys runs until close stores the result and clears
 * the request. draw paints the frame, cursor and text from the state that update left. Positions
 * are kept unscaled and multiplied by the screen scale on output. Frame and cursor need
 * loadGraphics to have run.
 */
#include <algorithm>
#include <cstdlib>

#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "kit/graphics.h"
#include "sound/sound_manager.h"
#include "system/event_interpreter.h"
#include "system/input_state.h"
#include "text/cell_image_cache.h"
#include "text/message_windows.h"
#include "text/text_report.h"
#include "text/window_requests.h"

namespace {

constexpr int kWindowImageType = 10;
constexpr double kMaxProgress = 50000000.0;
constexpr int kFramesPerCursorCell = 5;
constexpr int kOpeningDelay = 4;
constexpr int kFirstFrameLayoutVersion = 230;
constexpr std::int32_t kFirstExtraKeyResult = 98;
constexpr std::int32_t kSecondExtraKeyResult = 99;
constexpr std::int32_t kForcedEndResult = 100;

void playEffect(std::int32_t id) { playSoundEffect(id); }

// Tile-size classes of the old frame layout: 48, 40 and 32 pixels, then anything else.
int tileClass(int tileSize) {
    switch (tileSize) {
        case 48: return 3;
        case 40: return 2;
        case 32: return 1;
        default: return 0;
    }
}

}  // namespace

Game_ChoiceWindow::~Game_ChoiceWindow() { releaseGraphics(); }

void Game_ChoiceWindow::releaseGraphics() {
    if (cursorLoaded) {
        kitDeleteImage(cursorImage);
        cursorLoaded = false;
    }
    for (const int handle : skinHandles) kitDeleteImage(handle);
    for (const int handle : cursorHandles) kitDeleteImage(handle);
    skinHandles.clear();
    cursorHandles.clear();
}

void Game_ChoiceWindow::loadGraphics() {
    releaseGraphics();
    const std::string skinFile = SystemDatabase.getString(kWindowImageType, 1, 0);
    const std::string cursorFile = SystemDatabase.getString(kWindowImageType, 2, 0);
    cursorCells = std::max(1, SystemDatabase.getNumber(kWindowImageType, 2, 1));
    const int skin = loadDividedImage(skinFile, 3, 3, &skinHandles, false);
    skinLoaded = skin != -1;
    skinCellWidth = skinCellHeight = 0;
    if (skinLoaded) {
        int w = 0, h = 0;
        kitGetImageSize(skin, &w, &h);
        skinCellWidth = w / 3;
        skinCellHeight = h / 3;
    }
    // Each animation step is a block of 3 by 3 cells, stacked downwards: with 4 steps a sheet of
    // 48 by 192 has 12 rows and cells of 16 by 16.
    cursorImage = loadDividedImage(cursorFile, 3, 3 * cursorCells, &cursorHandles, false);
    cursorLoaded = cursorImage != -1;
    cursorCellWidth = cursorCellHeight = 0;
    if (!cursorLoaded) return;
    int w = 0, h = 0;
    kitGetImageSize(cursorImage, &w, &h);
    cursorCellWidth = w / 3;
    cursorCellHeight = h / (3 * cursorCells);
    // At height 0 no cells were cut, so the list holds the sheet alone and drawFrame finds no
    // cursor cell to draw.
    if (cursorCellHeight == 0)
        reportTextError(translateText("システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                        translateText("選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                        translateText("「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
}

std::int32_t Game_ChoiceWindow::lineTop(int line) const {
    return line >= 0 && static_cast<std::size_t>(line) < text.lineTops.size() ? text.lineTops[static_cast<std::size_t>(line)]
                                                                            : 0;
}

// A choice with no recorded line counts as an empty line.
std::int32_t Game_ChoiceWindow::lineHeight(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= text.lineTops.size() ||
        static_cast<std::size_t>(line) >= text.lineHeights.size())
        return 0;
    return text.lineHeights[static_cast<std::size_t>(line)];
}

bool Game_ChoiceWindow::lineIsEmpty(int line) const { return lineHeight(line) == 0; }

void Game_ChoiceWindow::moveSelection(int step) {
    const int count = std::max(1, choiceCount(liveRunState()));
    // A remainder keeps the sign of the dividend, so count is added before the second one: from 0
    // a step of -1 among 4 choices gives -1, then 3.
    selection = ((selection + step) % count + count) % count;
    // Empty lines are passed over in the same direction; the limit of count steps ends the search
    // when all lines are empty.
    for (int k = 0; k < count && lineIsEmpty(selection); ++k) selection = ((selection + step) % count + count) % count;
}

void Game_ChoiceWindow::open() {
    Game_RunState& run = liveRunState();
    Game_SystemState& system = liveSystemState();
    const std::int32_t count = choiceCount(run);
    selection = system.choiceInitialCursor;
    system.choiceInitialCursor = 0;
    // The upper bound comes first: a count of 0 gives -1, which the next line raises to 0.
    if (selection >= count) selection = count - 1;
    if (selection < 0) selection = 0;
    if (messageFollowedByChoice(run)) startDelay = startDelaySetting(system);
    if (!run.choiceText.empty()) {
        text.preparedText.clear();
        text.sourceText = run.choiceText;
    }
    // The size must cover all the lines, so showAll is on for this one call and then gets its
    // former value back. The line tables are read right after it.
    const bool showAll = text.showAll;
    text.showAll = true;
    text.draw(false);
    text.showAll = showAll;
    // Without a line, or with no choices to move between, the choice ends with the cancel index.
    if (text.lineTops.empty() || count < 1) {
        // close stores the selection as the result, so the cancel index must be in place before
        // the call.
        selection = choiceCancelIndex(run);
        close();
        run.choiceResult = selection;
        return;
    }
    const std::int32_t first = selection;
    for (int k = 0; k < count && lineIsEmpty(selection); ++k) selection = (selection + 1) % count;
    if (lineIsEmpty(selection)) selection = first;
    width = *std::max_element(text.lineWidths.begin(), text.lineWidths.end());
    const int last = static_cast<int>(text.lineTops.size()) - 1;
    height = lineTop(last) + lineHeight(last);
    // Older data counts a fixed 26 for the frame into the size; the newer layout adds its margins
    // in draw.
    if (currentTextSettings().dataVersion < kFirstFrameLayoutVersion) {
        width += 26;
        height += 26;
    }
}

void Game_ChoiceWindow::place() {
    const TextSettings s = currentTextSettings();
    Game_SystemState& system = liveSystemState();
    const std::int32_t cx = choiceXSetting(system), cy = choiceYSetting(system);
    // A given x is the window's centre but a given y is its top edge, and -1 takes a default
    // centre for either. With tiles of 32 and a width of 100, x is 320 - 50 = 270.
    x = (cx == -1 ? 10 * s.tileSize : cx) - width / 2;
    y = cy == -1 ? 170 / s.screenScale - height / 2 : cy;
    if (s.dataVersion >= kFirstFrameLayoutVersion) {
        text.originX = static_cast<float>(x * s.screenScale);
        text.originY = static_cast<float>((y + choiceMarginYSetting(system)) * s.screenScale);
    } else {
        // An inset that follows the tile size, 4 * 32 / 10 = 12. handleKeys and draw repeat the
        // formula, so change all three together or text, cursor and mouse areas drift apart.
        const int m = 4 * s.tileSize / 10;
        text.originX = static_cast<float>((x + m + 2) * s.screenScale);
        text.originY = static_cast<float>((y + m + 2) * s.screenScale);
    }
}

void Game_ChoiceWindow::update() {
    Game_RunState& run = liveRunState();
    Game_SystemState& system = liveSystemState();
    blinkCounter = (blinkCounter + 3) % 140;
    // Swings between 255 at counter 0 and 185 at counter 70.
    blinkValue = std::abs(blinkCounter - 70) + 185;
    cursorFrame = (cursorFrame + 1) % (kFramesPerCursorCell * std::max(1, cursorCells));
    // A choice shown with a message waits until the message is fully shown.
    if ((messageFollowedByChoice(run) != 0) != (messageFullyShown(run) != 0)) {
        run.choiceResult = -1;
        return;
    }
    if (startDelay > 0) {
        // The step of 3 can take the delay below 0, so it is tested with <= 0 elsewhere.
        startDelay -= alpha == 255 ? 3 : 1;
        return;
    }
    const int frameStep = currentTextSettings().frameStep;
    text.previousProgress = text.progress;
    if (!text.waitingForKey && text.pauseFrames <= 0)
        text.progress = std::min(text.progress + frameStep * text.speed / 30, kMaxProgress);
    if (text.pauseFrames >= 1) text.pauseFrames -= frameStep;
    // Fading in takes four updates: 64, 128, 192, 255.
    alpha = visible && skinShown ? std::min(alpha + 64, 255) : std::max(alpha - 60, 0);
    if (active) {
        if (!text.fullyShown()) return;
        if (closeChoiceRequest(run)) {
            // Without this bit a forced end delivers the choice under the cursor.
            if (choiceExitFlags(run) & 4) selection = kForcedEndResult;
            close();
            return;
        }
        handleKeys();
        run.choiceResult = selection;
        return;
    }
    if (run.choiceText.empty()) {
        if (visible) {
            visible = 0;
            run.messageBusy = 0;
        }
        run.choiceResult = -1;
        return;
    }
    // Set before open, because open may close the choice at once and the flags cleared by close
    // must then stand. While messageBusy is set, prepareTransition refuses to freeze the screen.
    active = true;
    run.messageBusy = 1;
    visible = 1;
    // Has to precede open, which replaces it with the delay setting when the choice follows a
    // message.
    startDelay = kOpeningDelay;
    open();
    if (!active) return;
    skinShown = choiceSkinModeSetting(system) == 1 ? 1 : 0;
    if (skinShown == 0) alpha = 0;
    // Needs the width and height that open has measured.
    place();
}

// Each check may fire after an earlier one closed the window: the first close has delivered
// the result, a later one only plays its sound.
void Game_ChoiceWindow::handleKeys() {
    Game_RunState& run = liveRunState();
    Game_SystemState& system = liveSystemState();
    const InputState& input = inputState();
    const std::int32_t cancelIndex = choiceCancelIndex(run);
    const std::int32_t flags = choiceExitFlags(run);
    if (input.verticalRepeat == 8) {
        moveSelection(-1);
        playEffect(cursorSoundSetting(system));
    }
    if (input.verticalRepeat == 2) {
        moveSelection(1);
        playEffect(cursorSoundSetting(system));
    }
    const auto end = [&](std::int32_t result, std::int32_t sound) {
        selection = result;
        close();
        playEffect(sound);
    };
    if (input.confirmPressed) end(selection, confirmSoundSetting(system));
    if (input.cancelPressed && cancelIndex != -1) end(cancelIndex, cancelSoundSetting(system));
    if ((flags & 1) && input.subPressed) end(kFirstExtraKeyResult, cancelSoundSetting(system));
    if ((flags & 2) && input.button11Pressed) end(kSecondExtraKeyResult, cancelSoundSetting(system));
    if (mouseModeSetting(system) != 1) return;
    const TextSettings s = currentTextSettings();
    const int m = 4 * s.tileSize / 10;
    const int e = gameSettings().signedByte(0) == 16 ? -9 : 14;
    const int count = choiceCount(run);
    for (int i = 0; i < count; ++i) {
        // With tiles of 32, y at 100 and a line top of 24 this is 100 + 1 + 12 + 24 = 137. Both
        // bounds are exclusive, so an empty line of height 0 cannot be hit.
        const int top = y + 1 + m + lineTop(i);
        if (input.mouseX > x - 3 + m && input.mouseY > top && input.mouseX < x + width - m + e &&
            input.mouseY < top + lineHeight(i)) {
            selection = i;
            break;
        }
    }
    // The click need not be on a line: elsewhere it confirms the selection as it stands. The left
    // button wins when both are pressed.
    if (input.mousePressed[kMouseLeft])
        end(selection, confirmSoundSetting(system));
    else if (input.mousePressed[kMouseRight] && cancelIndex != -1)
        end(cancelIndex, cancelSoundSetting(system));
}

void Game_ChoiceWindow::close() {
    Game_RunState& run = liveRunState();
    text.sourceText.clear();
    active = false;
    visible = 0;
    const std::int32_t indent = choiceResultIndent(run);
    if (indent >= 0 && indent < kBranchLevels && run.choiceOwner) {
        // The branch value is the result plus 2: choice 0 gives 2, a cancel index of -1 gives 1
        // and the extra key result 98 gives 100.
        run.choiceOwner->branchStates[static_cast<std::size_t>(indent)] = selection + 2;
        run.choiceOwner->waitMessage = 0;
    }
    // Text left here would make a later update open the choice again. Dropping the indent and the
    // owner keeps a second close from storing another branch value.
    run.choiceText.clear();
    choiceResultIndent(run) = -1;
    run.choiceOwner = nullptr;
    run.messageBusy = 0;
    // A request left over would close the next choice as soon as it opened.
    closeChoiceRequest(run) = 0;
    closeMessageRequest(run) = 0;
    alpha = 0;
    closeWithChoice(run) = messageFollowedByChoice(run);
}

void Game_ChoiceWindow::drawFrame(const std::vector<int>& handles, int firstCell, int cw, int ch, int left, int top,
                                  int right, int bottom) const {
    const int scale = currentTextSettings().screenScale;
    const auto cell = [&](int row, int column, int x1, int y1, int x2, int y2) {
        // Index 0 is the whole sheet, so callers pass a first cell of 1 or more. Cells missing
        // from the list are skipped.
        const auto index = static_cast<std::size_t>(firstCell + row * 3 + column);
        if (index < handles.size())
            kitDrawImageStretched(x1 * scale, y1 * scale, x2 * scale, y2 * scale, handles[index], 1);
    };
    // Corners keep the cell size, edges stretch one way and the centre both ways: with cells 16
    // wide in a box from 0 to 100, the middle column covers 16 to 84.
    cell(0, 0, left, top, left + cw, top + ch);
    cell(0, 2, right - cw, top, right, top + ch);
    cell(2, 0, left, bottom - ch, left + cw, bottom);
    cell(2, 2, right - cw, bottom - ch, right, bottom);
    cell(0, 1, left + cw, top, right - cw, top + ch);
    cell(2, 1, left + cw, bottom - ch, right - cw, bottom);
    cell(1, 0, left, top + ch, left + cw, bottom - ch);
    cell(1, 2, right - cw, top + ch, right, bottom - ch);
    cell(1, 1, left + cw, top + ch, right - cw, bottom - ch);
}

void Game_ChoiceWindow::draw() {
    if (!visible) return;
    const TextSettings s = currentTextSettings();
    Game_SystemState& system = liveSystemState();
    const bool newLayout = s.dataVersion >= kFirstFrameLayoutVersion;
    const int c = tileClass(s.tileSize);
    const int marginX = choiceMarginXSetting(system), marginY = choiceMarginYSetting(system);
    if (alpha != 0 && skinLoaded) {
        if (alpha == 255)
            kitSetBlendMode(kKitBlendNone, 255);
        else
            kitSetBlendMode(kKitBlendAlpha, alpha);
        int left = x, right = 0, bottom = 0;
        if (newLayout) {
            // The side margins lie outside x and width, but place moves the text down by one
            // marginY from y, so the bottom has to add two.
            left = x - marginX;
            right = x + width + marginX;
            bottom = y + height + 2 * marginY;
        } else {
            // Both tables are indexed by tileClass: other sizes first, then 32, 40 and 48.
            static constexpr int kRight[] = {-8, 3, 13, 16};
            static constexpr int kBottom[] = {-10, 2, 8, 12};
            if (c == 0) left = x - 1;
            right = x + width + kRight[c];
            bottom = y + height + (c == 2 && s.dataVersion < 228 ? 2 : kBottom[c]);
        }
        drawFrame(skinHandles, 1, skinCellWidth, skinCellHeight, left, y, right, bottom);
    }
    // The cursor waits until the skin is opaque, or shows at once when the skin is off.
    if ((skinShown == 0 || alpha == 255) && selection >= 0 && cursorLoaded) {
        // A blend mode the kit does not know draws as alpha.
        if (kitSetBlendMode(choiceCursorBlendSetting(system) + 1, blinkValue) == -1)
            kitSetBlendMode(kKitBlendAlpha, blinkValue);
        // A cursorFrame of 5 to 9 gives step 1. The clamp matters when loadGraphics has lowered
        // cursorCells since the last update.
        const int animation = std::clamp(cursorFrame / kFramesPerCursorCell, 0, std::max(0, cursorCells - 1));
        const int top = lineTop(selection), lineBottom = lineTop(selection) + lineHeight(selection);
        int left, right, upper, lower;
        if (newLayout) {
            // Divided by the scale because drawFrame multiplies again: a margin of 10 at scale 2
            // gives p = 4 / 2 = 2 and q = 3 / 2 = 1.
            const int p = std::min(marginX, 4) / s.screenScale, q = 3 / s.screenScale;
            left = x - p;
            right = x + width + p;
            upper = y + top + marginY - q;
            lower = y + lineBottom + marginY + q;
        } else {
            static constexpr int kLeft[] = {-3, -8, -8, -13};
            static constexpr int kRight[] = {-9, 3, 13, 21};
            const int m = 4 * s.tileSize / 10, n = 2 * s.tileSize / 10;
            left = x + m + n + kLeft[c];
            right = x + width - m + kRight[c];
            upper = y + top + m + (c == 0 ? 1 : 0);
            lower = y + lineBottom + m + 3;
        }
        // Nine cells belong to each step, after the sheet at index 0, so step 2 starts at cell 19.
        drawFrame(cursorHandles, 1 + 9 * animation, cursorCellWidth, cursorCellHeight, left, upper, right, lower);
    }
    kitSetBlendMode(kKitBlendNone, 255);
    if (startDelay <= 0) text.draw(true);
}
