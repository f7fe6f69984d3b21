// The walk of a QuickTime/MP4 file's boxes that the movie module makes before FFmpeg reads the
// file: movies the writers make pass, whatever their metadata says and however long or edited
// they are; each kind of claim a few changed bytes can make (counts beyond their tables, a sample
// count or samples per chunk no bytes back, tables FFmpeg would unroll per sample, fragments) is
// refused; and the walk's work stays in proportion to the file whatever its shape.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "kit/movie/module/container_claims.h"
#include "support/movie_writer.h"
#include "support/mp4_boxes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using support::mp4Box;
using support::mp4Joined;
using support::mp4Repeated;
using support::mp4Text;
using support::mp4Words;

// Reads the file's bytes as the movie module reads a stream: what lies at `at`, short at the end.
// The bytes handed out are added to *read when it is given.
KitMovieReadAt readerOf(const Bytes& file, std::int64_t* read = nullptr) {
    return [&file, read](std::int64_t at, std::uint8_t* into, std::size_t size) {
        if (at < 0 || static_cast<std::size_t>(at) >= file.size()) return std::size_t{0};
        const std::size_t n = std::min(size, file.size() - static_cast<std::size_t>(at));
        std::memcpy(into, file.data() + at, n);
        if (read) *read += static_cast<std::int64_t>(n);
        return n;
    };
}

bool fits(const Bytes& file) { return mp4ClaimsFit(readerOf(file), static_cast<std::int64_t>(file.size())); }

void appendWords(Bytes& out, std::initializer_list<std::uint32_t> values) {
    const Bytes words = mp4Words(values);
    out.insert(out.end(), words.begin(), words.end());
}

