// A movie picture as a player meets it: the movie loaded in a fresh process, then played while
// the game runs at 60 frames a second, and the time the game's thread spends bringing the
// movie's pixels to the frame the clock calls for (what every draw of the picture does first),
// game frame by game frame from the first. The worst game frame is the goal: one slow frame is
// a visible stutter, whatever the mean.
//
// The kit runs headless, so the movie's clock is the virtual one; each game frame moves it on by
// one frame's time and the frame then lasts that long in real time, as the frame pacer would
// make it, so whatever works beside the game's thread has the time a real frame gives it.
//
// The movie module is loaded before the load is timed, as a game with movies has it loaded at
// its start: the load then costs what a movie picture shown mid-play freezes the game for. The
// two-core cases confine the whole player (every thread it starts) to two processors, the
// machine the tests are promised on; 3840 x 2160 is not asked to keep up there.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>

#include "fresh_process.h"
#include "goal.h"
#include "kit/graphics.h"
#include "kit/kit_core.h"
#include "kit/movie/movie.h"
#include "kit/movie/movie_codec.h"
#include "kit/movie/movie_worker.h"
#include "kit/timing.h"
#include "support/movie_writer.h"
#include "support/sample_game.h"
#include "support/temp_folder.h"

namespace {

constexpr int kMovieFps = 30;
constexpr double kTargetMs = 2.0;
constexpr double kLoadTargetMs = 100.0;

struct MovieCase {
    const char* name;
    const char* container;   // nullptr: Ogg Theora
    int width, height;
    int frames;       // the movie's length
    int cores;        // processors the player may use; 0: all of them
    int gameFrames;   // game frames played, the movie's loops included
};

// Full HD is the goal, on two cores too; the small and the 4K movie show how the cost follows
// the size. 4K is asked to keep up on four cores, not on two.
const MovieCase kCases[] = {
    {"640x480 H.264 30 fps", "mp4", 640, 480, 60, 0, 150},
    {"1920x1080 H.264 30 fps", "mp4", 1920, 1080, 60, 0, 150},
    {"3840x2160 H.264 30 fps", "mp4", 3840, 2160, 30, 0, 150},
    {"1920x1080 H.264 30 fps, two cores", "mp4", 1920, 1080, 60, 2, 300},
    {"1920x1080 Theora 30 fps, two cores", nullptr, 1920, 1080, 60, 2, 300},
    {"3840x2160 H.264 30 fps, four cores", "mp4", 3840, 2160, 30, 4, 150},
};

// Confines the process, and every thread it starts from now on, to the first count processors
// it may run on.
bool confineToCores(int count) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &chosen);
        ++taken;
    }
    return CPU_COUNT(&chosen) == count && sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

// Soft diagonal bands sliding across a fine texture: what a compressed film costs to decode,
// with every frame different from the one before.
KitSurface filmFrame(int width, int height, int index) {
    KitSurface frame(width, height, 0xFF000000u);
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = frame.row(y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t hash = (static_cast<std::uint32_t>(x) * 73856093u) ^
                                       (static_cast<std::uint32_t>(y) * 19349663u);
            const int grain = static_cast<int>(hash >> 31);
            const int band = ((x + y) / 4 + index * 6) & 255;
            const int r = std::min(255, band / 2 + 60 + grain);
            const int g = std::min(255, (x * 255 / width + index * 3) % 256 / 2 + 40 + grain);
            const int b = std::min(255, (y * 255 / height) / 2 + 90 + grain);
            row[x] = 0xFF000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
                     static_cast<std::uint32_t>(b);
        }
    }
    return frame;
}

// Game frames in real time as the game's frame pacer makes them at 60 frames a second
// (src/map/frame_pacer.h): each frame starts a frame's time after the one before, or at once when
// that one overran its time, and each moves the kit's clock on by a frame. A frame that overran
// (a seek, which decodes its way to the place) is never made up by frames run back to back:
// the game's clock would then run several times faster than real time until the frames caught
// up, asking the movie's worker for frames faster than it makes them, so every update after a
// seek 50 s in waited for a decode, a second and a half of game frames, however early the seek.
class GameFrames {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kLength = std::chrono::microseconds(16667);

