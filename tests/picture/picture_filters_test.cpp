// Image filters on a picture's own copy of its image, in hardware and software drawing.

#include <filesystem>
#include <vector>

#include "kit/blend_cache.h"

#include "picture/picture_effects.h"
#include "picture_fixture.h"
#include "system/game_ini.h"
#include "system/screen_effects.h"

namespace {

class PictureFilters : public PictureTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        savedSoft_ = playerSettings().softModeFlag;
        playerSettings().softModeFlag = GetParam();
        writeImage("img.png", 8, 8, 0xFF2040C0);
    }
    void TearDown() override {
        playerSettings().softModeFlag = savedSoft_;
        PictureTest::TearDown();
    }
    // The pixel at the centre of picture n's drawing, drawn alone at (0, 0).
    std::uint32_t drawnPixel(std::int32_t number) {
        kitSetDrawTarget(kKitBackBuffer);
        kitClearScreen();
        picture(number).draw(true);
        return pixel(4, 4) & 0xFFFFFF;
    }
    int savedSoft_ = 0;
};

TEST_P(PictureFilters, FilterWorksOnItsOwnCopyAndReleaseRestoresTheSharedImage) {
    showOne(1, showValues("img.png"));
    showOne(2, showValues("img.png"));
    const std::int32_t shared = picture(1).graph;
    picture(1).applyEffect(24, 0, 0, 0, 0);   // invert
    EXPECT_NE(picture(1).graph, shared);
    EXPECT_EQ(drawnPixel(1), 0xDFBF3Fu);
    EXPECT_EQ(drawnPixel(2), 0x2040C0u);   // the shared image is untouched
    // Filters accumulate on the one copy: inverted twice is the original.
    const std::int32_t copy = picture(1).graph;
    picture(1).applyEffect(24, 0, 0, 0, 0);
    EXPECT_EQ(picture(1).graph, copy);
    EXPECT_EQ(drawnPixel(1), 0x2040C0u);
    EXPECT_EQ(picture(1).filters.size(), 2u);

    // A copy re-applies the filters into its own image.
    picture(1).applyEffect(24, 0, 0, 0, 0);
    applyPictureEffectInRange(3, 3, 15, 1, 0, 0, 0);
    EXPECT_NE(picture(3).graph, picture(1).graph);
    EXPECT_EQ(drawnPixel(3), 0xDFBF3Fu);

    // Reset keeps filters; removal restores the shared image and its cells.
    picture(1).applyEffect(25, 0, 0, 0, 0);
    EXPECT_EQ(picture(1).filters.size(), 3u);
    picture(1).applyEffect(27, 0, 0, 0, 0);
    EXPECT_EQ(picture(1).graph, shared);
    EXPECT_TRUE(picture(1).filters.empty());
    EXPECT_EQ(drawnPixel(1), 0x2040C0u);
    picture(1).releaseGraphs();   // nothing more to release
    EXPECT_EQ(drawnPixel(2), 0x2040C0u);
}

TEST_P(PictureFilters, FiltersOnStringsAndFiguresAreIgnored) {
    PictureStringShowValues s;
    s.text = "A";
    showStringPicturesInRange(1, 1, s);
    picture(1).applyEffect(21, 90, 0, 0, 0);
    EXPECT_TRUE(picture(1).filters.empty());
    PictureShowValues f = showValues("<SQUARE>");
    f.columns = 10, f.rows = 10;
    showOne(2, f, true);
    picture(2).applyEffect(23, 20, 0, 0, 0);
    EXPECT_TRUE(picture(2).filters.empty());
}

TEST_P(PictureFilters, FailuresLeaveTheSharedImage) {
    showOne(1, showValues("img.png"));
    showOne(2, showValues("img.png"));
    const std::int32_t shared = picture(1).graph;
    if (GetParam() == 1) {
        // The second load of the file fails: the picture keeps the cache's image unfiltered.
        std::filesystem::remove(folder_.path / "img.png");
    } else {
        // A skin too small for its 3 x 3 cells: no screen of 0 pixels can be made.
        writeImage("tiny.png", 2, 2);
        PictureShowValues w = showValues("tiny.png");
        w.columns = w.rows = 8;
        showOne(1, w, true);
    }
    const std::int32_t before = picture(1).graph;
    picture(1).applyEffect(24, 0, 0, 0, 0);
    picture(1).applyEffect(24, 0, 0, 0, 0);
    EXPECT_EQ(picture(1).filterGraph, -1);
    EXPECT_EQ(picture(1).graph, before);
    picture(1).applyEffect(27, 0, 0, 0, 0);
    picture(1).releaseGraphs();
    EXPECT_EQ(picture(1).graph, before);
    EXPECT_EQ(picture(2).graph, shared);
    EXPECT_EQ(drawnPixel(2), 0x2040C0u);
}

