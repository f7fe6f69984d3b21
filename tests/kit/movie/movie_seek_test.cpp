// Seeking a movie: a frame far from the decoder is decoded from the last seek point before it, a
// key frame whose following frames are proved to be those decoding from the first frame gives.
// Every frame reached by a seek must be, pixel for pixel, the frame reached by decoding from the
// first; what the seek saves is counted in frames decoded (kitMovieFramesDecoded).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kit/graphics.h"
#include "kit/image_store.h"
#include "kit/kit_core.h"
#include "kit/movie/movie.h"
#include "kit/timing.h"
#include "support/movie_writer.h"
#include "support/temp_folder.h"

namespace {

constexpr int kSeekFrameMs = 40;   // 25 frames a second

struct SeekCase {
    const char* name;
    const char* container;   // nullptr: Ogg Theora
    const char* codec;
    support::FfmpegMovieOptions options;
    bool seeks;   // the movie has seek points past its first frame
    int width = 96, height = 64;
    int frames = 240;   // written
    int cut = 0;        // the first frames the edit list leaves out
};

// Key frames every 12 frames at most. The movies that fall back to decoding from the first frame
// cannot prove a key frame: their container gives no sample table, or pictures after a key frame
// in the file show before it (open GOPs, B-frames referring back across an I-VOP).
const SeekCase kSeekCases[] = {
    {"H264BPyramid", "mp4", "libx264", {12, 3, false, "b-pyramid=normal"}, true},
    {"H264NoBFrames", "mp4", "libx264", {12, 0, false, nullptr}, true},
    {"H264OpenGop", "mp4", "libx264", {12, 3, false, "open-gop=1"}, false},
    // Parameter sets repeated in the packets, which a decoder starting at a key frame would take
    // from the stream's header instead.
    {"H264HeadersInPackets", "mp4", "libx264", {12, 3, false, "repeat-headers=1"}, false},
    {"Hevc", "mp4", "libx265", {12, 3, false, "open-gop=0"}, true},
    {"HevcOpenGop", "mp4", "libx265", {12, 3, false, "open-gop=1"}, false},
    {"Mpeg4ClosedGop", "mp4", "mpeg4", {12, 2, true, nullptr}, true},
    {"Mpeg4BFramesAcrossKeyFrames", "mp4", "mpeg4", {12, 2, false, nullptr}, false},
    {"Mpeg4InAvi", "avi", "mpeg4", {12, 0, false, nullptr}, false},
    {"Mpeg1ProgramStream", "mpeg", "mpeg1video", {12, 0, false, nullptr}, false},
    {"OggTheora", nullptr, nullptr, {12, 0, false, nullptr}, false},
    // Above 1280 x 720: the decoder runs on frame threads, and a seek's fresh decoder on as many.
    {"H264FrameThreads", "mp4", "libx264", {4, 3, false, "subme=1:me=dia:trellis=0"}, true, 1296, 736, 48},
    // An edit list that starts the movie on its sixth picture: the pictures it cuts are decoded
    // for their references but never shown, so a key frame's place counts only those shown.
    {"H264EditListCut", "mp4", "libx264", {12, 3, false, nullptr}, true, 96, 64, 240, 5},
};

// The MP4 movie with its edit list starting cut frames later (its first entry's media time moved
// on by cut times the first sample length of its time-to-sample table), as an editor trims a film.
std::vector<std::uint8_t> cutByEditList(std::vector<std::uint8_t> movie, int cut) {
    const auto find = [&](const char* type) {
        const auto at = std::search(movie.begin(), movie.end(), type, type + 4);
        return at == movie.end() ? std::size_t{0} : static_cast<std::size_t>(at - movie.begin());
    };
    const auto word = [&](std::size_t at) {
        return std::uint32_t{movie[at]} << 24 | std::uint32_t{movie[at + 1]} << 16 | std::uint32_t{movie[at + 2]} << 8 |
               movie[at + 3];
    };
    const std::size_t edits = find("elst"), times = find("stts");
    // Version 0 lists: after the type, version and flags, the count, then per entry the segment's
    // length, its media time and its rate; the time table's first entry is a count and a length.
    if (edits == 0 || times == 0 || movie[edits + 4] != 0 || word(times + 8) == 0) return {};
    const std::uint32_t media = word(edits + 16) + static_cast<std::uint32_t>(cut) * word(times + 16);
    for (int i = 0; i < 4; ++i) movie[edits + 16 + i] = static_cast<std::uint8_t>(media >> (24 - 8 * i));
    return movie;
}

// A fine grain drifting under moving bands, and a bar whose length is the frame's index: frames
// refer to each other as a film's do, and each differs from the others.
KitSurface driftingFrame(int width, int height, int index) {
    KitSurface frame(width, height, 0xFF000000u);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto u = static_cast<std::uint32_t>(x + index), v = static_cast<std::uint32_t>(y);
            const std::uint32_t grain = ((u / 3 * 73856093u) ^ (v / 3 * 19349663u)) >> 26;
            const std::uint32_t band = static_cast<std::uint32_t>((x + 2 * y) / 6 + index * 3) & 127;
            const std::uint32_t bar = y < 6 && x < index % width ? 200 : 0;
            frame.row(y)[x] = 0xFF000000u | (band + grain) << 16 | (grain * 3 + bar / 2) << 8 | (bar + grain);
        }
    return frame;
}