void set32(Bytes& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

KitSurface claimsGrey(int i) { return KitSurface(64, 48, 0xFF000000u | static_cast<std::uint32_t>(20 + 7 * i) * 0x010101u); }

// A movie of one track with samples of 1000 bytes in one chunk, the sample data after it: its
// handler, time and sample tables as given (full boxes: version and flags first).
Bytes movie(const char* handler, const Bytes& stts, const Bytes& stsc, const Bytes& stsz, int samples,
            const Bytes& extra = {}) {
    const Bytes moov = mp4Box(
        "moov", {mp4Box("trak", {mp4Box("mdia", {mp4Box("hdlr", {mp4Words({0, 0}), mp4Text(handler), mp4Words({0, 0, 0})}),
                                                 mp4Box("minf", {mp4Box("stbl", {mp4Box("stsd", {mp4Words({0, 0})}), mp4Box("stts", {stts}),
                                                                                 mp4Box("stsc", {stsc}), mp4Box("stsz", {stsz}),
                                                                                 mp4Box("stco", {mp4Words({0, 1, 0})}), extra})})})})});
    return mp4Joined({mp4Box("ftyp", {mp4Words({0x69736F6D, 0})}), moov,
                      mp4Box("mdat", {Bytes(static_cast<std::size_t>(samples) * 1000, 0)})});
}

Bytes plainMovie(const Bytes& extra = {}) {
    return movie("vide", mp4Words({0, 1, 120, 512}), mp4Words({0, 1, 1, 120, 1}), mp4Words({0, 1000, 120}), 120, extra);
}

// The offset of the first box of the type in a file (its size field), or npos.
std::size_t findBox(const Bytes& file, const char* type) {
    for (std::size_t at = 4; at + 4 <= file.size(); ++at)
        if (std::memcmp(file.data() + at, type, 4) == 0) return at - 4;
    return std::string::npos;
}

// A picture's sample description as encoders write it: the 70 bytes of fixed fields (24-bit
// colour, no colour table) and the boxes given after them.
Bytes pictureDescription(const Bytes& boxes) {
    Bytes fields = mp4Words({0, 1, 0, 0, 0, 0, 64 << 16 | 48, 0x480000, 0x480000, 0, 1 << 16});
    fields.resize(fields.size() + 32 - 2, 0);   // the codec name's 32 bytes, two of them in the word before
    fields = mp4Joined({fields, {0x00, 0x18, 0xFF, 0xFF}});
    return mp4Box("stsd", {mp4Words({0, 1}), mp4Box("avc1", {fields, boxes})});
}

// The tables of a long movie as FFmpeg's MP4 writer makes them: `samples` pictures of `duration`
// units at mediaScale, in chunks of 10, a sync sample every keyEvery, composition offsets per
// sample when the encoder uses B-frames, an edit list of `edits` entries showing the pictures in
// order (the first shifted by two pictures' delay) and the data at `bytesPerSample` a picture.
Bytes longMovie(int samples, std::uint32_t mediaScale, std::uint32_t duration, int keyEvery, bool bFrames, int edits,
                int bytesPerSample) {
    constexpr std::uint32_t kMovieScale = 1000;
    Bytes stss = mp4Words({0, static_cast<std::uint32_t>((samples + keyEvery - 1) / keyEvery)});
    for (int key = 1; key <= samples; key += keyEvery) appendWords(stss, {static_cast<std::uint32_t>(key)});
    Bytes ctts;
    if (bFrames) {
        ctts = mp4Words({0, static_cast<std::uint32_t>(samples)});
        for (int i = 0; i < samples; ++i) appendWords(ctts, {1, (i % 3 == 0 ? 3 : i % 3 == 1 ? 0 : 1) * duration});
        ctts = mp4Box("ctts", {ctts});
    }
    const std::uint64_t mediaLength = std::uint64_t{duration} * static_cast<std::uint64_t>(samples);
    const auto movieLength = static_cast<std::uint32_t>(mediaLength * kMovieScale / mediaScale);
    Bytes elst = mp4Words({0, static_cast<std::uint32_t>(edits)});
    for (int e = 0; e < edits; ++e) {
        const std::uint32_t shift = bFrames ? 2 * duration : 0;
        appendWords(elst, {movieLength / static_cast<std::uint32_t>(edits), shift + static_cast<std::uint32_t>(mediaLength * e / edits), 0x10000});
    }
    const auto chunks = static_cast<std::uint32_t>((samples + 9) / 10);
    const Bytes stbl = mp4Box(
        "stbl", {pictureDescription({}), mp4Box("stts", {mp4Words({0, 1, static_cast<std::uint32_t>(samples), duration})}),
                 mp4Box("stss", {stss}), ctts, mp4Box("stsc", {mp4Words({0, 1, 1, 10, 1})}),
                 mp4Box("stsz", {mp4Words({0, 0, static_cast<std::uint32_t>(samples)}),
                                 mp4Repeated({static_cast<std::uint32_t>(bytesPerSample)}, samples)}),
                 mp4Box("stco", {mp4Words({0, chunks}), mp4Repeated({0}, static_cast<int>(chunks))})});
    const Bytes trak = mp4Box(
        "trak", {mp4Box("edts", {mp4Box("elst", {elst})}),
                 mp4Box("mdia", {mp4Box("mdhd", {mp4Words({0, 0, 0, mediaScale, static_cast<std::uint32_t>(mediaLength), 0})}),
                                 mp4Box("hdlr", {mp4Words({0, 0}), mp4Text("vide"), mp4Words({0, 0, 0})}),
                                 mp4Box("minf", {stbl})})});
    return mp4Joined({mp4Box("ftyp", {mp4Words({0x69736F6D, 0x200}), mp4Text("isomiso2avc1mp41")}),
                      mp4Box("moov", {mp4Box("mvhd", {mp4Words({0, 0, 0, kMovieScale, movieLength})}), trak}),
                      mp4Box("mdat", {Bytes(static_cast<std::size_t>(samples) * static_cast<std::size_t>(bytesPerSample), 0)})});
}

// Units of the fuzzers' find: an empty 'trak' box and a samples-per-chunk table claiming all the
// entries to the end of the bytes, over and over; read from every byte, each pair read the rest.
Bytes trakAndStscPairs(std::size_t bytes) {
    Bytes out;
    const std::size_t units = bytes / 24;
    for (std::size_t k = 0; k < units; ++k)
        appendWords(out, {8, 0x7472616B, 0xFFFFFFFF, 0x73747363, 0, static_cast<std::uint32_t>((units - k - 1) * 24 / 12)});
    return out;
}

// Random bytes, as compressed pictures are, with every name of a table FFmpeg reads planted
// among them, each followed by a count no box could hold.
Bytes noiseWithTableNames(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
    const char* names[] = {"trak", "stsc", "stco", "stsz", "stts", "ctts", "stss", "keys", "senc", "pssh",
                           "cmov", "trun", "sidx", "elst", "sbgp", "sgpd", "moov", "meta", "stsd", "hdlr"};
    for (std::size_t at = 16; at + 16 < size; at += 997) {
        std::memcpy(out.data() + at, names[(at / 997) % std::size(names)], 4);
        set32(out, at + 8, 0x7FFFFFFF);
    }
    return out;
}

}  // namespace

