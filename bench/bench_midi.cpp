// MIDI: reading a song's instruments from the default soundfont when the song starts, off the
// audio callback (kitMidiPlay on the main thread), the first song of a game, and rendering. A
// song start is measured as a player meets it: the first in a fresh process.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "goal.h"
#include "kit/midi.h"
#include "kit/sound.h"
#include "support/sound_writer.h"

namespace {

constexpr const char* kDefaultSoundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

double renderUsPerBlock = 0;
std::vector<double> loadMillis, firstSongMillis;

double median(std::vector<double> values) {
    if (values.empty()) return std::numeric_limits<double>::infinity();
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// "median (lowest-highest)" of the starts, or "not measured".
std::string spread(const std::vector<double>& millis) {
    if (millis.empty()) return "not measured";
    char text[64];
    std::snprintf(text, sizeof text, "%.3g ms (%.3g-%.3g)", median(millis), *std::min_element(millis.begin(), millis.end()),
                  *std::max_element(millis.begin(), millis.end()));
    return text;
}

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

bool startSynthesizer() {
    setenv("ZOKA_SOUNDFONT", kDefaultSoundfont, 1);
    if (kitMidiStart() != 0) return false;
    kitMidiAddListFromMemory(kSilence.data(), static_cast<std::int64_t>(kSilence.size()), 1, 2);
    return kitMidiPlay(1, 2, 0, 0, 0) == 0;
}

// One song start in a fresh process (midi_song_start, beside this program): its milliseconds and
// the soundfont bytes it read, or nothing when it failed.
struct SongStart {
    double ms = 0;
    long long bytes = 0;
};
std::optional<SongStart> startInFreshProcess(const char* what) {
    const std::string command = std::string("'") + ZOKA_MIDI_SONG_START_PATH + "' " + what;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return std::nullopt;
    SongStart start;
    const bool read = std::fscanf(child, "%lf %lld", &start.ms, &start.bytes) == 2;
    const int status = ::pclose(child);
    if (!read || status != 0) return std::nullopt;
    return start;
}

// Each iteration is one song start in a process of its own, timed there around kitMidiPlay. The
// soundfont is in the page cache: the untimed start before the first iteration read it.
void measureFreshStarts(benchmark::State& state, const char* what, std::vector<double>& millis) {
    if (!startInFreshProcess(what)) {
        state.SkipWithError("the song did not play (is the default soundfont installed?)");
        return;
    }
    long long bytes = 0;
    for (auto _ : state) {
        const auto start = startInFreshProcess(what);
        if (!start) {
            state.SkipWithError("the song did not play");
            break;
        }
        state.SetIterationTime(start->ms / 1000.0);
        millis.push_back(start->ms);
        bytes = start->bytes;
    }
    state.counters["soundfont_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The start of a game's song once the synthesizer and the soundfont's tables are made: reading
// the song's instruments.
void BM_LoadSongInstruments(benchmark::State& state) { measureFreshStarts(state, "instruments", loadMillis); }
BENCHMARK(BM_LoadSongInstruments)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// The first song of a game: making the synthesizer, reading the soundfont's preset tables and
// the song's instruments (the frame that starts it waits that long once).
void BM_FirstSongOfAGame(benchmark::State& state) { measureFreshStarts(state, "first", firstSongMillis); }
BENCHMARK(BM_FirstSongOfAGame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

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
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The median of the fresh starts: one start slowed by the busy machine does not decide it.
    printGoal("loading a song's instruments (typical GM song, FluidR3_GM.sf2, page cache warm)", median(loadMillis),
              "ms", "<", 50);
    std::printf("info: loading a song's instruments, median (lowest-highest) = %s\n", spread(loadMillis).c_str());
    std::printf("info: first song of a game (synthesizer, soundfont tables, instruments) = %s\n",
                spread(firstSongMillis).c_str());
    std::printf("info: rendering a typical GM song = %.3g %% of one core\n", renderUsPerBlock * 60 / 1e6 * 100);
    benchmark::Shutdown();
    return 0;
}
