#pragma once
// The title-bar line of every drawn frame: the game title with its key hints, the frame-rate
// line, or in test play the detailed timing line; for a few seconds after the window scale
// changed, a notice about F4 and F11. It also counts the frames drawn per second, draws the
// replay clock during a replay, and in test play, while F8 is held, draws the debug overlay.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TitleInfoState {
    std::int32_t drawCountThisSecond = 0;
    std::int32_t drawCountSecondStart = 0;   // kit ms
    bool secondStarted = false;
    std::int32_t drawRate = 0;               // frames drawn during the last whole second
    std::int32_t lastInfoMode = -1;
    double lastWindowScale = 1.0;
    std::int32_t scaleNoticeUntil = 0;
    std::int32_t scaleNoticeSeconds = 0;
    std::int32_t lastDrawsPerSecond = -1, lastLoopRate = -1, lastSpeedMode = -1;
    std::array<std::int32_t, 5> stepHistory{};
    int stepHistoryIndex = 0;
    std::int32_t titlesSet = 0;              // window titles set so far
};

TitleInfoState& titleInfoState();

// What the overlay lists that lives in parts of the program this one does not include.
struct TitleInfoHooks {
    // The running parallel common events: (common event number, current line) each.
    std::function<std::vector<std::pair<int, int>>()> runningParallelCommonEvents;
};
TitleInfoHooks& titleInfoHooks();

// Once per drawn frame, just before the last screen-filter pass.
void updateTitleInfo();

// "35.2ms||||..." : t microseconds as milliseconds with one decimal, then the bar of signs.
std::string eventTimeText(std::int64_t microseconds);
// "%.2i:%.2i:%.2i" of a replay frame count at 60 frames per second.
std::string replayClockText(std::int32_t frames);
// The F8 overlay over the whole screen.
void drawDebugOverlay();
