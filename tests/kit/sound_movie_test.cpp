// A movie's sound track plays with its pictures: started, paused, re-rated and turned down
// with the movie.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>

#include "kit/files.h"
#include "kit/graphics.h"
#include "kit/movie/movie.h"
#include "kit/movie/movie_codec.h"
#include "kit/sound.h"
#include "kit/sound_movie.h"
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

// The plain files, noting the largest read asked of any of them.
class ReadSizeStreams : public KitFileStreams {
public:
    std::unique_ptr<KitFileStream> open(std::string_view path) override {
        auto plain = kitPlainFileStreams().open(path);
        return plain ? std::make_unique<Stream>(std::move(plain), largest) : nullptr;
    }
    std::unique_ptr<KitFileFinder> find(std::string_view pattern) override {
        return kitPlainFileStreams().find(pattern);
    }
    std::atomic<std::size_t> largest{0};

private:
    class Stream : public KitFileStream {
    public:
        Stream(std::unique_ptr<KitFileStream> plain, std::atomic<std::size_t>& largest)
            : plain_(std::move(plain)), largest_(largest) {}
        std::int64_t size() const override { return plain_->size(); }
        std::int64_t tell() const override { return plain_->tell(); }
        bool seek(std::int64_t position) override { return plain_->seek(position); }
        std::size_t read(std::span<std::uint8_t> into) override {
            std::size_t seen = largest_.load();
            while (into.size() > seen && !largest_.compare_exchange_weak(seen, into.size())) {}
            return plain_->read(into);
        }

    private:
        std::unique_ptr<KitFileStream> plain_;
        std::atomic<std::size_t>& largest_;
    };
};

// Pictures of noise, so that the file is far larger than any piece the movie's decoders read.
KitSurface noise(int index) {
    std::mt19937 random(static_cast<unsigned>(index));
    KitSurface picture(96, 96, 0xFF000000u);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) picture.row(y)[x] = 0xFF000000u | (random() & 0xFFFFFFu);
    return picture;
}

// No movie is read whole, with a sound track or without one (or in a container that may add one
// as it is read, as MPEG's does): the sound track is read from the file as it plays, in pieces
// far smaller than the file, and plays.
TEST(MovieSoundBytes, NoMovieIsReadWholeAndItsSoundTrackPlaysAsItIsRead) {
    struct Case {
        const char* name;
        const char* container;   // nullptr: Ogg Theora, with Vorbis when sounding
        const char* codec;
        bool sounding;
    };
    const Case cases[] = {
        {"silent.ogv", nullptr, nullptr, false}, {"sounding.ogv", nullptr, nullptr, true},
        {"silent.mp4", "mp4", "libx264", false}, {"sounding.mp4", "mp4", "libx264", true},
        {"silent.avi", "avi", "mjpeg", false},   {"silent.mpg", "mpeg", "mpeg1video", false},
    };
    support::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes;
        if (!c.container) {
            bytes = support::writeTheoraMovie(96, 96, 20, 10, noise);
            if (c.sounding)
                bytes = support::muxOgg(bytes, support::writeVorbis(support::sineSound(1, 44100, 44100, 440, 0.5), {}, 0.6f, 2));
        } else {
            bytes = support::writeFfmpegMovie(c.container, c.codec, 96, 96, 20, 25, noise, c.sounding ? 440 : 0);
        }
        ASSERT_GT(bytes.size(), std::size_t{128} << 10);
        const auto path = folder.path / c.name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ReadSizeStreams streams;
        kitSetFileStreams(&streams);
        const int image = kitLoadImage(path.string());
        EXPECT_GT(image, 0);
        if (c.sounding) {
            kitStartMoviePlayback(image);
            kitRenderAudio(2048);
            EXPECT_GT(energy(kitRenderAudio(4410)), 0.05);
        }
        kitDeleteImage(image);
        kitSetFileStreams(nullptr);   // once the movie's threads have ended
        EXPECT_LT(streams.largest.load(), bytes.size() / 2);
    }
}

// The module's table with the frames its sound tracks decode counted, all of them and those
// decoded on the thread that made the table.
struct CountedTrackDecodes {
    CountedTrackDecodes() : table(*kitMovieCodec()) {
        real = kitMovieCodec();
        caller = std::this_thread::get_id();
        decoded = decodedByCaller = 0;
        table.readTrack = [](KitMovieTrack* track, float* out, long frames) {
            const long got = real->readTrack(track, out, frames);
            if (got > 0) decoded += got;
            if (got > 0 && std::this_thread::get_id() == caller) decodedByCaller += got;
            return got;
        };
    }
    KitMovieCodec table;
    static inline const KitMovieCodec* real = nullptr;
    static inline std::thread::id caller;
    static inline std::atomic<std::int64_t> decoded{0}, decodedByCaller{0};
};

// A 6 s MPEG movie's sound track, and what a decode of it from the start gives.
struct SixSecondTrack {
    SixSecondTrack()
        : bytes(std::make_shared<const std::vector<std::uint8_t>>(support::writeFfmpegMovie(
              "mpeg", "mpeg1video", 32, 32, 150, 25, [](int) { return KitSurface(32, 32, 0xFF404040u); }, 440))) {
        const auto whole = kitOpenMovieTrackDecoder(bytes);
        if (!whole) return;
        channels = whole->channels();
        rate = whole->rate();
        for (std::vector<float> block(4096 * static_cast<std::size_t>(channels));;) {
            const long got = whole->read(block.data(), 4096);
            if (got <= 0) break;
            fromStart.insert(fromStart.end(), block.begin(), block.begin() + got * channels);
        }
    }
    std::int64_t frames() const { return channels > 0 ? static_cast<std::int64_t>(fromStart.size()) / channels : 0; }

