// Pictures: loading a 1280 x 960 picture in a fresh process, finding a number in a large list,
// drawing a screenful of pictures at 1280 x 960, and a frame of tiles, sprites and pictures with
// the picture update, with the shares of each.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include "base/game_folders.h"
#include "base/text_format.h"
#include "fresh_process.h"
#include "goal.h"
#include "kit/graphics.h"
#include "kit/image_store.h"
#include "kit/png_writer.h"
#include "picture/picture_list.h"
#include "support/temp_folder.h"
#include "system/startup_state.h"

namespace {

std::map<std::string, double> microseconds;

KitSurface picturePixels(int w, int h) {
    KitSurface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.at(x, y) = (x + y) % 17 == 0 ? 0x80FFFFFFu : 0xFF000000u | static_cast<std::uint32_t>(x * 3 << 16 | y * 2 << 8 | 90);
    return s;
}

// A fog's size and kind: soft alpha over a colour gradient with a ripple, so that every row
// differs and the file is filtered and compressed as a drawn image is.
KitSurface fogPixels(int w, int h) {
    KitSurface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int ripple = static_cast<int>(12 * std::sin(x * 0.05) * std::cos(y * 0.07));
            const auto alpha = static_cast<std::uint32_t>(std::clamp(96 + ripple * 4 + (x * 64 / w), 0, 255));
            const auto red = static_cast<std::uint32_t>(std::clamp(180 + ripple + y * 40 / h, 0, 255));
            const auto green = static_cast<std::uint32_t>(std::clamp(190 + ripple, 0, 255));
            const auto blue = static_cast<std::uint32_t>(std::clamp(210 - ripple + x * 30 / w, 0, 255));
            s.at(x, y) = alpha << 24 | red << 16 | green << 8 | blue;
        }
    return s;
}

// The game's first picture: a 1280 x 960 PNG read, decoded and made an image in a process that
// has loaded none before, as a game loading its fog or a title picture meets it.
bool loadPictureStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    clock.start();
    const int image = kitLoadImage(arguments.at(0));
    clock.stop();
    return image != -1;
}
const bool loadPictureRegistered = registerFreshStep("load-picture", loadPictureStep);

std::vector<FreshRun> pictureLoads;
void BM_LoadPicture(benchmark::State& state) {
    support::TempFolder folder;
    const std::string path = (folder.path / "fog.png").string();
    if (!writePngFile(fogPixels(1280, 960), path)) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    timeFreshRuns(state, [&] { return runFreshStep("load-picture", {path}); }, pictureLoads);
}

struct Screen {
    int screen;
    Screen() : screen(kitMakeScreenImage(1280, 960)) {
        kitSetDrawTarget(screen);
        StartupState& s = startupState();
        s.screenWidth = 1280, s.screenHeight = 960, s.screenScale = 1, s.gameDataVersion = 300;
    }
    ~Screen() {
        kitSetDrawTarget(kKitBackBuffer);
        kitDeleteImage(screen);
    }
};

// 100 pictures that cover about one screen: images of 64 to 256 pixels (a fifth of them
// rotated), five figures and two window skins, drawn with bilinear filtering.
struct PictureScene {
    support::TempFolder folder;
    PictureScene() {
        gameFolders().dataFolderPath = folder.path.string() + "/";
        const int sizes[] = {64, 96, 128, 160, 256};
        for (int size : sizes) writePngFile(picturePixels(size, size), folder.path.string() + "/p" + std::to_string(size) + ".png");
        writePngFile(picturePixels(48, 48), folder.path.string() + "/skin.png");
        livePictureList().clear(true);
        kitSetDrawFilterMode(kKitFilterBilinear);
        const char* figures[] = {"<SQUARE>", "<CIRCLE>", "<TRI-UP>", "<GRADX-900-009>", "<LINE>"};
        for (int n = 0; n < 100; ++n) {
            PictureShowValues v;
            v.x = (n * 137) % 1200, v.y = (n * 71) % 900;
            if (n < 5) {
                v.name = figures[n], v.columns = 160, v.rows = 120;
                showPicturesInRange(n, n, v, true);
            } else if (n < 7) {
                v.name = "skin.png", v.columns = 300, v.rows = 160;
                showPicturesInRange(n, n, v, true);
            } else {
                v.name = formatText("p%d.png", sizes[n % 4 == 3 && n % 20 == 3 ? 4 : n % 4]);
                if (n % 5 == 0) v.angle = 300, v.anchor = 1;
                showPicturesInRange(n, n, v, false);
            }
        }
        updateAllPictures();
    }
    ~PictureScene() { livePictureList().clear(true); }
};

