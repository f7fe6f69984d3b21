// Movie images on 64 x 48, ten-frame fixtures whose frames differ in colour, in each container
// and a common codec for it: Ogg Theora, MPEG-1 in an MPEG program stream, H.264 in MP4 and
// MPEG-4 part 2 in AVI.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string_view>
#include <thread>

#include "kit/files.h"
#include "kit/graphics.h"
#include "kit/image_store.h"
#include "kit/kit_core.h"
#include "kit/movie/movie.h"
#include "kit/movie/movie_codec.h"
#include "kit/movie/movie_worker.h"
#include "kit/timing.h"
#include "support/movie_byte_source.h"
#include "support/movie_faults.h"
#include "support/movie_writer.h"
#include "support/mp4_boxes.h"
#include "support/player_process.h"
#include "support/temp_folder.h"

namespace {

constexpr int kFrames = 10;
constexpr int kFps = 25;
constexpr int kFrameMs = 1000 / kFps;

struct MovieKind {
    const char* name;   // file name
    const char* container;   // nullptr: Ogg Theora
    const char* codec;
};

const MovieKind kKinds[] = {
    {"clouds_loop.ogv", nullptr, nullptr},
    {"clouds_loop.mpg", "mpeg", "mpeg1video"},
    {"clouds_loop.mp4", "mp4", "libx264"},
    {"clouds_loop.avi", "avi", "mpeg4"},
};

// Frame i is a flat grey of level 20 + 20 i, so the decoded frame can be told by its colour.
KitSurface greyFrame(int i) {
    const std::uint32_t level = static_cast<std::uint32_t>(20 + 20 * i);
    return KitSurface(64, 48, 0xFF000000u | level << 16 | level << 8 | level);
}

// The kit headless for the suite, and a movie file in a folder of the test's own.
template <typename Param>
class MovieFileTest : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite() {
        setenv("ZOKA_KIT_BACKEND", "headless", 1);
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        kitSetScreenMode(64, 48, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    static void TearDownTestSuite() { kitShutdown(); }
    void TearDown() override { kitReleaseGraphics(); }

    void writeMovie(const char* name, const std::vector<std::uint8_t>& bytes) {
        path_ = (folder_.path / name).string();
        ASSERT_FALSE(bytes.empty());
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }

    support::TempFolder folder_;
    std::string path_;
};

class Movie : public MovieFileTest<MovieKind> {
protected:
    void SetUp() override {
        const MovieKind& kind = GetParam();
        writeMovie(kind.name, kind.container
                                  ? support::writeFfmpegMovie(kind.container, kind.codec, 64, 48, kFrames, kFps, greyFrame)
                                  : support::writeTheoraMovie(64, 48, kFrames, kFps, greyFrame));
    }

