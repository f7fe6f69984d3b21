// Movie pictures: the position and length the property query answers, and the restart of a
// looping picture's movie that stopped.

#include <cstdio>

#include "kit/movie/movie.h"
#include "kit/timing.h"
#include "picture_fixture.h"
#include "support/movie_writer.h"

namespace {

class PictureMovieQuery : public PictureTest {
protected:
    void writeMovie(const char* name, int frames, int fps) {
        auto grey = [](int i) { return KitSurface(32, 16, 0xFF000000u | static_cast<std::uint32_t>(i % 6 * 40) * 0x010101u); };
        const auto bytes = support::writeTheoraMovie(32, 16, frames, fps, grey);
        ASSERT_FALSE(bytes.empty());
        std::FILE* f = std::fopen((folder_.path / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

TEST_F(PictureMovieQuery, PositionAndLengthOfAMovie) {
    writeMovie("clip.ogv", 5, 10);   // five frames of 100 ms
    showOne(1, showValues("clip.ogv"));
    Game_Picture& movie = picture(1);
    ASSERT_EQ(movie.isMovie, 1);
    EXPECT_EQ(movie.queryProperty(22), 500);
    EXPECT_EQ(movie.queryProperty(21), 0);
    movie.applyEffect(25, 0, 0, 0, 0);   // resetting the effects leaves the movie running
    EXPECT_EQ(movie.moviePlaying, 1);
    EXPECT_EQ(kitGetMoviePlaybackState(movie.graph), 1);
    kitWait(250);
    updateAllPictures();
    EXPECT_EQ(movie.queryProperty(21), kitGetMoviePlaybackTime(movie.graph));
    EXPECT_GE(movie.queryProperty(21), 250);
    EXPECT_LT(movie.queryProperty(21), 500);

    // Stopped at its end: the whole length.
    kitWait(1000);
    updateAllPictures();
    ASSERT_EQ(movie.moviePlaying, 0);
    EXPECT_EQ(movie.queryProperty(21), 500);
    // Paused: within 24 ms of the end the whole length, further off the position itself.
    movie.applyEffect(18, 0, 0, 0, 0);
    struct Case {
        std::int32_t seek, expected;
    };
    for (const Case& c : {Case{100, 100}, Case{470, 470}, Case{476, 500}, Case{480, 500}}) {
        SCOPED_TRACE(c.seek);
        movie.applyEffect(19, c.seek, 0, 0, 0);
        updateAllPictures();
        ASSERT_EQ(movie.moviePlaying, 0);
        EXPECT_EQ(kitGetMoviePlaybackTime(movie.graph), c.seek);
        EXPECT_EQ(movie.queryProperty(21), c.expected);
    }

    // Not a movie: the kit answers -1 for both questions.
    writeImage("still.png", 8, 8);
    showOne(2, showValues("still.png"));
    EXPECT_EQ(picture(2).queryProperty(21), -1);
    EXPECT_EQ(picture(2).queryProperty(22), 0);
}

// Frames x microseconds passes the int32 range for a movie of 36 minutes or more: a
// 40-minute movie still reports 2,400,000 ms, not a negative length.
TEST_F(PictureMovieQuery, AFortyMinuteMovieKeepsItsLength) {
    writeMovie("long.ogv", 2400, 1);
    showOne(1, showValues("long.ogv"));
    Game_Picture& movie = picture(1);
    ASSERT_EQ(movie.isMovie, 1);
    ASSERT_EQ(kitGetMovieFrameCount(movie.graph), 2400);
    ASSERT_EQ(kitGetMovieFrameDuration(movie.graph), 1000000);
    EXPECT_EQ(movie.queryProperty(22), 2400000);
    movie.applyEffect(19, 2399000, 0, 0, 0);
    movie.applyEffect(18, 0, 0, 0, 0);
    EXPECT_GE(movie.queryProperty(21), 2398000);
}

// A picture that loops (as a save can say of a movie whose name does not) restarts its movie
// from the beginning when the movie stops at its end.
TEST_F(PictureMovieQuery, ALoopingPictureRestartsAStoppedMovie) {
    writeMovie("clip.ogv", 5, 10);
    showOne(1, showValues("clip.ogv"));
    Game_Picture& movie = picture(1);
    ASSERT_EQ(movie.movieLooping, 0);
    kitWait(1000);
    updateAllPictures();
    EXPECT_EQ(movie.moviePlaying, 0);   // not looping: it stays on its last frame

    showOne(1, showValues("clip.ogv"));   // shown again: from the beginning
    movie.movieLooping = 1;
    updateAllPictures();
    ASSERT_EQ(movie.moviePlaying, 1);
    kitWait(1000);
    updateAllPictures();
    EXPECT_EQ(movie.moviePlaying, 1);
    EXPECT_EQ(movie.moviePositionMs, 0);
    EXPECT_EQ(kitGetMoviePlaybackState(movie.graph), 1);
    EXPECT_EQ(kitGetMoviePlaybackTime(movie.graph), 0);
}

}  // namespace
