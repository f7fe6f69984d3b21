/*
 * Checks the kit's 4:2:0 to 32-bit pixel conversion by exact equality with a reference scaler,
 * with no tolerance for rounding. Random planes go through the conversion and through the support
 * library's scaler, and movies encoded on the spot go through it and the codec module's scaler.
 * Separate tests pin down which frame sizes the conversion accepts and that rows converted in
 * pieces equal a single pass. Decoded frames follow a fixed order: advance, hold, read the planes,
 * convert both ways, release, and close the video last.
 */
#include "kit/movie/movie_yuv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "kit/movie/movie_codec.h"
#include "support/movie_byte_source.h"
#include "support/movie_writer.h"
#include "support/yuv_reference.h"

namespace {

// 4:2:0 planes of random bytes, a quarter of them 0 or 255, with rows wider than the frame.
struct RandomPlanes {
    std::vector<std::uint8_t> bytes[3];
    // Points into `bytes`, so a copied RandomPlanes would still refer to the original's buffers.
    const std::uint8_t* data[3] = {};
    std::ptrdiff_t strides[3] = {};

    RandomPlanes(int width, int height, unsigned seed) {
        std::mt19937 random(seed);
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? width : width / 2, h = plane == 0 ? height : height / 2;
            // The 7 spare bytes hold random values too, so a conversion stepping by width instead
            // of stride gives wrong pixels from the second row on. A 16-wide frame gets strides of
            // 23, 15 and 15.
            strides[plane] = w + 7;
            bytes[plane].resize(static_cast<std::size_t>(strides[plane]) * static_cast<std::size_t>(h));
            for (std::uint8_t& byte : bytes[plane]) {
                const std::uint32_t r = random();
                // Bits 8 and 9 both clear, one draw in four, force an extreme that bit 12 picks;
                // otherwise the low byte is used. So 0x1000 gives 255 and 0x1234 gives 0x34.
                byte = (r & 0x300) == 0 ? ((r >> 12) & 1 ? 255 : 0) : static_cast<std::uint8_t>(r);
            }
            data[plane] = bytes[plane].data();
        }
    }
    // The result borrows this object's buffers, which must outlive it. Width and height are not
    // stored, so pass the constructor's values again.
    KitMoviePlanes frame(int width, int height, bool fullRange) const {
        KitMoviePlanes planes;
        for (int i = 0; i < 3; ++i) {
            planes.data[i] = data[i];
            planes.strides[i] = strides[i];
        }
        planes.width = width;
        planes.height = height;
        planes.fullRange = fullRange;
        return planes;
    }
};

std::vector<std::uint32_t> convertWhole(const KitMoviePlanes& frame) {
    // Rows are packed without padding, since the conversion is given no output stride.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    kitConvertYuv420(frame, pixels.data(), 0, frame.height);
    return pixels;
}

}  // namespace

TEST(MovieYuv, ConvertsOnlyEvenFramesOfAtLeastSixteenAtTheirOwnSize) {
    struct Case {
        int fromWidth, fromHeight, toWidth, toHeight;
        bool converts;
    };
    // 642x362 is even but halves to odd chroma planes of 321x181; 64x48 to 64x50 differs in height
    // alone.
    const Case cases[] = {
        {16, 16, 16, 16, true},       {1920, 1080, 1920, 1080, true}, {642, 362, 642, 362, true},
        {15, 16, 15, 16, false},      {16, 17, 16, 17, false},        {14, 16, 14, 16, false},
        {16, 14, 16, 14, false},      {64, 48, 32, 24, false},        {64, 48, 64, 50, false},
        {0, 0, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kitConvertsYuv420(c.fromWidth, c.fromHeight, c.toWidth, c.toHeight), c.converts)
            << c.fromWidth << "x" << c.fromHeight << " to " << c.toWidth << "x" << c.toHeight;
}

// Every position a row or column can have (the edges, either parity, chroma planes of odd
// sizes) and every value, the extremes beyond the limited range among them, in both ranges.
TEST(MovieYuv, GivesThePixelsOfTheScalerForAnySizeAndRange) {
    const int sizes[][2] = {{16, 16}, {18, 20}, {34, 18}, {100, 50}, {642, 362}, {1920, 1080}};
    unsigned seed = 1;
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1];
        // Seeds are fixed, so a failure repeats with the same bytes, and both ranges convert the
        // same planes.
        const RandomPlanes planes(width, height, seed++);
        for (const bool fullRange : {false, true}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << (fullRange ? " full" : " limited"));
            const std::vector<std::uint32_t> expected = support::scaleYuv420(planes.data, planes.strides, width, height, fullRange);
            ASSERT_FALSE(expected.empty());
            const std::vector<std::uint32_t> got = convertWhole(planes.frame(width, height, fullRange));
            // This form of mismatch is bounded by `got` alone, so `expected` must be at least as
            // long.
            const auto differ = std::mismatch(got.begin(), got.end(), expected.begin());
            EXPECT_TRUE(differ.first == got.end())
                << "first difference at pixel " << (differ.first - got.begin()) << ": " << std::hex << *differ.first
                << " against " << *differ.second;
        }
    }
}