    // The grey level of the movie's current frame.
    static int level(int image) {
        int x = 0, y = 0;
        KitSurface* pixels = kitImagePixels(image, &x, &y);
        return pixels ? static_cast<int>((pixels->at(x + 10, y + 10) >> 8) & 0xFF) : -1;
    }
    // The frame a grey level belongs to (the codec may be off by a level or two).
    static int frameOf(int image) { return (level(image) - 20 + 10) / 20; }
};

}  // namespace

TEST_P(Movie, OpensWithItsFrameCountAndLength) {
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    int w = 0, h = 0;
    kitGetImageSize(movie, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(kitGetMovieFrameCount(movie), kFrames);
    EXPECT_EQ(kitGetMovieFrameDuration(movie), kFrameMs * 1000);
    EXPECT_EQ(frameOf(movie), 0);
    EXPECT_EQ(kitGetMoviePlaybackState(movie), 0);
    // An image is no movie.
    const int image = kitMakeImage(4, 4);
    EXPECT_EQ(kitStartMoviePlayback(image), -1);
    EXPECT_EQ(kitGetMovieFrameCount(image), -1);
}

TEST_P(Movie, PlaysByTheClockSeeksAndStopsOnItsLastFrame) {
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    kitStartMoviePlayback(movie);
    EXPECT_EQ(kitGetMoviePlaybackState(movie), 1);
    kitWait(kFrameMs * 7 / 2);
    EXPECT_EQ(frameOf(movie), 3);
    kitSeekMoviePlayback(movie, kFrameMs * 7);
    EXPECT_EQ(frameOf(movie), 7);
    kitSeekMoviePlayback(movie, kFrameMs);   // back: decoded again from the start
    EXPECT_EQ(frameOf(movie), 1);
    kitPauseMoviePlayback(movie);
    const int paused = kitGetMoviePlaybackTime(movie);
    kitWait(500);
    EXPECT_EQ(kitGetMoviePlaybackTime(movie), paused);
    kitStartMoviePlayback(movie);
    kitWait(3000);
    EXPECT_EQ(frameOf(movie), kFrames - 1);
    EXPECT_EQ(kitGetMoviePlaybackState(movie), 0);
    EXPECT_EQ(kitGetMoviePlaybackTime(movie), kFrames * kFrameMs);
}

TEST_P(Movie, ALoopingMovieStartsAgainAndCellsFollowItsFrames) {
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    const int cell = kitDeriveImage(0, 0, 32, 24, movie);
    kitSetMovieLooping(movie, 1);
    kitStartMoviePlayback(movie);
    kitWait(kFrames * kFrameMs + kFrameMs * 5 / 2);
    EXPECT_EQ(frameOf(cell), 2);
    EXPECT_EQ(kitGetMoviePlaybackState(movie), 1);
    EXPECT_EQ(kitGetMoviePlaybackTime(movie), kFrameMs * 5 / 2);
    kitSetMoviePlaybackRate(movie, 2.0);
    kitWait(kFrameMs * 2);
    EXPECT_EQ(frameOf(movie), 6);
    kitSetMoviePlaybackVolume(movie, 20000);
    EXPECT_EQ(kitGetMoviePlaybackVolume(movie), 10000);
}

// A game may replace a movie's file under its name while the movie plays (written beside it,
// then renamed over it): the count and every loop read the file the load checked, so the movie
// keeps its frames and its length, whether the new file is another movie or a damaged one.
TEST_P(Movie, AMovieWhoseFileIsReplacedWhileItPlaysKeepsTheFileItLoaded) {
    const MovieKind& kind = GetParam();
    const auto shifted = [](int i) { return greyFrame(i + 4); };
    const auto other = kind.container
                           ? support::writeFfmpegMovie(kind.container, kind.codec, 64, 48, 2 * kFrames, kFps, shifted)
                           : support::writeTheoraMovie(64, 48, 2 * kFrames, kFps, shifted);
    const auto damaged = support::claimingTheoraFrameSize(support::writeTheoraMovie(64, 48, kFrames, kFps, greyFrame), 7680, 4320);
    std::ifstream in(path_, std::ios::binary);
    const std::vector<std::uint8_t> original((std::istreambuf_iterator<char>(in)), {});
    const std::string name = std::filesystem::path(path_).filename().string();
    for (const auto* replacement : {&other, &damaged}) {
        writeMovie(name.c_str(), original);
        kitHoldMovieCounts();   // the count opens the file after it has been replaced
        const int movie = kitLoadImage(path_);
        ASSERT_NE(movie, -1);
        const std::string loaded = path_;
        writeMovie("replacing.tmp", *replacement);
        std::filesystem::rename(path_, loaded);
        path_ = loaded;
        EXPECT_TRUE(kitReleaseMovieCounts());
        kitSetMovieLooping(movie, 1);
        kitStartMoviePlayback(movie);
        kitWait(kFrames * kFrameMs + kFrameMs * 5 / 2);
        EXPECT_EQ(kitUpdateMovieFrame(movie), 0);
        EXPECT_EQ(frameOf(movie), 2);
        EXPECT_EQ(kitGetMovieFrameCount(movie), kFrames);
        kitDeleteImage(movie);
    }
}

TEST_P(Movie, TheSameVirtualTimeShowsTheSamePixels) {
    KitPixels runs[2];
    for (auto& run : runs) {
        const int movie = kitLoadImage(path_);
        ASSERT_NE(movie, -1);
        kitStartMoviePlayback(movie);
        kitWait(kFrameMs * 4 + kFrameMs / 5);
        int x = 0, y = 0;
        run = kitImagePixels(movie, &x, &y)->pixels;
        kitDeleteImage(movie);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// A movie cut short opens as far as it decodes or not at all, and never reads past its bytes.
TEST_P(Movie, DamagedMoviesFailOrShowWhatTheyHold) {
    std::ifstream in(path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string cut = (folder_.path / ("cut" + path_.substr(path_.size() - 4))).string();
    for (std::size_t keep : {std::size_t{0}, std::size_t{30}, bytes.size() / 20, bytes.size() / 2}) {
        std::ofstream(cut, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(keep));
        const int movie = kitLoadImage(cut);
        if (keep <= 30) {
            EXPECT_EQ(movie, -1) << keep;
        }
        if (movie == -1) continue;
        kitStartMoviePlayback(movie);
        kitWait(kFrames * kFrameMs);
        EXPECT_GE(kitUpdateMovieFrame(movie), -1);
        kitDeleteImage(movie);
    }
    std::ofstream((folder_.path / "film.mp4").string()) << "not a movie";
    EXPECT_EQ(kitLoadImage((folder_.path / "film.mp4").string()), -1);
}

INSTANTIATE_TEST_SUITE_P(Containers, Movie, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name).substr(12); });

namespace {

// Frame i: a ramp of greys slid 9 i levels on, so that the frames between key frames carry what
// moved and no two frames look alike.
KitSurface slidingFrame(int i) {
    KitSurface frame(64, 48, 0xFF000000u);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) frame.at(x, y) = 0xFF000000u | static_cast<std::uint32_t>((x * 3 + i * 9) % 256) * 0x010101u;
    return frame;
}

KitPixels pixelsOf(int image) {
    int x = 0, y = 0;
    const KitSurface* pixels = kitImagePixels(image, &x, &y);
    return pixels ? pixels->pixels : KitPixels{};
}

// A movie at 30 frames a second, whose frames begin between whole milliseconds (every 33333 us),
// written with key frames at most GetParam() frames apart.
class MovieCopy : public MovieFileTest<int> {
protected:
    static constexpr int kSlideFrames = 24;

    void SetUp() override {
        writeMovie("slide.ogv", support::writeTheoraMovie(64, 48, kSlideFrames, 30, slidingFrame, GetParam()));
    }
};

}  // namespace

// The movie played straight through is paused now and then, close after the start of a frame,
// and a fresh load of it takes its playback over: the copy stands on the same microsecond and
// shows the same pixels, whether it jumps forward from its first frame or back from its last.
TEST_P(MovieCopy, AMovieLoadedAgainShowsTheFrameOfTheOneItTakesOver) {
    const int straight = kitLoadImage(path_);
    ASSERT_NE(straight, -1);
    const std::int64_t frameUs = kitGetMovieFrameDuration(straight);
    ASSERT_EQ(frameUs, 33333);
    kitStartMoviePlayback(straight);
    int missedByMilliseconds = 0;
    for (int step = 0; step < kSlideFrames - 1; ++step) {
        SCOPED_TRACE(step);
        // On to a little past the next frame's start: each reading moves the clock on a little.
        const std::int64_t next = (kitGetMoviePlaybackTimeUs(straight) / frameUs + 1) * frameUs + step % 3 * 300;
        kitWait(std::max(static_cast<int>((next - kitGetMoviePlaybackTimeUs(straight)) / 1000) - 1, 0));
        while (kitGetMoviePlaybackTimeUs(straight) < next) {
        }
        kitPauseMoviePlayback(straight);
        const std::int64_t position = kitGetMoviePlaybackTimeUs(straight);
        // A seek to the position in whole milliseconds would show the frame before.
        if (position / 1000 * 1000 / frameUs != position / frameUs) ++missedByMilliseconds;
        const KitPixels shown = pixelsOf(straight);
        const int copy = kitLoadImage(path_);
        ASSERT_NE(copy, -1);
        if (step % 2 == 1) {
            kitSeekMoviePlayback(copy, kSlideFrames * 34);
            pixelsOf(copy);
        }
        ASSERT_EQ(kitCopyMoviePlayback(straight, copy), 0);
        EXPECT_EQ(kitGetMoviePlaybackTimeUs(copy), position);
        EXPECT_EQ(kitGetMoviePlaybackState(copy), 0);
        EXPECT_EQ(pixelsOf(copy), shown);
        kitDeleteImage(copy);
        kitStartMoviePlayback(straight);
    }
    EXPECT_GT(missedByMilliseconds, 0) << "no step stopped where a millisecond seek goes wrong";
}

// Taken over while playing, the copy keeps the original's clock: read one after the other, it
// stands exactly between two readings of the original, at any rate and across the loop.
TEST_P(MovieCopy, APlayingMovieIsTakenOverWithItsClock) {
    const int straight = kitLoadImage(path_);
    ASSERT_NE(straight, -1);
    kitSetMovieLooping(straight, 1);
    kitSetMoviePlaybackRate(straight, 2.0);
    kitSetMoviePlaybackVolume(straight, 7000);
    kitStartMoviePlayback(straight);
    kitWait(kSlideFrames * 34 / 2 + 7);   // past the end at twice the speed
    const int copy = kitLoadImage(path_);
    ASSERT_EQ(kitCopyMoviePlayback(straight, copy), 0);
    const std::int64_t before = kitGetMoviePlaybackTimeUs(straight);
    const std::int64_t copied = kitGetMoviePlaybackTimeUs(copy);
    const std::int64_t after = kitGetMoviePlaybackTimeUs(straight);
    EXPECT_LT(before, 200'000) << "the movie has looped";
    EXPECT_GT(copied, before);
    EXPECT_EQ(copied - before, after - copied);
    EXPECT_EQ(kitGetMoviePlaybackState(copy), 1);
    EXPECT_EQ(kitGetMoviePlaybackVolume(copy), 7000);
    EXPECT_EQ(kitCopyMoviePlayback(straight, kitMakeImage(4, 4)), -1);
    EXPECT_EQ(kitCopyMoviePlayback(-1, copy), -1);
}

INSTANTIATE_TEST_SUITE_P(KeyFrameDistances, MovieCopy, ::testing::Values(1, 5, 32),
                         [](const auto& info) { return "KeyEvery" + std::to_string(info.param); });

// A movie plays on from its load while its frames are still being counted: the frames its
// decoder gives are known to be there, and a frame never waits for the count to reach it.
TEST_P(Movie, PlaysWhileItsFramesAreStillCounted) {
    kitHoldMovieCounts();
    const int movie = kitLoadImage(path_);
    kitStartMoviePlayback(movie);
    kitWait(kFrameMs * 7 / 2);
    const int shown = frameOf(movie);
    kitSeekMoviePlayback(movie, kFrameMs * 8);   // the decoder may not be there yet: it is waited for
    const int sought = frameOf(movie);
    EXPECT_TRUE(kitReleaseMovieCounts()) << "a frame waited for the count";
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(sought, 8);
    EXPECT_EQ(kitGetMovieFrameCount(movie), kFrames);
}

// A paused movie keeps the frames its worker made ahead: started again, it goes on from them,
// and no frame is decoded twice (the decoder, far past the frame shown, would otherwise start
// again from the first while the game waits).
TEST_P(Movie, APausedMovieStartedAgainGoesOnWithoutDecodingAgain) {
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    kitStartMoviePlayback(movie);
    kitWait(kFrameMs * 5 / 2);
    ASSERT_EQ(kitUpdateMovieFrame(movie), 0);
    EXPECT_EQ(frameOf(movie), 2);
    // The decoder runs well past the frame shown before the pause.
    for (int tries = 0; tries < 60'000 && kitMovieFramesDecoded(movie) < kFrames; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(kitMovieFramesDecoded(movie), kFrames);
    kitPauseMoviePlayback(movie);
    kitWait(kFrameMs * 4);
    ASSERT_EQ(kitUpdateMovieFrame(movie), 0);
    EXPECT_EQ(frameOf(movie), 2);
    kitStartMoviePlayback(movie);
    for (int frame = 3; frame < kFrames; ++frame) {
        kitWait(kFrameMs);
        ASSERT_EQ(kitUpdateMovieFrame(movie), 0);
        EXPECT_EQ(frameOf(movie), frame);
    }
    EXPECT_EQ(kitMovieFramesDecoded(movie), kFrames);
    kitDeleteImage(movie);
}

// The frames are made ahead on a thread of the movie's own; what the game does with the image
// meanwhile must leave the thread nothing of the image's to touch, and leak nothing.
TEST_P(Movie, ImagesDeletedWhileTheirFramesAreMadeAheadLeaveNothingBehind) {
    const int deleted = kitLoadImage(path_);
    const int cleared = kitLoadImage(path_);
    const int cell = kitDeriveImage(8, 8, 16, 16, cleared);
    ASSERT_NE(deleted, -1);
    ASSERT_NE(cell, -1);
    kitSetMovieLooping(cleared, 1);
    kitStartMoviePlayback(deleted);
    kitStartMoviePlayback(cleared);
    kitWait(kFrameMs * 3 / 2);
    EXPECT_EQ(frameOf(deleted), 1);
    EXPECT_EQ(frameOf(cell), 1);
    kitDeleteImage(deleted);   // its worker is making frames 2 and 3 now
    EXPECT_EQ(kitUpdateMovieFrame(deleted), -1);
    EXPECT_EQ(kitImagePixels(deleted), nullptr);
    kitWait(kFrameMs);
    EXPECT_EQ(frameOf(cell), 2);
    kitDeleteAllImages();
    EXPECT_EQ(kitUpdateMovieFrame(cleared), -1);
    EXPECT_EQ(kitImagePixels(cell), nullptr);
    // The same file plays again from its first frame.
    const int again = kitLoadImage(path_);
    kitStartMoviePlayback(again);
    kitWait(kFrameMs * 5 / 2);
    EXPECT_EQ(frameOf(again), 2);
}

// A still image loaded into a movie's handle takes the movie's next frames at its own size, as
// the frames are scaled to whatever block the handle holds.
TEST_P(Movie, AStillImageLoadedIntoAMovieTakesItsFramesAtItsOwnSize) {
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    const std::string still = (folder_.path / "still.png").string();
    const int small = kitMakeImage(32, 24);
    ASSERT_EQ(kitSaveImagePng(small, 0, 0, 32, 24, still, 1), 0);
    ASSERT_EQ(kitReloadImageFile(still, movie), 0);
    kitStartMoviePlayback(movie);
    kitWait(kFrameMs * 7 / 2);
    int x = 0, y = 0, w = 0, h = 0;
    const KitSurface* pixels = kitImagePixels(movie, &x, &y, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(frameOf(movie), 3);
}

namespace {

using Pixels = std::vector<std::uint32_t>;

Pixels convert(const KitMovieCodec* codec, const KitMovieFrame* frame, int width = 64, int height = 48) {
    Pixels pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    KitMovieScaler* scaler = nullptr;
    EXPECT_TRUE(codec->convertVideoFrame(frame, &scaler, pixels.data(), width, height));
    codec->freeScaler(scaler);
    return pixels;
}

// A hash of every step-th pixel: enough to tell frames of moving bands apart.
std::uint64_t sampledHash(const std::uint32_t* pixels, std::size_t count, std::size_t step = 97) {
    std::uint64_t h = 1469598103934665603u;
    for (std::size_t i = 0; i < count; i += step) h = (h ^ pixels[i]) * 1099511628211u;
    return h;
}

}  // namespace

// Each opening of a movie (a loop opens it again) decodes into the buffers the openings before
// it let go, and its frames are the pixels a decoder of FFmpeg's own buffers makes. A frame held
// past its video and the pool stays whole.
TEST_P(Movie, OpeningsOfAMovieShareTheBuffersOfTheirFrames) {
    const KitMovieCodec* codec = kitMovieCodec();
    ASSERT_NE(codec, nullptr);
    KitMovieFramePool* pool = codec->makeFramePool(nullptr);
    ASSERT_NE(pool, nullptr);
    KitMovieFrame* kept = nullptr;
    const auto decodeAll = [&](KitMovieFramePool* with, bool keepLast) {
        support::MemoryMovieSource bytes(path_);
        KitMovieVideo* video = codec->openVideo(bytes.source(), 0, with, false, 0);
        std::vector<Pixels> frames;
        if (!video) return frames;
        while (codec->nextVideoFrame(video) > 0) {
            KitMovieFrame* frame = codec->holdVideoFrame(video);
            if (!frame) break;
            frames.push_back(convert(codec, frame));
            if (keepLast) std::swap(kept, frame);
            if (frame) codec->releaseVideoFrame(frame);
        }
        codec->closeVideo(video);
        return frames;
    };
    const std::vector<Pixels> plain = decodeAll(nullptr, false);
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(decodeAll(pool, false), plain);
    const std::size_t made = codec->framePoolBuffersMade(pool);
    EXPECT_GT(made, 0u);
    EXPECT_EQ(decodeAll(pool, false), plain);
    EXPECT_EQ(codec->framePoolBuffersMade(pool), made);
    EXPECT_EQ(decodeAll(pool, true), plain);
    codec->freeFramePool(pool);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(convert(codec, kept), plain.back());
    codec->releaseVideoFrame(kept);
}

// A buffer refused while a frame decodes (memory ran out) reads as memory running out, never as
// the movie's end, which would leave the movie on that frame for good; opened again, the movie
// gives all its frames.
TEST_P(Movie, ABufferRefusedWhileDecodingIsNoEndOfTheMovie) {
    const KitMovieCodec* codec = kitMovieCodec();
    ASSERT_NE(codec, nullptr);
    support::RefusingFramePool pool(*codec);
    ASSERT_NE(pool.get(), nullptr);
    const auto open = [&](support::MemoryMovieSource& bytes) { return codec->openVideo(bytes.source(), 0, pool.get(), false, 0); };
    support::MemoryMovieSource bytes(path_);
    KitMovieVideo* video = open(bytes);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(codec->nextVideoFrame(video), 1);
    if (codec->framePoolBuffersMade(pool.get()) == 0) {
        codec->closeVideo(video);
        GTEST_SKIP() << "this decoder keeps its own buffers";
    }
    pool.refuse(1 << 20);
    int got = 1;
    for (int frame = 1; frame < kFrames && got == 1; ++frame) got = codec->nextVideoFrame(video);
    EXPECT_EQ(got, -1);
    codec->closeVideo(video);
    pool.refuse(0);

    support::MemoryMovieSource again(path_);
    video = open(again);
    ASSERT_NE(video, nullptr);
    int frames = 0;
    while (codec->nextVideoFrame(video) > 0) ++frames;
    EXPECT_EQ(frames, kFrames);
    codec->closeVideo(video);
}

namespace {

class LargeMovie : public MovieFileTest<int> {};

// Soft bands moving across a fine grain, so that frames refer to each other the way a film's do.
KitSurface movingBands(int width, int height, int index) {
    KitSurface frame(width, height, 0xFF000000u);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t grain = ((static_cast<std::uint32_t>(x) * 73856093u) ^
                                         (static_cast<std::uint32_t>(y) * 19349663u)) >> 29;
            const std::uint32_t band = static_cast<std::uint32_t>((x + y) / 8 + index * 5) & 127;
            frame.row(y)[x] = 0xFF000000u | (band + 60 + grain) << 16 | (static_cast<std::uint32_t>(x) * 200 / width) << 8 |
                              (static_cast<std::uint32_t>(y) * 200 / height + grain);
        }
    return frame;
}

}  // namespace

// Movies on either side of the size from which a decoder's threads wait for its first frame:
// one that gets its frame threads before its first packet, one that gets them once its first
// frame has decoded.
namespace {

struct ThreadedSize {
    int width, height;
};
constexpr ThreadedSize kThreadedSizes[] = {{1344, 1008}, {2688, 1512}};

// An H.264 movie of that size, its frames moving bands.
std::vector<std::uint8_t> bandsMovie(ThreadedSize size, int frames) {
    return support::writeFfmpegMovie("mp4", "libx264", size.width, size.height, frames, kFps,
                                     [&](int i) { return movingBands(size.width, size.height, i); });
}

}  // namespace

// A movie large enough to decode on several threads and convert on several shows the same
// pixels in every frame as one decoded and converted on one thread each.
TEST_F(LargeMovie, FramesAreTheSameWhateverTheThreads) {
    for (const ThreadedSize& size : kThreadedSizes) {
        SCOPED_TRACE(size.width);
        constexpr int kLargeFrames = 6;
        writeMovie("large.mp4", bandsMovie(size, kLargeFrames));
        std::vector<KitPixels> frames[2];
        for (int run = 0; run < 2; ++run) {
            setenv("ZOKA_MOVIE_THREADS", run == 0 ? "1" : "8", 1);
            const int movie = kitLoadImage(path_);
            unsetenv("ZOKA_MOVIE_THREADS");
            ASSERT_NE(movie, -1);
            for (int i = 0; i < kLargeFrames; ++i) {
                ASSERT_EQ(kitSeekMoviePlayback(movie, i * kFrameMs + kFrameMs / 2), 0);
                ASSERT_EQ(kitUpdateMovieFrame(movie), 0);
                int x = 0, y = 0;
                frames[run].push_back(kitImagePixels(movie, &x, &y)->pixels);
            }
            kitDeleteImage(movie);
        }
        ASSERT_EQ(frames[0].size(), static_cast<std::size_t>(kLargeFrames));
        for (int i = 0; i < kLargeFrames; ++i) EXPECT_TRUE(frames[0][i] == frames[1][i]) << "frame " << i;
        EXPECT_FALSE(frames[0][0] == frames[0][kLargeFrames - 1]);
    }
}

// Calls in a random order (seeks, starts, pauses, loops, the movie loaded again, waits) on a
// movie decoded on frame threads, whose frame buffers the decoder's threads hand to each other,
// to the worker and back to the pool: every frame shown is one of the movie's frames, and after
// a seek the frame of its place. Under ThreadSanitizer it also checks that every hand-over of
// those buffers is seen, FFmpeg's own atomics included.
TEST_F(LargeMovie, RandomCallsOnAMovieOnFrameThreadsShowItsFrames) {
    const ThreadedSize size = kThreadedSizes[1];
    constexpr int kLargeFrames = 10;
    writeMovie("large.mp4", bandsMovie(size, kLargeFrames));
    const auto shownHash = [](int movie) {
        int x = 0, y = 0;
        const KitSurface* pixels = kitImagePixels(movie, &x, &y);
        return sampledHash(pixels ? pixels->pixels.data() : nullptr, pixels ? pixels->pixels.size() : 0);
    };
    const auto load = [&](const char* threads) {
        setenv("ZOKA_MOVIE_THREADS", threads, 1);
        const int movie = kitLoadImage(path_);
        unsetenv("ZOKA_MOVIE_THREADS");
        return movie;
    };
    const auto seek = [&](int movie, int frame) {
        return kitSeekMoviePlayback(movie, frame * kFrameMs + kFrameMs / 2) == 0 && kitUpdateMovieFrame(movie) == 0;
    };
    std::vector<std::uint64_t> frames;
    int movie = load("1");
    ASSERT_NE(movie, -1);
    for (int i = 0; i < kLargeFrames; ++i) {
        ASSERT_TRUE(seek(movie, i));
        frames.push_back(shownHash(movie));
    }
    kitDeleteImage(movie);
    ASSERT_NE(frames.front(), frames.back());
    const std::set<std::uint64_t> known(frames.begin(), frames.end());

    movie = load("8");
    ASSERT_NE(movie, -1);
    std::mt19937 random(5);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        switch (random() % 6) {
        case 0: {
            const int frame = static_cast<int>(random() % kLargeFrames);
            ASSERT_TRUE(seek(movie, frame));
            EXPECT_EQ(shownHash(movie), frames[static_cast<std::size_t>(frame)]) << "frame " << frame;
            break;
        }
        case 1: kitStartMoviePlayback(movie); break;
        case 2: kitPauseMoviePlayback(movie); break;
        case 3: kitSetMovieLooping(movie, static_cast<int>(random() % 2)); break;
        case 4:
            // Deleted while its threads may still decode ahead, and loaded again.
            kitDeleteImage(movie);
            movie = load("8");
            ASSERT_NE(movie, -1);
            break;
        default:
            kitWait(kFrameMs);
            ASSERT_EQ(kitUpdateMovieFrame(movie), 0);
            EXPECT_TRUE(known.count(shownHash(movie)));
            break;
        }
    }
    kitDeleteImage(movie);
}

namespace {

// The process's threads but the allocator's own, which it starts for its arenas as they are
// first used (a movie's threads may be the first to use one).
std::set<pid_t> threadsOfTheProcess() {
    std::set<pid_t> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        if (name.starts_with("jemalloc")) continue;
        threads.insert(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    }
    return threads;
}

}  // namespace

// The decoder's frame threads, the scaler's and the worker's own take their turn beside the
// game's thread from the movie's first frame on, not only once the movie has looped, though the
// game's thread started the decoder's. Given
// eight processors, both sizes decode on frame threads of their own (three at least, beside the
// worker's two).
TEST_F(LargeMovie, EveryThreadAMovieStartsRunsBesideTheGame) {
    for (const ThreadedSize& size : kThreadedSizes) {
        SCOPED_TRACE(size.width);
        constexpr int kLargeFrames = 4;
        writeMovie("large.mp4", bandsMovie(size, kLargeFrames));
        const std::set<pid_t> before = threadsOfTheProcess();
        setenv("ZOKA_MOVIE_THREADS", "8", 1);
        const int movie = kitLoadImage(path_);
        unsetenv("ZOKA_MOVIE_THREADS");
        ASSERT_NE(movie, -1);
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);   // the game's thread, which opened it, as before
        ASSERT_EQ(kitSeekMoviePlayback(movie, kFrameMs * 2 + kFrameMs / 2), 0);
        ASSERT_EQ(kitUpdateMovieFrame(movie), 0);
        int started = 0;
        for (const pid_t thread : threadsOfTheProcess()) {
            if (before.count(thread)) continue;
            const int policy = sched_getscheduler(thread);
            if (policy == -1) continue;   // ended meanwhile
            ++started;
            EXPECT_EQ(policy, SCHED_BATCH) << "thread " << thread;
        }
        EXPECT_GE(started, 5);
        kitDeleteImage(movie);
    }
}

namespace {

// The plain files, counting the streams open at once and the bytes read from them.
class OpenStreams : public KitFileStreams {
public:
    std::unique_ptr<KitFileStream> open(std::string_view path) override {
        auto plain = kitPlainFileStreams().open(path);
        return plain ? std::make_unique<Stream>(std::move(plain), *this) : nullptr;
    }
    std::unique_ptr<KitFileFinder> find(std::string_view pattern) override {
        return kitPlainFileStreams().find(pattern);
    }
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    std::atomic<std::int64_t> bytesRead{0};

private:
    class Stream : public KitFileStream {
    public:
        Stream(std::unique_ptr<KitFileStream> plain, OpenStreams& streams) : plain_(std::move(plain)), streams_(streams) {
            const int open = ++streams_.now;
            for (int seen = streams_.most.load(); open > seen && !streams_.most.compare_exchange_weak(seen, open);) {}
        }
        ~Stream() override { --streams_.now; }
        std::int64_t size() const override { return plain_->size(); }
        std::int64_t tell() const override { return plain_->tell(); }
        bool seek(std::int64_t position) override { return plain_->seek(position); }
        std::size_t read(std::span<std::uint8_t> into) override {
            const std::size_t got = plain_->read(into);
            streams_.bytesRead += static_cast<std::int64_t>(got);
            return got;
        }

    private:
        std::unique_ptr<KitFileStream> plain_;
        OpenStreams& streams_;
    };
};

}  // namespace

// A looping movie large enough for four decoder threads opens its way back once the decoder
// before it has given the last frame and gone: it never has two decoders (each with the frames
// and tables of its threads) open at once, loop after loop, and every loop shows the same frames.
TEST_F(LargeMovie, ALoopingLargeMovieNeverHasTwoDecodersOpenAtOnce) {
    constexpr int kWidth = 2688, kHeight = 1512, kLargeFrames = 5;
    writeMovie("large.mp4", support::writeFfmpegMovie("mp4", "libx264", kWidth, kHeight, kLargeFrames, kFps,
                                                      [](int i) { return movingBands(kWidth, kHeight, i); }));
    OpenStreams streams;
    kitSetFileStreams(&streams);
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(kitGetMovieFrameCount(movie), kLargeFrames);   // the count's own opening has closed
    streams.most = streams.now.load();
    kitSetMovieLooping(movie, 1);
    kitStartMoviePlayback(movie);
    const auto hash = [&] {
        int x = 0, y = 0;
        const KitSurface* pixels = kitImagePixels(movie, &x, &y);
        return sampledHash(pixels ? pixels->pixels.data() : nullptr, pixels ? pixels->pixels.size() : 0);
    };
    std::vector<std::uint64_t> shown;
    kitWait(kFrameMs / 2);
    for (int frame = 0; frame < 3 * kLargeFrames; ++frame) {
        if (frame > 0) kitWait(kFrameMs);
        ASSERT_EQ(kitUpdateMovieFrame(movie), 0);
        shown.push_back(hash());
        if (frame >= kLargeFrames) {
            EXPECT_EQ(shown.back(), shown[frame % kLargeFrames]) << "at frame " << frame;
        }
        // The worker's time to run ahead to the loop, as a game frame gives it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_LE(streams.most.load(), 1);
    kitDeleteImage(movie);
    kitSetFileStreams(nullptr);
}

// A movie of the largest picture the kit takes loads and plays whatever its length: its load
// waits for its third frame (or its end), which the worker decodes however large its frames.
TEST_F(LargeMovie, AMovieOfTheLargestPictureLoadsAndPlaysAtEveryLength) {
    constexpr int kWidth = 8192, kHeight = 4096;
    for (const int frames : {1, 2, 3}) {
        SCOPED_TRACE(frames);
        writeMovie("largest.mp4", support::writeFfmpegMovie("mp4", "libx264", kWidth, kHeight, frames, kFps, [](int i) {
                       const std::uint32_t level = static_cast<std::uint32_t>(40 + 60 * i);
                       return KitSurface(kWidth, kHeight, 0xFF000000u | level << 16 | level << 8 | level);
                   }));
        const int movie = kitLoadImage(path_);
        ASSERT_NE(movie, -1);
        EXPECT_EQ(kitGetMovieFrameCount(movie), frames);
        kitStartMoviePlayback(movie);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(kitSeekMoviePlayback(movie, i * kFrameMs + kFrameMs / 2), 0);
            ASSERT_EQ(kitUpdateMovieFrame(movie), 0);
            int x = 0, y = 0;
            const KitSurface* pixels = kitImagePixels(movie, &x, &y);
            ASSERT_NE(pixels, nullptr);
            EXPECT_NEAR(static_cast<int>((pixels->at(x + kWidth / 2, y + kHeight / 2) >> 8) & 0xFF), 40 + 60 * i, 3);
        }
        kitDeleteImage(movie);
    }
    kitFinishMovieWorkers();
}

// A movie deleted before its frames have been counted stops its count, which reads no more of
// its file: the program's end, which waits for every count, does not wait for a whole demux.
TEST_F(LargeMovie, AMovieDeletedBeforeItsCountStopsTheCount) {
    writeMovie("long.mpg", support::writeFfmpegMovie("mpeg", "mpeg1video", 64, 48, 300, kFps,
                                                     [](int i) { return movingBands(64, 48, i); }));
    OpenStreams streams;
    kitSetFileStreams(&streams);
    kitHoldMovieCounts();
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    kitDeleteImage(movie);
    const std::int64_t before = streams.bytesRead.load();
    EXPECT_TRUE(kitReleaseMovieCounts());
    kitFinishMovieCounts();
    EXPECT_EQ(streams.bytesRead.load(), before);
    kitSetFileStreams(nullptr);
}

// Ogg's Theora states its frame rate in its header, which gives the movie's frame length
// without a frame decoded at the load (the decoder is made by the worker): the rate as the
// header has it, 25 a second when it has none.
TEST_F(LargeMovie, ATheoraMovieTakesItsFrameLengthFromItsHeader) {
    struct Rate {
        std::uint32_t numerator, denominator;
        int frameUs;
    };
    const Rate rates[] = {{25, 1, 40000},   {30000, 1001, 33367}, {24000, 1001, 41708},
                          {1, 1, 1000000},  {120, 1, 8333},       {0, 1, 40000}};
    const auto plain = support::writeTheoraMovie(64, 48, kFrames, kFps, greyFrame);
    for (const Rate& rate : rates) {
        SCOPED_TRACE(std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator));
        writeMovie("rate.ogv", support::theoraAtFrameRate(plain, rate.numerator, rate.denominator));
        const int movie = kitLoadImage(path_);
        ASSERT_NE(movie, -1);
        EXPECT_EQ(kitGetMovieFrameDuration(movie), rate.frameUs);
        EXPECT_EQ(kitGetMovieFrameCount(movie), kFrames);
        kitDeleteImage(movie);
    }
}

// A decoder's threads are settled by its stream's stated size, or by its first frame when the
// size stated is above 2560 x 1440; an opening given the count an earlier one settled on (a
// loop's) takes it from its first packet, and decodes the same frames. The opening makes the
// decoder on the thread that opens (a movie's load opens it on the game's thread, whose
// allocator's pages the decoder's tables then take): threads settled before the first packet are
// running once the opening returns.
TEST_F(LargeMovie, AnOpeningTakesTheThreadsAnEarlierOneSettledOn) {
    const KitMovieCodec* codec = kitMovieCodec();
    ASSERT_NE(codec, nullptr);
    struct FourThreads {
        FourThreads() { setenv("ZOKA_MOVIE_THREADS", "4", 1); }
        ~FourThreads() { unsetenv("ZOKA_MOVIE_THREADS"); }
    } fourThreads;
    for (const ThreadedSize& size : kThreadedSizes) {
        SCOPED_TRACE(size.width);
        writeMovie("large.mp4", bandsMovie(size, 3));
        const bool statedSettles = size.width * size.height <= 2560 * 1440;
        std::size_t started = 0;
        const auto decode = [&](int threads, int* before, int* after) {
            support::MemoryMovieSource bytes(path_);
            const std::set<pid_t> running = threadsOfTheProcess();
            KitMovieVideo* video = codec->openVideo(bytes.source(), 0, nullptr, false, threads);
            started = 0;
            for (const pid_t thread : threadsOfTheProcess()) started += running.count(thread) == 0 ? 1 : 0;
            std::vector<std::uint64_t> hashes;
            if (!video) return hashes;
            *before = codec->videoThreads(video);
            while (codec->nextVideoFrame(video) > 0) {
                KitMovieFrame* frame = codec->holdVideoFrame(video);
                const Pixels pixels = convert(codec, frame, size.width, size.height);
                codec->releaseVideoFrame(frame);
                hashes.push_back(sampledHash(pixels.data(), pixels.size(), 31));
            }
            *after = codec->videoThreads(video);
            codec->closeVideo(video);
            return hashes;
        };
        int before = -1, after = -1;
        const std::vector<std::uint64_t> first = decode(0, &before, &after);
        ASSERT_EQ(first.size(), 3u);
        EXPECT_EQ(before, statedSettles ? 3 : 0);
        EXPECT_EQ(after, 3);
        EXPECT_EQ(started, statedSettles ? 3u : 0u);
        int again = -1, againAfter = -1;
        EXPECT_EQ(decode(after, &again, &againAfter), first);
        EXPECT_EQ(again, after);
        EXPECT_EQ(againAfter, after);
        EXPECT_EQ(started, 3u);
    }
}

// A damaged header claiming a frame of 7680 x 4320 over frames of 64 x 48 is decoded on one
// thread, as any movie is until a frame that large has decoded: it starts no decoder threads
// sized for the claim, and is refused or shows what its frames hold.
TEST_F(LargeMovie, AHeaderClaimingAHugeFrameStartsNoThreadsForIt) {
    const auto plain = support::writeTheoraMovie(64, 48, kFrames, kFps, greyFrame);
    writeMovie("claims.ogv", support::claimingTheoraFrameSize(plain, 7680, 4320));
    int most = 0;
    std::atomic<bool> loading{true};
    std::thread watcher([&] {
        while (loading) {
            most = std::max(most, static_cast<int>(threadsOfTheProcess().size()));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const int base = static_cast<int>(threadsOfTheProcess().size());
    const int movie = kitLoadImage(path_);
    loading = false;
    watcher.join();
    // The worker's two threads, and the thread counting the frames of a movie that loads.
    EXPECT_LE(most, base + 3);
    if (movie != -1) {
        kitStartMoviePlayback(movie);
        kitWait(kFrames * kFrameMs);
        EXPECT_EQ(kitUpdateMovieFrame(movie), 0);
        kitDeleteImage(movie);
    }
}

// A movie whose header claims a frame far larger than its pictures is refused as any damaged
// movie is, for what one costs, before a decoder is made for the claim: the Theora one of
// 7680 x 4320 over frames of 64 x 48 (its decoder zeroed 100 MB of tables for it, twice), the
// MPEG-2 transport stream of 4095 x 4095 over pictures of 480 x 272 (it played smeared frames of
// that size, for a quarter of a gigabyte). The movies they were made from play.
TEST_F(LargeMovie, AMovieClaimingAFrameItsPicturesCannotHoldIsRefusedCheaply) {
    KitSurface bars(480, 272, 0xFF000000u);
    const auto barsAt = [&bars](int i) {
        for (int y = 0; y < 272; ++y)
            for (int x = 0; x < 480; ++x) bars.row(y)[x] = 0xFF000000u | static_cast<std::uint32_t>((x + 3 * i) / 8 % 2 * 0xC0 + y / 2) * 0x010101u;
        return bars;
    };
    const auto theora = support::writeTheoraMovie(64, 48, kFrames, kFps, greyFrame);
    const auto transport = support::writeFfmpegMovie("mpegts", "mpeg2video", 480, 272, kFrames, kFps, barsAt);
    const struct {
        const char* name;
        std::vector<std::uint8_t> plain, claiming;
    } cases[] = {
        {"theora.ogv", theora, support::claimingTheoraFrameSize(theora, 7680, 4320)},
        {"transport.mpg", transport, support::claimingMpegFrameSize(transport, 4095, 4095)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeMovie(c.name, c.plain);
        const int playing = kitLoadImage(path_);
        EXPECT_NE(playing, -1);
        if (playing != -1) kitDeleteImage(playing);
        writeMovie(c.name, c.claiming);
        int movie = 0;
        const auto growth = support::peakResidentGrowth([&] { movie = kitLoadImage(path_); });
        EXPECT_EQ(movie, -1);
        if (movie != -1) kitDeleteImage(movie);
        ASSERT_TRUE(growth) << "the peak resident size cannot be reset";
        EXPECT_LT(*growth, std::uint64_t{16} << 20);
    }
}

// On frame threads a buffer is refused while a later packet than the one coming out decodes:
// the failure still reads as memory running out when it comes out, and every frame given before
// it is the frame of its place (none damaged, none one place early).
TEST_F(LargeMovie, ABufferRefusedOnFrameThreadsReadsAsMemoryRunningOut) {
    const ThreadedSize size = kThreadedSizes[0];
    constexpr int kLargeFrames = 16;
    writeMovie("threads.mp4", bandsMovie(size, kLargeFrames));
    const KitMovieCodec* codec = kitMovieCodec();
    ASSERT_NE(codec, nullptr);
    support::RefusingFramePool pool(*codec);
    ASSERT_NE(pool.get(), nullptr);
    // Frames decoded from the start until the stream ends or fails, as hashes; refusing a buffer
    // once `refuseAfter` frames have come out.
    const auto decode = [&](int refuseAfter, int* last) {
        std::vector<std::uint64_t> hashes;
        support::MemoryMovieSource bytes(path_);
        KitMovieVideo* video = codec->openVideo(bytes.source(), 0, pool.get(), false, 0);
        if (!video) return hashes;
        while ((*last = codec->nextVideoFrame(video)) == 1) {
            KitMovieFrame* frame = codec->holdVideoFrame(video);
            const Pixels pixels = convert(codec, frame, size.width, size.height);
            codec->releaseVideoFrame(frame);
            hashes.push_back(sampledHash(pixels.data(), pixels.size(), 31));
            if (static_cast<int>(hashes.size()) == refuseAfter) pool.refuse(1);
        }
        EXPECT_GT(codec->videoThreads(video), 1);
        codec->closeVideo(video);
        return hashes;
    };
    int last = 0;
    const std::vector<std::uint64_t> plain = decode(-1, &last);
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(kLargeFrames));
    for (const int after : {1, 3}) {
        SCOPED_TRACE(after);
        const std::vector<std::uint64_t> refused = decode(after, &last);
        EXPECT_EQ(last, -1);
        ASSERT_LT(refused.size(), plain.size());
        EXPECT_EQ(refused, std::vector<std::uint64_t>(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(refused.size())));
    }
}

// MPEG video of a few dozen bytes plays, in the shapes whose padding FFmpeg holds to the size
// limit the file's bytes give (rows widened to 64 pixels, scratch rows of 280): the smallest
// pictures and the narrowest banners, one and two pictures long.
TEST_F(LargeMovie, TinyMpegVideoMoviesPlay) {
    for (const char* codec : {"mpeg1video", "mpeg2video"})
        for (const ThreadedSize size : {ThreadedSize{16, 16}, ThreadedSize{32, 32}, ThreadedSize{4080, 16},
                                        ThreadedSize{16, 4080}})
            for (const int frames : {1, 2}) {
                SCOPED_TRACE(testing::Message() << codec << " " << size.width << "x" << size.height << " " << frames);
                writeMovie("tiny.mpg", support::writeFfmpegMovie(codec, codec, size.width, size.height, frames, kFps,
                                                                 [&](int) { return KitSurface(size.width, size.height, 0xFF808080u); }));
                const int movie = kitLoadImage(path_);
                ASSERT_NE(movie, -1);
                int width = 0, height = 0;
                EXPECT_EQ(kitGetImageSize(movie, &width, &height), 0);
                EXPECT_EQ(width, size.width);
                EXPECT_EQ(height, size.height);
                EXPECT_EQ(kitGetMovieFrameCount(movie), frames);
                kitDeleteImage(movie);
            }
}

// The codecs most movies use, with a header claiming a frame of 7680 x 4320 over the packets of a
// 64 x 48 movie (the sample entry's codec configuration taken from a movie of that size): each
// is refused for what a damaged movie costs, on one thread and on several, whether the container
// states the claim (the first frame decodes on one thread, and is refused as damaged) or a frame
// of at most 2560 x 1440 (a decoder takes no frame larger than that then). The movies they were
// made from play.
// The video, sequence and picture parameter sets x265 (ultrafast, one frame thread, wavefronts)
// writes for pictures of 7680 x 4320, kept here: coding such a picture failed on some machines
// the tests run on, and the header is all the test needs of it.
const std::vector<std::vector<std::uint8_t>> kX265ParameterSetsOf8K = {
    {0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00, 0x00,
     0x03, 0x00, 0xB4, 0x95, 0x94, 0x09},
    {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0xB4,
     0xA0, 0x00, 0xF0, 0x08, 0x00, 0x43, 0x85, 0x96, 0x56, 0x54, 0xA4, 0xC2, 0xE6, 0x80, 0x80, 0x00, 0x00, 0x03,
     0x00, 0x80, 0x00, 0x00, 0x0F, 0x04},
    {0x44, 0x01, 0xC0, 0x73, 0xC1, 0x89},
};

TEST_F(LargeMovie, AStreamHeaderClaimingAHugeFrameIsRefusedCheaplyInEveryCodec) {
    constexpr int kClaimWidth = 7680, kClaimHeight = 4320;
    const auto bands = [](int i) { return movingBands(64, 48, i); };
    for (const char* codec : {"libx264", "libx265", "mpeg4"}) {
        SCOPED_TRACE(codec);
        const auto plain = support::writeFfmpegMovie("mp4", codec, 64, 48, kFrames, kFps, bands);
        const auto huge = std::string_view(codec) == "libx265"
                              ? support::withHevcParameterSets(plain, kX265ParameterSetsOf8K)
                              : support::writeFfmpegMovie("mp4", codec, kClaimWidth, kClaimHeight, 1, kFps, greyFrame);
        ASSERT_FALSE(plain.empty());
        ASSERT_FALSE(huge.empty());
        writeMovie("plain.mp4", plain);
        const int playing = kitLoadImage(path_);
        EXPECT_NE(playing, -1);
        if (playing != -1) kitDeleteImage(playing);
        for (const ThreadedSize stated :
             {ThreadedSize{kClaimWidth, kClaimHeight}, ThreadedSize{1920, 1080}, ThreadedSize{640, 480}})
            for (const char* threads : {"1", "4"}) {
                SCOPED_TRACE(testing::Message() << "stated " << stated.width << ", threads " << threads);
                const auto claiming = support::withMp4CodecConfigOf(plain, huge, stated.width, stated.height);
                ASSERT_FALSE(claiming.empty());
                writeMovie("claims.mp4", claiming);
                int movie = 0;
                setenv("ZOKA_MOVIE_THREADS", threads, 1);
                const auto growth = support::peakResidentGrowth([&] { movie = kitLoadImage(path_); });
                unsetenv("ZOKA_MOVIE_THREADS");
                EXPECT_EQ(movie, -1);
                if (movie != -1) kitDeleteImage(movie);
                ASSERT_TRUE(growth) << "the peak resident size cannot be reset";
                EXPECT_LT(*growth, std::uint64_t{250} << 20);
            }
    }
}

// A movie whose MP4 sample entry states a size other than its frames' is as large as its frames
// decode at, and shows the pixels the movie shows when its entry states its size rightly, in
// every frame and after a seek back (which opens the movie again), on one thread and on several.
// Stated at 1280 x 720 or less, frames larger than that still decode on frame threads once the
// first of them has decoded.
TEST_F(LargeMovie, APictureIsAsLargeAsItsFramesDecodeWhateverItsContainerStates) {
    constexpr int kSizeFrames = 4;
    const struct {
        ThreadedSize frames, stated;
    } cases[] = {
        {{640, 480}, {320, 240}},
        {{320, 240}, {640, 480}},
        {{1344, 1008}, {640, 360}},    // stated for one decoder thread
        {{640, 480}, {2688, 1512}},    // stated above 2560 x 1440: the first frame decodes on one thread
    };
    // Frames 0 to 3, then 1 again.
    const int order[] = {0, 1, 2, 3, 1};
    const auto framesShown = [&](int* width, int* height) {
        std::vector<KitPixels> shown;
        const int movie = kitLoadImage(path_);
        if (movie == -1) return shown;
        kitGetImageSize(movie, width, height);
        for (const int i : order) {
            EXPECT_EQ(kitSeekMoviePlayback(movie, i * kFrameMs + kFrameMs / 2), 0);
            EXPECT_EQ(kitUpdateMovieFrame(movie), 0);
            shown.push_back(pixelsOf(movie));
        }
        kitDeleteImage(movie);
        return shown;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames.width << "x" << c.frames.height << " stated " << c.stated.width
                                        << "x" << c.stated.height);
        const auto plain = bandsMovie(c.frames, kSizeFrames);
        writeMovie("plain.mp4", plain);
        int width = 0, height = 0;
        const std::vector<KitPixels> expected = framesShown(&width, &height);
        ASSERT_EQ(expected.size(), std::size(order));
        ASSERT_EQ(width, c.frames.width);
        EXPECT_FALSE(expected[0] == expected[1]);
        writeMovie("restated.mp4", support::withMp4CodecConfigOf(plain, plain, c.stated.width, c.stated.height));
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(threads);
            setenv("ZOKA_MOVIE_THREADS", threads, 1);
            width = height = 0;
            const std::vector<KitPixels> shown = framesShown(&width, &height);
            unsetenv("ZOKA_MOVIE_THREADS");
            EXPECT_EQ(width, c.frames.width);
            EXPECT_EQ(height, c.frames.height);
            ASSERT_EQ(shown.size(), expected.size());
            for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i] == expected[i]) << "frame " << order[i];
        }
        // The frames' size, not the size stated, settles the decoder's threads.
        const KitMovieCodec* codec = kitMovieCodec();
        ASSERT_NE(codec, nullptr);
        setenv("ZOKA_MOVIE_THREADS", "4", 1);
        const support::MemoryMovieSource bytes(path_);
        KitMovieVideo* video = codec->openVideo(bytes.source(), 0, nullptr, false, 0);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(codec->videoFormat(video).width, c.stated.width);
        EXPECT_EQ(codec->nextVideoFrame(video), 1);
        unsetenv("ZOKA_MOVIE_THREADS");
        EXPECT_EQ(codec->videoFormat(video).width, c.frames.width);
        EXPECT_EQ(codec->videoFormat(video).height, c.frames.height);
        EXPECT_EQ(codec->videoThreads(video), c.frames.width * c.frames.height > 1280 * 720 ? 3 : 1);
        codec->closeVideo(video);
    }
}

