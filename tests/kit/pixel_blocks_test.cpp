// Pixel blocks whose maker writes every pixel (decoded pictures, copies, captures, resampled text,
// a tool window's picture, a blur's premultiplied area) are not cleared first: each of their
// fresh pages is written once (support/page_rewrites.h), where a block cleared as it is made is
// written twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "kit/font.h"
#include "kit/graphics.h"
#include "kit/image_decode.h"
#include "kit/image_store.h"
#include "kit/kit_core.h"
#include "kit/tool_window.h"
#include "support/image_writer.h"
#include "support/page_rewrites.h"
#include "support/temp_folder.h"

namespace {

// 128 x 128 pictures: blocks of 64 KB, sixteen whole pages each.
constexpr int kSide = 128;
constexpr std::size_t kFollowedFrom = std::size_t{64} << 10;

struct Written {
    int blocks, pages, rewritten, unwritten;
};

// What was written into the blocks of 64 KB or more made by make().
template <class Make>
Written writtenBy(Make make) {
    support::PageRewrites rewrites(kFollowedFrom);
    make();
    return {rewrites.blocksMade(), rewrites.pagesFollowed(), rewrites.pagesRewritten(), rewrites.pagesUnwritten()};
}

void expectWrittenOnce(const Written& written, int blocks) {
    EXPECT_EQ(written.blocks, blocks);
    EXPECT_GE(written.pages, blocks * 15);
    EXPECT_EQ(written.rewritten, 0) << "pages written whole before their maker wrote them";
    EXPECT_EQ(written.unwritten, 0);
}

std::vector<std::uint8_t> readFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace

// The watch itself: a cleared block written whole counts every page, and the cleared blocks
// (those drawn into or written in part) are still cleared.
TEST(PixelBlocks, OnlyABlockForOverwriteSkipsTheClearing) {
    const auto paint = [](KitSurface& s) { std::fill(s.pixels.begin(), s.pixels.end(), 0xFF102030u); };
    const Written cleared = writtenBy([&] {
        KitSurface s(kSide, kSide);
        paint(s);
    });
    EXPECT_EQ(cleared.blocks, 1);
    EXPECT_GE(cleared.pages, 15);
    EXPECT_EQ(cleared.rewritten, cleared.pages);
    expectWrittenOnce(writtenBy([&] {
                          auto s = KitSurface::forOverwrite(kSide, kSide);
                          paint(s);
                      }),
                      1);

    for (const std::uint32_t fill : {0u, 0xFF000000u}) {
        const KitSurface s(kSide, kSide, fill);
        EXPECT_EQ(std::count(s.pixels.begin(), s.pixels.end(), fill), kSide * kSide);
    }
}

TEST(PixelBlocks, DecodedPicturesAreWrittenOnce) {
    const KitSurface picture = support::shadedQuadrants(kSide, kSide);
    std::vector<std::uint8_t> rgba, grey, bgr;
    for (const std::uint32_t p : picture.pixels) {
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                 static_cast<std::uint8_t>(p), 0xFF});
        grey.push_back(static_cast<std::uint8_t>(p >> 8));
        bgr.insert(bgr.end(), {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                               static_cast<std::uint8_t>(p >> 16)});
    }
    support::TempFolder folder(true);
    const int screen = kitMakeScreenImage(kSide, kSide);
    ASSERT_EQ(kitSetDrawTarget(screen), 0);
    kitBlendSurface(picture, 0, 0);
    ASSERT_EQ(kitSaveScreenJpeg(0, 0, kSide, kSide, "picture.jpg"), 0);
    kitSetDrawTarget(kKitBackBuffer);
    kitDeleteImage(screen);

    struct Case {
        const char* kind;
        std::vector<std::uint8_t> file;
        int blocks;
    };
    const Case cases[] = {
        {"plain PNG: its inflated rows and its pixels", support::writePng({kSide, kSide, 6, 8, rgba}), 2},
        {"PNG through libpng", support::writePng({kSide, kSide, 0, 8, grey}), 1},
        {"JPEG", readFile("picture.jpg"), 1},
        {"BMP", support::writeBmp({kSide, kSide, 24, false, bgr}), 1},
        {"TIFF", support::writeTiff(picture), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::optional<KitDecodedImage> decoded;
        const Written written = writtenBy([&] { decoded = kitDecodeImage(c.file); });
        ASSERT_TRUE(decoded);
        expectWrittenOnce(written, c.blocks);
    }
}

TEST(PixelBlocks, SavedPartsAreCopiedOnce) {
    support::TempFolder folder(true);
    const int screen = kitMakeScreenImage(kSide, kSide + 8);
    ASSERT_EQ(kitSetDrawTarget(screen), 0);
    kitBlendSurface(support::shadedQuadrants(kSide, kSide + 8), 0, 0);
    expectWrittenOnce(writtenBy([&] { ASSERT_EQ(kitSaveImagePng(screen, 0, 8, kSide, kSide + 8, "part.png", 6), 0); }),
                      1);
    expectWrittenOnce(writtenBy([&] { ASSERT_EQ(kitSaveScreenJpeg(0, 0, kSide, kSide, "part.jpg"), 0); }), 1);
    kitSetDrawTarget(kKitBackBuffer);
    kitReleaseGraphics();
}

// A blur of pixels whose alpha differs keeps the area premultiplied, four words a pixel.
TEST(PixelBlocks, ABlurredAreaIsPremultipliedOnce) {
    KitSurface picture = support::shadedQuadrants(kSide / 2, kSide / 2);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 3) picture.pixels[i] &= 0x80FFFFFFu;
    const int image = kitAddImage(std::move(picture));
    expectWrittenOnce(writtenBy([&] { ASSERT_EQ(kitApplyImageFilter(image, 1, 16, 300), 0); }), 1);
    kitReleaseGraphics();
}

class PixelBlocksShown : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZOKA_KIT_BACKEND", "headless", 1);
        unsetenv("ZOKA_HEADLESS_INPUT");
        unsetenv("ZOKA_MAX_FRAMES");
        kitSetScreenMode(320, 240, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    void TearDown() override {
        kitDeleteAllFonts();
        kitShutdown();
    }
};

TEST_F(PixelBlocksShown, ResampledTextAndToolWindowPicturesAreWrittenOnce) {
    const int font = kitCreateFont("MS Gothic", 16, 5, 0);
    // Two glyphs eight times their size: a block of about 256 x 128 sampled from them.
    expectWrittenOnce(writtenBy([&] { ASSERT_EQ(kitDrawTextScaled(0.0f, 0.0f, 8.0, 8.0, "ああ", 0xFFFFFF, font), 0); }),
                      1);

    const int tool = kitOpenToolWindow("tools", kSide, kSide, 400, 0, [](int, const KitEvent&) {});
    ASSERT_GT(tool, 0);
    const int image = kitAddImage(support::shadedQuadrants(kSide, kSide));
    // The picture the window keeps, and the backend's copy of it.
    expectWrittenOnce(writtenBy([&] { ASSERT_EQ(kitPresentToolWindow(tool, image), 0); }), 2);
    kitCloseToolWindow(tool);
}
