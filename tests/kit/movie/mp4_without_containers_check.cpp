// A plain MP4 movie's pictures and sound are read from its sample tables: opening and playing
// one maps none of FFmpeg's container readers, which the module opens only when asked to (or
// when a movie needs them), and the kit does not ask for them in a game of MP4 movies. This runs
// as a program of its own, linked with the kit alone: the other test programs link FFmpeg's
// libraries through the test support, which maps them at their start.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/kit_core.h"
#include "kit/movie/movie.h"
#include "kit/movie/movie_codec.h"
#include "support/movie_byte_source.h"

namespace {

bool containerReadersMapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return all.find("libavformat") != std::string::npos;
}

// Waits a while for the readers to be mapped; whether they are.
bool readersMappedSoon() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!containerReadersMapped() && std::chrono::steady_clock::now() < until) ::usleep(2000);
    return containerReadersMapped();
}

// In a process of its own (the module and its readers stay loaded once loaded), a game whose data
// folder holds the movie given: started headless, its module loaded by the kit's loader thread,
// and its first frame presented. Exits with 0 when the readers were mapped as expected: ahead of
// the game's first frame, or not at all once the loader thread is done.
void startGameWithMovie(const char* movieName, const std::vector<std::uint8_t>& movie, bool readersAhead) {
    char folder[] = "/tmp/zoka-readers-XXXXXX";
    if (!::mkdtemp(folder)) std::exit(3);
    std::ofstream(std::string(folder) + "/" + movieName, std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    ::setenv("ZOKA_KIT_BACKEND", "headless", 1);
    ::setenv("ZOKA_MAX_FRAMES", "0", 1);
    kitPrepareMoviesFor(folder);
    if (kitInitialize() != 0 || !kitMovieCodec()) std::exit(4);
    const bool ahead = readersAhead ? readersMappedSoon() : containerReadersMapped();
    kitPresentFrame();
    kitFinishMoviePreparation();   // joins the loader thread: whatever it opens is open now
    const bool mapped = containerReadersMapped();
    kitShutdown();
    std::filesystem::remove_all(folder);
    std::exit(ahead == readersAhead && mapped == readersAhead ? 0 : 1);
}

}  // namespace

// A game whose movies are all MP4 files never has the readers opened beside it, since its movies
// play without them; a game with a movie of another container needs them for it, and has them
// opened right after the decoders, as its start goes on.
TEST(Mp4WithoutContainers, TheLoaderOpensTheReadersOnlyForAGameWithMoviesOfOtherContainers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const support::MemoryMovieSource mp4{std::string(ZOKA_PLAIN_MP4_PATH)};
    ASSERT_FALSE(mp4.bytes().empty());
    EXPECT_EXIT(startGameWithMovie("intro.mp4", mp4.bytes(), false), ::testing::ExitedWithCode(0), "");
    // Named as the sample game names its MPEG movie, and no MP4 by its bytes.
    std::vector<std::uint8_t> mpeg = {0, 0, 1, 0xBA};
    mpeg.resize(2048);
    EXPECT_EXIT(startGameWithMovie("clouds_loop.mpg", mpeg, true), ::testing::ExitedWithCode(0), "");
}

TEST(Mp4WithoutContainers, APlainMp4MoviePlaysWithoutTheContainerReaders) {
    const KitMovieCodec* codec = kitMovieCodec();
    ASSERT_NE(codec, nullptr);
    ASSERT_FALSE(containerReadersMapped());

    const support::MemoryMovieSource played{std::string(ZOKA_PLAIN_MP4_PATH)};
    ASSERT_FALSE(played.bytes().empty());
    KitMovieVideo* video = codec->openVideo(played.source(), 0, nullptr, false, 0);
    ASSERT_NE(video, nullptr);
    int frames = 0;
    while (codec->nextVideoFrame(video) == 1) ++frames;
    codec->closeVideo(video);
    EXPECT_GT(frames, 1);

    const support::MemoryMovieSource counted(played.bytes());
    KitMovieVideo* packets = codec->openVideoPackets(counted.source());
    ASSERT_NE(packets, nullptr);
    EXPECT_EQ(codec->countVideoFrames(packets, 1 << 20), frames);
    codec->closeVideo(packets);
    EXPECT_FALSE(containerReadersMapped());

    // Its AAC sound, whose edit skips the encoder's priming.
    const support::MemoryMovieSource heard{std::string(ZOKA_SOUND_MP4_PATH)};
    ASSERT_FALSE(heard.bytes().empty());
    int channels = 0, rate = 0;
    KitMovieTrack* track = codec->openTrack(heard.source(), false, &channels, &rate);
    ASSERT_NE(track, nullptr);
    std::vector<float> samples(4096 * static_cast<std::size_t>(channels));
    long read = 0;
    for (long got; (got = codec->readTrack(track, samples.data(), 4096)) > 0;) read += got;
    codec->closeTrack(track);
    EXPECT_GT(read, rate / 2);
    EXPECT_FALSE(containerReadersMapped());

    // The check sees the readers once they are opened.
    codec->openContainerReaders();
    EXPECT_TRUE(containerReadersMapped());
}
