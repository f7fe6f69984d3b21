// The blend cache: what a source's repeated draws use must give the frames a first draw
// gives, and every way a source's pixels change must put it out of date. Each draw is
// checked against the same draw from a fresh copy of the source, which has no cache: the
// first draw of any image takes the kernels the other blend tests hold to the plain rule.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kit/blend_cache.h"
#include "kit/cpu_dispatch.h"
#include "kit/graphics.h"
#include "kit/image_store.h"
#include "kit/kit_core.h"
#include "kit/png_writer.h"
#include "kit/surface_pool.h"

namespace {

// Runs of clear, opaque and partly transparent pixels of every length from 1 to 40, so that
// groups of every kind and every mix start anywhere in a row.
KitSurface mixedPicture(int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    KitSurface s(w, h);
    std::uint32_t alpha = 0;
    int left = 0;
    for (std::uint32_t& p : s.pixels) {
        if (left-- <= 0) {
            left = static_cast<int>(random() % 40);
            const unsigned kind = random() % 3;
            alpha = kind == 0 ? 0u : kind == 1 ? 255u : 1u + random() % 254;
        }
        const std::uint32_t a = alpha > 0 && alpha < 255 ? 1u + random() % 254 : alpha;
        p = (a << 24) | (random() & 0x00FFFFFFu);
    }
    return s;
}

// A frame's makings are bounded together (kBlendCacheMakingsPerFrame), and the tests draw without
// presenting frames: each starts a frame of its own, so that what the tests before it made holds
// back nothing of its own.
// The rule with figures of the tests' own: a served draw saves as much as a making costs ten
// times over, so that a source has its cache from its second draw at every level.
struct EagerCache {
    EagerCache() {
        kitStartBlendCacheFrame();
        kitSetBlendCacheFigures(1.0, 0.1);
    }
    ~EagerCache() { kitSetBlendCacheFigures(-1, 0); }
};

struct Screens {
    int actual = kitMakeScreenImage(800, 90);
    int expected = kitMakeScreenImage(800, 90);
    Screens() {
        const int background = kitAddImage(mixedPicture(800, 90, 7));
        kitSetBlendMode(0, 255);
        for (int screen : {actual, expected}) {
            kitSetDrawTarget(screen);
            kitDrawImage(0, 0, background, 0);
        }
        kitDeleteImage(background);
    }
    ~Screens() {
        kitSetDrawTarget(kKitBackBuffer);
        kitDeleteImage(actual);
        kitDeleteImage(expected);
        kitSetBlendMode(0, 255);
    }
    const KitSurface& pixels(int screen) const { return *kitImagePixels(screen); }
};

// Draws (part of) image into the actual screen, and the same from a fresh copy of its
// pixels into the expected one.
void drawBothInTheFrame(const Screens& screens, int image, int mode, const std::function<int(int image)>& draw) {
    kitSetBlendMode(mode, 255);
    kitSetDrawTarget(screens.actual);
    ASSERT_EQ(draw(image), 0);
    int x = 0, y = 0, w = 0, h = 0;
    const KitSurface* source = kitImagePixels(image, &x, &y, &w, &h);
    KitSurface copy(w, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) copy.at(c, r) = source->at(x + c, y + r);
    const int fresh = kitAddImage(std::move(copy));
    kitSetDrawTarget(screens.expected);
    ASSERT_EQ(draw(fresh), 0);
    kitDeleteImage(fresh);
}

// The same, in a frame of its own, so that the makings of the calls before hold back none.
void drawBoth(const Screens& screens, int image, int mode, const std::function<int(int image)>& draw) {
    kitStartBlendCacheFrame();
    drawBothInTheFrame(screens, image, mode, draw);
}

}  // namespace

TEST(KitBlendCache, RepeatedDrawsGiveTheFirstDrawsPixels) {
    const EagerCache eager;
    // Over and add, whole and in parts starting at each place in a group, upside down (rows
    // read upward), clipped on every side, and a cell of a sheet; at least kitGroupRunsFromWidth
    // wide, where the over draws of the x86-64 level use the group runs, and narrower.
    struct Case {
        const char* name;
        int x, y, srcX, srcY, width, height, reverseY;
    };
    const Case cases[] = {
        {"whole", 10, 5, 0, 0, 700, 60, 0},
        {"from x 1, odd width", 3, 2, 1, 3, 613, 50, 0},
        {"from x 2", 0, 0, 2, 0, 600, 60, 0},
        {"from x 3, ends inside a group", 5, 9, 3, 1, 514, 40, 0},
        {"upside down", 20, 10, 5, 2, 650, 55, 1},
        {"clipped left and top", -37, -11, 0, 0, 700, 60, 0},
        {"clipped right and bottom", 190, 50, 0, 0, 700, 60, 0},
        {"narrow", 100, 20, 6, 4, 97, 30, 0},
    };
    for (int mode : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == 2 ? ", add" : ", over"));
            Screens screens;
            const int image = kitAddImage(mixedPicture(700, 60, 11));
            for (int round = 0; round < 3; ++round)
                drawBoth(screens, image, mode, [&](int source) {
                    return kitDrawImagePart(c.x, c.y, c.srcX, c.srcY, c.width, c.height, source, 1, 0, c.reverseY);
                });
            EXPECT_TRUE(screens.pixels(screens.actual).pixels == screens.pixels(screens.expected).pixels);
            kitDeleteImage(image);
        }
    }
    // A cell of a sheet: the cache is the whole sheet's, the cell a place in it.
    for (int mode : {1, 2}) {
        Screens screens;
        const int sheet = kitAddImage(mixedPicture(760, 80, 12));
        const int cell = kitDeriveImage(37, 9, 610, 50, sheet);
        for (int round = 0; round < 3; ++round)
            drawBoth(screens, cell, mode, [](int source) { return kitDrawImage(4, 7, source, 1); });
        EXPECT_TRUE(screens.pixels(screens.actual).pixels == screens.pixels(screens.expected).pixels) << mode;
        kitDeleteAllImages();
    }
}