// Memory or threads running out in a movie's worker never end the player: a load whose worker
// cannot start is refused as a damaged movie is, a frame whose block cannot be had is made at
// the next update, and a loop whose way back cannot be got ready is made when it comes, each
// frame in its place.
TEST_P(Movie, AWorkerThatRunsOutRefusesTheMovieOrMakesTheFrameAgain) {
    support::injectMovieFault(KitMovieFault::workerThreads);
    EXPECT_EQ(kitLoadImage(path_), -1);
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    support::injectMovieFault(KitMovieFault::frameBlock);
    kitSeekMoviePlayback(movie, 2 * kFrameMs);
    // The block refused is frame 2's as it is taken, or that of a frame being made ahead
    // meanwhile, which is made again as it is asked for: frame 2 shows by the next update.
    if (kitUpdateMovieFrame(movie) != 0) {
        EXPECT_EQ(kitUpdateMovieFrame(movie), 0);
    }
    EXPECT_EQ(frameOf(movie), 2);
    // The frame whose block was refused was still decoded: it is converted again, not decoded
    // again from the first frame.
    EXPECT_LE(kitMovieFramesDecoded(movie), kFrames);
    kitDeleteImage(movie);
    support::injectMovieFault(KitMovieFault::none);

    for (const KitMovieFault fault : {KitMovieFault::rewindThread, KitMovieFault::rewindFrame}) {
        SCOPED_TRACE(static_cast<int>(fault));
        const int looping = kitLoadImage(path_);
        ASSERT_NE(looping, -1);
        support::injectMovieFault(fault);
        kitSetMovieLooping(looping, 1);
        kitStartMoviePlayback(looping);
        for (const int frame : {3, 8, 12, 17, 21, 23}) {
            kitWait(kFrameMs / 2);
            while (kitGetMoviePlaybackTimeUs(looping) / 1000 < (frame % kFrames) * kFrameMs + kFrameMs / 2 ||
                   kitGetMoviePlaybackTimeUs(looping) / 1000 >= (frame % kFrames + 1) * kFrameMs)
                kitWait(1);
            EXPECT_EQ(frameOf(looping), frame % kFrames) << "at frame " << frame;
        }
        kitDeleteImage(looping);
    }
    support::injectMovieFault(KitMovieFault::none);
}

