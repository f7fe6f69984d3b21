// The kit's compositor against pixman on the same work, and one full game frame.
//
// Sources are the same pictures for both: straight alpha for the kit, premultiplied for
// pixman (its native form), drawn into an opaque 32-bit target.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alternating_rounds.h"
#include "fresh_process.h"
#include "goal.h"
#include "kit/blend_cache.h"
#include "kit/graphics.h"
#include "kit/image_store.h"

namespace {

// Colour gradient with an alpha pattern of opaque, clear and partial runs, as sprites and
// window skins have.
KitSurface picture(int w, int h, bool opaque) {
    KitSurface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t a = 255;
            if (!opaque) {
                const int band = (x / 16 + y / 16) % 4;
                a = band == 0 ? 0 : band == 1 ? 255 : static_cast<std::uint32_t>((x * 7 + y * 3) & 255);
            }
            s.at(x, y) = (a << 24) | (static_cast<std::uint32_t>(x & 255) << 16) |
                         (static_cast<std::uint32_t>(y & 255) << 8) | static_cast<std::uint32_t>((x ^ y) & 255);
        }
    return s;
}

// Tiles: the first half opaque ground, the second half objects with clear surroundings.
KitSurface tileSheet() {
    KitSurface s(256, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            const int tile = x / 32 + (y / 32) * 8;
            const int tx = x % 32 - 16, ty = y % 32 - 16;
            const bool clear = tile >= 8 && tx * tx + ty * ty > 150;
            s.at(x, y) = (clear ? 0u : 0xFF000000u) | (static_cast<std::uint32_t>(tile * 0x1F0F07 + x * 3 + y) & 0x00FFFFFFu);
        }
    return s;
}

std::vector<std::uint32_t> premultiplied(const KitSurface& s) {
    std::vector<std::uint32_t> out(s.pixels.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint32_t p = s.pixels[i], a = p >> 24;
        const auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        out[i] = (a << 24) | (mul((p >> 16) & 255) << 16) | (mul((p >> 8) & 255) << 8) | mul(p & 255);
    }
    return out;
}

struct PixmanPicture {
    std::vector<std::uint32_t> bits;
    pixman_image_t* image = nullptr;
    PixmanPicture(const KitSurface& s, bool premultiply, pixman_format_code_t format) {
        bits = premultiply ? premultiplied(s) : std::vector<std::uint32_t>(s.pixels.begin(), s.pixels.end());
        image = pixman_image_create_bits(format, s.width, s.height, bits.data(), s.width * 4);
    }
    ~PixmanPicture() { pixman_image_unref(image); }
};

struct Target {
    int screen;
    explicit Target(int w, int h) : screen(kitMakeScreenImage(w, h)) { kitSetDrawTarget(screen); }
    ~Target() {
        kitSetDrawTarget(kKitBackBuffer);
        kitDeleteImage(screen);
    }
};

std::map<std::string, double> microseconds;


// ---- the kit against pixman ----
// Each comparison draws with the kit and with pixman in alternating rounds of one process
// (alternating_rounds.h), both sides set up before the first round, and its goal is the median
// of the rounds' ratios: this machine's core changes speed by itself, and timing one side after
// the other moved a ratio by up to 40 %. The kit's draw target, blend mode and filter stay set
// through the rounds: pixman's draws do not touch them.
std::map<std::string, AlternatingRounds> kitAgainstPixman;   // by area

void kitAgainstPixmanRounds(benchmark::State& state, const char* area, const std::function<void()>& kit,
                            const std::function<void()>& pixman) {
    timeAlternatingRounds(state, wholeUnits(kit), wholeUnits(pixman), kitAgainstPixman[area], "kit", "pixman");
}

