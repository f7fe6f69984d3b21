// The MP4 sample tables' reader of the movie module against FFmpeg's own reader: for the movies
// FFmpeg's writer makes (H.264 with and without B-frames, HEVC, MPEG-4 part 2, key frames every
// frame or every 12, with MPEG audio or AAC sound, the movie header before or after the media
// data), each track it serves holds exactly the packets libavformat hands out: bytes, position,
// decoding and presentation times, key flags, codec configuration, and the picture stream's
// parameters a decoder made from it takes (frame rate, colours, fields, depth, tag, reordering
// depth), over hand-made variants of their entries and time tables too. Edit lists FFmpeg leaves the
// packets alone for are served with FFmpeg's times; those it applies by marking or leaving out
// samples, and the other shapes the reader does not serve, are refused, within the walk's bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/movie/module/mp4_samples.h"
#include "support/movie_packets.h"
#include "support/movie_writer.h"
#include "support/mp4_boxes.h"

namespace {

using SampleBytes = std::vector<std::uint8_t>;
using support::mp4Box;
using support::mp4Joined;
using support::mp4Text;
using support::mp4Words;

// A square moving over a gradient, so that encoders make predicted and bidirectional pictures.
KitSurface samplesPicture(int i) {
    KitSurface picture(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool square = x >= (i * 3) % 48 && x < (i * 3) % 48 + 16 && y >= 16 && y < 32;
            picture.at(x, y) = square ? 0xFFE02020u : 0xFF000000u | static_cast<std::uint32_t>(x * 4) << 8 | static_cast<std::uint32_t>(y * 5);
        }
    return picture;
}

struct SamplesRead {
    Mp4Movie movie;
    std::int64_t bytesRead = 0;
};

SamplesRead readSamples(const SampleBytes& file) {
    SamplesRead out;
    const KitMovieReadAt readAt = [&](std::int64_t at, std::uint8_t* into, std::size_t size) {
        if (at < 0 || static_cast<std::size_t>(at) >= file.size()) return std::size_t{0};
        const std::size_t n = std::min(size, file.size() - static_cast<std::size_t>(at));
        std::memcpy(into, file.data() + at, n);
        out.bytesRead += static_cast<std::int64_t>(n);
        return n;
    };
    out.movie = readMp4Samples(readAt, static_cast<std::int64_t>(file.size()));
    return out;
}

// The served track holds the stream's packets exactly.
void expectSamePackets(const SampleBytes& file, const Mp4Track& track, const support::DemuxedStream& stream) {
    ASSERT_EQ(track.refusal, Mp4Refusal::none) << mp4RefusalName(track.refusal);
    EXPECT_EQ(track.kind == Mp4TrackKind::video ? track.codecTag : track.format, stream.tag);
    EXPECT_EQ(track.config, stream.extradata);
    EXPECT_EQ(stream.timeBaseNum, 1);
    EXPECT_EQ(static_cast<int>(track.timescale), stream.timeBaseDen);
    ASSERT_EQ(track.samples.size(), stream.packets.size());
    for (std::size_t i = 0; i < track.samples.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        const Mp4Sample& sample = track.samples[i];
        const support::DemuxedPacket& packet = stream.packets[i];
        EXPECT_EQ(sample.offset, packet.pos);
        ASSERT_EQ(sample.size, packet.data.size());
        EXPECT_TRUE(std::equal(packet.data.begin(), packet.data.end(), file.begin() + sample.offset));
        EXPECT_EQ(sample.dts, packet.dts);
        EXPECT_EQ(sample.pts, packet.pts);
        EXPECT_EQ(sample.key, packet.key);
        EXPECT_EQ(sample.discard, packet.discard);
        // The first packet alone carries the sound's skip.
        EXPECT_EQ(packet.skipSamples, i == 0 ? track.skipSamples : 0);
        EXPECT_EQ(packet.sideData, packet.skipSamples > 0 ? 1 : 0);
    }
}

// The sound track states what FFmpeg's stream does of the parameters a decoder takes, and
// FFmpeg sets none of the others (but the bit rate, which it works out from the samples' sizes
// and the stream's length, and which no decoder the movie module opens reads).
void expectSameSoundParameters(const Mp4Track& track, const support::DemuxedStream& stream) {
    EXPECT_EQ(track.format, stream.tag);
    EXPECT_EQ(track.config, stream.extradata);
    EXPECT_EQ(track.channels, stream.channels);
    EXPECT_EQ(track.sampleRate, stream.sampleRate);
    EXPECT_EQ(track.depth, stream.bitsPerCodedSample);
    EXPECT_EQ(stream.channelOrder, 0);   // unspecified: the count alone
    for (const std::string& name : stream.otherParametersSet) ADD_FAILURE() << "FFmpeg sets " << name;
}

// The picture track states what FFmpeg's stream does of the parameters a decoder takes, and
// FFmpeg sets none of the others.
void expectSameParameters(const Mp4Track& track, const support::DemuxedStream& stream) {
    EXPECT_EQ(track.codecTag, stream.tag);
    EXPECT_EQ(track.depth, stream.bitsPerCodedSample);
    EXPECT_EQ(track.rateNum, stream.avgRateNum);
    EXPECT_EQ(track.rateDen, stream.avgRateDen);
    // Where the average is unset (every duration 0), FFmpeg's other rate is no rate either.
    if (stream.avgRateDen == 0) {
        EXPECT_FALSE(stream.realRateNum > 0 && stream.realRateDen > 0);
    }
    EXPECT_EQ(track.colorRange, stream.colorRange);
    EXPECT_EQ(track.colorPrimaries, stream.colorPrimaries);
    EXPECT_EQ(track.colorTrc, stream.colorTrc);
    EXPECT_EQ(track.colorSpace, stream.colorSpace);
    EXPECT_EQ(track.fieldOrder, stream.fieldOrder);
    EXPECT_EQ(track.videoDelay, stream.videoDelay);
    for (const std::string& name : stream.otherParametersSet) ADD_FAILURE() << "FFmpeg sets " << name;
}

// Every track the reader serves matches FFmpeg's stream of the same index, and the picture and
// sound tracks are served.
void expectServedAsFfmpeg(const SampleBytes& file) {
    ASSERT_FALSE(file.empty());
    const SamplesRead read = readSamples(file);
    const auto streams = support::demuxMovie(file);
    ASSERT_TRUE(streams);
    ASSERT_EQ(read.movie.refusal, Mp4Refusal::none) << mp4RefusalName(read.movie.refusal);
    ASSERT_EQ(read.movie.tracks.size(), streams->size());
    bool sawVideo = false;
    for (std::size_t i = 0; i < streams->size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        const Mp4Track& track = read.movie.tracks[i];
        const support::DemuxedStream& stream = (*streams)[i];
        if (stream.kind == support::DemuxedKind::video) {
            sawVideo = true;
            EXPECT_EQ(track.kind, Mp4TrackKind::video);
            // FFmpeg leaves an MPEG-4 part 2 picture's size to its decoder; the entry states it.
            if (stream.codec != "mpeg4") {
                EXPECT_EQ(track.width, stream.width);
                EXPECT_EQ(track.height, stream.height);
            } else {
                EXPECT_EQ(track.width, 64);
                EXPECT_EQ(track.height, 48);
            }
            expectSameParameters(track, stream);
            expectSamePackets(file, track, stream);
        } else if (stream.kind == support::DemuxedKind::sound) {
            EXPECT_EQ(track.kind, Mp4TrackKind::sound);
            expectSameSoundParameters(track, stream);
            expectSamePackets(file, track, stream);
        }
    }
    EXPECT_TRUE(sawVideo);
    // The packets are the same when FFmpeg has decoded the streams' first frames before.
    const auto probed = support::demuxMovie(file, true);
    ASSERT_TRUE(probed);
    for (std::size_t i = 0; i < streams->size(); ++i) {
        const auto& packets = (*streams)[i].packets;
        const auto& again = (*probed)[i].packets;
        ASSERT_EQ(packets.size(), again.size());
        for (std::size_t k = 0; k < packets.size(); ++k) {
            EXPECT_EQ(packets[k].data, again[k].data);
            EXPECT_EQ(packets[k].dts, again[k].dts);
            EXPECT_EQ(packets[k].pts, again[k].pts);
            EXPECT_EQ(packets[k].key, again[k].key);
            EXPECT_EQ(packets[k].pos, again[k].pos);
        }
    }
    EXPECT_LE(read.bytesRead, kMovieWalkWorkPerByte * static_cast<std::int64_t>(file.size()) + (1 << 20));
}

struct SampleShape {
    const char* name;
    const char* codec;
    support::FfmpegMovieOptions options;
};

// The sound track's edit list (FFmpeg's writer starts it after its encoder's delay, and ends it
// that much before the media's end) made one that shows the whole media from its start.
SampleBytes soundFromItsStart(const SampleBytes& movie) {
    SampleBytes elst = support::mp4BoxPayload(movie, {"moov", "trak#1", "edts", "elst"});
    if (elst.size() != 20) return {};
    const SampleBytes whole = mp4Words({0x00FFFFFF, 0});
    std::copy(whole.begin(), whole.end(), elst.begin() + 8);
    return support::withMp4BoxPayload(movie, {"moov", "trak#1", "edts", "elst"}, elst);
}

support::FfmpegMovieOptions samplesOptions(int keyEvery, int bFrames, int toneHz = 0, bool headerFirst = false,
                                           const char* soundCodec = "mp2") {
    support::FfmpegMovieOptions options;
    options.keyFrameEvery = keyEvery;
    options.bFrames = bFrames;
    options.toneHz = toneHz;
    options.soundCodec = soundCodec;
    options.movieHeaderFirst = headerFirst;
    return options;
}

support::FfmpegMovieOptions withSound(support::FfmpegMovieOptions options, int channels, int rate) {
    options.soundChannels = channels;
    options.soundRate = rate;
    return options;
}

TEST(Mp4Samples, ServesWhatFfmpegReadsOfTheWritersMovies) {
    const SampleShape shapes[] = {
        {"H.264 without B-frames", "libx264", samplesOptions(12, 0)},
        {"H.264 with B-frames", "libx264", samplesOptions(12, 3)},
        {"H.264 every frame a key frame", "libx264", samplesOptions(1, 0)},
        {"H.264 with B-frames and sound", "libx264", samplesOptions(12, 3, 440)},
        {"H.264 with B-frames and sound, header first", "libx264", samplesOptions(12, 3, 440, true)},
        {"H.264 with AAC sound, header first", "libx264", samplesOptions(12, 2, 440, true, "aac")},
        {"H.264 with stereo AAC at 48 kHz", "libx264", withSound(samplesOptions(12, 2, 440, false, "aac"), 2, 48000)},
        {"H.264 with stereo MPEG audio at 48 kHz", "libx264", withSound(samplesOptions(12, 0, 440, false, "mp2"), 2, 48000)},
        {"HEVC", "libx265", samplesOptions(12, -1)},
        {"HEVC with sound, header first", "libx265", samplesOptions(12, -1, 440, true)},
        {"MPEG-4 part 2 without B-frames", "mpeg4", samplesOptions(12, 0)},
        {"MPEG-4 part 2 with B-frames and sound", "mpeg4", samplesOptions(12, 2, 440)},
        {"MPEG-4 part 2 every frame a key frame, header first", "mpeg4", samplesOptions(1, 0, 0, true)},
    };
    for (const SampleShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const SampleBytes movie = support::writeFfmpegMovie("mp4", shape.codec, 64, 48, 30, 25, samplesPicture, shape.options);
        ASSERT_FALSE(movie.empty());
        EXPECT_EQ(support::findMp4Box(movie, {"moov"}) < support::findMp4Box(movie, {"mdat"}), shape.options.movieHeaderFirst);
        expectServedAsFfmpeg(movie);
        if (shape.options.toneHz > 0) expectServedAsFfmpeg(soundFromItsStart(movie));
    }
}

// The elst payload of one track's edit list: version 0 entries (duration, media time, rate 1).
SampleBytes editList(std::initializer_list<std::pair<std::uint32_t, std::int32_t>> edits) {
    SampleBytes out = mp4Words({0, static_cast<std::uint32_t>(edits.size())});
    for (const auto& [duration, mediaTime] : edits)
        out = mp4Joined({out, mp4Words({duration, static_cast<std::uint32_t>(mediaTime), 0x10000})});
    return out;
}

const std::vector<std::string> kVideoEdits = {"moov", "trak", "edts", "elst"};

// The movie's first track's timing: its media time scale, the movie's, and its composition
// offset of the first picture.
struct SampleTiming {
    std::uint32_t mediaScale = 0, movieScale = 0;
    std::uint32_t firstOffset = 0;   // the first picture's composition offset
};

SampleTiming timingOf(const SampleBytes& movie) {
    const SampleBytes mdhd = support::mp4BoxPayload(movie, {"moov", "trak", "mdia", "mdhd"});
    const SampleBytes mvhd = support::mp4BoxPayload(movie, {"moov", "mvhd"});
    const auto word = [](const SampleBytes& b, std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    const SampleBytes ctts = support::mp4BoxPayload(movie, {"moov", "trak", "mdia", "minf", "stbl", "ctts"});
    return {word(mdhd, 12), word(mvhd, 12), ctts.size() >= 16 ? word(ctts, 12) : 0};
}

TEST(Mp4Samples, ServesEditListsFfmpegLeavesThePacketsAloneFor) {
    const SampleBytes plain = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, samplesPicture, samplesOptions(12, 0));
    const SampleBytes bFrames = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, samplesPicture, samplesOptions(12, 3));
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(bFrames.empty());
    const SampleTiming timing = timingOf(bFrames);
    const std::uint32_t frame = timing.mediaScale / 25;   // one picture in the media's time
    const auto delay = static_cast<std::int32_t>(timing.firstOffset);
    const std::uint32_t second = timing.movieScale;       // one second in the movie's
    const std::uint32_t whole = 2 * second;               // past the last picture
    struct Case {
        const char* name;
        const SampleBytes& movie;
        SampleBytes edits;
    };
    const Case cases[] = {
        // The times run on from the empty edit's length.
        {"an empty edit, then the whole media", plain, editList({{second / 2, -1}, {whole, 0}})},
        {"two empty edits, then the whole media", plain, editList({{second / 4, -1}, {second / 4, -1}, {whole, 0}})},
        // FFmpeg's own muxer's B-frame shift, and the same at a media time before the first
        // composition time: the times move so that the first picture shows at 0.
        {"B-frames, the edit at the first composition time", bFrames, editList({{whole, delay}})},
        {"B-frames, the edit before the first composition time", bFrames, editList({{whole, delay - static_cast<std::int32_t>(frame)}})},
        {"B-frames, an empty edit first", bFrames, editList({{second / 2, -1}, {whole, delay}})},
        {"no edit list entries", plain, editList({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleBytes edited = support::withMp4BoxPayload(c.movie, kVideoEdits, c.edits);
        expectServedAsFfmpeg(edited);
    }
}

// A long picture track built by hand, its tables spread over far more than the reader's window:
// `count` samples of 12 to 27 bytes in chunks of 7 and 3 by turns, a key frame every 12, B-frame
// composition offsets and the edit that shifts them, the movie header first. Each sample is one
// NAL unit holding its number, so a sample read at the wrong place shows; FFmpeg takes a
// picture's key flag from its parser's reading of the units (an IDR slice), not from the sync
// sample table, so the units agree with the table.
void appendSampleBytes(SampleBytes& out, const SampleBytes& part) { out.insert(out.end(), part.begin(), part.end()); }

// times: the payload of its time-to-sample table in place of one duration for every sample.
SampleBytes longPictureTrack(std::uint32_t count, bool idrAtKeys = true, const SampleBytes& times = {}) {
    constexpr std::uint32_t kScale = 12800, kDuration = 512;
    SampleBytes sizes = mp4Words({0, 0, count}), offsets = mp4Words({0, count}), keys = mp4Words({0, (count + 11) / 12});
    SampleBytes data;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t size = 12 + i % 16;
        appendSampleBytes(sizes, mp4Words({size}));
        const std::uint32_t pattern[] = {2, 4, 1, 1};   // I/P then B pictures, in frames
        appendSampleBytes(offsets, mp4Words({1, pattern[i % 4] * kDuration}));
        if (i % 12 == 0) appendSampleBytes(keys, mp4Words({i + 1}));
        // One NAL unit: an IDR slice for a key frame, another slice otherwise, then the number.
        SampleBytes sample = mp4Words({size - 4, i % 12 == 0 && idrAtKeys ? 0x65888000u : 0x41888000u, i});
        sample.resize(size, static_cast<std::uint8_t>(i));
        appendSampleBytes(data, sample);
    }
    std::uint32_t chunks = 0;
    std::vector<std::uint32_t> chunkStarts;   // in data
    for (std::uint32_t i = 0, size = 0; i < count; ++chunks) {
        chunkStarts.push_back(size);
        for (std::uint32_t j = 0; j < (chunks % 2 == 0 ? 7u : 3u) && i < count; ++j, ++i) size += 12 + i % 16;
    }
    // The sample counts per chunk by turns; a last chunk cut short gets a run of its own.
    SampleBytes runs;
    std::uint32_t runCount = 0;
    for (std::uint32_t c = 0, left = count; c < chunks; ++c) {
        const std::uint32_t inChunk = std::min(left, c % 2 == 0 ? 7u : 3u);
        left -= inChunk;
        appendSampleBytes(runs, mp4Words({c + 1, inChunk, 1}));
        ++runCount;
    }
    runs = mp4Joined({mp4Words({0, runCount}), runs});
    const SampleBytes avcC = {1, 0x64, 0, 10, 0xFF, 0xE0, 0};
    SampleBytes fields(78, 0);
    fields[7] = 1;   // data reference 1
    fields[24] = 0, fields[25] = 64, fields[26] = 0, fields[27] = 48;
    fields[74] = 0, fields[75] = 0x18, fields[76] = 0xFF, fields[77] = 0xFF;
    const auto moovWith = [&](const SampleBytes& chunkOffsets) {
        const SampleBytes stbl = mp4Box(
            "stbl", {mp4Box("stsd", {mp4Words({0, 1}), mp4Box("avc1", {fields, mp4Box("avcC", {avcC})})}),
                     mp4Box("stts", {times.empty() ? mp4Words({0, 1, count, kDuration}) : times}), mp4Box("stss", {keys}),
                     mp4Box("ctts", {offsets}), mp4Box("stsc", {runs}), mp4Box("stsz", {sizes}), mp4Box("stco", {chunkOffsets})});
        SampleBytes tkhd(84, 0), mvhd(100, 0);
        tkhd[15] = 1;
        const SampleBytes scale = mp4Words({1000});
        std::copy(scale.begin(), scale.end(), mvhd.begin() + 12);
        return mp4Box(
            "moov", {mp4Box("mvhd", {mvhd}),
                     mp4Box("trak", {mp4Box("tkhd", {tkhd}),
                                     mp4Box("edts", {mp4Box("elst", {editList({{count * 40, static_cast<std::int32_t>(2 * kDuration)}})})}),
                                     mp4Box("mdia", {mp4Box("mdhd", {mp4Words({0, 0, 0, kScale, count * kDuration, 0})}),
                                                     mp4Box("hdlr", {mp4Words({0, 0}), mp4Text("vide"), mp4Words({0, 0, 0}), SampleBytes{0}}),
                                                     mp4Box("minf", {mp4Box("dinf", {mp4Box("dref", {mp4Words({0, 1}), mp4Box("url ", {mp4Words({1})})})}),
                                                                     stbl})})})});
    };
    const SampleBytes ftyp = mp4Box("ftyp", {mp4Text("isom"), mp4Words({0x200}), mp4Text("isomavc1")});
    const std::size_t dataAt = ftyp.size() + moovWith(mp4Words({0, chunks})).size() + chunks * 4 + 8;
    SampleBytes chunkOffsets = mp4Words({0, chunks});
    for (const std::uint32_t start : chunkStarts) appendSampleBytes(chunkOffsets, mp4Words({static_cast<std::uint32_t>(dataAt + start)}));
    return mp4Joined({ftyp, moovWith(chunkOffsets), mp4Box("mdat", {data})});
}

TEST(Mp4Samples, ServesLongTablesAsFfmpegReadsThem) {
    const SampleBytes movie = longPictureTrack(20000);
    ASSERT_GT(support::mp4BoxPayload(movie, {"moov", "trak", "mdia", "minf", "stbl", "ctts"}).size(), 2u * 64 * 1024);
    expectServedAsFfmpeg(movie);
    const SamplesRead read = readSamples(movie);
    ASSERT_EQ(read.movie.tracks.size(), 1u);
    ASSERT_EQ(read.movie.tracks[0].samples.size(), 20000u);
    // The edit shifts the times back by the two pictures' delay.
    EXPECT_EQ(read.movie.tracks[0].samples[0].dts, -1024);
    EXPECT_EQ(read.movie.tracks[0].samples[0].pts, 0);
}

// Where the content of an H.264 sample the sync table names holds no IDR slice, FFmpeg's parser
// hands the packet out without the key flag; the reader keeps the table's (mp4_samples.h).
TEST(Mp4Samples, KeyFlagsFollowTheSyncTableWhereFfmpegReadsH264Content) {
    const SampleBytes movie = longPictureTrack(40, false);
    const SamplesRead read = readSamples(movie);
    const auto streams = support::demuxMovie(movie);
    ASSERT_TRUE(streams);
    ASSERT_EQ(read.movie.tracks.size(), 1u);
    const auto& samples = read.movie.tracks[0].samples;
    const auto& packets = (*streams)[0].packets;
    ASSERT_EQ(samples.size(), packets.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].key, i % 12 == 0);
        EXPECT_FALSE(packets[i].key);
        EXPECT_EQ(samples[i].pts, packets[i].pts);
    }
}

