// MIDI: reading a song's instruments from the default soundfont when the song starts, off the
// audio callback (kitMidiPlay on the main thread), the first song of a game, and rendering.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "goal.h"
#include "kit/midi.h"
#include "kit/sound.h"
#include "support/sound_writer.h"

namespace {

constexpr const char* kDefaultSoundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

double loadMs = 0, firstSongMs = 0, renderUsPerBlock = 0;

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

// Each iteration starts a fresh synthesizer (untimed), so the instruments are read anew: the
// start of a game's first song, once the soundfont's tables are read, with the soundfont in the
// page cache.
void BM_LoadSongInstruments(benchmark::State& state) {
    const auto& song = typicalSong();
    for (auto _ : state) {
        state.PauseTiming();
        kitCloseAudio();
        if (!startSynthesizer()) {
            state.SkipWithError("no default soundfont");
            break;
        }
        kitMidiAddListFromMemory(song.data(), static_cast<std::int64_t>(song.size()), 1, 1);
        state.ResumeTiming();
        if (kitMidiPlay(1, 1, 0, 0, 0) != 0) state.SkipWithError("the song did not play");
        state.PauseTiming();
        kitMidiStop(0);
        state.ResumeTiming();
    }
    kitCloseAudio();
}
BENCHMARK(BM_LoadSongInstruments)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first song of a game: making the synthesizer, reading the soundfont's preset tables and
// the song's instruments (the frame that starts it waits that long once).
void BM_FirstSongOfAGame(benchmark::State& state) {
    const auto& song = typicalSong();
    for (auto _ : state) {
        state.PauseTiming();
        kitCloseAudio();
        setenv("ZOKA_SOUNDFONT", kDefaultSoundfont, 1);
        if (kitMidiStart() != 0) {
            state.SkipWithError("no default soundfont");
            break;
        }
        kitMidiAddListFromMemory(song.data(), static_cast<std::int64_t>(song.size()), 1, 1);
        state.ResumeTiming();
        if (kitMidiPlay(1, 1, 0, 0, 0) != 0) state.SkipWithError("the song did not play");
    }
    kitCloseAudio();
}
BENCHMARK(BM_FirstSongOfAGame)->Unit(benchmark::kMillisecond)->Iterations(10);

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
            // Wall time: what the frame that starts the song waits.
            if (name.rfind("BM_LoadSongInstruments", 0) == 0) loadMs = run.GetAdjustedRealTime();
            if (name.rfind("BM_FirstSongOfAGame", 0) == 0) firstSongMs = run.GetAdjustedRealTime();
            if (name == "BM_RenderSong") renderUsPerBlock = run.GetAdjustedCPUTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("loading a song's instruments (typical GM song, FluidR3_GM.sf2, page cache warm)", loadMs, "ms", "<", 50);
    std::printf("info: first song of a game (synthesizer, soundfont tables, instruments) = %.3g ms\n", firstSongMs);
    std::printf("info: rendering a typical GM song = %.3g %% of one core\n", renderUsPerBlock * 60 / 1e6 * 100);
    benchmark::Shutdown();
    return 0;
}