// ---- full-screen alpha and additive blits ----
void blit(benchmark::State& state, const char* area, int mode, pixman_op_t op) {
    Target target(640, 480);
    const int image = kitAddImage(picture(640, 480, false));
    kitSetBlendMode(mode, 255);
    PixmanPicture src(picture(640, 480, false), true, PIXMAN_a8r8g8b8);
    PixmanPicture dst(KitSurface(640, 480, 0xFF000000), false, PIXMAN_x8r8g8b8);
    // Each draw is a frame's (a full-screen picture shown frame after frame), so each starts
    // the frame's blend-cache makings anew, as presenting a frame does.
    kitAgainstPixmanRounds(
        state, area,
        [&] {
            kitStartBlendCacheFrame();
            kitDrawImage(0, 0, image, 1);
        },
        [&] { pixman_image_composite32(op, src.image, nullptr, dst.image, 0, 0, 0, 0, 0, 0, 640, 480); });
    kitSetBlendMode(0, 255);
    kitDeleteImage(image);
}
void BM_AlphaBlit_KitAndPixman(benchmark::State& state) { blit(state, "AlphaBlit", 1, PIXMAN_OP_OVER); }
void BM_AddBlit_KitAndPixman(benchmark::State& state) { blit(state, "AddBlit", 2, PIXMAN_OP_ADD); }

// ---- 1280x960 screen of 32x32 tiles ----
void BM_Tiles_KitAndPixman(benchmark::State& state) {
    Target target(1280, 960);
    const int sheet = kitAddImage(tileSheet());
    std::vector<int> tiles;
    for (int i = 0; i < 16; ++i) tiles.push_back(kitDeriveImage((i % 8) * 32, (i / 8) * 32, 32, 32, sheet));
    kitSetBlendMode(0, 255);
    PixmanPicture src(tileSheet(), true, PIXMAN_a8r8g8b8);
    PixmanPicture dst(KitSurface(1280, 960, 0xFF000000), false, PIXMAN_x8r8g8b8);
    kitAgainstPixmanRounds(
        state, "Tiles",
        [&] {
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) kitDrawImage(x * 32, y * 32, tiles[(x * 7 + y * 3) % 16], 1);
        },
        [&] {
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    const int t = (x * 7 + y * 3) % 16;
                    pixman_image_composite32(PIXMAN_OP_OVER, src.image, nullptr, dst.image, (t % 8) * 32,
                                             (t / 8) * 32, 0, 0, x * 32, y * 32, 32, 32);
                }
        });
    kitDeleteAllImages();
}

// ---- 256x256 rotated and zoomed, bilinear ----
constexpr double kAngle = 0.6, kZoom = 1.7;

void BM_RotateZoom_KitAndPixman(benchmark::State& state) {
    Target target(640, 480);
    const int image = kitAddImage(picture(256, 256, false));
    kitSetBlendMode(1, 255);
    kitSetDrawFilterMode(kKitFilterBilinear);
    PixmanPicture src(picture(256, 256, false), true, PIXMAN_a8r8g8b8);
    PixmanPicture dst(KitSurface(640, 480, 0xFF000000), false, PIXMAN_x8r8g8b8);
    // Destination -> source: translate to the centre, turn back, unzoom, move to the image centre.
    pixman_transform_t t;
    const double c = std::cos(kAngle) / kZoom, s = std::sin(kAngle) / kZoom;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(c);
    t.matrix[0][1] = pixman_double_to_fixed(s);
    t.matrix[0][2] = pixman_double_to_fixed(128 - c * 320 - s * 240);
    t.matrix[1][0] = pixman_double_to_fixed(-s);
    t.matrix[1][1] = pixman_double_to_fixed(c);
    t.matrix[1][2] = pixman_double_to_fixed(128 + s * 320 - c * 240);
    pixman_image_set_transform(src.image, &t);
    pixman_image_set_filter(src.image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    const int half = static_cast<int>(std::ceil(128 * kZoom * std::sqrt(2.0)));
    kitAgainstPixmanRounds(
        state, "RotateZoom", [&] { kitDrawImageRotated(320, 240, kZoom, kAngle, image, 1); },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, src.image, nullptr, dst.image, 320 - half, 240 - half, 0, 0,
                                     320 - half, 240 - half, 2 * half, 2 * half);
        });
    kitSetDrawFilterMode(kKitFilterNearest);
    kitDeleteImage(image);
}

