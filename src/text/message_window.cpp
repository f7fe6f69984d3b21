/*
 * Runs the message window: setup() loads the wait cursor, update() moves a message through its
 * states, and draw() shows the cursor and the text. A new message starts when the run state holds
 * text and the window is idle; it waits out a start delay, types forward, then closes on a key, a
 * request or its own auto-close. A message followed by a choice closes only when closeWithChoice
 * is set. close() clears the shared run state, which lets the next message begin.
 */
#include <algorithm>
#include <cmath>

#include "gamedata/database_load.h"
#include "kit/graphics.h"
#include "system/event_interpreter.h"
#include "system/input_state.h"
#include "text/cell_image_cache.h"
#include "text/message_windows.h"
#include "text/window_requests.h"

Game_MessageWindow* messageWindow = nullptr;
Game_ChoiceWindow* choiceWindow = nullptr;

namespace {

constexpr int kMessageWindowImageType = 10;
constexpr double kMessageMaxProgress = 50000000.0;
constexpr int kMessageFramesPerCursorCell = 5;

}  // namespace

Game_MessageWindow::~Game_MessageWindow() {
    if (cursorHandle != -1) kitDeleteImage(cursorHandle);
}

void Game_MessageWindow::setup() {
    if (cursorHandle != -1) kitDeleteImage(cursorHandle);
    positioned = 0;
    startDelay = 0;
    active = false;
    waitingAtEnd = false;
    const std::string file = SystemDatabase.getString(kMessageWindowImageType, 0, 0);
    cursorCells = std::max(1, SystemDatabase.getNumber(kMessageWindowImageType, 0, 1));
    cursorHandle = loadDividedImage(file, 1, 1, nullptr, false);
    cursorLoaded = cursorHandle != -1;
    text.colorsDirty = true;
    cursorWidth = cursorHeight = 0;
    if (cursorLoaded) kitGetImageSize(cursorHandle, &cursorWidth, &cursorHeight);
    cursorFrame = 0;
}

bool Game_MessageWindow::keyTaken() const {
    const InputState& input = inputState();
    return input.confirmPressed || input.cancelPressed ||
           (mouseModeSetting(liveSystemState()) == 1 && input.mousePressed[kMouseLeft]);
}

void Game_MessageWindow::place() {
    // A setting of -1 means automatic: on a 640 by 480 screen, x is 320 / 20 = 16 and y is 480 *
    // 9.5 / 15 = 304. Other settings are multiplied by the screen scale.
    const TextSettings s = currentTextSettings();
    Game_SystemState& system = liveSystemState();
    const std::int32_t x = messageXSetting(system), y = messageYSetting(system);
    text.originX = static_cast<float>(x == -1 ? (s.screenWidth / 2) / 20 : x * s.screenScale);
    text.originY = static_cast<float>(y == -1 ? static_cast<int>(std::trunc(s.screenHeight * 9.5 / 15))
                                              : y * s.screenScale);
    positioned = 1;
}