// The movie with its first track's sample entry changed by `change` (the entry's bytes from its
// size field on) and the boxes added at its end.
SampleBytes withPictureEntry(const SampleBytes& movie, const std::function<void(SampleBytes&)>& change,
                             const SampleBytes& boxes = {}) {
    const std::vector<std::string> path = {"moov", "trak", "mdia", "minf", "stbl", "stsd"};
    const SampleBytes stsd = support::mp4BoxPayload(movie, path);
    if (stsd.size() < 8 + 86) return {};
    SampleBytes entry = mp4Joined({SampleBytes(stsd.begin() + 8, stsd.end()), boxes});
    change(entry);
    const SampleBytes size = mp4Words({static_cast<std::uint32_t>(entry.size())});
    std::copy(size.begin(), size.end(), entry.begin());
    return support::withMp4BoxPayload(movie, path, mp4Joined({SampleBytes(stsd.begin(), stsd.begin() + 8), entry}));
}

SampleBytes withPictureBoxes(const SampleBytes& movie, const SampleBytes& boxes) {
    return withPictureEntry(movie, [](SampleBytes&) {}, boxes);
}

SampleBytes colourBox(const char* type, std::initializer_list<std::uint8_t> fields) {
    return mp4Box("colr", {mp4Text(type), SampleBytes(fields)});
}

