// The walk of a QuickTime/MP4 file's boxes that the movie module makes before FFmpeg reads the
// file: movies the writers make pass, and each kind of claim a few changed bytes can make
// (counts beyond their tables, a sample count or samples per chunk no bytes back, tables FFmpeg
// would unroll per sample, fragments) is refused.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/movie_module/container_claims.h"
#include "support/movie_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the file's bytes as the movie module reads a stream: what lies at `at`, short at the end.
KitMovieReadAt readerOf(const Bytes& file) {
    return [&file](std::int64_t at, std::uint8_t* into, std::size_t size) {
        if (at < 0 || static_cast<std::size_t>(at) >= file.size()) return std::size_t{0};
        const std::size_t n = std::min(size, file.size() - static_cast<std::size_t>(at));
        std::memcpy(into, file.data() + at, n);
        return n;
    };
}

bool fits(const Bytes& file) { return mp4ClaimsFit(readerOf(file), static_cast<std::int64_t>(file.size())); }

void putBig32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
void set32(Bytes& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

Bytes box(const char* type, std::initializer_list<Bytes> parts) {
    Bytes payload;
    for (const Bytes& part : parts) payload.insert(payload.end(), part.begin(), part.end());
    Bytes out;
    putBig32(out, static_cast<std::uint32_t>(payload.size() + 8));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (std::uint32_t v : values) putBig32(out, v);
    return out;
}
// words repeated count times.
Bytes repeated(std::initializer_list<std::uint32_t> values, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        const Bytes one = words(values);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// A movie of one track with samples of 1000 bytes in one chunk, the sample data after it: its
// handler, time and sample tables as given (full boxes: version and flags first).
Bytes movie(const char* handler, const Bytes& stts, const Bytes& stsc, const Bytes& stsz, int samples,
            const Bytes& extra = {}) {
    const Bytes moov = box("moov", {box("trak", {box("mdia", {box("hdlr", {words({0, 0}), Bytes(handler, handler + 4), words({0, 0, 0})}),
                                                              box("minf", {box("stbl", {box("stsd", {words({0, 0})}), box("stts", {stts}),
                                                                                        box("stsc", {stsc}), box("stsz", {stsz}),
                                                                                        box("stco", {words({0, 1, 0})}), extra})})})})});
    Bytes file = box("ftyp", {words({0x69736F6D, 0})});
    file.insert(file.end(), moov.begin(), moov.end());
    const Bytes mdat = box("mdat", {Bytes(static_cast<std::size_t>(samples) * 1000, 0)});
    file.insert(file.end(), mdat.begin(), mdat.end());
    return file;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes plainMovie(const Bytes& extra = {}) {
    return movie("vide", words({0, 1, 120, 512}), words({0, 1, 1, 120, 1}), words({0, 1000, 120}), 120, extra);
}

// The offset of the first box of the type in a file (its size field), or npos.
std::size_t findBox(const Bytes& file, const char* type) {
    for (std::size_t at = 4; at + 4 <= file.size(); ++at)
        if (std::memcmp(file.data() + at, type, 4) == 0) return at - 4;
    return std::string::npos;
}

}  // namespace

TEST(MovieClaims, MoviesTheWritersMakePass) {
    const auto grey = [](int i) { return KitSurface(64, 48, 0xFF000000u | static_cast<std::uint32_t>(20 + 7 * i) * 0x010101u); };
    EXPECT_TRUE(fits(support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, grey)));
    EXPECT_TRUE(fits(support::writeFfmpegMovie("mp4", "mpeg4", 64, 48, 30, 25, grey, 440)));
    EXPECT_TRUE(fits(plainMovie()));
    // Fixed-size sound is indexed by chunks: a million 1-byte samples in one chunk are some
    // thousand entries, where as many samples of a picture would be a million.
    EXPECT_TRUE(fits(movie("soun", words({0, 1, 1'000'000, 1}), words({0, 1, 1, 1'000'000, 1}), words({0, 1, 1'000'000}), 1000)));
    EXPECT_FALSE(fits(movie("vide", words({0, 1, 1'000'000, 1}), words({0, 1, 1, 1'000'000, 1}), words({0, 1, 1'000'000}), 1000)));
    // One edit of 20 000 samples.
    EXPECT_TRUE(fits(movie("vide", words({0, 1, 20'000, 1}), words({0, 1, 1, 20'000, 1}), words({0, 1, 20'000}), 20,
                           box("edts", {box("elst", {words({0, 1, 20'000, 0, 0x10000})})}))));
}

TEST(MovieClaims, RefusesCountsNoBytesBack) {
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        // The fuzzers' find: a sample size for all samples, and ten million of them in one chunk.
        {"ten million samples of a fixed size", movie("vide", words({0, 1, 120, 512}), words({0, 1, 1, 10'000'000, 1}),
                                                      words({0, 1000, 10'000'000}), 120)},
        {"a sample size table longer than its box", movie("vide", words({0, 1, 120, 512}), words({0, 1, 1, 120, 1}),
                                                          words({0, 0, 10'000'000, 1000}), 120)},
        {"a time table longer than its box", movie("vide", words({0, 10'000'000, 120, 512}), words({0, 1, 1, 120, 1}),
                                                   words({0, 1000, 120}), 120)},
        {"a samples-per-chunk table longer than its box", movie("vide", words({0, 1, 120, 512}), words({0, 2'000'000, 1, 120, 1}),
                                                    words({0, 1000, 120}), 120)},
        // Sound read by chunks makes an entry per 1024 samples whatever the sample table says.
        {"a chunk of four billion fixed-size sound samples",
         movie("soun", words({0, 1, 1000, 1}), words({0, 1, 1, 0xFFFFFFF0u, 1}), words({0, 1, 1000}), 1)},
        // Every edit adds the samples it shows anew: a thousand edits of all 20 000 samples.
        {"edits that each show every sample",
         movie("vide", words({0, 1, 20'000, 1}), words({0, 1, 1, 20'000, 1}), words({0, 1, 20'000}), 20,
               box("edts", {box("elst", {words({0, 1000}), repeated({20'000, 0, 0x10000}, 1000)})}))},
        // With sync sample groups FFmpeg unrolls the composition offsets' counts, 4 bytes each.
        {"composition offsets unrolled for sync groups",
         plainMovie(joined({box("ctts", {words({0, 1, 0x7FFFFFFF, 0})}), box("sbgp", {words({0, 0x73796E63, 1, 120, 1})})}))},
        {"a compressed movie header", plainMovie(box("cmov", {words({0, 0})}))},
        {"sample encryption", plainMovie(box("senc", {words({0, 10'000'000})}))},
        {"fragments of samples without fields", [] {
             Bytes file = plainMovie();
             const Bytes moof = box("moof", {box("traf", {box("tfhd", {words({0, 1})}), box("trun", {words({0, 10'000'000})})})});
             file.insert(file.end(), moof.begin(), moof.end());
             return file;
         }()},
        {"a segment index of many fragments per track", [] {
             Bytes file = plainMovie();
             const Bytes sidx = box("sidx", {words({0, 1, 1000, 0, 0, 0xFFFF}), repeated({100, 100, 0}, 0xFFFF)});
             file.insert(file.end(), sidx.begin(), sidx.end());
             return file;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(fits(c.file));
    }
}

// Box types FFmpeg parses wherever they stand, also among a sample description's extensions,
// whose start depends on the codec: a table hidden there counts (here the sync sample groups'
// descriptions, which FFmpeg allocates and clears for the count given).
TEST(MovieClaims, LooksInsideSampleDescriptionsAndMetadata) {
    const auto grey = [](int i) { return KitSurface(64, 48, 0xFF000000u | static_cast<std::uint32_t>(20 + 7 * i) * 0x010101u); };
    Bytes file = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 30, 25, grey);
    ASSERT_TRUE(fits(file));
    const std::size_t avcC = findBox(file, "avcC");
    ASSERT_NE(avcC, std::string::npos);
    std::memcpy(file.data() + avcC + 4, "sgpd", 4);
    set32(file, avcC + 8, 0);
    std::memcpy(file.data() + avcC + 12, "sync", 4);
    set32(file, avcC + 16, 10'000'000);
    EXPECT_FALSE(fits(file));
}

namespace {

bool transportFits(const Bytes& file) { return transportClaimsFit(readerOf(file), static_cast<std::int64_t>(file.size())); }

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
            putBig32(packet, static_cast<std::uint32_t>(program) << 16 | 0xE000u | static_cast<std::uint32_t>(0x20 + program % 8000));
        putBig32(packet, 0x12345678);   // the CRC, not checked here
        packet.resize(188, 0xFF);
        file.insert(file.end(), packet.begin(), packet.end());
    }
    return file;
}

}  // namespace

TEST(MovieClaims, RefusesTransportStreamsNamingThousandsOfPrograms) {
    const auto grey = [](int i) { return KitSurface(64, 48, 0xFF000000u | static_cast<std::uint32_t>(20 + 7 * i) * 0x010101u); };
    const Bytes written = support::writeFfmpegMovie("mpegts", "mpeg1video", 64, 48, 30, 25, grey, 440);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(transportFits(written));
    // The same table over and over, as broadcasts repeat it.
    EXPECT_TRUE(transportFits(joined({namingPrograms(1, 20), namingPrograms(1, 20)})));
    EXPECT_TRUE(transportFits(namingPrograms(6, 42)));   // 252 programs
    EXPECT_FALSE(transportFits(namingPrograms(7, 42)));
    // Time codes before each packet (192 bytes) move nothing.
    Bytes timed;
    const Bytes plain = namingPrograms(7, 42);
    for (std::size_t at = 0; at < plain.size(); at += 188) {
        putBig32(timed, 0);
        timed.insert(timed.end(), plain.begin() + static_cast<std::ptrdiff_t>(at), plain.begin() + static_cast<std::ptrdiff_t>(at + 188));
    }
    EXPECT_FALSE(transportFits(timed));
}