TEST(KitBlendCache, ASourceWhosePixelsChangeIsDrawnAsItIsNow) {
    const EagerCache eager;
    // Each way the kit changes an image's pixels, after two draws have made the cache.
    const std::vector<std::uint8_t> otherPng = encodePng(mixedPicture(700, 60, 99));
    struct Change {
        const char* name;
        std::function<void(int image)> apply;
    };
    const Change changes[] = {
        {"drawn into",
         [](int image) {
             kitSetDrawTarget(image);
             kitSetBlendMode(0, 255);
             ASSERT_EQ(kitDrawShapeRect(30, 5, 400, 50, 0xFF10C040, 1), 0);
         }},
        {"filtered", [](int image) { ASSERT_EQ(kitApplyImageFilter(image, 5, 0, 90, 0, 0), 0); }},
        {"reloaded",
         [&](int image) { ASSERT_EQ(kitReloadImageFromMemory(otherPng.data(), otherPng.size(), image), 0); }},
        {"written through its pixels",
         [](int image) {
             KitSurface* pixels = kitImagePixels(image);
             for (int x = 0; x < 700; ++x) pixels->at(x, 7) = 0x80FF00FFu;
         }},
    };
    for (int mode : {1, 2}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + (mode == 2 ? ", add" : ", over"));
            Screens screens;
            // A screen image, so that it can be drawn into as well as drawn.
            const int image = kitMakeScreenImage(700, 60, 1);
            const int picture = kitAddImage(mixedPicture(700, 60, 21));
            kitSetDrawTarget(image);
            kitSetBlendMode(0, 255);
            kitDrawImage(0, 0, picture, 0);
            kitDeleteImage(picture);
            const auto draw = [](int source) { return kitDrawImage(0, 0, source, 1); };
            drawBoth(screens, image, mode, draw);
            drawBoth(screens, image, mode, draw);
            change.apply(image);
            drawBoth(screens, image, mode, draw);
            drawBoth(screens, image, mode, draw);
            EXPECT_TRUE(screens.pixels(screens.actual).pixels == screens.pixels(screens.expected).pixels);
            kitDeleteImage(image);
        }
    }
}

TEST(KitBlendCache, ASheetDrawnIntoItselfReadsWhatItHoldsNow) {
    const EagerCache eager;
    // Cell A of a screen sheet added onto cell B of the same sheet, again and again: each draw
    // reads A as it stands (here unchanged, the cells apart), and B's changes show when the
    // sheet is then drawn elsewhere.
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        const int sheet = kitMakeScreenImage(700, 120, 1);
        const int picture = kitAddImage(mixedPicture(700, 120, 5));
        kitSetDrawTarget(sheet);
        kitSetBlendMode(0, 255);
        kitDrawImage(0, 0, picture, 0);
        const int a = kitDeriveImage(0, 0, 700, 60, sheet);
        Screens screens;
        const auto drawSheet = [](int source) { return kitDrawImage(0, 0, source, 1); };
        for (int round = 0; round < 3; ++round) {
            kitSetDrawTarget(sheet);
            kitSetBlendMode(mode, 255);
            ASSERT_EQ(kitDrawImage(0, 60, a, 1), 0);
            drawBoth(screens, sheet, mode, drawSheet);
        }
        EXPECT_TRUE(screens.pixels(screens.actual).pixels == screens.pixels(screens.expected).pixels);
        kitDeleteAllImages();
    }
}

