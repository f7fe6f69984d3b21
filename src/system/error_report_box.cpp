#include "system/error_report_box.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/error_report.h"
#include "base/file_utilities.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/platform.h"
#include "kit/timing.h"
#include "system/event_interpreter.h"
#include "system/input_state.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"

namespace {

// Polls of a held confirm key or left button that end the wait (about 180 ms).
constexpr int kHeldPollsToEnd = 10;
constexpr int kWaitStepMs = 16;

// The first half of a text by bytes, moved back to the start of a character so that no
// character is cut in two.
std::size_t halfAtCharacter(std::string_view text) {
    std::size_t half = text.size() / 2;
    while (half > 0 && (static_cast<unsigned char>(text[half]) & 0xC0) == 0x80) --half;
    return half;
}

void drawLine(std::string_view text, int y, bool mayBreak) {
    const std::uint32_t white = kitMakeColor(255, 255, 255);
    if (mayBreak && kitGetTextWidth(text) >= startupState().screenWidth) {
        const std::size_t half = halfAtCharacter(text);
        kitDrawText(10, y, text.substr(0, half), white, 0);
        kitDrawText(10, y + 10, text.substr(half), white, 0);
        return;
    }
    kitDrawText(10, y, text, white, 0);
}

void drawReportBox(const ReportLines& lines) {
    const StartupState& s = startupState();
    const int previousTarget = kitGetDrawTarget();
    kitSetDrawTarget(kKitBackBuffer);
    kitSetDefaultFont(translateText("Meiryo"), -1);
    kitSetDefaultFontSize(11);
    kitSetDefaultFontType(2);
    kitSetDefaultFontThickness(5);
    kitSetBlendMode(kKitBlendAlpha, 240);
    const int scale = s.screenScale > 0 ? s.screenScale : 1;
    kitDrawShapeRect(0, 192, s.screenWidth / scale * scale, 288, kitMakeColor(0, 50, 0), 1);
    kitSetBlendMode(kKitBlendNone, 255);
    kitSetDrawBrightness(255, 255, 255);
    drawLine(lines.line1, 200, true);
    drawLine(lines.line2, 234, true);
    drawLine(lines.line3, 260, false);
    kitPresentFrame();
    kitSetDrawTarget(previousTarget);
}

// Window messages are processed twice per step, as every wait of the program does; false once
// the window has been closed.
bool windowStaysOpen() {
    kitPumpMessages();
    return kitPumpMessages() == 0;
}

enum class WaitEnd { Acknowledged, WindowClosed };

// The wait reads the live devices: during an input replay the report neither plays back nor
// records, so the replayed game and the recording stay in step.
WaitEnd waitForAcknowledgement() {
    if (!windowStaysOpen()) return WaitEnd::WindowClosed;
    InputState& input = inputState();
    int heldPolls = 0;
    for (;;) {
        pollInput(InputPollSource::LiveDevices);
        if (input.functionKeyHeld[11] || input.functionKeyHeld[12]) {
            if (const auto& handle = errorReportHooks().handleFunctionKeys) handle();
            // The keys' presses are taken here: the game loop's own pass later in this frame
            // would act on them a second time (F11 would switch the screen back).
            std::fill(std::begin(input.functionKeyPressed), std::end(input.functionKeyPressed), 0);
            return WaitEnd::Acknowledged;
        }
        if (input.confirmPressed || input.mousePressed[kMouseLeft]) {
            // Taken here too: the player's own pass later in this frame would read the same
            // press and start the action-key event in front again, which may show this box again.
            input.confirmPressed = 0;
            input.confirmRepeat = 0;
            input.mousePressed[kMouseLeft] = 0;
            return WaitEnd::Acknowledged;
        }
        if (input.confirmHeld || input.mouseHeld[kMouseLeft]) {
            if (++heldPolls > kHeldPollsToEnd) return WaitEnd::Acknowledged;
        } else {
            heldPolls = 0;
        }
        kitWait(kWaitStepMs);
        if (!windowStaysOpen()) return WaitEnd::WindowClosed;
    }
}

void endForClosedWindow() {
    Game_RunState& run = liveRunState();
    run.stepCount = kStepLimit;   // the running command list stops at once
    run.scene = SceneQuit;
}

void showAndWait(const ReportLines& lines) {
    if (kitIsCloseRequested(0) || liveRunState().scene == SceneQuit) {
        endForClosedWindow();
        return;
    }
    drawReportBox(lines);
    keepErrorReport(lines);
    if (const auto& refresh = errorReportHooks().refreshDebugWindow) refresh();
    if (waitForAcknowledgement() == WaitEnd::WindowClosed) {
        endForClosedWindow();
        return;
    }
    kitSetDefaultFontSize(liveSystemState().messageFontSize);
}

std::string chainEntry(const EventInterpreter& interpreter) {
    std::string entry;
    if (interpreter.mapEventId != -1) entry += "Ev" + std::to_string(interpreter.mapEventId) + " ";
    if (interpreter.commonEventId != -1) entry += "Common" + std::to_string(interpreter.commonEventId);
    // A caller waiting for its callee stands on the line after its call.
    const std::int32_t line = interpreter.children.empty() ? interpreter.pc : interpreter.pc - 1;
    return entry + " line" + std::to_string(line);
}

}  // namespace

void installErrorReportBox() {
    ErrorReportHooks& hooks = errorReportHooks();
    hooks.active = [] {
        const Game_RunState& run = liveRunState();
        return !run.returningToTitle && run.scene > 0;
    };
    hooks.showAndWait = showAndWait;
    hooks.keepLastError = [](const std::string& text) { liveRunState().lastErrorText = text; };
    hooks.runningCommand = []() -> std::optional<RunningCommand> {
        const EventInterpreter* running = liveRunState().runningInterpreter;
        if (!running) return std::nullopt;
        std::string callers;
        if (running->parent) callers = replaceAll(describeCallChain(running->parent, true), "\r\n", "");
        return RunningCommand{running->mapEventId, running->commonEventId, running->pc, std::move(callers)};
    };
}

std::string describeCallChain(const EventInterpreter* interpreter, bool upward) {
    if (!interpreter) return {};
    std::string chain;
    if (upward) {
        for (const EventInterpreter* at = interpreter; at; at = at->parent)
            chain += (chain.empty() ? "" : " <- \r\n") + chainEntry(*at);
        return chain;
    }
    const EventInterpreter* top = interpreter;
    while (top->parent) top = top->parent;
    for (const EventInterpreter* at = top; at; at = at->children.empty() ? nullptr : &at->children.front())
        chain += (chain.empty() ? "" : " -> \r\n") + chainEntry(*at);
    return chain;
}