    GameFrames() { markPace(); }
    // Moves the kit's clock on by a game frame (16, 17, 17 ms, as the pacer's frames last).
    void tick() { kitWait(ticks_++ % 3 == 2 ? 16 : 17); }
    // Waits for the next frame's start.
    void next() {
        start_ = std::max(start_ + kLength, Clock::now());
        std::this_thread::sleep_until(start_);
    }
    // From now on, keptPace tells whether the kit's clock has moved on by more than real time.
    void markPace() {
        paceReal_ = Clock::now();
        paceKitUs_ = kitGetTimeUs();
    }
    // The kit's clock moved on by no more than real time since markPace, give or take a frame and
    // a tenth (the headless clock also moves on a little at every reading): the movie was asked
    // for its frames no faster than it plays. Says on stderr when it was.
    bool keptPace() const {
        const auto real = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - paceReal_);
        const std::int64_t kitUs = kitGetTimeUs() - paceKitUs_;
        if (kitUs <= (real + real / 10 + kLength).count()) return true;
        std::fprintf(stderr, "the game's clock moved on by %.0f ms in %.0f ms of real time\n", kitUs / 1000.0,
                     real.count() / 1000.0);
        return false;
    }

private:
    Clock::time_point start_ = Clock::now();
    Clock::time_point paceReal_;
    std::int64_t paceKitUs_ = 0;
    int ticks_ = 0;
};

// The child: loads the movie, plays it looping for the case's game frames and writes
// "<load ms> <worst ms> <mean ms> <99th percentile ms>" of the game's thread, then the times a
// second the worker's threads woke while it played, to the statistics file.
bool playStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() != 3) return false;
    const MovieCase& c = kCases[std::stoi(arguments[2])];
    if (c.cores > 0 && !confineToCores(c.cores)) return false;
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_MAX_FRAMES", "0", 1);
    kitSetScreenMode(1280, 960, 32, 60);
    if (kitInitialize() != 0 || !kitMovieCodec()) return false;
    using Clock = std::chrono::steady_clock;
    const auto millisSince = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    clock.start();
    const Clock::time_point loadStart = Clock::now();
    const int movie = kitLoadImage(arguments[0]);
    const double loadMs = millisSince(loadStart);
    if (movie == -1) return false;
    kitSetMovieLooping(movie, 1);
    kitStartMoviePlayback(movie);
    std::vector<double> waits;
    const std::uint64_t wakesBefore = kitMovieWorkerWakes();
    const Clock::time_point playStart = Clock::now();
    GameFrames frames;
    for (int frame = 0; frame < c.gameFrames; ++frame) {
        frames.tick();
        const Clock::time_point start = Clock::now();
        if (kitUpdateMovieFrame(movie) != 0) return false;
        waits.push_back(millisSince(start));
        frames.next();
    }
    if (!frames.keptPace()) return false;
    const double wakesPerSecond =
        static_cast<double>(kitMovieWorkerWakes() - wakesBefore) / (millisSince(playStart) / 1000);
    clock.stop();
    kitShutdown();
    double total = 0;
    for (const double ms : waits) total += ms;
    std::sort(waits.begin(), waits.end());
    const double p99 = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
    std::ofstream(arguments[1]) << loadMs << ' ' << waits.back() << ' ' << total / static_cast<double>(waits.size())
                                << ' ' << p99 << ' ' << wakesPerSecond << '\n';
    return true;
}

const bool playRegistered = registerFreshStep("play-movie", playStep);

struct CaseResult {
    std::vector<double> load, worst, mean, p99, peakMb, wakes;
};

support::TempFolder& folder() {
    static support::TempFolder instance;
    return instance;
}

CaseResult results[std::size(kCases)];