// A picture's first two draws: the second makes what later draws reuse (premultiplied pixels
// for an add, the group runs for an over draw at the x86-64 level), the hitch a player meets on
// the frame after a picture first shows.
void firstDraws(benchmark::State& state, int mode) {
    Target target(640, 480);
    const KitSurface pixels = picture(640, 480, false);
    kitSetBlendMode(mode, 255);
    for (auto _ : state) {
        state.PauseTiming();
        const int image = kitAddImage(KitSurface(pixels));
        kitStartBlendCacheFrame();
        state.ResumeTiming();
        kitDrawImage(0, 0, image, 1);
        kitDrawImage(0, 0, image, 1);
        state.PauseTiming();
        kitDeleteImage(image);
        state.ResumeTiming();
    }
    kitSetBlendMode(0, 255);
}
void BM_AddBlitFirstDraws_Kit(benchmark::State& state) { firstDraws(state, 2); }
void BM_AlphaBlitFirstDraws_Kit(benchmark::State& state) { firstDraws(state, 1); }

// ---- the blend cache where it cannot pay: a source changed between every two draws ----
// A 30 fps movie added at full strength in a 60 fps game, or a layer redrawn and then drawn
// twice a frame. Without its budget the kit makes no cache, so two copies of the source are
// drawn in turns, one with the cache and one without, which order alternating from one turn to
// the next: the two compare like with like on a machine whose load changes. The change itself (a
// pixel written) is left out. Each is timed in the thread's own processor time, which another
// process taking the core does not add to.
std::map<int, double> cacheOverNone;   // by blend mode

void changedEveryOtherDraw(benchmark::State& state, int mode) {
    Target target(1280, 960);
    const int images[2] = {kitAddImage(picture(1280, 960, false)), kitAddImage(picture(1280, 960, false))};
    const std::size_t budget = kitBlendCacheBudget();
    kitSetBlendMode(mode, 255);
    double seconds[2] = {0, 0};
    std::size_t turn = 0;
    for (auto _ : state) {
        for (const int cache : {static_cast<int>(turn % 2), static_cast<int>(1 - turn % 2)}) {
            kitSetBlendCacheBudget(cache ? budget : 0);
            kitStartBlendCacheFrame();
            kitImagePixels(images[cache])->pixels.data()[turn % (1280 * 960)] ^= 0x00010101u;
            const double start = threadSeconds();
            kitDrawImage(0, 0, images[cache], 1);
            kitDrawImage(0, 0, images[cache], 1);
            seconds[cache] += threadSeconds() - start;
        }
        ++turn;
    }
    kitSetBlendCacheBudget(budget);
    const double draws = 2.0 * static_cast<double>(state.iterations());
    state.counters["cache_us"] = seconds[1] / draws * 1e6;
    state.counters["none_us"] = seconds[0] / draws * 1e6;
    if (seconds[0] > 0) cacheOverNone[mode] = seconds[1] / seconds[0];
    kitSetBlendMode(0, 255);
    kitDeleteImage(images[0]);
    kitDeleteImage(images[1]);
}
void BM_AddChangedEveryOtherDraw(benchmark::State& state) { changedEveryOtherDraw(state, 2); }
void BM_AlphaChangedEveryOtherDraw(benchmark::State& state) { changedEveryOtherDraw(state, 1); }

// ---- the most the caches hold: 100 additive 640x480 pictures ----
// A scene of 100 pictures added at full strength, each drawn every frame unchanged, in a fresh
// process with the cache ("cache") and without ("none"): its peak resident size over its first
// 300 frames, and their time. The pictures become worth their caches together, near frame 155 at
// the x86-64 level, and make them on the frames after it until the budget is full, so the window
// holds every cache the scene makes and the frames that use them.
constexpr int kScenePictures = 100, kSceneFrames = 300;