// The parameters a decoder takes of the movie's picture track, as the reader states them and as
// FFmpeg's stream has them after the header is read (its streams not probed), and the packets
// too where the track is served.
void expectParametersAsFfmpeg(const SampleBytes& file) {
    ASSERT_FALSE(file.empty());
    const SamplesRead read = readSamples(file);
    const auto streams = support::demuxMovie(file);
    ASSERT_TRUE(streams);
    ASSERT_EQ(read.movie.refusal, Mp4Refusal::none) << mp4RefusalName(read.movie.refusal);
    ASSERT_FALSE(read.movie.tracks.empty());
    ASSERT_EQ((*streams)[0].kind, support::DemuxedKind::video);
    expectSameParameters(read.movie.tracks[0], (*streams)[0]);
    EXPECT_EQ(read.movie.tracks[0].width, (*streams)[0].width);
    EXPECT_EQ(read.movie.tracks[0].height, (*streams)[0].height);
    if (read.movie.tracks[0].refusal == Mp4Refusal::none) expectSamePackets(file, read.movie.tracks[0], (*streams)[0]);
}

TEST(Mp4Samples, StatesThePictureParametersFfmpegGivesTheDecoder) {
    const SampleBytes plain = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, samplesPicture, samplesOptions(12, 0));
    const SampleBytes bFrames = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, samplesPicture, samplesOptions(12, 3));
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(bFrames.empty());
    const std::uint32_t frame = timingOf(plain).mediaScale / 25;
    // An edit that shows every picture however long the durations make them.
    const SampleBytes plainShowingAll = support::withMp4BoxPayload(plain, kVideoEdits, editList({{0x00FFFFFF, 0}}));
    const auto withTimes = [&](const SampleBytes& times) {
        return support::withMp4BoxPayload(plainShowingAll, {"moov", "trak", "mdia", "minf", "stbl", "stts"}, times);
    };
    SampleBytes alternating = mp4Words({0, 30});
    for (std::uint32_t i = 0; i < 30; ++i) appendSampleBytes(alternating, mp4Words({1, i % 2 ? 2 * frame : frame}));
    const auto withDepth = [&](std::uint8_t depth, std::uint16_t colourTable) {
        return withPictureEntry(plain, [=](SampleBytes& entry) {
            entry[83] = depth;
            entry[84] = static_cast<std::uint8_t>(colourTable >> 8);
            entry[85] = static_cast<std::uint8_t>(colourTable);
        });
    };
    const auto withName = [&](const std::string& name) {
        return withPictureEntry(plain, [=](SampleBytes& entry) {
            entry[50] = static_cast<std::uint8_t>(name.size());
            std::copy(name.begin(), name.end(), entry.begin() + 51);
        });
    };
    const auto oddSize = [&](SampleBytes& entry) { entry[33] = 63, entry[35] = 47; };
    struct Case {
        const char* name;
        SampleBytes movie;
    };
    const Case cases[] = {
        // The frame rate: samples over the durations' sum, in the media's time scale.
        {"several durations", withTimes(mp4Words({0, 2, 10, frame, 20, 2 * frame}))},
        {"every duration its own entry", withTimes(alternating)},
        {"a duration of 0 among others", withTimes(mp4Words({0, 2, 1, 0, 29, frame}))},
        {"every duration 0", withTimes(mp4Words({0, 1, 30, 0}))},
        {"a last picture far longer than the others", longPictureTrack(300, true, mp4Words({0, 2, 299, 512, 1, 512 * 1000}))},
        {"a frame rate that needs reducing to 32 bits", withTimes(mp4Words({0, 2, 29, 0x7FFFFFFF, 1, 0x7FFFFFFE}))},
        {"an empty edit before the pictures", support::withMp4BoxPayload(plain, kVideoEdits, editList({{500, -1}, {0x00FFFFFF, 0}}))},
        // H.264's reordering depth, with and without the edit that shifts the times.
        {"B-frames without an edit", support::withMp4BoxPayload(bFrames, kVideoEdits, editList({}))},
        // Colours: 'nclx' with its range, 'nclc' without, values FFmpeg has no name for.
        {"nclx, full range", withPictureBoxes(plain, colourBox("nclx", {0, 1, 0, 1, 0, 1, 0x80}))},
        {"nclx, limited range", withPictureBoxes(plain, colourBox("nclx", {0, 9, 0, 16, 0, 9, 0x7F}))},
        {"nclc", withPictureBoxes(plain, colourBox("nclc", {0, 5, 0, 6, 0, 6}))},
        {"nclx, reserved and unnamed values", withPictureBoxes(plain, colourBox("nclx", {0, 13, 0, 19, 0, 15, 0}))},
        {"nclx, the last named values", withPictureBoxes(plain, colourBox("nclx", {0, 22, 0, 18, 0, 14, 0}))},
        {"nclx, values past a byte", withPictureBoxes(plain, colourBox("nclx", {1, 1, 1, 1, 1, 1, 0x80}))},
        {"nclx, longer than its fields", withPictureBoxes(plain, colourBox("nclx", {0, 0, 0, 3, 0, 0, 0xFF, 1, 2, 3}))},
        {"an ICC profile", withPictureBoxes(plain, colourBox("prof", {1, 2, 3, 4, 5, 6, 7, 8}))},
        {"a restricted ICC profile", withPictureBoxes(plain, colourBox("rICC", {1, 2, 3, 4, 5, 6, 7, 8}))},
        {"nclx then nclc",
         withPictureBoxes(plain, mp4Joined({colourBox("nclx", {0, 1, 0, 1, 0, 1, 0x80}), colourBox("nclc", {0, 6, 0, 6, 0, 6})}))},
        // Fields.
        {"progressive", withPictureBoxes(plain, mp4Box("fiel", {SampleBytes{1, 0}}))},
        {"two fields, top first", withPictureBoxes(plain, mp4Box("fiel", {SampleBytes{2, 1}}))},
        {"two fields, bottom first", withPictureBoxes(plain, mp4Box("fiel", {SampleBytes{2, 6}}))},
        {"two fields, top first, interleaved bottom", withPictureBoxes(plain, mp4Box("fiel", {SampleBytes{2, 9}}))},
        {"two fields, bottom first, interleaved top", withPictureBoxes(plain, mp4Box("fiel", {SampleBytes{2, 14}}))},
        {"two fields of an unknown order", withPictureBoxes(plain, mp4Box("fiel", {SampleBytes{2, 5}}))},
        {"three fields", withPictureBoxes(plain, mp4Box("fiel", {SampleBytes{3, 1}}))},
        // Boxes that leave the decoder's parameters alone (the aspect goes to the stream).
        {"pixel aspect, clean aperture and bit rate",
         withPictureBoxes(plain, mp4Joined({mp4Box("pasp", {mp4Words({4, 3})}), mp4Box("clap", {mp4Words({60, 1, 44, 1, 0, 1, 0, 1})}),
                                            mp4Box("btrt", {mp4Words({0, 100000, 80000})})}))},
        // The depth, and the compressor name FFmpeg gives another tag.
        {"a depth of 32", withDepth(32, 0xFFFF)},
        {"a depth of 24, grey", withDepth(0x38, 0xFFFF)},
        {"a depth of 0", withDepth(0, 0)},
        {"the planar 4:2:0 compressor name", withName("Planar Y'CbCr 8-bit 4:2:0")},
        {"the planar 4:2:0 compressor name, an odd size",
         withPictureEntry(withName("Planar Y'CbCr 8-bit 4:2:0 (yes)"), oddSize)},
        {"the planar 4:2:0 compressor name cut short", withName("Planar Y'CbCr 8-bit 4:2:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectParametersAsFfmpeg(c.movie);
    }
    // A field box too short for its one field fails FFmpeg's whole file; the reader refuses it
    // whole too (RefusesShapesItDoesNotServe).
    EXPECT_FALSE(support::demuxMovie(withPictureBoxes(plain, mp4Box("fiel", {SampleBytes{2}}))));
}

const std::vector<std::string> kSoundEdits = {"moov", "trak#1", "edts", "elst"};
const std::vector<std::string> kSoundEntries = {"moov", "trak#1", "mdia", "minf", "stbl", "stsd"};

// The movie's sound entry (its second track's) with its boxes replaced.
SampleBytes withSoundBoxes(const SampleBytes& movie, const SampleBytes& boxes) {
    const SampleBytes stsd = support::mp4BoxPayload(movie, kSoundEntries);
    if (stsd.size() < 8 + 36) return {};
    SampleBytes entry = mp4Joined({SampleBytes(stsd.begin() + 8, stsd.begin() + 8 + 36), boxes});
    const SampleBytes size = mp4Words({static_cast<std::uint32_t>(entry.size())});
    std::copy(size.begin(), size.end(), entry.begin());
    return support::withMp4BoxPayload(movie, kSoundEntries, mp4Joined({SampleBytes(stsd.begin(), stsd.begin() + 8), entry}));
}

// An elementary stream descriptor box of the object type, average bit rate and decoder
// configuration (descriptor lengths in one byte).
SampleBytes esdsBox(std::uint8_t objectType, std::uint32_t averageRate, const SampleBytes& config) {
    const auto descriptor = [](std::uint8_t tagValue, const SampleBytes& payload) {
        return mp4Joined({SampleBytes{tagValue, static_cast<std::uint8_t>(payload.size())}, payload});
    };
    const SampleBytes decoder = descriptor(
        0x04, mp4Joined({SampleBytes{objectType, 0x15, 0, 0, 0}, mp4Words({averageRate, averageRate}), descriptor(0x05, config)}));
    return mp4Box("esds", {mp4Words({0}), descriptor(0x03, mp4Joined({SampleBytes{0, 1, 0}, decoder, SampleBytes{6, 1, 2}}))});
}

// Bits written from the highest of each value, into bytes padded with zeros.
SampleBytes bitsOf(std::initializer_list<std::pair<std::uint32_t, int>> fields) {
    SampleBytes out;
    int used = 0;
    for (const auto& [value, count] : fields)
        for (int i = count - 1; i >= 0; --i) {
            if (used % 8 == 0) out.push_back(0);
            out.back() |= static_cast<std::uint8_t>((value >> i & 1u) << (7 - used % 8));
            ++used;
        }
    return out;
}

// A sound track's edit list as encoders write it, starting past their priming, and the shapes
// around it: served with the samples FFmpeg marks and the skip it states, or refused where
// FFmpeg would drop samples before the first or apply more than one edit.
TEST(Mp4Samples, ServesSoundEditsAsFfmpegAppliesThem) {
    for (const char* codec : {"aac", "mp2"}) {
        SCOPED_TRACE(codec);
        const SampleBytes movie =
            support::writeFfmpegMovie("mp4", "libx264", 64, 48, 75, 25, samplesPicture, samplesOptions(12, 0, 440, false, codec));
        ASSERT_FALSE(movie.empty());
        // The sound's media scale is its rate, 44100; the movie's is 1000.
        struct Case {
            const char* name;
            SampleBytes edits;
            bool served;
        };
        const Case cases[] = {
            {"starting inside the third sample", editList({{2900, 2112}}), true},
            {"starting at a sample's start", editList({{2900, 2048}}), true},
            {"starting a second in", editList({{1900, 44100}}), true},
            {"an empty edit before", editList({{500, -1}, {2900, 1024}}), true},
            {"ending a second in: what follows is left out", editList({{1000, 1024}}), true},
            {"ending inside the first sample", editList({{10, 1024}}), true},
            {"starting more than a second in", editList({{1000, 50000}}), false},
            {"two edits of media", editList({{1000, 1024}, {1000, 50000}}), false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const SampleBytes edited = support::withMp4BoxPayload(movie, kSoundEdits, c.edits);
            if (c.served) {
                expectServedAsFfmpeg(edited);
                continue;
            }
            const SamplesRead read = readSamples(edited);
            ASSERT_EQ(read.movie.tracks.size(), 2u);
            EXPECT_EQ(read.movie.tracks[0].refusal, Mp4Refusal::none);
            EXPECT_EQ(read.movie.tracks[1].refusal, Mp4Refusal::editList);
            EXPECT_TRUE(read.movie.tracks[1].samples.empty());
        }
        // An edit at a rate other than 1 is refused.
        SampleBytes doubled = editList({{2900, 1024}});
        doubled[19] = 2;
        EXPECT_EQ(readSamples(support::withMp4BoxPayload(movie, kSoundEdits, doubled)).movie.tracks[1].refusal,
                  Mp4Refusal::editList);
    }
}

// AAC's configuration states the stream's channels and rate as FFmpeg reads them, its
// spectral band replication's rate stated first or in a sync extension; configurations FFmpeg takes for other codecs or reads otherwise, and a
// channel layout box, leave the track to FFmpeg's reader.
TEST(Mp4Samples, StatesTheSoundParametersFfmpegGivesTheDecoder) {
    const SampleBytes movie =
        support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, samplesPicture, samplesOptions(12, 0, 440, false, "aac"));
    ASSERT_FALSE(movie.empty());
    struct Case {
        const char* name;
        SampleBytes config;
        std::uint32_t averageRate;
    };
    const Case served[] = {
        {"LC, mono, 44.1 kHz", bitsOf({{2, 5}, {4, 4}, {1, 4}, {0, 3}}), 96000},
        {"LC, stereo, 48 kHz", bitsOf({{2, 5}, {3, 4}, {2, 4}, {0, 3}}), 128000},
        {"LC, 5.1, 32 kHz", bitsOf({{2, 5}, {5, 4}, {6, 4}, {0, 3}}), 384000},
        {"LC, 7.1", bitsOf({{2, 5}, {3, 4}, {7, 4}, {0, 3}}), 0},
        {"LC, a rate of its own", bitsOf({{2, 5}, {15, 4}, {22222, 24}, {2, 4}, {0, 3}}), 64000},
        {"main profile", bitsOf({{1, 5}, {4, 4}, {2, 4}, {0, 3}}), 128000},
        {"replication stated first", bitsOf({{5, 5}, {6, 4}, {2, 4}, {3, 4}, {2, 5}, {0, 3}}), 48000},
        {"replication in a sync extension", bitsOf({{2, 5}, {6, 4}, {2, 4}, {0, 3}, {0x2B7, 11}, {5, 5}, {1, 1}, {3, 4}}), 48000},
        {"a sync extension without replication", bitsOf({{2, 5}, {6, 4}, {2, 4}, {0, 3}, {0x2B7, 11}, {5, 5}, {0, 1}}), 48000},
        {"a sync extension at the core's rate", bitsOf({{2, 5}, {3, 4}, {2, 4}, {0, 3}, {0x2B7, 11}, {5, 5}, {1, 1}, {3, 4}}), 48000},
        {"a sync extension past other bits",
         bitsOf({{2, 5}, {7, 4}, {1, 4}, {0, 3}, {0x15, 7}, {0x2B7, 11}, {5, 5}, {1, 1}, {4, 4}}), 48000},
    };
    for (const Case& c : served) {
        SCOPED_TRACE(c.name);
        const SampleBytes changed = withSoundBoxes(movie, esdsBox(0x40, c.averageRate, c.config));
        ASSERT_FALSE(changed.empty());
        const SamplesRead read = readSamples(changed);
        const auto streams = support::demuxMovie(changed);
        ASSERT_TRUE(streams);
        ASSERT_EQ(read.movie.tracks.size(), 2u);
        ASSERT_EQ(read.movie.tracks[1].refusal, Mp4Refusal::none) << mp4RefusalName(read.movie.tracks[1].refusal);
        expectSameSoundParameters(read.movie.tracks[1], (*streams)[1]);
    }
    const Case refused[] = {
        {"a program's own channel layout", bitsOf({{2, 5}, {4, 4}, {0, 4}, {0, 3}}), 0},
        {"a channel configuration past 7", bitsOf({{2, 5}, {4, 4}, {11, 4}, {0, 3}}), 0},
        {"an unnamed rate", bitsOf({{2, 5}, {13, 4}, {2, 4}, {0, 3}}), 0},
        {"parametric stereo stated first", bitsOf({{29, 5}, {6, 4}, {1, 4}, {3, 4}, {2, 5}, {0, 3}}), 0},
        {"MPEG audio layer 1 on MPEG-4 (an escaped type)", bitsOf({{31, 5}, {0, 6}, {4, 4}, {2, 4}, {0, 3}}), 0},
        {"lossless", bitsOf({{31, 5}, {4, 6}, {4, 4}, {2, 4}, {0, 3}}), 0},
        {"cut short", SampleBytes{0x12}, 0},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const SamplesRead read = readSamples(withSoundBoxes(movie, esdsBox(0x40, c.averageRate, c.config)));
        ASSERT_EQ(read.movie.tracks.size(), 2u);
        EXPECT_EQ(read.movie.tracks[0].refusal, Mp4Refusal::none);
        EXPECT_EQ(read.movie.tracks[1].refusal, Mp4Refusal::codec);
    }
    const SampleBytes layout = mp4Box("chan", {mp4Words({0, 101 << 16 | 2, 0, 0})});
    EXPECT_EQ(readSamples(withSoundBoxes(movie, mp4Joined({esdsBox(0x40, 0, bitsOf({{2, 5}, {4, 4}, {2, 4}, {0, 3}})), layout})))
                  .movie.tracks[1]
                  .refusal,
              Mp4Refusal::codec);
}

// Priming stated in the file's metadata ('iTunSMPB') overrides the edit's in FFmpeg's reader:
// the sound is left to it, the picture still served.
TEST(Mp4Samples, LeavesSoundWhosePrimingMetadataStatesToFfmpeg) {
    const SampleBytes movie =
        support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, samplesPicture, samplesOptions(12, 0, 440, false, "aac"));
    support::Mp4Metadata metadata;
    metadata.custom = {{"iTunSMPB", " 00000000 00000840 000001CA 000000000000A000"}};
    const SampleBytes tagged = support::withMp4Metadata(movie, metadata);
    ASSERT_FALSE(tagged.empty());
    const SamplesRead read = readSamples(tagged);
    ASSERT_EQ(read.movie.tracks.size(), 2u);
    EXPECT_EQ(read.movie.tracks[0].refusal, Mp4Refusal::none);
    EXPECT_EQ(read.movie.tracks[1].refusal, Mp4Refusal::statedPriming);
    // FFmpeg's skip is the metadata's, not the edit's.
    const auto streams = support::demuxMovie(tagged);
    ASSERT_TRUE(streams);
    ASSERT_FALSE((*streams)[1].packets.empty());
    EXPECT_EQ((*streams)[1].packets[0].skipSamples, 0x840);
    EXPECT_EQ(readSamples(movie).movie.tracks[1].skipSamples, 1024);
}