// The map capture is no file: its filtered copy is made from the capture in both drawing
// modes, without a report, and the other pictures of the capture keep it unfiltered.
TEST_P(PictureFilters, AMapCaptureIsFilteredFromTheCaptureItself) {
    kitDrawShapeRect(0, 0, kWidth, kHeight, kitMakeColor(0x20, 0x40, 0xC0), 1);
    Game_SystemState& system = liveSystemState();
    ASSERT_EQ(captureScreen(system, 1), 1);
    showOne(1, showValues("<MAP_SCREENSHOT>"));
    showOne(2, showValues("<MAP_SCREENSHOT>"));
    const std::int32_t capture = system.captures.image[0];
    picture(1).applyEffect(24, 0, 0, 0, 0);
    EXPECT_EQ(reports, 0);
    EXPECT_NE(picture(1).graph, capture);
    EXPECT_EQ(drawnPixel(1), 0xDFBF3Fu);
    EXPECT_EQ(drawnPixel(2), 0x2040C0u);
    picture(1).applyEffect(27, 0, 0, 0, 0);
    EXPECT_EQ(picture(1).graph, capture);
    EXPECT_EQ(drawnPixel(1), 0x2040C0u);
    EXPECT_EQ(system.captures.image[0], capture);
    EXPECT_EQ(drawnPixel(2), 0x2040C0u);
}

INSTANTIATE_TEST_SUITE_P(DrawingModes, PictureFilters, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) { return info.param ? "Software" : "Hardware"; });

// A picture with a filter of its own gets a screen of its own; erased, its screen's block goes
// to the next image of that size, here the screens of the next filtered pictures. On a screen
// wide enough for every draw that counts in the blend cache (an add draw at full strength; an
// over draw 512 pixels wide or more at the x86-64 level), an inverted picture in each blend type
// is shown for 10 frames and erased, then two more from the same file are inverted and shown:
// every frame is the one drawn without the cache.
class RecycledFilterScreens : public PictureTest, public testing::WithParamInterface<int> {
protected:
    static constexpr int kWideWidth = 640, kWideHeight = 48;
    static void SetUpTestSuite() {
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        kitSetScreenMode(kWideWidth, kWideHeight, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    // The frames the sequence shows with the cache's budget as given.
    std::vector<KitSurface> play(std::size_t budget) {
        const std::size_t saved = kitBlendCacheBudget();
        kitSetBlendCacheBudget(budget);
        // Figures that make the caches at a picture's second draw at every level, so that the
        // sequence has them to leave behind.
        kitSetBlendCacheFigures(1.0, 0.1);
        std::vector<KitSurface> frames;
        const auto frame = [&] {
            kitStartBlendCacheFrame();
            updateAllPictures();
            kitSetDrawTarget(kKitBackBuffer);
            kitDrawShapeRect(0, 0, kWideWidth, kWideHeight, kitMakeColor(40, 60, 80), 1);
            drawPictureLayer(0);
            frames.push_back(kitState().backBuffer);
        };
        PictureShowValues v = showValues("wide.png");
        v.blendFlags = GetParam();
        showOne(1, v);
        picture(1).applyEffect(24, 0, 0, 0, 0);
        for (int i = 0; i < 10; ++i) frame();
        picture(1).erase(0, 0, 0);
        frame();
        for (std::int32_t number : {2, 3}) {
            v.y = number * 4;
            showOne(number, v);
            picture(number).applyEffect(24, 0, 0, 0, 0);
        }
        for (int i = 0; i < 4; ++i) frame();
        livePictureList().clear(true);
        kitSetBlendCacheFigures(-1, 0);
        kitSetBlendCacheBudget(saved);
        return frames;
    }
};

TEST_P(RecycledFilterScreens, AnErasedFilteredPictureLeavesItsScreenToTheNextOnes) {
    KitSurface image(kWideWidth, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < kWideWidth; ++x)
            image.at(x, y) = static_cast<std::uint32_t>((x * 7 + y * 3) % 256) << 24 | 0x00C08040u;
    writeImage("wide.png", image);
    const std::vector<KitSurface> cached = play(kKitBlendCacheBudget);
    const std::vector<KitSurface> plain = play(0);
    ASSERT_EQ(cached.size(), plain.size());
    for (std::size_t i = 0; i < cached.size(); ++i) EXPECT_TRUE(cached[i].pixels == plain[i].pixels) << "frame " << i;
    EXPECT_EQ(reports, 0);
}

INSTANTIATE_TEST_SUITE_P(BlendTypes, RecycledFilterScreens, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) { return info.param ? "Add" : "Ordinary"; });

TEST(PictureFilterCalls, KitArgumentsOfEachEntry) {
    struct Case {
        std::vector<std::int32_t> entry;
        int kind;
        std::array<int, 5> args;
    };
    const Case cases[] = {
        {{0, 200, 10, 20, 0}, 5, {0, -160, 10, 20, 0}},
        {{0, 540, 0, 0, 0}, 5, {0, -180, 0, 0, 0}},
        {{0, -200, 0, 0, 0}, 5, {0, -200, 0, 0, 0}},
        {{1, 400, 5, 6, 0}, 5, {1, 400, 5, 6, 0}},
        {{2, 0, 0, 0, 0}, 1, {8, 0, 0, 0, 0}},
        {{2, 20, 0, 0, 0}, 1, {32, 3360, 0, 0, 0}},
        {{2, 10, 0, 0, 0}, 1, {16, 1100, 0, 0, 0}},
        {{2, INT32_MAX, 0, 0, 0}, 1, {32, INT32_MAX, 0, 0, 0}},
        {{3, 0, 0, 0, 0}, 6, {0, 0, 0, 0, 0}},
        {{4, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0}},
        {{5, -5, 300, 40, 999}, 7, {0, 255, 100, 40, 255}},
        {{9, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry[0] << " " << c.entry[1]);
        const FilterCall call = filterCallOf(c.entry);
        EXPECT_EQ(call.kind, c.kind);
        EXPECT_EQ(call.args, c.args);
    }
}

}  // namespace
