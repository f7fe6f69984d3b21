// A plain MP4 movie's video, which the movie module reads from the file's sample tables instead
// of through FFmpeg's container reader, gives the frames FFmpeg's own reader and decoder give:
// every frame, in order, with its size and range, at the frame length FFmpeg's reader states,
// whatever the codec, the B-frames, the sound beside it or where the movie header lies, and on
// frame threads as on one. Its sound, read the same way, gives the samples FFmpeg's reader and
// decoder give, at the same rate and channels, its encoder's priming skipped as FFmpeg skips it.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/movie/movie_codec.h"
#include "support/movie_byte_source.h"
#include "support/movie_packets.h"
#include "support/movie_writer.h"
#include "support/mp4_boxes.h"

namespace {

using TableMovieBytes = std::vector<std::uint8_t>;

struct ModuleVideo {
    std::int64_t frameUs = 0;
    std::vector<std::uint64_t> frames;
};

ModuleVideo decodeWithModule(const KitMovieCodec* codec, const TableMovieBytes& bytes) {
    ModuleVideo out;
    const support::MemoryMovieSource source(bytes);
    KitMovieVideo* video = codec->openVideo(source.source(), 0, nullptr, false, 0);
    if (!video) return out;
    out.frameUs = codec->videoFormat(video).frameUs;
    while (codec->nextVideoFrame(video) == 1) {
        KitMovieFrame* frame = codec->holdVideoFrame(video);
        KitMoviePlanes planes;
        if (frame && codec->videoFramePlanes(frame, &planes))
            out.frames.push_back(support::referenceFrameHash(planes.data, planes.strides, planes.width, planes.height,
                                                             planes.fullRange));
        else
            out.frames.push_back(0);
        codec->releaseVideoFrame(frame);
    }
    codec->closeVideo(video);
    return out;
}

KitSurface tablesPicture(int width, int height, int i) {
    KitSurface picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool square = x >= (i * 5) % (width - 16) && x < (i * 5) % (width - 16) + 16 && y >= 16 && y < 40;
            picture.at(x, y) = square ? 0xFFE02020u
                                      : 0xFF000000u | static_cast<std::uint32_t>(x * 255 / width) << 8 |
                                            static_cast<std::uint32_t>(y * 255 / height);
        }
    return picture;
}

struct ModuleSound {
    int channels = 0, rate = 0;
    std::vector<float> samples;
};

// The sound as the module's track gives it, read in blocks of an odd length.
std::optional<ModuleSound> readWithModule(const KitMovieCodec* codec, const TableMovieBytes& bytes) {
    const support::MemoryMovieSource source(bytes);
    ModuleSound out;
    KitMovieTrack* track = codec->openTrack(source.source(), false, &out.channels, &out.rate);
    if (!track) return std::nullopt;
    std::vector<float> block(1001 * static_cast<std::size_t>(out.channels));
    for (long got; (got = codec->readTrack(track, block.data(), 1001)) > 0;)
        out.samples.insert(out.samples.end(), block.begin(), block.begin() + got * out.channels);
    codec->closeTrack(track);
    return out;
}

TableMovieBytes seedMovie(const char* name) {
    return support::MemoryMovieSource(std::string(ZOKA_MP4_SEEDS) + "/" + name).bytes();
}

}  // namespace

TEST(MovieSampleTables, PlayTheFramesFfmpegsReaderAndDecoderGive) {
    const KitMovieCodec* codec = kitMovieCodec();
    ASSERT_NE(codec, nullptr);
    struct Shape {
        const char* name;
        const char* codec;
        int width, height, frames, bFrames, toneHz;
        bool headerFirst;
        const char* soundCodec;
    };
    const Shape shapes[] = {
        {"H.264 without B-frames", "libx264", 64, 48, 30, 0, 0, false, "mp2"},
        {"H.264 with B-frames and sound", "libx264", 64, 48, 30, 3, 440, false, "mp2"},
        {"H.264 with AAC sound, header first", "libx264", 64, 48, 30, 2, 440, true, "aac"},
        // Above 1280 x 720: decoded on frame threads from the first packet.
        {"H.264 with B-frames on frame threads", "libx264", 1296, 736, 8, 3, 0, false, "mp2"},
        {"HEVC", "libx265", 64, 48, 30, -1, 0, false, "mp2"},
        {"MPEG-4 part 2 with B-frames and sound", "mpeg4", 64, 48, 30, 2, 440, false, "mp2"},
    };
    std::vector<std::pair<std::string, TableMovieBytes>> movies;
    for (const Shape& shape : shapes) {
        support::FfmpegMovieOptions options;
        options.bFrames = shape.bFrames;
        options.toneHz = shape.toneHz;
        options.soundCodec = shape.soundCodec;
        options.movieHeaderFirst = shape.headerFirst;
        movies.emplace_back(shape.name, support::writeFfmpegMovie("mp4", shape.codec, shape.width, shape.height, shape.frames, 25,
                                                                  [&](int i) { return tablesPicture(shape.width, shape.height, i); },
                                                                  options));
    }
    // The files the check of a movie played without the container readers plays.
    for (const char* seed : {"h264_b_frames.mp4", "h264_aac_header_first.mp4", "hevc.mp4", "mpeg4.mp4"})
        movies.emplace_back(seed, seedMovie(seed));
    for (const auto& [name, bytes] : movies) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        const auto reference = support::decodeReferenceVideo(bytes);
        ASSERT_TRUE(reference);
        ASSERT_GT(reference->rateNum, 0);
        const ModuleVideo played = decodeWithModule(codec, bytes);
        EXPECT_EQ(played.frameUs, 1'000'000LL * reference->rateDen / reference->rateNum);
        EXPECT_EQ(played.frames, reference->frames);
        EXPECT_EQ(std::count(played.frames.begin(), played.frames.end(), 0u), 0);
    }
}