namespace {

// A movie's metadata in either form, holding words and a picture that name boxes: a title
// "Lost keys", a comment naming encryption, a cover of noise with samples-per-chunk tables in it.
class MovieWithMetadata : public MovieFileTest<bool> {};

}  // namespace

// The movie opens and plays its own frames; its loops, which open the file again without
// walking its boxes anew, too.
TEST_P(MovieWithMetadata, PlaysItsFramesAndLoops) {
    std::mt19937 random(11);
    support::Mp4Bytes cover(256 << 10);
    for (auto& byte : cover) byte = static_cast<std::uint8_t>(random());
    for (std::size_t at = 0; at + 16 < cover.size(); at += 4099) std::memcpy(cover.data() + at + 4, "stsc", 4);
    writeMovie("titled.mp4", support::withMp4Metadata(support::writeFfmpegMovie("mp4", "libx264", 64, 48, kFrames, kFps, greyFrame),
                                                      {"Lost keys", "a pssh inside", cover, GetParam()}));
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(kitGetMovieFrameCount(movie), kFrames);
    const auto frameShown = [movie] {
        int x = 0, y = 0;
        KitSurface* pixels = kitImagePixels(movie, &x, &y);
        return pixels ? (static_cast<int>((pixels->at(x + 10, y + 10) >> 8) & 0xFF) - 20 + 10) / 20 : -1;
    };
    EXPECT_EQ(frameShown(), 0);
    kitSetMovieLooping(movie, 1);
    kitStartMoviePlayback(movie);
    kitWait(kFrameMs * 7 / 2);
    EXPECT_EQ(frameShown(), 3);
    kitWait(kFrames * kFrameMs * 2);   // twice round
    EXPECT_EQ(frameShown(), 3);
    EXPECT_EQ(kitGetMoviePlaybackState(movie), 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, MovieWithMetadata, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "QuickTime" : "ITunes"; });
