// MIDI: reading a song's instruments from the default soundfont when the song starts, on the
// kit's loader thread, the first song of a game, the frames of the sample game around its first
// MIDI song (and what its game thread waits for there on two busy cores), and rendering. A song start is measured as a player meets it: the first in a fresh
// process.

#include <benchmark/benchmark.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "goal.h"
#include "kit/midi.h"
#include "kit/sound.h"
#include "support/player_process.h"
#include "support/sample_game.h"
#include "support/sample_game_sound.h"
#include "support/sound_writer.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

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

// Plays the song and waits until it sounds: the loading a song's start waits for.
bool addAndPlay(const std::vector<std::uint8_t>& song, int listId) {
    kitMidiAddListFromMemory(song.data(), static_cast<std::int64_t>(song.size()), 1, listId);
    const bool played = kitMidiPlay(1, listId, 0, 0, 0) == 0;
    kitMidiWaitUntilLoaded();
    return played;
}

bool startSynthesizer() {
    setenv("ZOKA_SOUNDFONT", kDefaultSoundfont, 1);
    return kitMidiStart() == 0 && addAndPlay(kSilence, 2);
}

// One song start in a fresh process, timed from the call that starts it until the song sounds,
// with the soundfont in the page cache. With synthesizerMade, the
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
// the song's instruments (the song starts that long after it is played, when nothing was made
// ahead).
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

// The sample game played by the release player in a fresh process, headless, up to a second after
// its sound event plays its first MIDI song (from the file BGM/tune.mid, by name), with the
// soundfont a user's player finds. Each frame's real time is read from the player's frame-time
// file (ZOKA_HEADLESS_FRAME_TIMES); the headless player runs its frames back to back, so a frame
// that waited for the soundfont stands out by the whole wait.
constexpr int kFramesAfterFirstPlay = 60;
std::vector<double> worstFramesMs, typicalFramesMs;

const fs::path& sampleGameFolder() {
    static support::TempFolder folder;
    static const bool written = (support::writeSampleGame(folder.path / "Data"), true);
    (void)written;
    return folder.path;
}

// A frame as the player's frame-time file tells it, in milliseconds: its real time, the game
// thread's processor time and the time that thread was ready but waited for a processor. What
// the real time leaves beside them the thread slept: on a lock, another thread or the system.
struct FrameTime {
    double realMs = 0, processorMs = 0, queuedMs = 0;
    double sleptMs() const { return realMs - processorMs - queuedMs; }
};

// Each frame from frame 1, played up to framesAfter frames after the first MIDI song, on the
// processors given (any when empty); empty when the run failed.
std::vector<FrameTime> sampleGameFrameTimes(int framesAfter, const std::vector<int>& processors = {}) {
    const fs::path times = sampleGameFolder() / "frame-times.txt";
    fs::remove(times);
    const support::PlayerStart start{ZOKA_PLAYER_PATH,
                                     {},
                                     sampleGameFolder(),
                                     {{"ZOKA_MAX_FRAMES", std::to_string(support::kSampleSoundEventWait + framesAfter)},
                                      {"ZOKA_HEADLESS_FRAME_TIMES", times.string()},
                                      {"ZOKA_SOUNDFONT", ""},
                                      {"ZOKA_SOUNDFONT_DIR", ""}},
                                     processors};
    support::PlayerProcess player(start, 1);
    if (!player.waitForStop() || player.finish() != 0) return {};
    // "<frame> <real us> <processor us> <waiting for a processor us>" after a heading line that
    // starts with "#".
    std::vector<FrameTime> frames;
    std::ifstream in(times);
    for (std::string line; std::getline(in, line);) {
        long long frame = 0, realUs = 0, processorUs = 0, queuedUs = 0;
        if (!line.starts_with('#') && std::sscanf(line.c_str(), "%lld %lld %lld %lld", &frame, &realUs, &processorUs, &queuedUs) >= 2)
            frames.push_back({realUs / 1000.0, processorUs / 1000.0, queuedUs / 1000.0});
    }
    return frames;
}

void BM_FramesAroundTheFirstMidiSong(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> millis;
        for (const FrameTime& frame : sampleGameFrameTimes(kFramesAfterFirstPlay)) millis.push_back(frame.realMs);
        const auto first = static_cast<std::size_t>(support::kSampleSoundEventWait - 10);
        if (millis.size() <= first + kFramesAfterFirstPlay) {
            state.SkipWithError("the sample game did not play its frames (is the default soundfont installed?)");
            return;
        }
        // The frames from ten before the play to the end, and for comparison the ten before them.
        const std::vector<double> around(millis.begin() + static_cast<std::ptrdiff_t>(first), millis.end());
        const std::vector<double> before(millis.begin() + static_cast<std::ptrdiff_t>(first - 10),
                                         millis.begin() + static_cast<std::ptrdiff_t>(first));
        const double worst = *std::max_element(around.begin(), around.end());
        worstFramesMs.push_back(worst);
        typicalFramesMs.push_back(median(before));
        state.SetIterationTime(worst / 1000.0);
    }
}
BENCHMARK(BM_FramesAroundTheFirstMidiSong)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