void BM_PlayMovie(benchmark::State& state) {
    const MovieCase& c = kCases[state.range(0)];
    const std::string path =
        (folder().path / (std::to_string(c.width) + (c.container ? ".mp4" : ".ogv"))).string();
    const std::string stats = (folder().path / "stats.txt").string();
    {
        const auto paint = [&](int i) { return filmFrame(c.width, c.height, i); };
        const auto bytes = c.container
                               ? support::writeFfmpegMovie(c.container, "libx264", c.width, c.height, c.frames,
                                                           kMovieFps, paint)
                               : support::writeTheoraMovie(c.width, c.height, c.frames, kMovieFps, paint);
        if (bytes.empty()) {
            state.SkipWithError("the movie could not be written");
            return;
        }
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CaseResult& result = results[state.range(0)];
    for (auto _ : state) {
        const FreshRun run = runFreshStep("play-movie", {path, stats, std::to_string(state.range(0))});
        if (!run.ok) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        double load = 0, worst = 0, mean = 0, p99 = 0, wakes = 0;
        std::ifstream(stats) >> load >> worst >> mean >> p99 >> wakes;
        result.wakes.push_back(wakes);
        result.load.push_back(load);
        result.worst.push_back(worst);
        result.mean.push_back(mean);
        result.p99.push_back(p99);
        result.peakMb.push_back(static_cast<double>(run.peakResidentBytes) / (1 << 20));
        state.SetIterationTime(mean / 1000);
    }
    state.SetLabel(c.name);
}
BENCHMARK(BM_PlayMovie)->DenseRange(0, static_cast<int>(std::size(kCases)) - 1)->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(3);

// Writes a movie of the film frames to the benchmark's folder, once per name.
std::string writeFilm(const std::string& name, int width, int height, int frames,
                      const support::FfmpegMovieOptions& options = {}) {
    const std::string path = (folder().path / name).string();
    if (std::filesystem::exists(path)) return path;
    const auto bytes = support::writeFfmpegMovie("mp4", "libx264", width, height, frames, kMovieFps,
                                                 [&](int i) { return filmFrame(width, height, i); }, options);
    if (bytes.empty()) return {};
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A paused movie started again, as a game does with the picture effect that pauses and resumes a
// movie: in a fresh process the movie is loaded, sought to the place, played a second, paused
// for half a second of game frames and started again; the slowest update of the two seconds
// after the start is what the game meets (the place reached by seeking costs the seek, which is
// not timed, and the game frames after it go on at their pace). Writes "<worst ms>".
struct ResumeCase {
    const char* name;
    int width, height;
    int seconds;    // the movie's length
    int pausedAt;   // seconds in
};
const ResumeCase kResumeCases[] = {
    {"640x480 H.264 paused at 5 s", 640, 480, 60, 5},
    {"640x480 H.264 paused at 50 s", 640, 480, 60, 50},
    {"1920x1080 H.264 paused at 15 s", 1920, 1080, 20, 15},
};
// The case the goal is set on: a movie started again 50 s in.
constexpr std::size_t kResumeGoalCase = 1;

bool resumeStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() != 3) return false;
    const ResumeCase& c = kResumeCases[std::stoi(arguments[2])];
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_MAX_FRAMES", "0", 1);
    kitSetScreenMode(1280, 960, 32, 60);
    if (kitInitialize() != 0 || !kitMovieCodec()) return false;
    clock.start();
    const int movie = kitLoadImage(arguments[0]);
    if (movie == -1) return false;
    kitStartMoviePlayback(movie);
    kitSeekMoviePlayback(movie, (c.pausedAt - 1) * 1000);
    using Clock = std::chrono::steady_clock;
    GameFrames frames;
    // Game frames of the game's clock; the worst update of those timed.
    const auto play = [&](int count, bool timed, double& worst) {
        for (int frame = 0; frame < count; ++frame) {
            frames.tick();
            const Clock::time_point start = Clock::now();
            if (kitUpdateMovieFrame(movie) != 0) return false;
            if (timed) worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            frames.next();
        }
        return true;
    };
    double worst = 0, untimed = 0;
    if (!play(60, false, untimed)) return false;
    kitPauseMoviePlayback(movie);
    if (!play(30, false, untimed)) return false;
    kitStartMoviePlayback(movie);
    frames.markPace();
    if (!play(120, true, worst) || !frames.keptPace()) return false;
    clock.stop();
    kitShutdown();
    std::ofstream(arguments[1]) << worst << '\n';
    return true;
}

const bool resumeRegistered = registerFreshStep("resume-movie", resumeStep);

std::vector<double> resumeWorst[std::size(kResumeCases)];