void Game_MessageWindow::update() {
    Game_RunState& run = liveRunState();
    Game_SystemState& system = liveSystemState();
    messageFullyShown(run) = 0;
    messageActiveValue(run) = active ? 1 : 0;
    // Four cells give a cycle of 20 updates; at frame 12 draw() shows cell 12 / 5 = 2.
    cursorFrame = (cursorFrame + 1) % (kMessageFramesPerCursorCell * std::max(1, cursorCells));
    if (startDelay > 0) {
        // place() runs again as the delay ends, so it uses the settings of that moment.
        if (--startDelay == 0) place();
        return;
    }
    const int frameStep = currentTextSettings().frameStep;
    text.previousProgress = text.progress;
    // The pause is tested before it is counted down: with a pause of 2 and a step of 1, two
    // updates add nothing and the third types on.
    if (!text.waitingForKey && text.pauseFrames <= 0)
        text.progress = std::min(text.progress + frameStep * text.speed / 30, kMessageMaxProgress);
    if (text.pauseFrames >= 1) text.pauseFrames -= frameStep;
    if (active) {
        const bool withChoice = messageFollowedByChoice(run) != 0;
        if (!withChoice && closeMessageRequest(run)) {
            close();
            return;
        }
        if (text.waitingForKey) {
            // The cursor stays up while the rest of the text is typed.
            waitingAtEnd = true;
            // The return keeps the key that resumes typing from also closing the message in the
            // same update.
            if (keyTaken()) text.waitingForKey = false;
            return;
        }
        if (!text.fullyShown()) return;
        messageFullyShown(run) = 1;
        waitingAtEnd = true;
        if (withChoice) {
            waitingAtEnd = false;
            if (closeWithChoice(run)) close();
            return;
        }
        if (keyTaken()) close();
        // If a key has just closed the message, a second close() changes nothing, as the owner is
        // already null.
        if (text.autoClose) close();
        return;
    }
    if (run.messageText.empty()) {
        if (positioned) {
            positioned = 0;
            run.messageBusy = 0;
        }
        return;
    }
    active = true;
    text.speed = messageSpeedSetting(system);
    run.messageBusy = 1;
    text.preparedText.clear();
    text.sourceText = run.messageText;
    startDelay = startDelaySetting(system);
    text.draw(false);
    place();
}

void Game_MessageWindow::draw() {
    if (cursorLoaded && waitingAtEnd && cursorHandle != -1) {
        const TextSettings s = currentTextSettings();
        Game_SystemState& system = liveSystemState();
        if (s.softMode)
            kitSetBlendMode(kKitBlendAlpha, 254);
        else
            kitSetBlendMode(kKitBlendNone, 255);
        const int cells = std::max(1, cursorCells);
        const int ch = cursorHeight / cells;
        const int cell = cursorFrame / kMessageFramesPerCursorCell;
        const int cx = waitCursorXSetting(system);
        const int w = cursorWidth;
        const int scale = s.screenScale;
        const std::int32_t messageY = messageYSetting(system);
        int top = 0, bottom = 0;
        if (messageY == -1) {
            top = static_cast<int>(std::trunc(s.screenHeight * 14.2 / 15));
            bottom = top + ch * scale;
        } else {
            const int highest = static_cast<int>(std::trunc(s.screenHeight * 14.5 / 15));
            const int yy = std::max(0, std::min(highest, messageY + waitCursorOffsetYSetting(system)));
            top = scale == 1 ? yy : yy * scale;
            bottom = top + cursorHeight * scale / cells;
        }
        if (scale == 1) {
            kitDrawImagePart(cx - w / 2, top, 0, cell * ch, w, ch, cursorHandle, 1);
        } else {
            // The derived image is made for this one draw and has to be deleted after it, or one
            // would be left behind each time. Using cx + w - w / 2 keeps the full width for odd
            // sizes: 15 wide runs from cx - 7 to cx + 8.
            const int part = kitDeriveImage(0, cell * ch, w, ch, cursorHandle);
            kitDrawImageStretched((cx - w / 2) * scale, top, (cx + w - w / 2) * scale, bottom, part, 1);
            kitDeleteImage(part);
        }
    }
    if (startDelay <= 0) {
        kitSetBlendMode(kKitBlendNone, 255);
        text.draw(true);
    }
}

void Game_MessageWindow::close() {
    Game_RunState& run = liveRunState();
    waitingAtEnd = false;
    text.sourceText.clear();
    active = false;
    // The owner is released first, because its pointer and the wait mode tested here are both
    // cleared below.
    if (messageWaitMode(run) == 1 && run.messageOwner) run.messageOwner->waitMessage = 0;
    closeMessageRequest(run) = 0;
    run.messageText.clear();
    messageWaitMode(run) = -1;
    run.messageOwner = nullptr;
    run.messageBusy = 0;
    messageFollowedByChoice(run) = 0;
    // Left set, it would close the next message with a choice as soon as its text is fully shown.
    closeWithChoice(run) = 0;
}