// The same start on a loaded machine with two cores: the player confined to the first two
// processors this program may run on, as taskset does, with two processes beside it that keep
// both busy. The loader and the movie's threads run below the game's priority, so the machine
// stops them for milliseconds at a time; what the game's thread sleeps in each frame, from ten
// frames before the first song to two seconds after it (the movie loops twice meanwhile), is
// what a frame waited for a lock or a thread. Its time waiting for a processor, which the busy
// processes take their share of, is not a wait of ours and is left out.
constexpr int kFramesAfterFirstPlayOnTwoCores = 120;
std::vector<double> worstWaitsMs;
double worstQueuedMs = 0;

// The first count processors this process may run on; fewer when it may not run on as many.
std::vector<int> firstProcessors(int count) {
    cpu_set_t allowed;
    std::vector<int> chosen;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return chosen;
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<int>(chosen.size()) < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) chosen.push_back(cpu);
    return chosen;
}

// Processes that keep the processors given busy while they live, one per processor.
class BusyProcesses {
public:
    explicit BusyProcesses(const std::vector<int>& processors) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : processors) CPU_SET(cpu, &set);
        for (std::size_t i = 0; i < processors.size(); ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::sched_setaffinity(0, sizeof set, &set);
                for (std::uint64_t spin = 0;; ++spin) benchmark::DoNotOptimize(spin);
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~BusyProcesses() {
        for (pid_t child : children_) ::kill(child, SIGKILL);
        for (pid_t child : children_) ::waitpid(child, nullptr, 0);
    }
    bool started(std::size_t count) const { return children_.size() == count; }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> children_;
};

void BM_FirstMidiSongBesideAMovieOnTwoCores(benchmark::State& state) {
    const std::vector<int> processors = firstProcessors(2);
    if (processors.size() < 2) {
        state.SkipWithError("fewer than two processors to run on");
        return;
    }
    for (auto _ : state) {
        std::vector<FrameTime> frames;
        {
            const BusyProcesses busy(processors);
            if (!busy.started(processors.size())) {
                state.SkipWithError("the busy processes could not be started");
                return;
            }
            frames = sampleGameFrameTimes(kFramesAfterFirstPlayOnTwoCores, processors);
        }
        const auto first = static_cast<std::size_t>(support::kSampleSoundEventWait - 10);
        if (frames.size() <= first + kFramesAfterFirstPlayOnTwoCores) {
            state.SkipWithError("the sample game did not play its frames (is the default soundfont installed?)");
            return;
        }
        double worst = 0;
        for (std::size_t i = first; i < frames.size(); ++i) {
            worst = std::max(worst, frames[i].sleptMs());
            worstQueuedMs = std::max(worstQueuedMs, frames[i].queuedMs);
        }
        worstWaitsMs.push_back(worst);
        state.SetIterationTime(worst / 1000.0);
    }
    state.SetLabel("processors " + std::to_string(processors[0]) + "," + std::to_string(processors[1]) + ", two busy processes");
}
BENCHMARK(BM_FirstMidiSongBesideAMovieOnTwoCores)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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
    // The median over fresh runs of each run's worst frame: no frame waits for the soundfont.
    printGoal("worst frame of the sample game around its first MIDI song (fresh process, headless)",
              worstFramesMs.empty() ? INFINITY : median(worstFramesMs), "ms", "<", 8);
    if (!worstFramesMs.empty())
        std::printf("info: worst frame around the first MIDI song, lowest-highest = %.3g-%.3g ms; a frame before it = %.3g ms\n",
                    *std::min_element(worstFramesMs.begin(), worstFramesMs.end()),
                    *std::max_element(worstFramesMs.begin(), worstFramesMs.end()), median(typicalFramesMs));
    // The median over fresh runs of each run's worst wait: one run whose game thread the system
    // itself held up (a page fault waiting for the disk) does not decide it.
    printGoal("the first MIDI song beside a playing movie on two cores, worst wait of the game's thread",
              worstWaitsMs.empty() ? INFINITY : median(worstWaitsMs), "ms", "<", 2);
    if (!worstWaitsMs.empty())
        std::printf("info: worst wait of the game's thread on two busy cores, lowest-highest = %.3g-%.3g ms; its longest "
                    "wait for a processor = %.3g ms\n",
                    *std::min_element(worstWaitsMs.begin(), worstWaitsMs.end()),
                    *std::max_element(worstWaitsMs.begin(), worstWaitsMs.end()), worstQueuedMs);
    benchmark::Shutdown();
    return 0;
}