void BM_ResumeMovie(benchmark::State& state) {
    const ResumeCase& c = kResumeCases[state.range(0)];
    const std::string path = writeFilm("resume-" + std::to_string(c.width) + "-" + std::to_string(c.seconds) + ".mp4",
                                       c.width, c.height, c.seconds * kMovieFps);
    const std::string stats = (folder().path / "resume.txt").string();
    if (path.empty()) {
        state.SkipWithError("the movie could not be written");
        return;
    }
    for (auto _ : state) {
        const FreshRun run = runFreshStep("resume-movie", {path, stats, std::to_string(state.range(0))});
        if (!run.ok) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        double worst = 0;
        std::ifstream(stats) >> worst;
        resumeWorst[state.range(0)].push_back(worst);
        state.SetIterationTime(worst / 1000);
    }
    state.SetLabel(c.name);
}
BENCHMARK(BM_ResumeMovie)->DenseRange(0, static_cast<int>(std::size(kResumeCases)) - 1)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void printResumeGoals() {
    for (std::size_t i = 0; i < std::size(kResumeCases); ++i) {
        const std::vector<double>& runs = resumeWorst[i];
        const double worst = runs.empty() ? 1e9 : *std::max_element(runs.begin(), runs.end());
        const std::string line = std::string("movie: ") + kResumeCases[i].name +
                                 " and started again, slowest update after the start";
        if (i == kResumeGoalCase)
            printGoal(line, worst, "ms", "<=", kTargetMs);
        else
            std::printf("%s: %.3f ms (worst of %zu runs)\n", line.c_str(), worst, runs.size());
    }
}

// A movie put back at its place as a loaded save puts it, or as a picture command seeks a movie
// just shown: in a fresh process the movie is loaded, sought 50 s in and started, and the game
// plays on two seconds of game frames at their pace. The slowest update is what the game meets:
// the first after the seek brings the movie to the frame sought, which the decoder reaches from
// the key frame before it (a movie without seek points decodes every frame before it). Writes
// "<worst ms> <frames decoded by the first update>".
struct SeekCase {
    const char* name;
    int width, height;
    int seconds;   // the movie's length
    int soughtAt;  // seconds in
};
const SeekCase kSeekCases[] = {
    {"640x480 H.264", 640, 480, 60, 50},
    {"1920x1080 H.264", 1920, 1080, 52, 50},
};
// A game frame or a few stalled by a jump in a film is no stutter a player minds; a second of
// stillness is.
constexpr double kSeekTargetMs = 250.0;

bool seekStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() != 3) return false;
    const SeekCase& c = kSeekCases[std::stoi(arguments[2])];
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_MAX_FRAMES", "0", 1);
    kitSetScreenMode(1280, 960, 32, 60);
    if (kitInitialize() != 0 || !kitMovieCodec()) return false;
    clock.start();
    const int movie = kitLoadImage(arguments[0]);
    if (movie == -1) return false;
    kitSeekMoviePlayback(movie, c.soughtAt * 1000);
    kitStartMoviePlayback(movie);
    using Clock = std::chrono::steady_clock;
    GameFrames frames;
    double worst = 0;
    std::int64_t decodedFirst = 0;
    for (int frame = 0; frame < 120; ++frame) {
        frames.tick();
        const Clock::time_point start = Clock::now();
        if (kitUpdateMovieFrame(movie) != 0) return false;
        worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (frame == 0) decodedFirst = kitMovieFramesDecoded(movie);
        frames.next();
    }
    clock.stop();
    kitShutdown();
    std::ofstream(arguments[1]) << worst << ' ' << decodedFirst << '\n';
    return true;
}

const bool seekRegistered = registerFreshStep("seek-movie", seekStep);

std::vector<double> seekWorst[std::size(kSeekCases)];
std::vector<double> seekDecoded[std::size(kSeekCases)];