TEST(KitBlendCache, EveryAccessThatCanWriteLetsTheCacheGo) {
    const EagerCache eager;
    // Each write puts the parts out of date; their memory stays, counted in the budget, for the
    // next making, except where the pixels themselves are replaced.
    struct Access {
        const char* name;
        std::function<void(KitSurface&)> touch;
        bool letsGo, keepsMemory;
    };
    const Access accesses[] = {
        {"data", [](KitSurface& s) { s.pixels.data()[0] = 1; }, true, true},
        {"begin", [](KitSurface& s) { *s.pixels.begin() = 1; }, true, true},
        {"end", [](KitSurface& s) { s.pixels.end()[-1] = 1; }, true, true},
        {"index", [](KitSurface& s) { s.pixels[3] = 1; }, true, true},
        {"assign", [](KitSurface& s) { s.pixels.assign(s.pixels.size(), 5); }, true, true},
        {"row", [](KitSurface& s) { s.row(1)[0] = 1; }, true, true},
        {"at", [](KitSurface& s) { s.at(2, 1) = 1; }, true, true},
        {"copied over", [](KitSurface& s) { s = KitSurface(4, 3, 9); }, true, false},
        {"read",
         [](KitSurface& s) {
             const KitSurface& r = s;
             EXPECT_EQ(r.at(1, 1) + r.row(2)[0] + r.pixels[0] + *r.pixels.begin() + r.pixels.data()[1],
                       5 * 0x80FFFFFFu);
         },
         false, true},
    };
    for (const Access& access : accesses) {
        SCOPED_TRACE(access.name);
        KitSurface surface(4, 3, 0x80FFFFFFu);
        kitPremultipliedPixels(surface, 12);
        ASSERT_NE(kitPremultipliedPixels(surface, 12), nullptr);
        const std::size_t held = kitBlendCacheBytes();
        access.touch(surface);
        const KitBlendCache* slot = surface.pixels.blendCache();
        EXPECT_EQ(!slot || !slot->premultipliedMade, access.letsGo);
        EXPECT_EQ(kitBlendCacheBytes(), access.keepsMemory ? held : held - 48);
    }
    // The cache goes with a move and not with a copy.
    KitSurface source(8, 2, 0x80FFFFFFu);
    ASSERT_EQ(kitPremultipliedPixels(source, 16), nullptr);   // the first draw makes nothing
    ASSERT_NE(kitPremultipliedPixels(source, 16), nullptr);
    const KitSurface copy = source;
    EXPECT_FALSE(copy.pixels.blendCache());
    const KitSurface moved = std::move(source);
    ASSERT_TRUE(moved.pixels.blendCache());
    EXPECT_EQ(moved.pixels.blendCache()->premultiplied[0], 0xFF808080u);
}

TEST(KitBlendCache, KeepsItsMemoryAcrossAChangeAndLetsItGoWithThePixels) {
    // A source changed between draws makes its parts again in the memory they had, counted in
    // the budget all along; the memory goes with the pixels, and with the pixels' move.
    const EagerCache eager;
    const std::size_t before = kitBlendCacheBytes();
    {
        KitSurface source(640, 4, 0x80FFFFFFu);
        std::fill(source.row(0), source.row(0) + 320, 0x00FFFFFFu);
        kitPremultipliedPixels(source, source.pixels.size());
        kitGroupRuns(source, source.pixels.size());
        const std::uint32_t* premultiplied = kitPremultipliedPixels(source, source.pixels.size());
        const KitGroupRuns* runs = kitGroupRuns(source, source.pixels.size());
        ASSERT_NE(premultiplied, nullptr);
        ASSERT_NE(runs, nullptr);
        const KitGroupRun* runMemory = runs->runs.data();
        const std::size_t held = kitBlendCacheBytes();
        EXPECT_GT(held, before + 640 * 4 * 4);
        for (int change = 0; change < 3; ++change) {
            SCOPED_TRACE(change);
            // Half the first row partly transparent, then clear again: other runs, in the same memory.
            const bool clear = change % 2 == 1;
            std::fill(source.row(0), source.row(0) + 320, clear ? 0x00FFFFFFu : 0x80FFFFFFu);
            EXPECT_EQ(kitBlendCacheBytes(), held);
            EXPECT_EQ(kitPremultipliedPixels(source, source.pixels.size()), premultiplied);
            EXPECT_EQ(premultiplied[0], clear ? 0u : 0xFF808080u);
            ASSERT_EQ(kitGroupRuns(source, source.pixels.size()), runs);
            EXPECT_EQ(runs->runs.data(), runMemory);
            EXPECT_EQ(runs->runs[0].kind, clear ? KitGroupKind::clear : KitGroupKind::partial);
            EXPECT_EQ(kitBlendCacheBytes(), held);
        }
        KitSurface moved = std::move(source);
        EXPECT_EQ(kitBlendCacheBytes(), held);
    }
    EXPECT_EQ(kitBlendCacheBytes(), before);
}