void BM_FindPictureIndex(benchmark::State& state) {
    livePictureList().clear(false);
    auto& pictures = livePictureList().pictures;
    for (int n = 0; n < 10000; ++n) {
        Game_Picture p;
        p.number = n * 3;
        pictures.push_back(std::move(p));
    }
    livePictureList().rebuildIndex();
    std::int32_t probe = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(findPictureIndex(probe));
        probe = (probe + 7919) % 30000;
    }
    livePictureList().clear(false);
}

void BM_DrawPictures(benchmark::State& state) {
    Screen screen;
    PictureScene scene;
    for (auto _ : state)
        for (int layer : {-2, -1, 0, 1}) drawPictureLayer(layer);
}

// The frame of the kit's game-frame benchmark (three tile layers, 200 sprites) with the
// picture update and the picture layers; the parts are timed on their own below.
struct MapLayers {
    int sheet, sprites;
    std::vector<int> tiles, cells;
    MapLayers() {
        sheet = kitAddImage(picturePixels(256, 64));
        for (int i = 0; i < 16; ++i) tiles.push_back(kitDeriveImage((i % 8) * 32, (i / 8) * 32, 32, 32, sheet));
        sprites = kitAddImage(picturePixels(192, 256));
        for (int i = 0; i < 16; ++i) cells.push_back(kitDeriveImage((i % 4) * 48, (i / 4) * 64, 48, 64, sprites));
    }
    void drawTiles() const {
        kitSetBlendMode(0, 255);
        for (int layer = 0; layer < 3; ++layer)
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) kitDrawImage(x * 32, y * 32, tiles[(layer ? 8 : 0) + (x * 7 + y * 3 + layer) % 8], 1);
    }
    void drawCharacters(int frame) const {
        kitSetBlendMode(1, 255);
        for (int i = 0; i < 200; ++i) kitDrawImage((i * 97 + frame) % 1232, (i * 61) % 896, cells[(i + frame / 8) % 16], 1);
        kitSetBlendMode(0, 255);
    }
};

void BM_FrameTiles(benchmark::State& state) {
    Screen screen;
    MapLayers map;
    for (auto _ : state) map.drawTiles();
}
void BM_FrameCharacters(benchmark::State& state) {
    Screen screen;
    MapLayers map;
    int frame = 0;
    for (auto _ : state) map.drawCharacters(++frame);
}
void BM_FramePictureUpdate(benchmark::State& state) {
    Screen screen;
    PictureScene scene;
    for (auto _ : state) updateAllPictures();
}
void BM_Frame(benchmark::State& state) {
    Screen screen;
    MapLayers map;
    PictureScene scene;
    int frame = 0;
    for (auto _ : state) {
        updateAllPictures();
        drawPictureLayer(-2);
        drawPictureLayer(-1);
        map.drawTiles();
        map.drawCharacters(++frame);
        for (int layer : {0, 1}) drawPictureLayer(layer);
    }
}

BENCHMARK(BM_LoadPicture)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPictureIndex)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_DrawPictures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameTiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCharacters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePictureUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

class GoalReporter : public PlainConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) microseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    if (const auto code = runEachSimdLevel(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!pictureLoads.empty()) {
        // Within a frame at 60 frames a second, so that a picture loaded as the game runs costs it
        // no more than the frame it is loaded in.
        printGoal("1280x960 PNG picture loaded in a fresh process", medianMillis(pictureLoads), "ms", "<", 16.6);
        std::vector<double> faults;
        for (const FreshRun& run : pictureLoads) faults.push_back(static_cast<double>(run.pageFaults));
        std::printf("info: 1280x960 picture loaded [%s]: %.0f page faults, %.2f MB resident after\n",
                    goalLevel().c_str(), median(faults), medianResidentMegabytes(pictureLoads));
    }
    printGoal("findPictureIndex in 10000 pictures", microseconds["BM_FindPictureIndex"], "ns", "<", 20.0);
    printGoal("100 pictures covering a 1280x960 screen", microseconds["BM_DrawPictures"] / 1000.0, "ms", "<", 0.9);
    const double frame = microseconds["BM_Frame"] / 1000.0;
    printGoal("1280x960 frame: 3 tile layers, 200 characters, 100 pictures", frame, "ms", "<", 2.0);
    std::printf("shares: tiles %.3f ms, characters %.3f ms, pictures %.3f ms, picture update %.3f ms\n",
                microseconds["BM_FrameTiles"] / 1000.0, microseconds["BM_FrameCharacters"] / 1000.0,
                microseconds["BM_DrawPictures"] / 1000.0, microseconds["BM_FramePictureUpdate"] / 1000.0);
    benchmark::Shutdown();
    return 0;
}