// Rows converted in bands, in any order, make the frame converted whole.
TEST(MovieYuv, ConvertsAnyBandOfRowsAsTheWholeFrameHasThem) {
    const RandomPlanes planes(64, 40, 7);
    const KitMoviePlanes frame = planes.frame(64, 40, false);
    const std::vector<std::uint32_t> whole = convertWhole(frame);
    std::vector<std::uint32_t> banded(whole.size());
    // Together the bands cover rows 0 to 39 once each (1 + 16 + 13 + 9 + 1 = 40). Those starting
    // at 1, 17 and 39 begin on the second row of a chroma pair.
    const int bands[][2] = {{30, 9}, {0, 1}, {1, 16}, {17, 13}, {39, 1}};   // first row, rows
    // Each call gets the start of the whole frame's buffer, not of its band; the first row sets
    // where the output lands.
    for (const auto& band : bands) kitConvertYuv420(frame, banded.data(), band[0], band[1]);
    EXPECT_EQ(banded, whole);
}

namespace {

// Grain over bands that move: every chroma sample differs from its neighbours.
KitSurface grainFrame(int width, int height, int index) {
    KitSurface frame(width, height, 0xFF000000u);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The unsigned products wrap modulo 2^32, which is well defined.
            const std::uint32_t hash = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
            // Only green depends on `index`: its diagonal bands repeat every 64 steps of x + y and
            // shift by 9 levels a frame, while the red and blue grain stays still.
            const std::uint32_t r = (hash >> 8) & 255, g = ((x + y) * 4 + index * 9) & 255, b = (hash >> 20) & 255;
            frame.row(y)[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return frame;
}

}  // namespace

// A decoded movie's frames, of the limited range (H.264) and the full one (motion JPEG), convert
// in the kit to the pixels the module's own scaler gives them.
TEST(MovieYuv, ConvertsDecodedFramesToThePixelsOfTheModulesScaler) {
    const KitMovieCodec* codec = kitMovieCodec();
    ASSERT_NE(codec, nullptr);
    struct Kind {
        const char* container;
        const char* encoder;
        bool fullRange;
    };
    for (const Kind kind : {Kind{"mp4", "libx264", false}, Kind{"avi", "mjpeg", true}}) {
        SCOPED_TRACE(kind.encoder);
        // Even and above 16, as the conversion requires, yet with odd chroma planes of 49x33.
        constexpr int kWidth = 98, kHeight = 66, kFrames = 3;
        const support::MemoryMovieSource bytes(support::writeFfmpegMovie(
            kind.container, kind.encoder, kWidth, kHeight, kFrames, 30, [](int i) { return grainFrame(kWidth, kHeight, i); }));
        ASSERT_FALSE(bytes.bytes().empty());
        KitMovieVideo* video = codec->openVideo(bytes.source(), 0, nullptr, false, 0);
        ASSERT_NE(video, nullptr);
        int frames = 0;
        // Any result of 0 or less ends the loop, so decoding that stops early shows up only in the
        // frame count checked after it.
        while (codec->nextVideoFrame(video) > 0) {
            KitMovieFrame* frame = codec->holdVideoFrame(video);
            ASSERT_NE(frame, nullptr);
            KitMoviePlanes planes;
            ASSERT_TRUE(codec->videoFramePlanes(frame, &planes));
            EXPECT_EQ(planes.fullRange, kind.fullRange);
            // Also ensures the planes have the size `expected` is allocated for.
            ASSERT_TRUE(kitConvertsYuv420(planes.width, planes.height, kWidth, kHeight));
            std::vector<std::uint32_t> expected(kWidth * kHeight);
            // Starts null and is freed for each frame, so no scaler carries over to the next.
            KitMovieScaler* scaler = nullptr;
            EXPECT_TRUE(codec->convertVideoFrame(frame, &scaler, expected.data(), kWidth, kHeight));
            codec->freeScaler(scaler);
            EXPECT_EQ(convertWhole(planes), expected) << "frame " << frames;
            // Released only after both conversions have read the frame.
            codec->releaseVideoFrame(frame);
            ++frames;
        }
        EXPECT_EQ(frames, kFrames);
        codec->closeVideo(video);
    }
}