class SeekingMovie : public ::testing::TestWithParam<SeekCase> {
protected:
    static void SetUpTestSuite() {
        setenv("ZOKA_KIT_BACKEND", "headless", 1);
        setenv("ZOKA_MAX_FRAMES", "0", 1);
        kitSetScreenMode(64, 48, 32, 60);
        ASSERT_EQ(kitInitialize(), 0);
    }
    static void TearDownTestSuite() { kitShutdown(); }
    void TearDown() override { kitReleaseGraphics(); }

    // The movie is written, and its frames decoded from the first, once for the suite's tests.
    struct Written {
        std::vector<std::uint8_t> bytes;
        std::vector<KitPixels> reference;
    };
    static std::map<std::string, Written>& written() {
        static std::map<std::string, Written> movies;
        return movies;
    }

    void SetUp() override {
        const SeekCase& c = GetParam();
        // The names games give their movies.
        const std::string extension = !c.container                              ? ".ogv"
                                      : std::string_view(c.container) == "mpeg" ? ".mpg"
                                                                                : std::string(".") + c.container;
        path_ = (folder_.path / ("seek" + extension)).string();
        Written& movie = written()[c.name];
        if (movie.bytes.empty()) {
            const auto paint = [&](int i) { return driftingFrame(c.width, c.height, i); };
            movie.bytes = c.container ? support::writeFfmpegMovie(c.container, c.codec, c.width, c.height, c.frames,
                                                                  1000 / kSeekFrameMs, paint, c.options)
                                      : support::writeTheoraMovie(c.width, c.height, c.frames, 1000 / kSeekFrameMs,
                                                                  paint, c.options.keyFrameEvery);
            if (c.cut > 0) movie.bytes = cutByEditList(std::move(movie.bytes), c.cut);
        }
        ASSERT_FALSE(movie.bytes.empty());
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.bytes.data()), static_cast<std::streamsize>(movie.bytes.size()));
        if (movie.reference.empty()) {
            // Every frame decoded from the first, one after the other: no seek skips a frame.
            const int image = kitLoadImage(path_);
            ASSERT_NE(image, -1);
            ASSERT_EQ(kitGetMovieFrameCount(image), c.frames - c.cut);   // the edit list took
            for (int i = 0; i < c.frames - c.cut; ++i) movie.reference.push_back(frameAt(image, i));
            kitDeleteImage(image);
        }
        reference_ = movie.reference;
    }
    // Frames decoded at most by a movie loaded and sought to a frame, or sought back to one, that
    // decodes from the key frame before it: those the worker makes ahead of a frame (8 decoded
    // and 4 converted, beside the frame itself), twice, and a key frame interval.
    int frames() const { return static_cast<int>(reference_.size()); }
    static int seekBound(const SeekCase& c) { return c.options.keyFrameEvery + 26; }

    // The movie's pixels once it is sought to the middle of frame index (of its length past the
    // end, for a looping one) and updated.
    static KitPixels frameAt(int movie, std::int64_t index) {
        EXPECT_EQ(kitSeekMoviePlayback(movie, static_cast<int>(index * kSeekFrameMs + kSeekFrameMs / 2)), 0);
        EXPECT_EQ(kitUpdateMovieFrame(movie), 0);
        int x = 0, y = 0;
        const KitSurface* pixels = kitImagePixels(movie, &x, &y);
        return pixels ? pixels->pixels : KitPixels();
    }
    // Whether frame index shows the frame decoded from the first (a failure names the frame).
    ::testing::AssertionResult shows(int movie, std::int64_t index, std::int64_t expected) {
        if (frameAt(movie, index) == reference_[static_cast<std::size_t>(expected)])
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "frame " << expected << " differs, sought as " << index;
    }
    ::testing::AssertionResult shows(int movie, std::int64_t index) { return shows(movie, index, index); }

    support::TempFolder folder_;
    std::string path_;
    std::vector<KitPixels> reference_;
};

}  // namespace