void BM_SeekMovie(benchmark::State& state) {
    const SeekCase& c = kSeekCases[state.range(0)];
    const std::string path = writeFilm("seek-" + std::to_string(c.width) + "-" + std::to_string(c.seconds) + ".mp4",
                                       c.width, c.height, c.seconds * kMovieFps);
    const std::string stats = (folder().path / "seek.txt").string();
    if (path.empty()) {
        state.SkipWithError("the movie could not be written");
        return;
    }
    for (auto _ : state) {
        const FreshRun run = runFreshStep("seek-movie", {path, stats, std::to_string(state.range(0))});
        if (!run.ok) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        double worst = 0, decoded = 0;
        std::ifstream(stats) >> worst >> decoded;
        seekWorst[state.range(0)].push_back(worst);
        seekDecoded[state.range(0)].push_back(decoded);
        state.SetIterationTime(worst / 1000);
    }
    state.SetLabel(c.name);
}
BENCHMARK(BM_SeekMovie)->DenseRange(0, static_cast<int>(std::size(kSeekCases)) - 1)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void printSeekGoals() {
    for (std::size_t i = 0; i < std::size(kSeekCases); ++i) {
        const std::vector<double>& runs = seekWorst[i];
        const double worst = runs.empty() ? 1e9 : *std::max_element(runs.begin(), runs.end());
        const std::vector<double>& decoded = seekDecoded[i];
        std::printf("movie: %s loaded and seeked to %d s: frames decoded by the first update %.0f (most of %zu runs)\n",
                    kSeekCases[i].name, kSeekCases[i].soughtAt,
                    decoded.empty() ? 0.0 : *std::max_element(decoded.begin(), decoded.end()), decoded.size());
        printGoal(std::string("movie: ") + kSeekCases[i].name + " loaded and seeked to " +
                      std::to_string(kSeekCases[i].soughtAt) + " s, slowest update",
                  worst, "ms", "<=", kSeekTargetMs);
    }
}

// Memory as a game meets it when it shows several movie pictures at once: a fresh process, the
// movie module opened (what stays mapped once a game has shown a movie), then `count` looping
// movies loaded and playing, as pictures start them, for a second and a half of game frames.
// Writes "<before MB> <loaded MB> <peak MB> <after MB> <kept MB>": the resident size before the
// first load, with the movies playing, its peak, once they are all deleted and their threads have
// ended, and the process's own memory (its anonymous pages: not FFmpeg's code, paged in by the
// first decode) kept then above what it had before the first load.
std::uint64_t ownResident(const char* field) { return support::processStatusBytes(getpid(), field); }
constexpr double kMb = 1 << 20;
// What is kept is read once the program's allocator has had twice its decay time to give back the
// pages freed last (src/app/allocator.cpp: it holds free pages for a second, so that a block made
// and let go again finds them); what stays after that, the game keeps.
constexpr auto kAllocatorDecay = std::chrono::seconds(2);

bool memoryStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() != 3) return false;
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_MAX_FRAMES", "0", 1);
    kitSetScreenMode(1280, 960, 32, 60);
    if (kitInitialize() != 0 || !kitMovieCodec()) return false;
    const int count = std::stoi(arguments[1]);
    clock.start();
    const std::uint64_t before = ownResident("VmRSS"), beforeAnon = ownResident("RssAnon");
    std::vector<int> shown;
    for (int i = 0; i < count; ++i) {
        const int movie = kitLoadImage(arguments[0]);
        if (movie == -1) return false;
        kitSetMovieLooping(movie, 1);
        kitStartMoviePlayback(movie);
        shown.push_back(movie);
    }
    GameFrames frames;
    for (int frame = 0; frame < 90; ++frame) {
        frames.tick();
        for (const int movie : shown)
            if (kitUpdateMovieFrame(movie) != 0) return false;
        frames.next();
    }
    const std::uint64_t loaded = ownResident("VmRSS");
    for (const int movie : shown) kitDeleteImage(movie);
    kitFinishMovieWorkers();
    std::this_thread::sleep_for(kAllocatorDecay);
    const std::uint64_t after = ownResident("VmRSS"), afterAnon = ownResident("RssAnon");
    clock.stop();
    std::ofstream(arguments[2]) << before / kMb << ' ' << loaded / kMb << ' ' << ownResident("VmHWM") / kMb << ' '
                                << after / kMb << ' ' << (afterAnon - std::min(afterAnon, beforeAnon)) / kMb << '\n';
    kitShutdown();
    return true;
}

const bool memoryRegistered = registerFreshStep("movies-memory", memoryStep);

