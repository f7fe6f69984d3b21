// Message text: the measure walk of a formatted message, the text code expansion of the same
// message written with codes, and one message-window frame of four full Japanese lines.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "gamedata/database_load.h"
#include "goal.h"
#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "text/font_cache.h"
#include "text/icon_list.h"
#include "text/message_windows.h"
#include "text/text_codes.h"
#include "text/text_draw_state.h"

namespace {

// Each character here takes three bytes in UTF-8, so measuredMessage can cut the text with substr
// at 17 * 3 = 51 bytes without splitting one. Text of another byte width would break that cut.
constexpr const char* kJapanese = "今日はいい天気ですね。森の奥に古い塔があると聞きました。一緒に";

// The message as an author writes it: 20 value and layout codes around Japanese and ASCII.
std::string codedMessage() {
    std::string text;
    // A doubled backslash reaches expandTextCodes as a single one, while "\n" is a real line feed;
    // the three of them make this a four-line message.
    text += "\\c[2]Hello \\v[1]!\\c[0] ";
    text += kJapanese;
    text += "\\f[28]big\\f[20] <C>\\i[1]center\\i[2]\n";
    text += "\\r[塔,とう]のうわさ \\c[3]";
    text += kJapanese;
    text += "\\c[0] \\s[0] done\\!\n";
    text += "\\c[4]more text\\c[0] ";
    text += kJapanese;
    text += " \\v[2] and \\v[3]\\f[24]\n<R>";
    text += kJapanese;
    text += "\\c[5]end\\c[0]\\f[20]\\mx[4]ok";
    return text;
}

// The expanded message: 400 characters (Japanese and ASCII) with 30 sequences.
std::string measuredMessage() {
    std::string text = expandTextCodes(codedMessage(), 0, 1, 0);
    std::string more;
    // 11 more colours over 17 Japanese characters and two letters each.
    for (int i = 0; i < 11; ++i) more += "\\c[" + std::to_string(i % 6) + "]" + std::string(kJapanese).substr(0, 17 * 3) + "ab";
    // The leading line feed keeps the coloured runs off the line that ends in "ok". They add 11 *
    // (17 + 2) = 209 visible characters.
    text += expandTextCodes("\n" + more, 0, 1, 0);
    return text;
}

// Four full lines of 30 Japanese characters with colours and an icon.
std::string frameMessage() {
    std::string text;
    for (int line = 0; line < 4; ++line) {
        // The break goes before each line but the first, so four lines get three breaks and no
        // empty fifth line.
        if (line > 0) text += "\n";
        // Colours run from 1 to 4, and only the second line carries the icon, whose number is one
        // that Setup registers.
        text += "\\c[" + std::to_string(line + 1) + "]" + (line == 1 ? "\\i[1]" : "") + kJapanese;
    }
    return expandTextCodes(text, 0, 1, 0);
}

void addColors() {
    DbTable colors;
    colors.itemKinds = {1000, 1001, 1002};
    colors.records.clear();
    for (int i = 0; i < 14; ++i) colors.records.push_back(DbRecord{{40 * (i % 7), 255 - 20 * i, 128}, {}, {}});
    // Index 12 must exist before the assignment below, hence a size of 13; both lists are kept at
    // the same length.
    SystemDatabase.tables.resize(13);
    SystemDatabase.typeDefs.resize(13);
    SystemDatabase.tables[12] = colors;
}

struct Setup {
    std::string measured, coded, frame;
    Game_MessageWindow window;
    Setup() {
        // Set before the kit is initialized, and replacing any value already in the environment.
        setenv("ZOKA_KIT_BACKEND", "headless", 1);
        kitSetScreenMode(640, 480, 32, 60);
        kitInitialize();
        startupState().gameDataVersion = 250;
        // The same size as the \f[20] codes in codedMessage, which thus return to the base size
        // after 28 and 24.
        liveSystemState().messageFontSize = 20;
        addColors();
        selectDefaultFonts();
        IconList& icons = iconList();
        icons.handles = {0, kitMakeImage(24, 24), kitMakeImage(24, 24)};
        icons.widths[1] = icons.widths[2] = icons.heights[1] = icons.heights[2] = 24;
        measured = measuredMessage();
        coded = codedMessage();
        frame = frameMessage();
        window.setup();
        liveRunState().messageText = frame;
        startDelaySetting(liveSystemState()) = 0;
        window.update();
        // Set after update and far above the message's character count, so that each draw covers
        // all four lines in full.
        window.text.progress = 1000000.0;
        window.draw();   // warm the glyph and advance caches
    }
};

// Built on the first call and then shared, so any benchmark can run alone. The benchmarks call it
// ahead of their timed loops, which keeps the construction out of the figures.
Setup& setup() {
    static Setup s;
    return s;
}

double measureUs = 0, expandUs = 0, frameUs = 0;

void BM_MeasureWalk(benchmark::State& state) {
    TextDrawState block;
    block.sourceText = setup().measured;
    // One untimed walk first, so that work done only once for this block is not counted.
    block.draw(false);
    for (auto _ : state) block.draw(false);
}
BENCHMARK(BM_MeasureWalk)->Unit(benchmark::kMicrosecond);

void BM_ExpandTextCodes(benchmark::State& state) {
    const std::string& coded = setup().coded;
    for (auto _ : state) benchmark::DoNotOptimize(expandTextCodes(coded, 0, 1, 0));
}
BENCHMARK(BM_ExpandTextCodes)->Unit(benchmark::kMicrosecond);

void BM_MessageWindowFrame(benchmark::State& state) {
    Game_MessageWindow& window = setup().window;
    // Only draw is timed; the window was updated once in Setup and shows the same text at every
    // pass.
    for (auto _ : state) window.draw();
}
BENCHMARK(BM_MessageWindowFrame)->Unit(benchmark::kMicrosecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The time per iteration in the benchmark's own unit. The goals in main are in
            // microseconds, so the Unit calls must stay: 15 us would read as 0.015 in
            // milliseconds.
            const double us = run.GetAdjustedRealTime();
            // The whole name must match; arguments or a fixed iteration count would add a suffix
            // to it. With repetitions the last one stays.
            if (run.benchmark_name() == "BM_MeasureWalk") measureUs = us;
            if (run.benchmark_name() == "BM_ExpandTextCodes") expandUs = us;
            if (run.benchmark_name() == "BM_MessageWindowFrame") frameUs = us;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("measure walk of a 400-character message with 30 sequences", measureUs, "us", "<", 20);
    printGoal("expandTextCodes of the message written with 20 codes", expandUs, "us", "<", 10);
    printGoal("message-window frame, four lines of 30 Japanese characters", frameUs, "us", "<", 80);
    benchmark::Shutdown();
    return 0;
}