    KitSoundBytes bytes;
    int channels = 0, rate = 0;
    std::vector<float> fromStart;
};

// A movie's sound is placed at the pictures' position whenever the movie starts, pauses, seeks
// or changes rate: a step back among the frames its decoder gave last is served from them, a
// step ahead decodes on from where it stands, and only a step back past them decodes from the
// start again. After every step it reads what a decode from the start gives there.
TEST(MovieTrackDecoder, StepsBackAmongTheFramesLastDecodedDecodeNothingAgain) {
    ASSERT_NE(kitMovieCodec(), nullptr);
    const SixSecondTrack track;
    const int channels = track.channels, rate = track.rate;
    const std::vector<float>& fromStart = track.fromStart;
    ASSERT_GT(track.frames(), std::int64_t{5} * rate);
    CountedTrackDecodes counted;
    const auto decoder = kitOpenMovieTrackDecoder(track.bytes, counted.table);
    constexpr long kRead = 2000;
    std::vector<float> read(kRead * static_cast<std::size_t>(channels));
    std::int64_t decodedTo = 0;   // read the first four seconds
    for (std::vector<float> block(4096 * static_cast<std::size_t>(channels)); decodedTo < std::int64_t{4} * rate;) {
        const long got = decoder->read(block.data(), static_cast<long>(std::min<std::int64_t>(4096, std::int64_t{4} * rate - decodedTo)));
        ASSERT_GT(got, 0);
        decodedTo += got;
    }
    struct Step {
        const char* name;
        bool fromWhereItStands;   // to is that many frames from where the decoder stands
        std::int64_t to;
    };
    const Step steps[] = {
        {"a few milliseconds back", true, -800},
        {"to where it stands", true, 0},
        {"a third of a second back", true, -15000},
        {"a second ahead", true, rate},
        {"back past the frames it keeps, a second from the start", false, rate},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::int64_t to = step.fromWhereItStands ? decodedTo + step.to : step.to;
        const bool kept = to >= decodedTo - kKitMovieTrackKeptFrames && to <= decodedTo;
        const std::int64_t decodes = to > decodedTo ? to - decodedTo + kRead
                                     : kept      ? std::max<std::int64_t>(0, to + kRead - decodedTo)
                                                 : to + kRead;   // from the start
        counted.decoded = 0;
        ASSERT_TRUE(decoder->seek(to));
        ASSERT_EQ(decoder->read(read.data(), kRead), kRead);
        EXPECT_EQ(counted.decoded, decodes);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), fromStart.begin() + to * channels));
        decodedTo = to >= decodedTo - kKitMovieTrackKeptFrames ? std::max(decodedTo, to + kRead) : to + kRead;
    }
}

// A move that would decode more than two seconds of the track (a movie sought far ahead, or
// loaded again from a save and started where it was) is made on a thread beside the mix: the
// seek says so, the mix's thread decodes none of it, and once it is made the track reads what a
// decode from the start gives, at the place the mix asks for by then. So for a move far ahead
// and for one back past the kept frames, far from the start.
TEST(MovieTrackDecoder, FarMovesAreMadeBesideTheMix) {
    ASSERT_NE(kitMovieCodec(), nullptr);
    const SixSecondTrack track;
    ASSERT_GT(track.frames(), std::int64_t{5} * track.rate);
    CountedTrackDecodes counted;
    const auto decoder = kitOpenMovieTrackDecoder(track.bytes, counted.table);
    constexpr long kRead = 2000;
    std::vector<float> read(kRead * static_cast<std::size_t>(track.channels));
    for (const double seconds : {4.5, 2.5}) {
        SCOPED_TRACE(seconds);
        const auto asked = static_cast<std::int64_t>(seconds * track.rate);
        std::int64_t at = asked;
        counted.decodedByCaller = 0;
        EXPECT_FALSE(decoder->seek(at));
        EXPECT_TRUE(decoder->seekPending());
        // The mix asks again at each block, for where its clock stands by then (here a clock that
        // moves on by a frame a call for the first thousand, so that it stops whatever the speed
        // of the catch-up, which a real one never outruns).
        while (!decoder->seek(at)) {
            ASSERT_TRUE(decoder->seekPending());
            if (at < asked + 1000) ++at;
            std::this_thread::yield();
        }
        // At most the frames the mix's clock moved on by while the catch-up ran.
        EXPECT_LE(counted.decodedByCaller, at - asked);
        ASSERT_EQ(decoder->read(read.data(), kRead), kRead);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), track.fromStart.begin() + at * track.channels));
    }
}

TEST_F(MovieSound, DeletingTheMovieEndsItsSound) {
    kitStartMoviePlayback(image);
    kitDeleteImage(image);
    image = -1;
    EXPECT_EQ(energy(kitRenderAudio(4410)), 0.0);
}

}  // namespace