// Whether FFmpeg hands out every sample of the movie's first stream unmarked: false when it
// marks some to be discarded or leaves some out.
bool ffmpegKeepsEverySample(const SampleBytes& movie, std::size_t samples) {
    const auto streams = support::demuxMovie(movie);
    if (!streams || streams->empty()) return false;
    const auto& packets = (*streams)[0].packets;
    return packets.size() == samples &&
           std::none_of(packets.begin(), packets.end(), [](const support::DemuxedPacket& p) { return p.discard; });
}

TEST(Mp4Samples, RefusesEditListsFfmpegAppliesByDroppingOrMarkingSamples) {
    const SampleBytes plain = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, samplesPicture, samplesOptions(12, 0));
    const SampleBytes bFrames = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, samplesPicture, samplesOptions(12, 3));
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(bFrames.empty());
    const SampleTiming timing = timingOf(bFrames);
    const std::uint32_t frame = timing.mediaScale / 25;
    const std::uint32_t movieFrame = timing.movieScale / 25;
    const std::uint32_t whole = 2 * timing.movieScale;
    struct Case {
        const char* name;
        const SampleBytes& movie;
        SampleBytes edits;
    };
    const Case cases[] = {
        {"an edit that cuts the first pictures", plain, editList({{whole, static_cast<std::int32_t>(2 * frame)}})},
        {"an edit that cuts a key frame's pictures", plain, editList({{whole, static_cast<std::int32_t>(13 * frame)}})},
        {"an edit that ends before the last picture", plain, editList({{10 * movieFrame, 0}})},
        // No key frame after its end: FFmpeg marks the pictures past it rather than leaving them out.
        {"an edit that ends after the last key frame", plain, editList({{26 * movieFrame, 0}})},
        {"an edit of no length", plain, editList({{0, 0}})},
        {"two edits", plain, editList({{15 * movieFrame, 0}, {15 * movieFrame, static_cast<std::int32_t>(15 * frame)}})},
        {"an edit that repeats the media", plain, editList({{whole, 0}, {whole, 0}})},
        {"B-frames, the edit past the first composition time", bFrames,
         editList({{whole, static_cast<std::int32_t>(timing.firstOffset + frame)}})},
        {"only an empty edit", plain, editList({{whole, -1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleBytes edited = support::withMp4BoxPayload(c.movie, kVideoEdits, c.edits);
        ASSERT_FALSE(edited.empty());
        const SamplesRead read = readSamples(edited);
        ASSERT_EQ(read.movie.refusal, Mp4Refusal::none) << mp4RefusalName(read.movie.refusal);
        ASSERT_FALSE(read.movie.tracks.empty());
        EXPECT_EQ(read.movie.tracks[0].refusal, Mp4Refusal::editList);
        EXPECT_TRUE(read.movie.tracks[0].samples.empty());
        // The refusal is FFmpeg's: it does not hand out all 30 pictures plain.
        EXPECT_FALSE(ffmpegKeepsEverySample(edited, 30));
    }
}

// The payload of the first track's sample description table with its entry twice.
SampleBytes twoDescriptions(const SampleBytes& movie) {
    SampleBytes stsd = support::mp4BoxPayload(movie, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    const SampleBytes entry(stsd.begin() + 8, stsd.end());
    stsd[7] = 2;
    return mp4Joined({stsd, entry});
}

SampleBytes withTopBox(const SampleBytes& movie, const SampleBytes& box) { return mp4Joined({movie, box}); }

TEST(Mp4Samples, RefusesShapesItDoesNotServe) {
    const SampleBytes movie = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, samplesPicture, samplesOptions(12, 3, 440));
    const SampleBytes headerFirst =
        support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, samplesPicture, samplesOptions(12, 3, 0, true));
    ASSERT_FALSE(movie.empty());
    ASSERT_FALSE(headerFirst.empty());
    const std::vector<std::string> stbl = {"moov", "trak", "mdia", "minf", "stbl"};
    const auto in = [&](const char* box) {
        std::vector<std::string> path = stbl;
        path.push_back(box);
        return path;
    };
    SampleBytes encrypted = movie;
    const std::size_t entry = support::findMp4Box(movie, in("stsd")) + 16;
    std::memcpy(encrypted.data() + entry + 4, "encv", 4);
    SampleBytes damagedSizes = support::mp4BoxPayload(movie, in("stsz"));
    damagedSizes[8] = 0x7F;   // the count's high byte: far more sizes than the table holds
    SampleBytes damagedChunks = support::mp4BoxPayload(movie, in("stco"));
    damagedChunks[4] = 0x10;
    SampleBytes damagedTimes = support::mp4BoxPayload(movie, in("stts"));
    damagedTimes[4] = 0xFF;
    SampleBytes damagedKeys = support::mp4BoxPayload(movie, in("stss"));
    damagedKeys[7] += 1;
    const SampleBytes outsideData = mp4Joined({mp4Words({0, 1}), mp4Box("url ", {mp4Words({0}), mp4Text("other.mp4"), SampleBytes{0}})});
    const SampleBytes moov = support::mp4BoxPayload(movie, {"moov"});
    const SampleBytes greyPalette =
        withPictureEntry(movie, [](SampleBytes& entry) { entry[83] = 0x28, entry[84] = 0xFF, entry[85] = 0xFF; });
    const SampleBytes trak = support::mp4BoxPayload(movie, {"moov", "trak"});
    SampleBytes nested = mp4Box("udta", {});
    for (int i = 0; i < 5000; ++i) nested = mp4Box("udta", {nested});
    struct Case {
        const char* name;
        SampleBytes file;
        Mp4Refusal movieRefusal;
        Mp4Refusal trackRefusal;
    };
    const Case cases[] = {
        {"fragments after the movie", withTopBox(movie, mp4Box("moof", {mp4Box("mfhd", {mp4Words({0, 1})})})), Mp4Refusal::fragmented,
         Mp4Refusal::none},
        {"fragments announced", support::withMp4BoxPayload(movie, {"moov"}, mp4Joined({moov, mp4Box("mvex", {})})),
         Mp4Refusal::fragmented, Mp4Refusal::none},
        {"a compressed header", support::withMp4BoxPayload(movie, {"moov"}, mp4Joined({mp4Box("cmov", {}), moov})),
         Mp4Refusal::compressedHeader, Mp4Refusal::none},
        {"an encrypted entry", encrypted, Mp4Refusal::encrypted, Mp4Refusal::none},
        {"user data boxes nested thousands deep", support::withMp4BoxPayload(movie, {"moov"}, mp4Joined({moov, nested})),
         Mp4Refusal::damaged, Mp4Refusal::none},
        // FFmpeg makes a palette of its default colours and sends it with the first packet.
        {"a palette's depth, the default colour table", greyPalette, Mp4Refusal::none, Mp4Refusal::codec},
        // FFmpeg reads the range from the next box's first byte.
        {"a colour box too short for its fields", withPictureBoxes(movie, colourBox("nclx", {0, 1, 0, 1, 0, 1})), Mp4Refusal::none,
         Mp4Refusal::codec},
        {"a colour box outside its entry",
         support::withMp4BoxPayload(movie, {"moov", "trak"}, mp4Joined({trak, colourBox("nclx", {0, 1, 0, 1, 0, 1, 0x80})})),
         Mp4Refusal::damaged, Mp4Refusal::none},
        {"a field box too short", withPictureBoxes(movie, mp4Box("fiel", {SampleBytes{2}})), Mp4Refusal::damaged, Mp4Refusal::none},
        {"two sample descriptions", support::withMp4BoxPayload(movie, in("stsd"), twoDescriptions(movie)), Mp4Refusal::none,
         Mp4Refusal::severalDescriptions},
        {"data in another file", support::withMp4BoxPayload(movie, {"moov", "trak", "mdia", "minf", "dinf", "dref"}, outsideData),
         Mp4Refusal::externalData, Mp4Refusal::none},
        {"more sizes than the table holds", support::withMp4BoxPayload(movie, in("stsz"), damagedSizes), Mp4Refusal::damaged,
         Mp4Refusal::none},
        {"more chunks than the table holds", support::withMp4BoxPayload(movie, in("stco"), damagedChunks), Mp4Refusal::damaged,
         Mp4Refusal::none},
        {"more durations than the table holds", support::withMp4BoxPayload(movie, in("stts"), damagedTimes), Mp4Refusal::damaged,
         Mp4Refusal::none},
        {"a sync table one entry short", support::withMp4BoxPayload(movie, in("stss"), damagedKeys), Mp4Refusal::damaged,
         Mp4Refusal::none},
        {"a sample table twice", support::withMp4BoxPayload(movie, stbl, mp4Joined({support::mp4BoxPayload(movie, stbl),
                                                                                     mp4Box("stsz", {support::mp4BoxPayload(movie, in("stsz"))})})),
         Mp4Refusal::damaged, Mp4Refusal::none},
        {"the media data cut off", SampleBytes(headerFirst.begin(), headerFirst.end() - 200), Mp4Refusal::none,
         Mp4Refusal::samplesOutsideFile},
        {"the movie header cut off", SampleBytes(movie.begin(), movie.end() - 100), Mp4Refusal::damaged, Mp4Refusal::none},
        {"no movie header", SampleBytes(movie.begin(), movie.begin() + static_cast<std::ptrdiff_t>(support::findMp4Box(movie, {"moov"}))),
         Mp4Refusal::noMovie, Mp4Refusal::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        const SamplesRead read = readSamples(c.file);
        EXPECT_EQ(read.movie.refusal, c.movieRefusal) << mp4RefusalName(read.movie.refusal);
        if (c.movieRefusal != Mp4Refusal::none) {
            for (const Mp4Track& track : read.movie.tracks) EXPECT_TRUE(track.samples.empty());
        } else {
            ASSERT_FALSE(read.movie.tracks.empty());
            EXPECT_EQ(read.movie.tracks[0].refusal, c.trackRefusal) << mp4RefusalName(read.movie.tracks[0].refusal);
            EXPECT_TRUE(read.movie.tracks[0].samples.empty());
        }
        EXPECT_LE(read.bytesRead, kMovieWalkWorkPerByte * static_cast<std::int64_t>(c.file.size()) + (1 << 20));
    }
}

// A sample table claiming four billion samples of one byte in a few hundred bytes is refused
// from its counts, before anything is allocated for them.
TEST(Mp4Samples, RefusesCountsTheFileCannotHold) {
    const SampleBytes movie = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, samplesPicture, samplesOptions(12, 0));
    const std::vector<std::string> stsz = {"moov", "trak", "mdia", "minf", "stbl", "stsz"};
    const SampleBytes oneSize = mp4Words({0, 1, 0xFFFFFFFFu});
    const SamplesRead read = readSamples(support::withMp4BoxPayload(movie, stsz, oneSize));
    ASSERT_FALSE(read.movie.tracks.empty());
    EXPECT_EQ(read.movie.tracks[0].refusal, Mp4Refusal::samplesOutsideFile);
    EXPECT_TRUE(read.movie.tracks[0].samples.empty());
}

}  // namespace