// The kit's movie calls in a random order, as a game that shows, loops, seeks, re-rates, copies,
// reloads and deletes movie pictures makes them, over movies of several sizes: rounds of a few
// calls and a game frame each, then every movie deleted. Writes "<before MB> <peak MB> <after MB>
// <kept MB>" as memoryStep does. Arguments: the movie files, the number of rounds, the statistics file.
bool stressStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() < 3) return false;
    const std::vector<std::string> files(arguments.begin(), arguments.end() - 2);
    const int rounds = std::stoi(arguments[arguments.size() - 2]);
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_MAX_FRAMES", "0", 1);
    kitSetScreenMode(1280, 960, 32, 60);
    if (kitInitialize() != 0 || !kitMovieCodec()) return false;
    clock.start();
    const std::uint64_t before = ownResident("VmRSS"), beforeAnon = ownResident("RssAnon");
    std::uint32_t seed = 20261214;
    const auto pick = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::vector<int> alive;
    const auto load = [&] {
        const int movie = kitLoadImage(files[pick(static_cast<std::uint32_t>(files.size()))]);
        if (movie == -1) return false;
        kitStartMoviePlayback(movie);
        alive.push_back(movie);
        return true;
    };
    for (int round = 0; round < rounds; ++round) {
        if (alive.empty() && !load()) return false;
        const int movie = alive[pick(static_cast<std::uint32_t>(alive.size()))];
        switch (pick(12)) {
            case 0: case 1:
                if (alive.size() < 6 && !load()) return false;
                break;
            case 2: kitStartMoviePlayback(movie); break;
            case 3: kitPauseMoviePlayback(movie); break;
            case 4: kitSeekMoviePlayback(movie, static_cast<int>(pick(3000))); break;
            case 5: kitSetMoviePlaybackRate(movie, 0.25 * (1 + pick(16))); break;
            case 6: kitSetMovieLooping(movie, static_cast<int>(pick(2))); break;
            case 7: kitCopyMoviePlayback(alive[pick(static_cast<std::uint32_t>(alive.size()))], movie); break;
            case 8:
                std::erase(alive, movie);
                kitDeleteImage(movie);
                break;
            case 9:
                if (pick(8) == 0) {
                    for (const int each : alive) kitDeleteImage(each);
                    alive.clear();
                }
                break;
            default: break;
        }
        kitWait(17);
        for (const int each : alive) kitUpdateMovieFrame(each);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (const int each : alive) kitDeleteImage(each);
    kitFinishMovieWorkers();
    std::this_thread::sleep_for(kAllocatorDecay);
    const std::uint64_t after = ownResident("VmRSS"), afterAnon = ownResident("RssAnon");
    clock.stop();
    std::ofstream(arguments.back()) << before / kMb << ' ' << ownResident("VmHWM") / kMb << ' ' << after / kMb << ' '
                                    << (afterAnon - std::min(afterAnon, beforeAnon)) / kMb << '\n';
    kitShutdown();
    return true;
}

const bool stressRegistered = registerFreshStep("movie-stress", stressStep);

constexpr int kMoviesAtOnce = 4;
constexpr int kStressRounds = 200;
// The process's own memory (anonymous resident pages) kept once its movies are deleted, above
// what it had before it loaded the first: the movies' memory goes back to the system with them.
constexpr double kKeptTargetMb = 5;
// One playing 3840 x 2160 movie at its peak: at most half as much again as the player took
// when it decoded every frame on the game's thread.
constexpr double kPeak4kTargetMb = 300;

std::vector<double> memoryStats, stressStats;

