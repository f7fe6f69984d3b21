// MIDI: reading a song's instruments from the default soundfont when the song starts, off the
// audio callback (kitMidiPlay on the main thread), the first song of a game, and rendering. A
// song start is measured as a player meets it: the first in a fresh process.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "goal.h"
#include "kit/midi.h"
#include "kit/sound.h"
#include "support/sound_writer.h"

namespace {

constexpr const char* kDefaultSoundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

double renderUsPerBlock = 0;

// A typical General MIDI song: five instruments (flute, strings, bass, piano, drum kit 0) of
// the default soundfont, about what a game's song selects.
const std::vector<std::uint8_t>& typicalSong() {
    static const std::vector<std::uint8_t> bytes = support::writeMidi(support::typicalGmSong());
    return bytes;
}

// A song with no instruments: playing it makes the synthesizer and reads the soundfont's
// preset tables, which the first song of a game does.
const std::vector<std::uint8_t> kSilence = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                            'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00};

bool addAndPlay(const std::vector<std::uint8_t>& song, int listId) {
    kitMidiAddListFromMemory(song.data(), static_cast<std::int64_t>(song.size()), 1, listId);
    return kitMidiPlay(1, listId, 0, 0, 0) == 0;
}

bool startSynthesizer() {
    setenv("ZOKA_SOUNDFONT", kDefaultSoundfont, 1);
    return kitMidiStart() == 0 && addAndPlay(kSilence, 2);
}

// One song start in a fresh process, timed around the call that starts it (what the frame that
// starts the song waits), with the soundfont in the page cache. With synthesizerMade, the
// synthesizer and the soundfont's tables are made before the clock starts, by a silent song.
bool songStartStep(bool synthesizerMade, FreshClock& clock) {
    setenv("ZOKA_SOUNDFONT", kDefaultSoundfont, 1);
    if (synthesizerMade ? !startSynthesizer() : kitMidiStart() != 0) return false;
    const auto& song = typicalSong();
    clock.start();
    const bool played = addAndPlay(song, 1);
    clock.stop();
    kitCloseAudio();
    return played;
}
const bool instrumentsRegistered = registerFreshStep(
    "song-instruments", [](const std::vector<std::string>&, FreshClock& clock) { return songStartStep(true, clock); });
const bool firstSongRegistered = registerFreshStep(
    "first-song", [](const std::vector<std::string>&, FreshClock& clock) { return songStartStep(false, clock); });

std::vector<FreshRun> instrumentLoads, firstSongs;

// Every start is a first one in a process of its own. The start before the measured ones reads
// the soundfont's pages into the page cache.
void timeSongStarts(benchmark::State& state, const char* step, std::vector<FreshRun>& runs) {
    if (!runFreshStep(step).ok) {
        state.SkipWithError("the song did not play (is the default soundfont installed?)");
        return;
    }
    timeFreshRuns(state, [step] { return runFreshStep(step); }, runs);
}

// The start of a game's song once the synthesizer and the soundfont's tables are made: reading
// the song's instruments.
void BM_LoadSongInstruments(benchmark::State& state) { timeSongStarts(state, "song-instruments", instrumentLoads); }
BENCHMARK(BM_LoadSongInstruments)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// The first song of a game: making the synthesizer, reading the soundfont's preset tables and
// the song's instruments (the frame that starts it waits that long once).
void BM_FirstSongOfAGame(benchmark::State& state) { timeSongStarts(state, "first-song", firstSongs); }
BENCHMARK(BM_FirstSongOfAGame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// "median (lowest-highest)" of the starts in milliseconds, or "not measured".
std::string spread(const std::vector<FreshRun>& runs) {
    if (runs.empty()) return "not measured";
    std::vector<double> millis;
    for (const FreshRun& run : runs) millis.push_back(run.seconds * 1000.0);
    char text[64];
    std::snprintf(text, sizeof text, "%.3g ms (%.3g-%.3g)", median(millis), *std::min_element(millis.begin(), millis.end()),
                  *std::max_element(millis.begin(), millis.end()));
    return text;
}

// One video frame of the song, synthesizer and limiter.
void BM_RenderSong(benchmark::State& state) {
    const auto& song = typicalSong();
    if (!startSynthesizer()) {
        state.SkipWithError("no default soundfont");
        return;
    }
    kitMidiAddListFromMemory(song.data(), static_cast<std::int64_t>(song.size()), 1, 1);
    kitMidiPlay(1, 1, 0, 0, 0);
    for (auto _ : state) benchmark::DoNotOptimize(kitRenderAudio(kKitFramesPerVideoFrame));
    kitCloseAudio();
}
BENCHMARK(BM_RenderSong)->Unit(benchmark::kMicrosecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            if (name == "BM_RenderSong") renderUsPerBlock = run.GetAdjustedCPUTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The median of the fresh starts: one start slowed by the busy machine does not decide it.
    printGoal("loading a song's instruments (typical GM song, FluidR3_GM.sf2, page cache warm)",
              medianMillis(instrumentLoads), "ms", "<", 50);
    std::printf("info: loading a song's instruments, median (lowest-highest) = %s\n", spread(instrumentLoads).c_str());
    std::printf("info: first song of a game (synthesizer, soundfont tables, instruments) = %s\n",
                spread(firstSongs).c_str());
    std::printf("info: rendering a typical GM song = %.3g %% of one core\n", renderUsPerBlock * 60 / 1e6 * 100);
    benchmark::Shutdown();
    return 0;
}
