// Picture effects: the frame update of 1000 moving pictures with running effects, the picture
// filters on a 512 x 512 image, the mouse-over query of a rotated picture, and the screen
// filters of the shell, which run the same kit filters over the whole screen.

#include <map>
#include <string>

#include "base/game_folders.h"
#include "goal.h"
#include "kit/graphics.h"
#include "kit/image_store.h"
#include "kit/png_writer.h"
#include "picture/picture_effects.h"
#include "picture/picture_list.h"
#include "support/temp_folder.h"
#include "system/input_state.h"
#include "system/startup_state.h"

namespace {

// Times each piece of work in a benchmark loop and compares its processor time with a fixed goal.
// Every benchmark builds its pictures or images before the loop, so setup stays out of the
// measured time. The reporter stores each result in this map under the benchmark's function name,
// and main looks it up by the same name once all runs are over, so renaming a benchmark means
// changing its key in main too. Values keep the unit the benchmark was registered with.
std::map<std::string, double> cpuTime;

// Opaque test pattern in which each channel wraps at 256: the pixel at (40, 3) gets red 280 & 255
// = 24, green 15 and blue 40 ^ 3 = 43, so 0xFF180F2B.
KitSurface pixels(int w, int h) {
    KitSurface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.at(x, y) = 0xFF000000u | static_cast<std::uint32_t>((x * 7 & 255) << 16 | (y * 5 & 255) << 8 | ((x ^ y) & 255));
    return s;
}

// The picture list is global, so it is emptied on entry and again on exit, and no benchmark
// inherits another's pictures. The destructor's body runs before the folder member is destroyed,
// so the pictures go first.
struct PictureFolder {
    support::TempFolder folder;
    PictureFolder() {
        gameFolders().dataFolderPath = folder.path.string() + "/";
        writePngFile(pixels(32, 32), folder.path.string() + "/p.png");
        StartupState& s = startupState();
        s.screenWidth = 640, s.screenHeight = 480, s.screenScale = 1, s.frameStep = 1, s.gameDataVersion = 300;
        livePictureList().clear(true);
    }
    ~PictureFolder() { livePictureList().clear(true); }
};

// 1000 pictures, each moving over a long glide, flashing, shaking and with a move queued far
// ahead.
void BM_UpdatePictures(benchmark::State& state) {
    PictureFolder folder;
    PictureShowValues v;
    v.name = "p.png";
    showPicturesInRange(1, 1000, v, false);
    for (Game_Picture& p : livePictureList().pictures) {
        PictureMoveValues m;
        // A billion frames, which still fits in 32 bits, keeps the glide unfinished for the whole
        // run, so every iteration does the same work.
        m.x = 600, m.y = 400, m.frames = 1000000000;
        p.move(m);
        p.applyEffect(0, 200, 0, 0, 1000000000);
        p.applyEffect(3, 4, 4, 100000, 5);
        // Only the delay changes; the queued move keeps the target and length of the running one.
        m.delay = 1000000000;
        p.move(m);
    }
    for (auto _ : state) updateAllPictures();
    benchmark::DoNotOptimize(livePictureList().pictures.size());
}
BENCHMARK(BM_UpdatePictures)->Unit(benchmark::kMicrosecond);

void filterOn512(benchmark::State& state, const std::vector<std::int32_t>& entry) {
    const int image = kitAddImage(pixels(512, 512));
    // Translated once, outside the loop, so only the kit filter is timed.
    const FilterCall call = filterCallOf(entry);
    for (auto _ : state)
        kitApplyImageFilter(image, call.kind, call.args[0], call.args[1], call.args[2], call.args[3], call.args[4]);
    kitDeleteImage(image);
}
void BM_PictureHsb(benchmark::State& state) { filterOn512(state, {0, 120, -30, 20, 0}); }
void BM_PictureGauss16(benchmark::State& state) { filterOn512(state, {2, 16, 0, 0, 0}); }
BENCHMARK(BM_PictureHsb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureGauss16)->Unit(benchmark::kMicrosecond);

void BM_MouseOverRotated(benchmark::State& state) {
    PictureFolder folder;
    PictureShowValues v;
    v.name = "p.png", v.x = 320, v.y = 240, v.anchor = 1, v.angle = 450;
    showPicturesInRange(1, 1, v, false);
    Game_Picture& p = livePictureList().pictures.front();
    // The mouse is 10 pixels right of and 5 below the position given to the 32 x 32 picture.
    inputState().mouseX = 330, inputState().mouseY = 245;
    for (auto _ : state) benchmark::DoNotOptimize(p.queryProperty(8));
}
BENCHMARK(BM_MouseOverRotated)->Unit(benchmark::kNanosecond);

// The shell's screen filters, as bench_kit_draw runs them: the screen redrawn, then filtered.
void screenFilter(benchmark::State& state, int kind, int p1, int p2, int p3, int p4) {
    const int screen = kitMakeScreenImage(640, 480);
    kitSetDrawTarget(screen);
    const int image = kitAddImage(pixels(640, 480));
    kitSetBlendMode(0, 255);
    for (auto _ : state) {
        // Redrawing gives each pass the same unfiltered input; its cost is part of the measured
        // time.
        kitDrawImage(0, 0, image, 0);
        kitApplyImageFilter(screen, kind, p1, p2, p3, p4);
    }
    // The target must leave the screen image before that image is deleted, or later drawing would
    // still point at it.
    kitSetDrawTarget(kKitBackBuffer);
    kitDeleteImage(image);
    kitDeleteImage(screen);
}
void BM_ScreenBlur(benchmark::State& state) { screenFilter(state, 1, 16, 800, 0, 0); }
void BM_ScreenHsb(benchmark::State& state) { screenFilter(state, 5, 0, 120, -30, 20); }
BENCHMARK(BM_ScreenBlur)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenHsb)->Unit(benchmark::kMicrosecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The base class still prints the usual console lines.
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) cpuTime[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoal("updateAllPictures, 1000 moving pictures with two effects and a queued move",
              cpuTime["BM_UpdatePictures"], "us", "<", 50.0);
    // Registered in microseconds, so dividing by 1000 gives milliseconds: 850 becomes 0.85, within
    // the goal of 1.0.
    printGoal("picture hue/saturation/brightness, 512x512", cpuTime["BM_PictureHsb"] / 1000.0, "ms", "<", 1.0);
    printGoal("picture gauss at strength 16, 512x512", cpuTime["BM_PictureGauss16"] / 1000.0, "ms", "<", 2.0);
    printGoal("mouse-over query of a rotated picture", cpuTime["BM_MouseOverRotated"], "ns", "<", 100.0);
    printGoal("640x480 screen blur, 16-pixel kernel", cpuTime["BM_ScreenBlur"] / 1000.0, "ms", "<", 1.2);
    printGoal("640x480 screen hue/saturation/brightness", cpuTime["BM_ScreenHsb"] / 1000.0, "ms", "<", 1.2);
    benchmark::Shutdown();
    return 0;
}