void BM_MoviesAtOnce(benchmark::State& state) {
    const std::string path = writeFilm("1080.mp4", 1920, 1080, 60);
    const std::string stats = (folder().path / "memory.txt").string();
    for (auto _ : state) {
        const FreshRun run = runFreshStep("movies-memory", {path, std::to_string(kMoviesAtOnce), stats});
        if (path.empty() || !run.ok) {
            state.SkipWithError(path.empty() ? "the movie could not be written" : run.error.c_str());
            return;
        }
        memoryStats.assign(5, 0);
        std::ifstream in(stats);
        for (double& value : memoryStats) in >> value;
        state.SetIterationTime(run.seconds);
    }
    state.SetLabel(std::to_string(kMoviesAtOnce) + " looping 1920x1080 movies");
}
BENCHMARK(BM_MoviesAtOnce)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_MovieStress(benchmark::State& state) {
    std::vector<std::string> arguments = {writeFilm("480.mp4", 640, 480, 40), writeFilm("720.mp4", 1280, 720, 30),
                                          writeFilm("1080.mp4", 1920, 1080, 60)};
    if (std::find(arguments.begin(), arguments.end(), std::string()) != arguments.end()) {
        state.SkipWithError("a movie could not be written");
        return;
    }
    const std::string stats = (folder().path / "stress.txt").string();
    arguments.push_back(std::to_string(kStressRounds));
    arguments.push_back(stats);
    for (auto _ : state) {
        const FreshRun run = runFreshStep("movie-stress", arguments);
        if (!run.ok) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        stressStats.assign(4, 0);
        std::ifstream in(stats);
        for (double& value : stressStats) in >> value;
        state.SetIterationTime(run.seconds);
    }
    state.SetLabel(std::to_string(kStressRounds) + " rounds of random movie calls");
}
BENCHMARK(BM_MovieStress)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A process's first movie: first-movie-process (bench/first_movie_process.cpp, the player's own
// start linked as the player is) started fresh on the sample game with its movie picture, shown
// in the game's first frame, replaced by a 1920 x 1080 H.264 film (the file keeps its name: the
// reader is chosen by the bytes), silent or with stereo AAC sound as most films have it,
// confined to the case's processors from its start, as taskset does. The game's data folder
// holds the movie, so the kit loads the movie module from the start on. What the game's thread
// spends from the movie's load call to the first frame presented after it is the goal.
struct FirstMovieCase {
    const char* name;
    int cores;   // 0: all of them
    bool sound;
};
const FirstMovieCase kFirstMovieCases[] = {
    {"two cores", 2, false}, {"all cores", 0, false}, {"with AAC sound, two cores", 2, true}};
constexpr double kFirstMovieTargetMs = 100.0;

struct FirstMovieRuns {
    std::vector<double> shown, load;
};
FirstMovieRuns firstMovieRuns[std::size(kFirstMovieCases)];

// Runs the program once on the first cores processors; its report line, or nothing.
std::optional<std::string> runFirstMovieProcess(const std::vector<std::string>& arguments, int cores) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> words = {ZOKA_FIRST_MOVIE_PROCESS};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        if (cores > 0 && !confineToCores(cores)) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR) break;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

void BM_FirstMovieOfAProcess(benchmark::State& state) {
    const FirstMovieCase& c = kFirstMovieCases[state.range(0)];
    const std::filesystem::path game = folder().path / (c.sound ? "first-movie-game-sound" : "first-movie-game") / "Data";
    const std::filesystem::path movie = game / "Picture" / "clouds_loop.mpg";
    if (!std::filesystem::exists(game)) {
        support::writeSampleGame(game);
        support::FfmpegMovieOptions options;
        if (c.sound) {
            options.toneHz = 440;
            options.soundCodec = "aac";
            options.soundChannels = 2;
            options.soundRate = 48000;
        }
        const std::string written = writeFilm(c.sound ? "1080-aac.mp4" : "1080.mp4", 1920, 1080, 60, options);
        if (written.empty() || !std::filesystem::exists(movie)) {
            state.SkipWithError("the game could not be written");
            return;
        }
        std::filesystem::copy_file(written, movie, std::filesystem::copy_options::overwrite_existing);
    }
    FirstMovieRuns& runs = firstMovieRuns[state.range(0)];
    for (auto _ : state) {
        const auto report = runFirstMovieProcess({game.string()}, c.cores);
        double shown = 0, load = 0;
        if (!report || !(std::istringstream(*report) >> shown >> load)) {
            state.SkipWithError("the first movie's process failed");
            return;
        }
        runs.shown.push_back(shown);
        runs.load.push_back(load);
        state.SetIterationTime(shown / 1000);
    }
    state.SetLabel(std::string("1920x1080 H.264, ") + c.name);
}
BENCHMARK(BM_FirstMovieOfAProcess)->DenseRange(0, static_cast<int>(std::size(kFirstMovieCases)) - 1)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void printFirstMovieGoals() {
    for (std::size_t i = 0; i < std::size(kFirstMovieCases); ++i) {
        const FirstMovieRuns& runs = firstMovieRuns[i];
        const std::string line = std::string("movie: a process's first movie, 1920x1080 H.264, ") +
                                 kFirstMovieCases[i].name + ", game's thread from the load call to the first frame shown";
        std::printf("%s: median %.1f ms (load call %.1f ms), worst %.1f ms of %zu runs\n", line.c_str(),
                    median(runs.shown), median(runs.load),
                    runs.shown.empty() ? 0.0 : *std::max_element(runs.shown.begin(), runs.shown.end()),
                    runs.shown.size());
        if (kFirstMovieCases[i].cores == 2) printGoal(line + ", median", median(runs.shown), "ms", "<=", kFirstMovieTargetMs);
    }
}

