// A movie's sound track plays with its pictures: started, paused, re-rated and turned down
// with the movie.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "kit/graphics.h"
#include "kit/movie.h"
#include "kit/sound.h"
#include "support/movie_writer.h"
#include "support/sound_writer.h"
#include "support/temp_folder.h"

namespace {

double energy(const std::vector<float>& mix) {
    double sum = 0;
    for (float x : mix) sum += x * x;
    return sum / std::max<std::size_t>(1, mix.size());
}

class MovieSound : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pictures = support::writeTheoraMovie(32, 32, 10, 10, [](int i) { return KitSurface(32, 32, 0xFF000000u + i * 20); });
        const auto sound = support::writeVorbis(support::sineSound(1, 44100, 44100, 440, 0.5), {}, 0.6f, 2);
        const auto path = folder.path / "clip.ogv";
        const auto bytes = support::muxOgg(pictures, sound);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        image = kitLoadImage(path.string());
        ASSERT_GT(image, 0);
    }
    void TearDown() override { kitDeleteImage(image); }

    support::TempFolder folder;
    int image = -1;
};

TEST_F(MovieSound, PlaysWithTheMovieAndStopsWithIt) {
    EXPECT_EQ(energy(kitRenderAudio(4410)), 0.0) << "silent until started";
    kitStartMoviePlayback(image);
    EXPECT_NEAR(energy(kitRenderAudio(4410)), 0.125, 0.02) << "a sine of amplitude 0.5 at full volume";
    kitPauseMoviePlayback(image);
    EXPECT_EQ(energy(kitRenderAudio(4410)), 0.0);
    kitDeleteAllSounds(0);
    kitStartMoviePlayback(image);
    EXPECT_GT(energy(kitRenderAudio(4410)), 0.1) << "deleting the game's sounds leaves the movie's";
}

TEST_F(MovieSound, VolumeIsHundredthsOfADecibelBelowFull) {
    kitSetMoviePlaybackVolume(image, 8000);   // -20 dB: a tenth of the amplitude
    kitStartMoviePlayback(image);
    kitRenderAudio(256);
    EXPECT_NEAR(energy(kitRenderAudio(4410)), 0.125 / 100, 0.0005);
}

TEST_F(MovieSound, DoubleRateEndsTheSoundInHalfTheTime) {
    kitSetMoviePlaybackRate(image, 2.0);
    kitStartMoviePlayback(image);
    const auto first = kitRenderAudio(22050 - 1000);
    kitRenderAudio(2000);   // the end of the 1 s track, at 22050
    const auto after = kitRenderAudio(4410);
    EXPECT_GT(energy(first), 0.1);
    EXPECT_EQ(energy(after), 0.0);
}

// MPEG audio in an MPEG program stream goes the same way as Vorbis in Ogg, and seeking puts
// the sound at the pictures' position.
TEST(MovieSoundMpeg, PlaysTheTrackOfAnMpegMovieFromTheSoughtPosition) {
    support::TempFolder folder;
    const auto bytes = support::writeFfmpegMovie("mpeg", "mpeg1video", 32, 32, 25, 25,
                                                 [](int) { return KitSurface(32, 32, 0xFF404040u); }, 440);
    ASSERT_FALSE(bytes.empty());
    const auto path = folder.path / "clip.mpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const int image = kitLoadImage(path.string());
    ASSERT_GT(image, 0);
    kitStartMoviePlayback(image);
    kitRenderAudio(2048);
    EXPECT_NEAR(energy(kitRenderAudio(4410)), 0.125, 0.02);
    kitSeekMoviePlayback(image, 500);   // half of the 1 s track left
    EXPECT_NEAR(energy(kitRenderAudio(22050 - 4410)), 0.125, 0.02);
    kitRenderAudio(2 * 4410);   // the end, give or take the encoder's last block
    EXPECT_EQ(energy(kitRenderAudio(4410)), 0.0);
    kitDeleteImage(image);
}

TEST_F(MovieSound, DeletingTheMovieEndsItsSound) {
    kitStartMoviePlayback(image);
    kitDeleteImage(image);
    image = -1;
    EXPECT_EQ(energy(kitRenderAudio(4410)), 0.0);
}

}  // namespace