bool additiveSceneStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() != 1) return false;
    if (arguments[0] == "none") kitSetBlendCacheBudget(0);
    Target target(640, 480);
    std::vector<int> pictures;
    for (int i = 0; i < kScenePictures; ++i) {
        KitSurface pixels = picture(640, 480, false);
        for (std::uint32_t& p : pixels.pixels) p ^= static_cast<std::uint32_t>(i) * 0x00030507u;
        pictures.push_back(kitAddImage(std::move(pixels)));
    }
    kitSetBlendMode(2, 255);
    clock.start();
    for (int frame = 0; frame < kSceneFrames; ++frame) {
        kitStartBlendCacheFrame();
        for (int picture : pictures) kitDrawImage(0, 0, picture, 1);
    }
    clock.stop();
    kitSetBlendMode(0, 255);
    kitDeleteAllImages();
    return true;
}
const bool additiveSceneRegistered = registerFreshStep("additive-scene", additiveSceneStep);

std::vector<FreshRun> sceneRuns[2];
void additiveScene(benchmark::State& state, bool cache) {
    timeFreshRuns(state, [cache] { return runFreshStep("additive-scene", {cache ? "cache" : "none"}); },
                  sceneRuns[cache]);
}
void BM_AdditiveScene_Cache(benchmark::State& state) { additiveScene(state, true); }
void BM_AdditiveScene_NoCache(benchmark::State& state) { additiveScene(state, false); }

// ---- a 1280x960 frame: three tile layers and 200 alpha sprites ----
void BM_GameFrame_Kit(benchmark::State& state) {
    Target target(1280, 960);
    const int sheet = kitAddImage(tileSheet());
    std::vector<int> tiles;
    for (int i = 0; i < 16; ++i) tiles.push_back(kitDeriveImage((i % 8) * 32, (i / 8) * 32, 32, 32, sheet));
    const int sprites = kitAddImage(picture(192, 256, false));
    std::vector<int> cells;
    for (int i = 0; i < 16; ++i) cells.push_back(kitDeriveImage((i % 4) * 48, (i / 4) * 64, 48, 64, sprites));
    for (auto _ : state) {
        kitSetBlendMode(0, 255);
        for (int layer = 0; layer < 3; ++layer)
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x)
                    kitDrawImage(x * 32, y * 32, tiles[(layer ? 8 : 0) + (x * 7 + y * 3 + layer) % 8], 1);
        kitSetBlendMode(1, 255);
        for (int i = 0; i < 200; ++i) kitDrawImage((i * 97) % 1232, (i * 61) % 896, cells[i % 16], 1);
    }
    kitDeleteAllImages();
}

// ---- the screen filters, run on the whole screen every frame while they are on ----
void screenFilter(benchmark::State& state, int kind, int p1, int p2, int p3, int p4) {
    const int screen = kitMakeScreenImage(640, 480);
    kitSetDrawTarget(screen);
    const int image = kitAddImage(picture(640, 480, true));
    kitSetBlendMode(0, 255);
    for (auto _ : state) {
        kitDrawImage(0, 0, image, 0);
        kitApplyImageFilter(screen, kind, p1, p2, p3, p4);
    }
    kitSetDrawTarget(kKitBackBuffer);
    kitDeleteAllImages();
}
// The widest kernel the screen filter uses.
void BM_ScreenBlur_Kit(benchmark::State& state) { screenFilter(state, 1, 16, 800, 0, 0); }
void BM_ScreenHsb_Kit(benchmark::State& state) { screenFilter(state, 5, 0, 120, -30, 20); }

// 25 rounds of about 2 x 20 ms each.
constexpr int kRounds = 25;
BENCHMARK(BM_AlphaBlit_KitAndPixman)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tiles_KitAndPixman)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateZoom_KitAndPixman)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddBlit_KitAndPixman)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddBlitFirstDraws_Kit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlphaBlitFirstDraws_Kit)->Unit(benchmark::kMicrosecond);
// Long enough that the one cache the first draws make weighs as little as it does in a game.
BENCHMARK(BM_AddChangedEveryOtherDraw)->MinTime(1.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlphaChangedEveryOtherDraw)->MinTime(1.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdditiveScene_Cache)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdditiveScene_NoCache)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameFrame_Kit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenBlur_Kit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenHsb_Kit)->Unit(benchmark::kMicrosecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            microseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
};