TEST(KitBlendCache, ADeletedImagesBlockServesTheNextImageOfItsSizeWithoutTheCache) {
    const EagerCache eager;
    // A deleted image's block is kept for the next image of its size (surface_pool.h). After
    // each kind of draw that counts in its cache (an add at full strength at every level, a
    // wide over draw at the x86-64 level), the block goes to an image of each kind made at
    // that size, deleted one by one or all at once: the image holds its fill colour, and drawn
    // from again and again it shows its own pixels. The pool is process-wide and drops its
    // smallest blocks first past a few, so each case starts from an empty one, in which the
    // picture's block stays until the image takes it.
    struct Way {
        const char* name;
        int mode, width;
    };
    const Way ways[] = {{"add", 2, 64}, {"wide add", 2, 640}, {"wide over", 1, 640}};
    struct Maker {
        const char* name;
        std::function<int(int w, int h)> make;
        std::uint32_t fill;
    };
    const Maker makers[] = {
        {"image", [](int w, int h) { return kitMakeImage(w, h); }, 0u},
        {"screen with alpha", [](int w, int h) { return kitMakeScreenImage(w, h, 1); }, 0u},
        {"opaque screen", [](int w, int h) { return kitMakeScreenImage(w, h, 0); }, 0xFF000000u},
    };
    const auto draw = [](int source) { return kitDrawImage(10, 5, source, 1); };
    for (const Way& way : ways) {
        for (const Maker& maker : makers) {
            for (bool all : {false, true}) {
                SCOPED_TRACE(std::string(way.name) + ", " + maker.name + (all ? ", all deleted" : ", one deleted"));
                kitDropRecycledSurfaces();
                const std::uint32_t* block = nullptr;
                {
                    Screens screens;
                    const int picture = kitAddImage(mixedPicture(way.width, 30, 3));
                    for (int round = 0; round < 6; ++round) drawBoth(screens, picture, way.mode, draw);
                    const bool counts = way.mode == 2 || kitSimdLevel() == KitSimdLevel::x86_64;
                    ASSERT_EQ(kitImagePixels(picture)->pixels.blendCache() != nullptr, counts);
                    block = std::as_const(*kitImagePixels(picture)).pixels.data();
                    if (!all) kitDeleteImage(picture);
                }
                if (all) kitDeleteAllImages();
                const int made = maker.make(way.width, 30);
                ASSERT_NE(made, -1);
                const KitSurface& pixels = *kitImagePixels(made);
                ASSERT_EQ(pixels.pixels.data(), block) << "the image was not made from the picture's block";
                EXPECT_FALSE(pixels.pixels.blendCache());
                EXPECT_TRUE(std::all_of(pixels.pixels.begin(), pixels.pixels.end(),
                                        [&](std::uint32_t p) { return p == maker.fill; }));
                *kitImagePixels(made) = mixedPicture(way.width, 30, 4);
                Screens screens;
                for (int round = 0; round < 6; ++round) drawBoth(screens, made, way.mode, draw);
                EXPECT_TRUE(screens.pixels(screens.actual).pixels == screens.pixels(screens.expected).pixels);
                kitDeleteImage(made);
            }
        }
    }
}

namespace {

// One draw of the whole surface; whether it had the cache.
bool drawWhole(const KitSurface& surface) { return kitPremultipliedPixels(surface, surface.pixels.size()) != nullptr; }

void change(KitSurface& surface) { surface.pixels.data()[0] ^= 1; }

// Figures by which a cache pays once it serves four whole draws of its source: with the margin of
// kBlendCacheMargin, a served draw saves 1.5 / 4 of a making.
struct FourDrawsPay {
    FourDrawsPay() {
        kitStartBlendCacheFrame();
        kitSetBlendCacheFigures(kBlendCacheMargin / 4, 1.0);
    }
    ~FourDrawsPay() { kitSetBlendCacheFigures(-1, 0); }
};

}  // namespace

TEST(KitBlendCache, CountsTheDrawsInPixelsDrawn) {
    // A sheet's cells: the sheet's cache is made once the cells drawn since it last changed add
    // up to four sheets. A large layer redrawn every frame and added from in small parts: never
    // made, so never made again every frame.
    const FourDrawsPay figures;
    KitSurface sheet(64, 64, 0x80FFFFFFu);
    for (int cell = 0; cell < 64; ++cell) ASSERT_EQ(kitPremultipliedPixels(sheet, 16 * 16), nullptr) << cell;
    EXPECT_NE(kitPremultipliedPixels(sheet, 16 * 16), nullptr);

    const int layer = kitMakeScreenImage(1920, 1080);
    const int out = kitMakeScreenImage(64, 64);
    for (int frame = 0; frame < 20; ++frame) {
        kitSetDrawTarget(layer);
        kitSetBlendMode(0, 255);
        ASSERT_EQ(kitDrawShapeRect(frame, 0, frame + 10, 10, 0xFF102030, 1), 0);
        kitSetDrawTarget(out);
        kitSetBlendMode(2, 255);
        ASSERT_EQ(kitDrawImagePart(0, 0, 0, 0, 16, 16, layer, 1, 0, 0), 0);
        ASSERT_EQ(kitDrawImagePart(16, 0, 16, 0, 16, 16, layer, 1, 0, 0), 0);
        const KitBlendCache* slot = kitImagePixels(layer)->pixels.blendCache();
        ASSERT_TRUE(!slot || slot->premultiplied.empty()) << frame;
    }
    kitSetDrawTarget(kKitBackBuffer);
    kitSetBlendMode(0, 255);
    kitDeleteImage(layer);
    kitDeleteImage(out);
}

TEST(KitBlendCache, AWideOverDrawTakesTheGroupRunsAtTheX8664LevelOnly) {
    const EagerCache eager;
    // A picture at least kitGroupRunsFromWidth wide shown frame after frame, over through its
    // alpha at full strength onto an opaque screen: the four-pixel kernels of the x86-64 level
    // take the runs of its rows; the wider kernels of the other levels take nothing, so the
    // runs are never made for them.
    const int screen = kitMakeScreenImage(800, 90);
    const int picture = kitAddImage(mixedPicture(700, 60, 5));
    kitSetDrawTarget(screen);
    kitSetBlendMode(0, 255);
    for (int frame = 0; frame < 8; ++frame) ASSERT_EQ(kitDrawImage(10, 5, picture, 1), 0);
    const KitBlendCache* slot = kitImagePixels(picture)->pixels.blendCache();
    const bool runs = slot && !slot->runs.rowStart.empty();
    if (kitSimdLevel() == KitSimdLevel::x86_64) {
        ASSERT_TRUE(runs);
        EXPECT_EQ(slot->runs.rowStart.size(), 60u);
    } else {
        EXPECT_FALSE(runs) << kitSimdLevelName(kitSimdLevel());
    }
    kitSetDrawTarget(kKitBackBuffer);
    kitDeleteImage(picture);
    kitDeleteImage(screen);
}