// The count of an H.264 or HEVC movie's frames, which looks for its seek points, reads the
// sample tables and, of each sample, its units' headers only: a small part of a movie whose
// pictures are large. It finds a seek point at each key frame all the same (the encoder's every
// fourth frame, none of which any later picture shows before), and its count is the frames played.
TEST(MovieSampleTables, TheCountReadsTheUnitsHeadersAndFindsTheSeekPoints) {
    const KitMovieCodec* codec = kitMovieCodec();
    ASSERT_NE(codec, nullptr);
    constexpr int kFrames = 24, kKeyEvery = 4;
    for (const char* encoder : {"libx264", "libx265"}) {
        SCOPED_TRACE(encoder);
        support::FfmpegMovieOptions options;
        options.keyFrameEvery = kKeyEvery;
        options.bFrames = 2;
        options.encoderParams = std::string_view(encoder) == "libx265" ? "open-gop=0" : nullptr;
        const TableMovieBytes bytes = support::writeFfmpegMovie("mp4", encoder, 640, 480, kFrames, 25,
                                                                [](int i) { return tablesPicture(640, 480, i); }, options);
        ASSERT_FALSE(bytes.empty());
        const support::MemoryMovieSource source(bytes);
        KitMovieVideo* video = codec->openVideoPackets(source.source());
        ASSERT_NE(video, nullptr);
        const std::size_t opened = source.bytesRead();
        EXPECT_EQ(codec->countVideoFrames(video, 1 << 20), kFrames);
        EXPECT_LT(source.bytesRead() - opened, bytes.size() / 20) << "of " << bytes.size();
        std::vector<KitMovieSeekPoint> points(kFrames);
        const std::int64_t found = codec->videoSeekPoints(video, points.data(), kFrames);
        ASSERT_EQ(found, kFrames / kKeyEvery);
        for (std::int64_t i = 0; i < found; ++i) EXPECT_EQ(points[static_cast<std::size_t>(i)].frame, i * kKeyEvery);
        codec->closeVideo(video);
    }
}

TEST(MovieSampleTables, PlayTheSoundFfmpegsReaderAndDecoderGive) {
    const KitMovieCodec* codec = kitMovieCodec();
    ASSERT_NE(codec, nullptr);
    struct Shape {
        const char* name;
        const char* codec;
        int channels, rate;
    };
    const Shape shapes[] = {
        {"AAC, mono, 44.1 kHz", "aac", 1, 44100},
        {"AAC, stereo, 48 kHz", "aac", 2, 48000},
        {"MPEG audio, mono, 44.1 kHz", "mp2", 1, 44100},
        {"MPEG audio, stereo, 48 kHz", "mp2", 2, 48000},
    };
    // The sound track's edit (duration in the movie's milliseconds, media time in the sound's
    // samples) replaced: starting inside a sample or a second in, ending early, or at the start.
    const std::pair<std::uint32_t, std::uint32_t> edits[] = {{2900, 2112}, {1900, 44100}, {1000, 1024}, {0x00FFFFFF, 0}};
    std::vector<std::pair<std::string, TableMovieBytes>> movies;
    for (const Shape& shape : shapes) {
        support::FfmpegMovieOptions options;
        options.toneHz = 440;
        options.soundCodec = shape.codec;
        options.soundChannels = shape.channels;
        options.soundRate = shape.rate;
        const TableMovieBytes movie = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 75, 25,
                                                                [](int i) { return tablesPicture(64, 48, i); }, options);
        movies.emplace_back(shape.name, movie);
        for (const auto& [duration, mediaTime] : edits)
            movies.emplace_back(std::string(shape.name) + ", edit from " + std::to_string(mediaTime),
                                support::withMp4BoxPayload(movie, {"moov", "trak#1", "edts", "elst"},
                                                           support::mp4Words({0, 1, duration, mediaTime, 0x10000})));
    }
    movies.emplace_back("h264_aac_header_first.mp4", seedMovie("h264_aac_header_first.mp4"));
    for (const auto& [name, bytes] : movies) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        const auto reference = support::decodeReferenceSound(bytes);
        ASSERT_TRUE(reference);
        ASSERT_FALSE(reference->samples.empty());
        const auto played = readWithModule(codec, bytes);
        ASSERT_TRUE(played);
        EXPECT_EQ(played->channels, reference->channels);
        EXPECT_EQ(played->rate, reference->rate);
        ASSERT_EQ(played->samples.size(), reference->samples.size());
        EXPECT_TRUE(played->samples == reference->samples);
    }
}