void printMemoryGoals() {
    const std::size_t largest = static_cast<std::size_t>(
        std::find_if(std::begin(kCases), std::end(kCases), [](const MovieCase& c) { return c.width == 3840; }) - kCases);
    const CaseResult& large = results[largest];
    printGoal(std::string("movie: ") + kCases[largest].name + ", peak resident size while it plays",
              large.peakMb.empty() ? 1e9 : *std::max_element(large.peakMb.begin(), large.peakMb.end()), "MB", "<=",
              kPeak4kTargetMb);
    if (memoryStats.size() == 5) {
        std::printf("movie: %d looping 1920x1080 movies playing: resident %.0f MB before the first load, %.0f MB "
                    "loaded, peak %.0f MB, %.0f MB once deleted\n",
                    kMoviesAtOnce, memoryStats[0], memoryStats[1], memoryStats[2], memoryStats[3]);
    }
    printGoal("movie: memory kept after deleting " + std::to_string(kMoviesAtOnce) +
                  " looping 1920x1080 movies, above before the first load",
              memoryStats.size() == 5 ? memoryStats[4] : 1e9, "MB", "<=", kKeptTargetMb);
    // The whole resident size kept, the line's first measure (FFmpeg's code paged in by the first
    // decode counts in it).
    printGoal("movie: resident size kept after deleting " + std::to_string(kMoviesAtOnce) +
                  " looping 1920x1080 movies, above before the first load",
              memoryStats.size() == 5 ? memoryStats[3] - memoryStats[0] : 1e9, "MB", "<=", kKeptTargetMb);
    if (stressStats.size() == 4)
        std::printf("movie: %d stress rounds: resident %.0f MB before, peak %.0f MB, %.0f MB once every movie is "
                    "deleted\n",
                    kStressRounds, stressStats[0], stressStats[1], stressStats[2]);
    printGoal("movie: memory kept after " + std::to_string(kStressRounds) +
                  " stress rounds, above before the first load",
              stressStats.size() == 4 ? stressStats[3] : 1e9, "MB", "<=", kKeptTargetMb);
    printGoal("movie: resident size kept after " + std::to_string(kStressRounds) +
                  " stress rounds, above before the first load",
              stressStats.size() == 4 ? stressStats[2] - stressStats[0] : 1e9, "MB", "<=", kKeptTargetMb);
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    PlainConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const CaseResult& r = results[i];
        const auto most = [](const std::vector<double>& v) {
            return v.empty() ? 1e9 : *std::max_element(v.begin(), v.end());
        };
        const double worst = most(r.worst);
        std::printf("movie: %s: load %.1f ms, game-thread ms per game frame: mean %.3f, 99th percentile %.3f, "
                    "worst %.3f (of %zu runs); the worker's threads woke %.0f times a second\n",
                    kCases[i].name, r.load.empty() ? 0.0 : median(r.load), r.mean.empty() ? 0.0 : median(r.mean),
                    most(r.p99), worst, r.worst.size(), r.wakes.empty() ? 0.0 : median(r.wakes));
        printGoal(std::string("movie: ") + kCases[i].name + ", worst game frame on the game's thread", worst, "ms",
                  "<=", kTargetMs);
        // The load is a freeze of the game wherever a movie picture is shown mid-play.
        if (kCases[i].cores == 2)
            printGoal(std::string("movie: ") + kCases[i].name + ", load on the game's thread, worst", most(r.load),
                      "ms", "<=", kLoadTargetMs);
    }
    printMemoryGoals();
    printResumeGoals();
    printSeekGoals();
    printFirstMovieGoals();
    benchmark::Shutdown();
    return 0;
}