// The median of the rounds' ratios, and beside it their quartiles and each side's time a draw.
void printRatio(const char* what, const char* area, double target = 1.0) {
    const AlternatingRounds& rounds = kitAgainstPixman[area];
    if (rounds.first.empty()) return;
    std::printf("info: %s [%s]: %zu rounds, kit %.1f us, pixman %.1f us a draw; ratio quartiles %.3g-%.3g\n", what,
                goalLevel().c_str(), rounds.first.size(), rounds.firstSeconds() * 1e6, rounds.secondSeconds() * 1e6,
                rounds.lowerRatio(), rounds.upperRatio());
    printGoal(what, rounds.ratio(), "x pixman's time", "<=", target);
}

double medianPeakMebibytes(const std::vector<FreshRun>& runs) {
    std::vector<double> values;
    for (const FreshRun& run : runs) values.push_back(static_cast<double>(run.peakResidentBytes) / (1024.0 * 1024.0));
    return median(values);
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    if (const auto code = runEachSimdLevel(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio("640x480 alpha blit, kit / pixman", "AlphaBlit");
    // Tiles are most of every map frame: the level a processor without AVX2 runs keeps them a tenth
    // under pixman.
    printRatio("1280x960 screen of 32x32 tiles, kit / pixman", "Tiles", goalLevel() == "x86-64" ? 0.9 : 1.0);
    printRatio("256x256 rotated and zoomed, bilinear, kit / pixman", "RotateZoom");
    printRatio("640x480 additive blit, kit / pixman", "AddBlit");
    // What the cache costs where it is made: no goal of its own, the frames after it gain.
    for (const auto& [name, what] : {std::pair{"BM_AddBlitFirstDraws_Kit", "add"},
                                     std::pair{"BM_AlphaBlitFirstDraws_Kit", "alpha"}})
        if (microseconds.count(name))
            std::printf("info: a 640x480 picture's first two draws, %s [%s] = %.3g ms (the second makes what "
                        "later draws reuse; one draw alone is the blit above)\n",
                        what, goalLevel().c_str(), microseconds[name] / 1000.0);
    for (const auto& [mode, what] : {std::pair{2, "additive"}, std::pair{1, "alpha"}})
        if (cacheOverNone.count(mode))
            printGoal(std::string("blend cache: 1280x960 ") + what +
                          " draw, source changed every second draw, cache / no cache",
                      cacheOverNone[mode], "x", "<=", 1.1);
    if (!sceneRuns[true].empty() && !sceneRuns[false].empty()) {
        printGoal("blend cache: peak resident size, 100 additive 640x480 pictures, cache - no cache",
                  medianPeakMebibytes(sceneRuns[true]) - medianPeakMebibytes(sceneRuns[false]), "MiB", "<=", 64);
        printGoal("blend cache: peak resident size, 100 additive 640x480 pictures over their first 300 frames, cache - no cache",
                  medianPeakMebibytes(sceneRuns[true]) - medianPeakMebibytes(sceneRuns[false]), "MiB", "<=", 64);
        std::printf("info: 100 additive 640x480 pictures [%s], a frame of the first %d: %.3g ms with the cache, "
                    "%.3g ms without\n",
                    goalLevel().c_str(), kSceneFrames, medianMillis(sceneRuns[true]) / kSceneFrames,
                    medianMillis(sceneRuns[false]) / kSceneFrames);
    }
    // A benchmark left out by a filter has no time, and no goal line rather than a "met" at 0.
    const auto printMillis = [](const char* what, const char* name, double target) {
        if (microseconds.count(name)) printGoal(what, microseconds[name] / 1000.0, "ms", "<", target);
    };
    printMillis("1280x960 frame, 3 tile layers + 200 alpha sprites", "BM_GameFrame_Kit", 4.0);
    // The screen filters run on the whole screen every frame they are on: each within half a
    // 60 fps frame leaves room for the rest of the frame.
    printMillis("640x480 screen blur, 16-pixel kernel", "BM_ScreenBlur_Kit", 8.0);
    printMillis("640x480 screen hue/saturation/brightness", "BM_ScreenHsb_Kit", 8.0);
    benchmark::Shutdown();
    return 0;
}
