// Movie images on a 64 x 48, ten-frame (one second) fixture whose frames differ in colour.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "kit/graphics.h"
#include "kit/image_store.h"
#include "kit/kit_core.h"
#include "kit/movie.h"
#include "kit/timing.h"
#include "support/movie_writer.h"
#include "support/temp_folder.h"

namespace {

constexpr int kFrames = 10;

// Frame i is a flat grey of level 20 + 20 i, so the decoded frame can be told by its colour.
KitSurface greyFrame(int i) {
    // Levels run from 20 for frame 0 to 200 for frame 9, so each fits a byte and neighbours lie 20
    // apart, which leaves room for the codec's rounding. Frame 3, for example, is 80 in red, green
    // and blue alike.
    const std::uint32_t level = static_cast<std::uint32_t>(20 + 20 * i);
    return KitSurface(64, 48, 0xFF000000u | level << 16 | level << 8 | level);
}

// The kit is started once for the whole suite, while every test writes its own movie into its own
// folder and drops its images afterwards.
class Movie : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("ZOKA_KIT_BACKEND", "headless", 1);
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        kitSetScreenMode(64, 48, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    static void TearDownTestSuite() { kitShutdown(); }

    void SetUp() override {
        path_ = (folder_.path / "clouds_loop.ogv").string();
        const auto bytes = support::writeTheoraMovie(64, 48, kFrames, 10, greyFrame);
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // movie.
        ASSERT_FALSE(bytes.empty());
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a test loads the file.
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override { kitReleaseGraphics(); }

    // The grey level of the movie's current frame.
    static int level(int image) {
        int x = 0, y = 0;
        // x and y receive where the image starts within the surface, so the same read works for a
        // cell. The point 10, 10 from there lies inside both the movie and the 32 x 24 cell used
        // below. Green stands for the grey.
        KitSurface* pixels = kitImagePixels(image, &x, &y);
        return pixels ? static_cast<int>((pixels->at(x + 10, y + 10) >> 8) & 0xFF) : -1;
    }
    // The frame a grey level belongs to (the codec may be off by a level or two).
    static int frameOf(int image) { return (level(image) - 20 + 10) / 20; }

    support::TempFolder folder_;
    std::string path_;
};

}  // namespace

TEST_F(Movie, OpensWithItsFrameCountAndLength) {
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    int w = 0, h = 0;
    kitGetImageSize(movie, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(kitGetMovieFrameCount(movie), kFrames);
    // In microseconds: ten frames a second make 100000 each. Playback times below are in
    // milliseconds.
    EXPECT_EQ(kitGetMovieFrameDuration(movie), 100000);
    EXPECT_EQ(frameOf(movie), 0);
    EXPECT_EQ(kitGetMoviePlaybackState(movie), 0);
    // An image is no movie.
    const int image = kitMakeImage(4, 4);
    EXPECT_EQ(kitStartMoviePlayback(image), -1);
    EXPECT_EQ(kitGetMovieFrameCount(image), -1);
}

TEST_F(Movie, PlaysByTheClockSeeksAndStopsOnItsLastFrame) {
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    kitStartMoviePlayback(movie);
    EXPECT_EQ(kitGetMoviePlaybackState(movie), 1);
    // 350 ms falls in the middle of frame 3, which shows from 300 to 400.
    kitWait(350);
    EXPECT_EQ(frameOf(movie), 3);
    kitSeekMoviePlayback(movie, 700);
    EXPECT_EQ(frameOf(movie), 7);
    kitSeekMoviePlayback(movie, 100);   // back: decoded again from the start
    EXPECT_EQ(frameOf(movie), 1);
    kitPauseMoviePlayback(movie);
    const int paused = kitGetMoviePlaybackTime(movie);
    kitWait(500);
    EXPECT_EQ(kitGetMoviePlaybackTime(movie), paused);
    kitStartMoviePlayback(movie);
    // Far beyond the end: without looping, the time stops at the length of 1000 ms and the state
    // returns to 0 without a pause.
    kitWait(3000);
    EXPECT_EQ(frameOf(movie), kFrames - 1);
    EXPECT_EQ(kitGetMoviePlaybackState(movie), 0);
    EXPECT_EQ(kitGetMoviePlaybackTime(movie), 1000);
}

TEST_F(Movie, ALoopingMovieStartsAgainAndCellsFollowItsFrames) {
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    const int cell = kitDeriveImage(0, 0, 32, 24, movie);
    kitSetMovieLooping(movie, 1);
    kitStartMoviePlayback(movie);
    kitWait(1250);
    // The cell is read before the movie itself, so it has to follow the clock on its own. 1250 ms
    // is one round of 1000 and 250 more, hence frame 2.
    EXPECT_EQ(frameOf(cell), 2);
    EXPECT_EQ(kitGetMoviePlaybackState(movie), 1);
    EXPECT_EQ(kitGetMoviePlaybackTime(movie), 250);
    kitSetMoviePlaybackRate(movie, 2.0);
    // At double rate 200 ms count as 400: 250 + 400 = 650, frame 6.
    kitWait(200);
    EXPECT_EQ(frameOf(movie), 6);
    kitSetMoviePlaybackVolume(movie, 20000);
    EXPECT_EQ(kitGetMoviePlaybackVolume(movie), 10000);
}

TEST_F(Movie, TheSameVirtualTimeShowsTheSamePixels) {
    std::vector<std::uint32_t> runs[2];
    for (auto& run : runs) {
        const int movie = kitLoadImage(path_);
        ASSERT_NE(movie, -1);
        kitStartMoviePlayback(movie);
        kitWait(420);
        int x = 0, y = 0;
        // Copies the pixels, since the image is deleted before the runs are compared.
        run = kitImagePixels(movie, &x, &y)->pixels;
        kitDeleteImage(movie);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(Movie, DamagedMoviesDoNotOpen) {
    std::ifstream in(path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string cut = (folder_.path / "cut.ogv").string();
    // An empty file, one ending within the first Ogg page, and one with a twentieth of the bytes.
    for (std::size_t keep : {std::size_t{0}, std::size_t{30}, bytes.size() / 20}) {
        std::ofstream(cut, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(keep));
        EXPECT_EQ(kitLoadImage(cut), -1) << keep;
    }
    std::ofstream((folder_.path / "film.mp4").string()) << "not a movie";
    EXPECT_EQ(kitLoadImage((folder_.path / "film.mp4").string()), -1);
}