TEST(KitBlendCache, IsMadeOnlyWhereItsDrawsPayForIt) {
    // A source changed before every k-th draw, 60 draws: where k draws pay for a making (k >= 4
    // here), every change after the first is followed by a cache from its first draw on, made
    // in the memory of the last; where they do not, no cache at all. Before the first change
    // the spacing is not known: the cache waits until the draws since would have paid for it.
    const FourDrawsPay figures;
    for (const int every : {2, 3, 4, 5, 10}) {
        SCOPED_TRACE(every);
        KitSurface source(64, 48, 0x80FFFFFFu);
        int made = 0;
        for (int draw = 0; draw < 60; ++draw) {
            const bool changed = draw > 0 && draw % every == 0;
            if (changed) change(source);
            const bool cached = drawWhole(source);
            const KitBlendCache& cache = *source.pixels.blendCache();
            made += cached && changed;
            ASSERT_EQ(cached, every >= 4 && draw >= 4) << draw;
            ASSERT_TRUE(cache.premultiplied.empty() || cache.premultiplied.size() == 64 * 48);
        }
        EXPECT_EQ(made, every < 4 ? 0 : (59 / every));
    }

    // Never changed: made at the fifth draw, once four have been drawn unchanged.
    KitSurface still(64, 48, 0x80FFFFFFu);
    for (int draw = 0; draw < 4; ++draw) ASSERT_FALSE(drawWhole(still)) << draw;
    for (int draw = 4; draw < 20; ++draw) ASSERT_TRUE(drawWhole(still)) << draw;

    // Changes coming faster: the shorter of the last two spans rules, so a source changed every
    // 10th draw and then every 2nd stops making at the first short span.
    KitSurface faster(64, 48, 0x80FFFFFFu);
    for (int draw = 0; draw < 30; ++draw) {
        if (draw > 0 && draw % 10 == 0) change(faster);
        drawWhole(faster);
    }
    change(faster);
    EXPECT_TRUE(drawWhole(faster));   // spans of 10 so far
    EXPECT_TRUE(drawWhole(faster));
    for (int span = 0; span < 5; ++span) {
        change(faster);
        EXPECT_FALSE(drawWhole(faster)) << span;
        EXPECT_FALSE(drawWhole(faster)) << span;
    }
}