// Sought on a fresh load, far in, at a key frame and beside it, at the last frame: the frame
// decoded from the first, and the frames after it too. A movie with seek points reaches the frame
// with a few frames decoded, one without decodes every frame before it.
TEST_P(SeekingMovie, AFreshLoadSoughtFarInShowsTheFramesDecodedFromTheFirst) {
    const SeekCase& c = GetParam();
    const int last = frames() - 1;
    const int key = c.options.keyFrameEvery * (last * 5 / 6 / c.options.keyFrameEvery);   // a key frame at most
    for (const int target : {key - 1, key, key + 1, last * 5 / 6, last}) {
        SCOPED_TRACE(target);
        const int movie = kitLoadImage(path_);
        ASSERT_NE(movie, -1);
        EXPECT_TRUE(shows(movie, target));
        const std::int64_t decoded = kitMovieFramesDecoded(movie);
        // At most the frames made ahead of the first (8 decoded, 4 converted), a key frame
        // interval, and the frames made ahead of the one sought.
        if (c.seeks && target > seekBound(c)) {
            EXPECT_LE(decoded, seekBound(c));
        } else if (!c.seeks) {
            EXPECT_GT(decoded, target);
        }
        for (int next = target + 1; next <= std::min(target + 3, last); ++next) EXPECT_TRUE(shows(movie, next));
        kitDeleteImage(movie);
    }
}

// Back, forth and back again in an order of its own, every frame of the movie: each key frame, and
// the frames on either side of it, reached from wherever the decoder stood.
TEST_P(SeekingMovie, EveryFrameSoughtInAnyOrderShowsTheFrameDecodedFromTheFirst) {
    const SeekCase& c = GetParam();
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    // Every frame, or every third of the large movie (key frames, and frames on either side of one).
    std::vector<int> order;
    for (int i = 0; i < frames(); ++i)
        if (c.width <= 1280 || i % 3 == 0) order.push_back(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (const int target : order) EXPECT_TRUE(shows(movie, target));
    kitDeleteImage(movie);
}

// Back from late in the movie to the middle: a movie with seek points decodes from the key frame
// before it rather than from the first frame.
TEST_P(SeekingMovie, ASeekBackDecodesFromTheKeyFrameBeforeIt) {
    const SeekCase& c = GetParam();
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    const int late = frames() - 2, middle = frames() / 2 + 1;
    EXPECT_TRUE(shows(movie, late));
    const std::int64_t before = kitMovieFramesDecoded(movie);
    EXPECT_TRUE(shows(movie, middle));
    const std::int64_t decoded = kitMovieFramesDecoded(movie) - before;
    if (c.seeks && middle > seekBound(c)) {
        EXPECT_LE(decoded, seekBound(c));
    } else if (!c.seeks) {
        EXPECT_GT(decoded, middle);
    }
    for (int next = middle + 1; next < middle + 4; ++next) EXPECT_TRUE(shows(movie, next));
    kitDeleteImage(movie);
}

// A looping movie sought near its end plays on across its loop point: the frames after the last
// are the first ones again, the way back got ready after the seek.
TEST_P(SeekingMovie, ALoopingMovieSoughtNearItsEndPlaysOnAcrossTheLoop) {
    const int movie = kitLoadImage(path_);
    ASSERT_NE(movie, -1);
    ASSERT_EQ(kitSetMovieLooping(movie, 1), 0);
    EXPECT_TRUE(shows(movie, frames() - 20));
    bool wrapped = false;
    std::int64_t previous = frames() - 20;
    for (int step = 0; step < 26; ++step) {
        // A game frame's time played, then held still while the frame is looked at.
        kitStartMoviePlayback(movie);
        kitWait(kSeekFrameMs);
        kitPauseMoviePlayback(movie);
        ASSERT_EQ(kitUpdateMovieFrame(movie), 0);
        const std::int64_t index = kitGetMoviePlaybackTimeUs(movie) / (kSeekFrameMs * 1000);
        ASSERT_LT(index, frames());
        wrapped = wrapped || index < previous;
        previous = index;
        int x = 0, y = 0;
        EXPECT_EQ(kitImagePixels(movie, &x, &y)->pixels, reference_[static_cast<std::size_t>(index)]) << "frame " << index;
    }
    EXPECT_TRUE(wrapped);
    kitDeleteImage(movie);
}

INSTANTIATE_TEST_SUITE_P(Streams, SeekingMovie, ::testing::ValuesIn(kSeekCases),
                         [](const auto& info) { return std::string(info.param.name); });