TEST(MovieClaims, MoviesTheWritersMakePass) {
    EXPECT_TRUE(fits(support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, claimsGrey)));
    EXPECT_TRUE(fits(support::writeFfmpegMovie("mp4", "mpeg4", 64, 48, 30, 25, claimsGrey, 440)));
    EXPECT_TRUE(fits(plainMovie()));
    // Fixed-size sound is indexed by chunks: a million 1-byte samples in one chunk are some
    // thousand entries, where as many samples of a picture would be a million.
    EXPECT_TRUE(fits(movie("soun", mp4Words({0, 1, 1'000'000, 1}), mp4Words({0, 1, 1, 1'000'000, 1}), mp4Words({0, 1, 1'000'000}), 1000)));
    EXPECT_FALSE(fits(movie("vide", mp4Words({0, 1, 1'000'000, 1}), mp4Words({0, 1, 1, 1'000'000, 1}), mp4Words({0, 1, 1'000'000}), 1000)));
    // One edit of 20 000 samples.
    EXPECT_TRUE(fits(movie("vide", mp4Words({0, 1, 20'000, 1}), mp4Words({0, 1, 1, 20'000, 1}), mp4Words({0, 1, 20'000}), 20,
                           mp4Box("edts", {mp4Box("elst", {mp4Words({0, 1, 20'000, 0, 0x10000})})}))));
}

// The index of a long movie is what FFmpeg holds: an entry and a composition offset per picture,
// and the entries again while its edit list is applied, each edit adding what it shows.
TEST(MovieClaims, LongStillAndEditedMoviesPass) {
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"ten minutes at 60 a second with B-frames", longMovie(36'000, 15'360, 256, 250, true, 1, 14)},
        {"ten minutes at 60 a second without", longMovie(36'000, 15'360, 256, 250, false, 1, 10)},
        {"two hours of a nearly still picture at 30 a second", longMovie(216'000, 15'360, 512, 250, true, 1, 10)},
        {"ten minutes at 25 a second in 20 edits", longMovie(15'000, 12'800, 512, 250, true, 20, 800)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(fits(c.file));
    }
}

TEST(MovieClaims, RefusesCountsNoBytesBack) {
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        // The fuzzers' find: a sample size for all samples, and ten million of them in one chunk.
        {"ten million samples of a fixed size", movie("vide", mp4Words({0, 1, 120, 512}), mp4Words({0, 1, 1, 10'000'000, 1}),
                                                      mp4Words({0, 1000, 10'000'000}), 120)},
        {"a sample size table longer than its box", movie("vide", mp4Words({0, 1, 120, 512}), mp4Words({0, 1, 1, 120, 1}),
                                                          mp4Words({0, 0, 10'000'000, 1000}), 120)},
        {"a time table longer than its box", movie("vide", mp4Words({0, 10'000'000, 120, 512}), mp4Words({0, 1, 1, 120, 1}),
                                                   mp4Words({0, 1000, 120}), 120)},
        {"a samples-per-chunk table longer than its box", movie("vide", mp4Words({0, 1, 120, 512}), mp4Words({0, 2'000'000, 1, 120, 1}),
                                                                mp4Words({0, 1000, 120}), 120)},
        // Sound read by chunks makes an entry per 1024 samples whatever the sample table says.
        {"a chunk of four billion fixed-size sound samples",
         movie("soun", mp4Words({0, 1, 1000, 1}), mp4Words({0, 1, 1, 0xFFFFFFF0u, 1}), mp4Words({0, 1, 1000}), 1)},
        // Every edit adds the samples it shows anew: a thousand edits of all 20 000 samples.
        {"edits that each show every sample",
         movie("vide", mp4Words({0, 1, 20'000, 1}), mp4Words({0, 1, 1, 20'000, 1}), mp4Words({0, 1, 20'000}), 20,
               mp4Box("edts", {mp4Box("elst", {mp4Words({0, 1000}), mp4Repeated({20'000, 0, 0x10000}, 1000)})}))},
        {"edits that each last the whole movie", [] {
             // 20 000 pictures of 512 units at 12 800 a second: 800 s, 800 000 in the movie's scale.
             Bytes file = longMovie(20'000, 12'800, 512, 250, false, 1000, 4);
             const std::size_t elst = findBox(file, "elst");
             for (std::size_t e = 0; e < 1000; ++e) {
                 set32(file, elst + 16 + e * 12, 800'000);
                 set32(file, elst + 20 + e * 12, 0);
             }
             return file;
         }()},
        // With sync sample groups FFmpeg unrolls the composition offsets' counts, 4 bytes each.
        {"composition offsets unrolled for sync groups",
         plainMovie(mp4Joined({mp4Box("ctts", {mp4Words({0, 1, 0x7FFFFFFF, 0})}), mp4Box("sbgp", {mp4Words({0, 0x73796E63, 1, 120, 1})})}))},
        {"a compressed movie header", plainMovie(mp4Box("cmov", {mp4Words({0, 0})}))},
        {"sample encryption", plainMovie(mp4Box("senc", {mp4Words({0, 10'000'000})}))},
        {"fragments of samples without fields", [] {
             return mp4Joined({plainMovie(), mp4Box("moof", {mp4Box("traf", {mp4Box("tfhd", {mp4Words({0, 1})}),
                                                                               mp4Box("trun", {mp4Words({0, 10'000'000})})})})});
         }()},
        // FFmpeg keeps a record per fragment and per track in it.
        {"a segment index of many fragments for many tracks", [] {
             Bytes file = plainMovie();
             for (int i = 1; i < kMaxMovieStreams; ++i) file = mp4Joined({file, mp4Box("trak", {})});
             return mp4Joined({file, mp4Box("sidx", {mp4Words({0, 1, 1000, 0, 0, 0xFFFF}), mp4Repeated({100, 100, 0}, 0xFFFF)})});
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(fits(c.file));
    }
}

// FFmpeg reads the tables of a sample description's boxes, which follow the description's fixed
// fields: a table hidden there counts (here the sync sample groups' descriptions, which FFmpeg
// allocates and clears for the count given).
TEST(MovieClaims, ReadsTheBoxesOfSampleDescriptions) {
    Bytes file = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, claimsGrey);
    ASSERT_TRUE(fits(file));
    const std::size_t avcC = findBox(file, "avcC");
    ASSERT_NE(avcC, std::string::npos);
    std::memcpy(file.data() + avcC + 4, "sgpd", 4);
    set32(file, avcC + 8, 0);
    std::memcpy(file.data() + avcC + 12, "sync", 4);
    set32(file, avcC + 16, 10'000'000);
    EXPECT_FALSE(fits(file));
}

// Titles, comments and cover pictures are read as FFmpeg reads them, as the values of metadata
// items: no word or picture inside them is ever taken for a box.
TEST(MovieClaims, TextAndPicturesInMetadataAreNeverTakenForBoxes) {
    const Bytes written = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, claimsGrey);
    const char* titles[] = {"Plain title", "monkeys", "Lost keys", "Presence", "Hidden essence", "A cmov story",
                            "donkeys", "absence", "trunk", "stco and stsz"};
    for (const bool quickTime : {false, true}) {
        for (const char* title : titles) {
            SCOPED_TRACE(std::string(title) + (quickTime ? " (QuickTime form)" : ""));
            const Bytes file = support::withMp4Metadata(written, {title, "", {}, quickTime});
            ASSERT_FALSE(file.empty());
            EXPECT_TRUE(fits(file));
        }
        SCOPED_TRACE(quickTime ? "QuickTime form" : "iTunes form");
        EXPECT_TRUE(fits(support::withMp4Metadata(written, {"", "a pssh inside", {}, quickTime})));
        EXPECT_TRUE(fits(support::withMp4Metadata(written, {"Cover", "", noiseWithTableNames(1 << 20, 7), quickTime})));
    }
}

// A file names at most as many tracks as FFmpeg opens streams; a track named inside the boxes
// whose start depends on a codec tag is not counted.
TEST(MovieClaims, TracksAreHeldToTheStreamCap) {
    const auto withTracks = [](int count) {
        Bytes file = plainMovie();
        for (int i = 1; i < count; ++i) file = mp4Joined({file, mp4Box("trak", {})});
        return file;
    };
    EXPECT_TRUE(fits(withTracks(kMaxMovieStreams)));
    EXPECT_FALSE(fits(withTracks(kMaxMovieStreams + 1)));
    // A subtitle track (of no picture or sound handler) whose description's boxes could start
    // at several places, one of them a list of tracks.
    Bytes subtitles = mp4Words({0, 1, 0, 0});
    for (int i = 0; i < 2 * kMaxMovieStreams; ++i) subtitles = mp4Joined({subtitles, mp4Box("trak", {})});
    const Bytes text = mp4Box("trak", {mp4Box("mdia", {mp4Box("hdlr", {mp4Words({0, 0}), mp4Text("sbtl"), mp4Words({0, 0, 0})}),
                                                       mp4Box("minf", {mp4Box("stbl", {mp4Box("stsd", {mp4Words({0, 1}),
                                                                                                       mp4Box("mp4s", {subtitles})})})})})});
    EXPECT_TRUE(fits(mp4Joined({plainMovie(), text})));
}

// An editor may leave a movie's old header in a free box before the new one, which FFmpeg reads
// only in a file without a 'moov': a movie of the most tracks with its old header so kept
// passes, and its index is counted once (the old header's tables alone fill the budget). A file
// whose only header is in a free box is walked as FFmpeg reads it, so its tracks are held to
// the cap.
TEST(MovieClaims, AnOldHeaderInAFreeBoxCountsOnlyWithoutAMovieHeader) {
    const auto header = [](int tracks, std::uint32_t samples) {
        Bytes traks;
        for (int i = 0; i < tracks; ++i)
            traks = mp4Joined({traks, mp4Box("trak", {mp4Box("mdia", {mp4Box("hdlr", {mp4Words({0, 0}), mp4Text("vide"), mp4Words({0, 0, 0})}),
                                                                      mp4Box("minf", {mp4Box("stbl", {mp4Box("stsd", {mp4Words({0, 0})}),
                                                                                                      mp4Box("stts", {mp4Words({0, 1, samples, 1})}),
                                                                                                      mp4Box("stsc", {mp4Words({0, 1, 1, samples, 1})}),
                                                                                                      mp4Box("stsz", {mp4Words({0, 1, samples})}),
                                                                                                      mp4Box("stco", {mp4Words({0, 1, 0})})})})})})});
        return mp4Joined({mp4Box("mvhd", {mp4Words({0, 0, 0, 1000, 0})}), traks});
    };
    const Bytes ftyp = mp4Box("ftyp", {mp4Words({0x69736F6D, 0})}), mdat = mp4Box("mdat", {Bytes(4000, 0)});
    const Bytes sixteen = header(kMaxMovieStreams, 4);
    EXPECT_TRUE(fits(mp4Joined({ftyp, mp4Box("free", {sixteen}), mp4Box("moov", {sixteen}), mdat})));
    EXPECT_TRUE(fits(mp4Joined({ftyp, mp4Box("free", {sixteen}), mdat})));
    EXPECT_FALSE(fits(mp4Joined({ftyp, mp4Box("free", {header(kMaxMovieStreams + 1, 4)}), mdat})));
    // A header whose tables claim an index just inside what the file backs, kept old and new:
    // counted twice (as a track of its own each), they would not fit.
    const auto samples = static_cast<std::uint32_t>((kMovieIndexBudgetBase + kMovieIndexBudgetPerByte * 4000) / 24 * 2 / 3);
    const Bytes large = header(1, samples);
    EXPECT_TRUE(fits(mp4Joined({ftyp, mp4Box("free", {large}), mp4Box("moov", {large}), mdat})));
    EXPECT_FALSE(fits(mp4Joined({ftyp, mp4Box("moov", {header(2, samples)}), mdat})));
}

// Whatever a file's shape, the walk reads no more than a small multiple of its size and refuses
// a file that would take more. The fuzzers' find, its pairs at every level a box can hold them,
// and a megabyte of noise in the places FFmpeg reads boxes, in a track's description and in
// metadata.
TEST(MovieClaims, TheWalksWorkStaysInProportionToTheFile) {
    const Bytes pairs = trakAndStscPairs(256 << 10);
    const Bytes playable = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, claimsGrey);
    struct Case {
        const char* name;
        Bytes file;
        bool fits;
    };
    const Case cases[] = {
        {"the find: pairs in a description box of no track",
         mp4Joined({mp4Box("ftyp", {mp4Words({0x69736F6D, 0x200})}), mp4Box("stsd", {mp4Words({8}), pairs})}), true},
        {"pairs in metadata after a playable movie", mp4Joined({playable, mp4Box("meta", {pairs})}), true},
        {"pairs as cover art", support::withMp4Metadata(playable, {"", "", pairs, false}), true},
        {"noise in metadata", mp4Joined({playable, mp4Box("meta", {noiseWithTableNames(1 << 20, 3)})}), true},
        {"noise in a picture's description", [&] {
             return mp4Joined({playable, mp4Box("trak", {mp4Box("mdia", {mp4Box("hdlr", {mp4Words({0, 0}), mp4Text("vide"), mp4Words({0, 0, 0})}),
                                                                          mp4Box("stsd", {mp4Words({0, 1}), mp4Box("avc1", {noiseWithTableNames(1 << 20, 5)})})})})});
         }(),
         true},
        {"pairs in a picture's description", [&] {
             return mp4Joined({mp4Box("trak", {mp4Box("mdia", {mp4Box("hdlr", {mp4Words({0, 0}), mp4Text("vide"), mp4Words({0, 0, 0})}),
                                                               mp4Box("stsd", {mp4Words({0, 1}), mp4Box("avc1", {Bytes(78, 0), pairs})})})})});
         }(),
         true},
        {"pairs in a description of no known kind", [&] {
             return mp4Joined({mp4Box("trak", {mp4Box("mdia", {mp4Box("hdlr", {mp4Words({0, 0}), mp4Text("text"), mp4Words({0, 0, 0})}),
                                                               mp4Box("stsd", {mp4Words({0, 1}), mp4Box("data", {Bytes(8, 0), pairs})})})})});
         }(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t read = 0;
        EXPECT_EQ(mp4ClaimsFit(readerOf(c.file, &read), static_cast<std::int64_t>(c.file.size())), c.fits);
        EXPECT_LE(read, 4 * static_cast<std::int64_t>(c.file.size()) + (64 << 10));
    }
}

// Descriptions in a track of no known kind, each holding the next where the boxes after any of
// its possible fixed fields reach it: every level is read from each of those places, so the work
// grows as a power of the depth, and the walk stops at the work the file's size allows.
TEST(MovieClaims, RefusesAFileThatTakesMoreWorkThanItsSizeAllows) {
    Bytes nested = mp4Box("stsc", {mp4Words({0, 65'536}), mp4Repeated({1, 1, 1}, 65'536)});
    for (int level = 0; level < 6; ++level) {
        // From 16, 36 or 86 bytes into the description, the boxes lead to the next level at 86.
        const Bytes description = mp4Box("data", {Bytes(8, 0), mp4Box("skip", {Bytes(12, 0)}), mp4Box("skip", {Bytes(42, 0)}), nested});
        nested = mp4Box("stsd", {mp4Words({0, 1}), description});
    }
    const Bytes file = mp4Box("trak", {mp4Box("mdia", {mp4Box("hdlr", {mp4Words({0, 0}), mp4Text("text"), mp4Words({0, 0, 0})}),
                                                       nested})});
    std::int64_t read = 0;
    EXPECT_FALSE(mp4ClaimsFit(readerOf(file, &read), static_cast<std::int64_t>(file.size())));
    EXPECT_LE(read, kMovieWalkWorkPerByte * static_cast<std::int64_t>(file.size()) + (1 << 20));
}

namespace {

bool transportFits(const Bytes& file) { return transportClaimsFit(readerOf(file), static_cast<std::int64_t>(file.size())); }

void putClaimsBig32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Transport stream packets whose program association tables name `perPacket` programs each,
// numbered on from packet to packet, with their tables on as many PIDs.
Bytes namingPrograms(int packets, int perPacket) {
    Bytes file;
    int program = 1;
    for (int i = 0; i < packets; ++i) {
        Bytes packet = {0x47, 0x40, 0x00, static_cast<std::uint8_t>(0x10 | (i & 15)), 0x00};
        const int sectionLength = 5 + perPacket * 4 + 4;
        const Bytes header = {0x00, static_cast<std::uint8_t>(0xB0 | sectionLength >> 8), static_cast<std::uint8_t>(sectionLength),
                              0x00, 0x01, static_cast<std::uint8_t>(0xC1 | (i & 31) << 1), 0x00, 0x00};
        packet.insert(packet.end(), header.begin(), header.end());
        for (int k = 0; k < perPacket; ++k, ++program)
            putClaimsBig32(packet, static_cast<std::uint32_t>(program) << 16 | 0xE000u | static_cast<std::uint32_t>(0x20 + program % 8000));
        putClaimsBig32(packet, 0x12345678);   // the CRC, not checked here
        packet.resize(188, 0xFF);
        file.insert(file.end(), packet.begin(), packet.end());
    }
    return file;
}

}  // namespace

TEST(MovieClaims, RefusesTransportStreamsNamingThousandsOfPrograms) {
    const Bytes written = support::writeFfmpegMovie("mpegts", "mpeg1video", 64, 48, 30, 25, claimsGrey, 440);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(transportFits(written));
    // The same table over and over, as broadcasts repeat it.
    EXPECT_TRUE(transportFits(mp4Joined({namingPrograms(1, 20), namingPrograms(1, 20)})));
    EXPECT_TRUE(transportFits(namingPrograms(6, 42)));   // 252 programs
    EXPECT_FALSE(transportFits(namingPrograms(7, 42)));
    // Time codes before each packet (192 bytes) move nothing.
    Bytes timed;
    const Bytes plain = namingPrograms(7, 42);
    for (std::size_t at = 0; at < plain.size(); at += 188) {
        putClaimsBig32(timed, 0);
        timed.insert(timed.end(), plain.begin() + static_cast<std::ptrdiff_t>(at), plain.begin() + static_cast<std::ptrdiff_t>(at + 188));
    }
    EXPECT_FALSE(transportFits(timed));
}

namespace {

KitSurface blackOf(int width, int height) { return KitSurface(width, height, 0xFF000000u); }

// Moving bars, so that each picture takes the bytes real pictures take.
KitSurface barsOf(int width, int height, int i) {
    KitSurface picture(width, height, 0xFF000000u);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels[static_cast<std::size_t>(y * width + x)] |= static_cast<std::uint32_t>((x + 3 * i) / 8 % 2 * 0xC0 + y) * 0x010101u;
    return picture;
}

struct MpegWalk {
    const char* container;
    bool (*fits)(const KitMovieReadAt&, std::int64_t);
};

}  // namespace

// Every MPEG video stream the encoders make backs the frame it claims, its cheapest pictures (one
// flat colour) at every size too, in each container the walks read; the same streams with
// their sequence headers claiming 4095 x 4095 are refused, and video of another codec is not
// looked into.
TEST(MovieClaims, MpegVideoMustHoldTheFrameItsSequenceHeaderClaims) {
    const MpegWalk walks[] = {
        {"mpegts", transportClaimsFit}, {"mpeg", programStreamClaimsFit}, {nullptr, videoStreamClaimsFit}};
    const struct {
        int width, height;
    } sizes[] = {{16, 16}, {176, 144}, {720, 576}, {1920, 1080}};
    for (const MpegWalk& walk : walks)
        for (const char* codec : {"mpeg1video", "mpeg2video"}) {
            const char* container = walk.container ? walk.container : codec;   // the raw stream's writer
            SCOPED_TRACE(std::string(container) + " " + codec);
            const auto fitsWalk = [&](const Bytes& file) { return walk.fits(readerOf(file), static_cast<std::int64_t>(file.size())); };
            for (const auto& size : sizes) {
                SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
                const Bytes flat = support::writeFfmpegMovie(container, codec, size.width, size.height, 3, 25,
                                                             [&](int) { return blackOf(size.width, size.height); });
                ASSERT_FALSE(flat.empty());
                EXPECT_TRUE(fitsWalk(flat));
            }
            const Bytes bars = support::writeFfmpegMovie(container, codec, 480, 272, 30, 30, [](int i) { return barsOf(480, 272, i); });
            ASSERT_FALSE(bars.empty());
            EXPECT_TRUE(fitsWalk(bars));
            EXPECT_FALSE(fitsWalk(support::claimingMpegFrameSize(bars, 4095, 4095)));
            // A frame four times the size is one such pictures can code.
            EXPECT_TRUE(fitsWalk(support::claimingMpegFrameSize(bars, 960, 544)));
        }
    const Bytes h264 = support::writeFfmpegMovie("mpegts", "libx264", 64, 48, 3, 25, [](int) { return blackOf(64, 48); });
    EXPECT_TRUE(transportFits(h264));
}

// Every Theora movie libtheora makes backs the frame its header claims, its cheapest key frames
// (one flat colour: 483 bytes at 7680 x 4320) too; the same movies claiming 7680 x 4320 over
// their frames are refused, as written by libtheora itself or through FFmpeg.
TEST(MovieClaims, TheoraKeyFramesMustCodeEveryBlockOfTheFrameTheirHeaderClaims) {
    const auto oggFits = [](const Bytes& file) { return oggClaimsFit(readerOf(file), static_cast<std::int64_t>(file.size())); };
    const struct {
        int width, height;
    } sizes[] = {{16, 16}, {64, 48}, {480, 272}, {1920, 1080}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const Bytes flat = support::writeTheoraMovie(size.width, size.height, 2, 25, [&](int) { return blackOf(size.width, size.height); });
        const Bytes bars = support::writeTheoraMovie(size.width, size.height, 4, 25, [&](int i) { return barsOf(size.width, size.height, i); });
        ASSERT_FALSE(flat.empty() || bars.empty());
        EXPECT_TRUE(oggFits(flat));
        EXPECT_TRUE(oggFits(bars));
        EXPECT_FALSE(oggFits(support::claimingTheoraFrameSize(bars, 7680, 4320)));
    }
    const Bytes muxed = support::writeFfmpegMovie("ogg", "libtheora", 320, 240, 6, 25, [](int i) { return barsOf(320, 240, i); });
    ASSERT_FALSE(muxed.empty());
    EXPECT_TRUE(oggFits(muxed));
    EXPECT_FALSE(oggFits(support::claimingTheoraFrameSize(muxed, 7680, 4320)));
}

namespace {

// Bits written the most significant first, as Theora packs them.
struct TheoraBitWriter {
    Bytes bytes;
    int used = 8;
    void put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            const std::uint32_t bit = i < 32 ? value >> i & 1u : 0u;   // a value of more than 32 bits is 0 above them
            bytes.back() |= static_cast<std::uint8_t>(bit << (7 - used++));
        }
    }
};

// An Ogg page of the stream holding whole packets.
Bytes oggPage(bool first, const std::vector<Bytes>& packets) {
    Bytes page = {'O', 'g', 'g', 'S', 0, static_cast<std::uint8_t>(first ? 2 : 0)};
    page.resize(26, 0);
    page[14] = 7;   // the stream's serial number
    Bytes lacing, body;
    for (const Bytes& packet : packets) {
        for (std::size_t left = packet.size();; left -= 255) {
            lacing.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(left, 255)));
            if (left < 255) break;
        }
        body.insert(body.end(), packet.begin(), packet.end());
    }
    page.push_back(static_cast<std::uint8_t>(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), body.begin(), body.end());
    return page;
}

// A Theora stream of one key frame whose header claims macroblocksWide x macroblocksHigh, and
// whose every token code is `code`: its tokens for the frame as given, after the frame's header.
Bytes theoraStream(int macroblocksWide, int macroblocksHigh, const std::function<void(TheoraBitWriter&)>& code,
                   const std::function<void(TheoraBitWriter&)>& tokens) {
    Bytes identification = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1};
    identification.resize(42, 0);
    identification[10] = static_cast<std::uint8_t>(macroblocksWide >> 8);
    identification[11] = static_cast<std::uint8_t>(macroblocksWide);
    identification[12] = static_cast<std::uint8_t>(macroblocksHigh >> 8);
    identification[13] = static_cast<std::uint8_t>(macroblocksHigh);
    const Bytes comment = {0x81, 't', 'h', 'e', 'o', 'r', 'a', 0, 0, 0, 0, 0, 0, 0, 0};
    TheoraBitWriter setup;
    for (const char c : std::string("\x82theora")) setup.put(static_cast<std::uint8_t>(c), 8);
    setup.put(0, 3);                                  // no loop filter limits
    for (int scales = 0; scales < 2; ++scales) {     // AC and DC scales of one bit each
        setup.put(0, 4);
        setup.put(0, 64);
    }
    setup.put(0, 9);                                  // one base matrix
    for (int i = 0; i < 64; ++i) setup.put(16, 8);
    setup.put(62, 6);                                 // one range over every quality
    for (int other = 0; other < 5; ++other) setup.put(0, other >= 2 ? 2 : 1);   // the others copy it
    for (int table = 0; table < 80; ++table) code(setup);
    TheoraBitWriter frame;
    frame.put(0, 2);    // a data packet, a key frame
    frame.put(10, 6);   // its quality, one only
    frame.put(0, 4);    // no more, three bits reserved
    frame.put(0, 8);    // the DC codes of luma and chroma
    tokens(frame);
    return mp4Joined({oggPage(true, {identification}), oggPage(false, {comment, setup.bytes}), oggPage(false, {frame.bytes})});
}

}  // namespace

// The walk counts the key frame's DC tokens for the luma blocks the header claims, against the
// bits its packet holds: with one-bit codes, a frame of 48 tokens backs 48 blocks and no more; an
// end-of-blocks run covers its blocks; and codes of no bits back any size at once.
TEST(MovieClaims, TheoraLumaDcTokensAreCountedAgainstTheClaimedBlocks) {
    const auto oneBitCodes = [](TheoraBitWriter& bits) {   // 0: +1, 1: -1
        bits.put(0b0, 1);
        bits.put(0b1, 1);
        bits.put(9, 5);
        bits.put(0b1, 1);
        bits.put(10, 5);
    };
    const auto tokens = [](int count) {
        return [count](TheoraBitWriter& bits) { bits.put(0, count); };
    };
    const auto fitsOgg = [](const Bytes& file) { return oggClaimsFit(readerOf(file), static_cast<std::int64_t>(file.size())); };
    // 4 x 3 macroblocks hold 48 luma blocks.
    EXPECT_TRUE(fitsOgg(theoraStream(4, 3, oneBitCodes, tokens(48))));
    EXPECT_TRUE(fitsOgg(theoraStream(4, 3, oneBitCodes, tokens(100))));
    EXPECT_FALSE(fitsOgg(theoraStream(4, 3, oneBitCodes, tokens(40))));
    EXPECT_FALSE(fitsOgg(theoraStream(4, 4, oneBitCodes, tokens(48))));
    // A run of 12-bit length ending 47 blocks after one token, or 40 and seven blocks more than
    // the six bits left in the last byte code; a run of 0 ends every block.
    const auto runCodes = [](TheoraBitWriter& bits) {   // 0: +1, 1: a run of ended blocks
        bits.put(0b0, 1);
        bits.put(0b1, 1);
        bits.put(9, 5);
        bits.put(0b1, 1);
        bits.put(6, 5);
    };
    const auto runOf = [](std::uint32_t length) {
        return [length](TheoraBitWriter& bits) {
            bits.put(0, 1);
            bits.put(1, 1);
            bits.put(length, 12);
        };
    };
    EXPECT_TRUE(fitsOgg(theoraStream(4, 3, runCodes, runOf(47))));
    EXPECT_FALSE(fitsOgg(theoraStream(4, 3, runCodes, runOf(40))));
    EXPECT_TRUE(fitsOgg(theoraStream(4096, 4096, runCodes, runOf(0))));
    // Every code a single token of no bits: the blocks of any claim cost nothing to code.
    const auto noBits = [](TheoraBitWriter& bits) {
        bits.put(0b1, 1);
        bits.put(9, 5);
    };
    EXPECT_TRUE(fitsOgg(theoraStream(65535, 65535, noBits, tokens(0))));
}