TEST(KitBlendCache, IsNotMadeWhereItSavesNothingAtTheLevel) {
    // Where no cache can pay (the measured figures at every level but x86-64, figures that save
    // nothing, no budget), a draw neither counts nor makes anything: a picture added and drawn
    // over, wide, through the kit and through the cache's own calls, has no cache at all after
    // hundreds of draws. At x86-64 a picture drawn unchanged has its cache once its draws would
    // have paid for the making and the fresh memory.
    const bool x86_64 = kitSimdLevel() == KitSimdLevel::x86_64;
    EXPECT_EQ(kitBlendCacheSaving(KitBlendCachePart::premultiplied, 640 * 480) > 0, x86_64);
    EXPECT_EQ(kitBlendCacheSaving(KitBlendCachePart::premultiplied, 1280 * 960) > 0, x86_64);
    EXPECT_EQ(kitBlendCacheSaving(KitBlendCachePart::groupRuns, 1280 * 960) > 0, x86_64);
    const std::size_t budget = kitBlendCacheBudget();
    struct Case {
        const char* name;
        double saving, making;   // figures; a saving below 0: the measured ones
        std::size_t budget;
        bool counts;
    };
    const Case cases[] = {
        {"measured figures", -1, 0, budget, x86_64},
        {"figures saving nothing", 0, 0.1, budget, false},
        {"no budget", 1.0, 0.1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kitSetBlendCacheFigures(c.saving, c.making);
        kitSetBlendCacheBudget(c.budget);
        EXPECT_EQ(kitBlendCacheCanPay(), c.counts);
        const int screen = kitMakeScreenImage(640, 480);
        const int picture = kitAddImage(mixedPicture(640, 480, 9));
        kitSetDrawTarget(screen);
        // A draw a frame, as a game shows a picture.
        for (int mode : {2, 1}) {
            kitSetBlendMode(mode, 255);
            for (int draw = 0; draw < 200; ++draw) {
                kitStartBlendCacheFrame();
                ASSERT_EQ(kitDrawImage(0, 0, picture, 1), 0);
            }
        }
        EXPECT_EQ(kitImagePixels(picture)->pixels.blendCache() != nullptr, c.counts);
        // The draw its making starts at (its memory taken), and the one it is first drawn with,
        // once the bands its fresh memory asks for are made (kBlendCacheFreshBytesPerFrame).
        KitSurface still(640, 480, 0x80FFFFFFu);
        int firstMaking = -1, firstCached = -1;
        for (int draw = 0; draw < 400 && firstCached < 0; ++draw) {
            kitStartBlendCacheFrame();
            if (drawWhole(still)) firstCached = draw;
            if (firstMaking < 0 && still.pixels.blendCache() && !still.pixels.blendCache()->premultiplied.empty())
                firstMaking = draw;
        }
        EXPECT_EQ(still.pixels.blendCache() != nullptr, c.counts);
        if (c.counts) {
            const double drawsToPay = kBlendCacheMargin *
                                      kitBlendCacheMaking(KitBlendCachePart::premultiplied, 640 * 480, true) /
                                      kitBlendCacheSaving(KitBlendCachePart::premultiplied, 640 * 480);
            EXPECT_EQ(firstMaking, static_cast<int>(std::ceil(drawsToPay)));
            EXPECT_GE(firstCached, firstMaking);
            EXPECT_LE(firstCached, firstMaking + static_cast<int>(640 * 480 * 4 / kBlendCacheFreshBytesPerFrame));
        } else {
            EXPECT_EQ(firstCached, -1);
        }
        kitSetDrawTarget(kKitBackBuffer);
        kitSetBlendMode(0, 255);
        kitDeleteImage(picture);
        kitDeleteImage(screen);
    }
    kitSetBlendCacheBudget(budget);

    // Figures that take away every saving let go the parts made before, which no draw asks for.
    kitSetBlendCacheFigures(1.0, 0.1);
    KitSurface made(64, 48, 0x80FFFFFFu);
    drawWhole(made);
    ASSERT_TRUE(drawWhole(made));
    ASSERT_GT(kitBlendCacheBytes(), 0u);
    kitSetBlendCacheFigures(0, 0.1);
    EXPECT_EQ(kitBlendCacheBytes(), 0u);
    EXPECT_FALSE(drawWhole(made));
    kitSetBlendCacheFigures(-1, 0);
}

TEST(KitBlendCache, AllCachesStayWithinTheBudget) {
    const EagerCache eager;
    constexpr std::size_t kEach = 64 * 48 * 4;
    struct RestoreBudget {
        std::size_t saved = kitBlendCacheBudget();
        ~RestoreBudget() { kitSetBlendCacheBudget(saved); }
    } restore;
    kitSetBlendCacheBudget(0);   // lets go what earlier tests left
    ASSERT_EQ(kitBlendCacheBytes(), 0u);
    kitSetBlendCacheBudget(3 * kEach);
    std::vector<std::unique_ptr<KitSurface>> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(std::make_unique<KitSurface>(64, 48, 0x80FFFFFFu));
    const auto cached = [&](int i) {
        const KitBlendCache* slot = pictures[static_cast<std::size_t>(i)]->pixels.blendCache();
        return slot && !slot->premultiplied.empty();
    };
    const auto drawTwice = [&](int i) {
        drawWhole(*pictures[static_cast<std::size_t>(i)]);
        return drawWhole(*pictures[static_cast<std::size_t>(i)]);
    };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(drawTwice(i));
    EXPECT_EQ(kitBlendCacheBytes(), 3 * kEach);
    // Picture 0 drawn again: the fourth lets picture 1 go, the least recently used.
    ASSERT_TRUE(drawWhole(*pictures[0]));
    ASSERT_TRUE(drawTwice(3));
    EXPECT_TRUE(cached(0));
    EXPECT_FALSE(cached(1));
    EXPECT_TRUE(cached(2));
    EXPECT_EQ(kitBlendCacheBytes(), 3 * kEach);
    // Let go for the budget, picture 1 (unchanged) makes its cache again once the least recently
    // used (picture 2) was drawn longer ago than picture 1's last two draws lay apart: at its
    // second draw in a row.
    EXPECT_FALSE(drawWhole(*pictures[1]));
    EXPECT_TRUE(drawWhole(*pictures[1]));
    EXPECT_FALSE(cached(2));
    EXPECT_EQ(kitBlendCacheBytes(), 3 * kEach);

    // A moved picture keeps its cache and its place; a destroyed one's bytes leave the budget.
    auto moved = std::make_unique<KitSurface>(std::move(*pictures[3]));
    EXPECT_EQ(kitBlendCacheBytes(), 3 * kEach);
    moved.reset();
    pictures[1].reset();
    EXPECT_EQ(kitBlendCacheBytes(), kEach);
    // A source larger than the whole budget makes nothing and lets nothing go.
    KitSurface large(128, 96, 0x80FFFFFFu);
    for (int draw = 0; draw < 4; ++draw) EXPECT_FALSE(drawWhole(large));
    EXPECT_TRUE(cached(0) || cached(2));
    // Group runs are counted as they are held.
    KitSurface wide(600, 10, 0x80FFFFFFu);
    kitGroupRuns(wide, wide.pixels.size());
    ASSERT_NE(kitGroupRuns(wide, wide.pixels.size()), nullptr);
    EXPECT_GT(kitBlendCacheBytes(), kEach);
    EXPECT_LE(kitBlendCacheBytes(), 3 * kEach);
    // More pictures than the budget holds, each drawn every frame: those with caches keep them,
    // and the others make none, which would only let one go that is drawn again first.
    kitSetBlendCacheBudget(0);
    kitSetBlendCacheBudget(3 * kEach);
    std::vector<KitSurface> scene(5, KitSurface(64, 48, 0x80FFFFFFu));
    for (int frame = 0; frame < 30; ++frame)
        for (std::size_t i = 0; i < scene.size(); ++i)
            EXPECT_EQ(drawWhole(scene[i]), frame > 0 && i < 3) << frame << " " << i;
    // Drawn no more, the scene's caches make room for a picture drawn since.
    int draws = 1;
    while (!drawWhole(*pictures[0])) ASSERT_LE(++draws, 4);
    EXPECT_TRUE(scene[0].pixels.blendCache()->premultiplied.empty());
    EXPECT_FALSE(scene[2].pixels.blendCache()->premultiplied.empty());
    EXPECT_LE(kitBlendCacheBytes(), 3 * kEach);

    // A smaller budget lets go what no longer fits; none makes nothing.
    kitSetBlendCacheBudget(0);
    EXPECT_EQ(kitBlendCacheBytes(), 0u);
    EXPECT_FALSE(drawWhole(*pictures[0]));
}

TEST(KitBlendCache, PicturesWorthTheirCachesAtOnceMakeThemOverTheNextFrames) {
    // Ten unchanged pictures drawn every frame all become worth their caches at the same draw.
    // Where a making costs a frame's whole allowance, or more, one is made a frame, in the order
    // drawn (the frame's first is never held back); where it costs a quarter of it, four. The
    // others draw without the cache until their turn. A frame starts as the kit presents one.
    // The kit starts headless, whatever settings the tests before left.
    for (const char* name : {"ZOKA_HEADLESS_INPUT", "ZOKA_HEADLESS_DUMP", "ZOKA_HEADLESS_STOP_AT",
                             "ZOKA_HEADLESS_FRAME_TIMES"})
        unsetenv(name);
    setenv("ZOKA_KIT_BACKEND", "headless", 1);
    setenv("ZOKA_MAX_FRAMES", "0", 1);
    ASSERT_EQ(kitInitialize(), 0);
    // Each picture's block small enough that four fit in a frame's fresh memory.
    constexpr int kWidth = 128, kHeight = 96, kPictures = 10;
    constexpr double kPixels = kWidth * kHeight;
    struct Case {
        const char* name;
        double making;
        int perFrame;
    };
    const Case cases[] = {
        {"a making costs the allowance", kBlendCacheMakingsPerFrame / kPixels, 1},
        {"twice the allowance", 2 * kBlendCacheMakingsPerFrame / kPixels, 1},
        {"a quarter of it", kBlendCacheMakingsPerFrame / 4 / kPixels, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kitSetBlendCacheFigures(1.0, c.making);
        // Each worth its cache at the draw whose draws before it pay the margin times the making.
        const int worthAt = static_cast<int>(std::ceil(kBlendCacheMargin * c.making));
        std::vector<KitSurface> pictures(kPictures, KitSurface(kWidth, kHeight, 0x80FFFFFFu));
        std::vector<int> madeAt(kPictures, -1);
        for (int frame = 0; frame < worthAt + kPictures + 2; ++frame) {
            for (std::size_t i = 0; i < pictures.size(); ++i)
                if (drawWhole(pictures[i]) && madeAt[i] < 0) madeAt[i] = frame;
            ASSERT_EQ(kitPresentFrame(), 0);
        }
        for (int i = 0; i < kPictures; ++i) EXPECT_EQ(madeAt[static_cast<std::size_t>(i)], worthAt + i / c.perFrame) << i;
    }
    kitSetBlendCacheFigures(-1, 0);
    kitShutdown();
}

// The pages of the cache's premultiplied pixels that are mapped now.
std::size_t mappedPages(const KitBlendCache& cache) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = (cache.premultiplied.size() * 4 + page - 1) / page;
    std::vector<unsigned char> in(pages);
    if (pages == 0 || ::mincore(const_cast<std::uint32_t*>(cache.premultiplied.data()), pages * page, in.data()) != 0)
        return 0;
    return static_cast<std::size_t>(std::count_if(in.begin(), in.end(), [](unsigned char p) { return (p & 1) != 0; }));
}

TEST(KitBlendCache, AMakingNeedingMoreFreshMemoryThanAFrameAllowsIsMadeInBandsOverFrames) {
    // A block of more fresh memory than a frame may write (kBlendCacheFreshBytesPerFrame) is
    // made in bands of rows over frames, each writing at most kBlendCacheBandBytes (and a row) of
    // it and mapping no more pages (here a 1024x768 picture's 3 MB, twelve bands; 4.9 MB at
    // 1280x960), and the picture draws without the cache until the last band, every frame as a
    // fresh copy draws it. A second picture waits while a frame's fresh memory is spent. A
    // making in the memory the part holds is made whole in one frame.
    const EagerCache eager;
    struct RestoreBudget {
        std::size_t saved = kitBlendCacheBudget();
        ~RestoreBudget() { kitSetBlendCacheBudget(saved); }
    } restore;
    kitSetBlendCacheBudget(0);
    kitSetBlendCacheBudget(kKitBlendCacheBudget);
    constexpr int kWidth = 1024, kHeight = 768;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t rowBytes = kWidth * 4, blockPages = (std::size_t{kWidth} * kHeight * 4 + page - 1) / page;
    const std::size_t mostPagesAFrame = (kBlendCacheBandBytes + rowBytes) / page + 1;
    Screens screens;
    const int images[2] = {kitAddImage(mixedPicture(kWidth, kHeight, 21)), kitAddImage(mixedPicture(kWidth, kHeight, 22))};
    const auto cacheOf = [](int image) { return kitImagePixels(image)->pixels.blendCache(); };
    const auto pagesOf = [&](int image) { return cacheOf(image) ? mappedPages(*cacheOf(image)) : std::size_t{0}; };
    const auto made = [&](int image) { return cacheOf(image) && cacheOf(image)->premultipliedMade; };
    // The pictures drawn in a frame, at an offset that shows their bottom rows, the last made;
    // the expected screen draws the same from fresh copies, so the screens hold the same pixels.
    const auto frameOf = [&](const std::vector<int>& drawn) {
        kitStartBlendCacheFrame();
        for (int image : drawn)
            drawBothInTheFrame(screens, image, 2, [](int source) { return kitDrawImage(-100, 90 - kHeight, source, 1); });
        return screens.pixels(screens.actual).pixels == screens.pixels(screens.expected).pixels;
    };
    // The frames until both are made: the frame each was made in.
    const auto makeBoth = [&] {
        std::vector<int> madeAt(2, -1);
        for (int frame = 0; frame < 200 && madeAt[1] < 0; ++frame) {
            SCOPED_TRACE(frame);
            const std::size_t before = pagesOf(images[0]) + pagesOf(images[1]);
            EXPECT_TRUE(frameOf({images[0], images[1]}));
            EXPECT_LE(pagesOf(images[0]) + pagesOf(images[1]) - before, mostPagesAFrame);
            for (int i = 0; i < 2; ++i)
                if (made(images[i]) && madeAt[static_cast<std::size_t>(i)] < 0) madeAt[static_cast<std::size_t>(i)] = frame;
        }
        return madeAt;
    };
    const std::vector<int> madeAt = makeBoth();
    const int bands = static_cast<int>(blockPages / mostPagesAFrame);
    EXPECT_GE(madeAt[0], bands);
    EXPECT_GE(madeAt[1], madeAt[0] + bands);
    EXPECT_EQ(pagesOf(images[0]), blockPages);
    // Changed, a picture makes its cache again in the memory it holds, in the next frame.
    kitImagePixels(images[0])->pixels.data()[kWidth * (kHeight - 1)] ^= 0x01010101u;
    EXPECT_TRUE(frameOf({images[0]}));
    EXPECT_TRUE(made(images[0]));
    for (int image : images) kitDeleteImage(image);
}

TEST(KitBlendCacheDeathTest, AStaleCacheEndsTheSanitizerBuildsAtItsUse) {
#if !defined(ZOKA_SANITIZED_BUILD)
    GTEST_SKIP() << "only the sanitizer builds check the cache against its pixels";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const EagerCache eager;
    // The pixels written through a pointer taken before the cache was made, which no write
    // check sees; each draw reads the rows 10 to 29, upside down or not. The premultiplied
    // pixels through add draws; the group runs asked for as an over draw of the x86-64 level
    // asks (at every level), the write turning a group of partly transparent pixels clear.
    struct Case {
        const char* name;
        bool runs;
        int changedRow, reverseY;
        bool fails;
    };
    const Case cases[] = {
        {"a row drawn", false, 12, 0, true},
        {"a row drawn upside down", false, 29, 1, true},
        {"a row not drawn", false, 40, 0, false},
        {"group runs, a row drawn", true, 12, 0, true},
        {"group runs, the last row drawn", true, 29, 0, true},
        {"group runs, a row not drawn", true, 9, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto drawStale = [&c] {
            const int target = kitMakeScreenImage(640, 40);
            const int image = kitAddImage(KitSurface(640, 48, 0x80FFFFFFu));
            KitSurface& pixels = *kitImagePixels(image);
            std::uint32_t* kept = pixels.pixels.data();
            kitSetDrawTarget(target);
            kitSetBlendMode(2, 255);
            // The second draw makes the cache; the third and fourth use it.
            for (int draw = 0; draw < 4; ++draw) {
                if (draw == 3) std::fill_n(kept + 640 * c.changedRow + 8, 4, c.runs ? 0u : 0xFF000000u);
                if (c.runs) {
                    if (!kitGroupRuns(pixels, 640 * 20, 10, 20) && draw > 0) std::abort();
                } else if (kitDrawImagePart(0, 0, 0, 10, 640, 20, image, 1, 0, c.reverseY) != 0) {
                    std::abort();
                }
            }
            kitSetDrawTarget(kKitBackBuffer);
            kitSetBlendMode(0, 255);
            kitDeleteImage(image);
            kitDeleteImage(target);
        };
        if (c.fails)
            EXPECT_DEATH(drawStale(), "blend cache of a 640x48 surface no longer matches its pixels \\(row " +
                                          std::to_string(c.changedRow) + ".*" + (c.runs ? "group runs" : "premultiplied"));
        else
            drawStale();
    }
#endif
}
