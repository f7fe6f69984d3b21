// Data archives: LZ and Huffman decoding of 64 MB of game-like files against zlib's inflate of
// the same files deflated at level 6, and opening a 200 MB archive with its file table ready.
// Decoding happens at every read of a packed file, so it is measured as a throughput, each
// decoder in the same conditions as the reference; the open happens once a run and is measured
// in a fresh process. Each decoder and the reference take turns in short rounds, so that a slow
// stretch of the machine's core does not fall on one of them alone.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "alternating_rounds.h"
#include "fresh_process.h"
#include "gamedata/archive_codecs.h"
#include "gamedata/archive_reader.h"
#include "goal.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kGameBytes = 64u << 20;
constexpr std::size_t kLargeArchiveBytes = 200u << 20;

Bytes deflated(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

// A PNG: signature, header and an IDAT of a deflated picture (gradients, flat areas, noise).
Bytes pngLike(std::mt19937& random, int width, int height) {
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        pixels.push_back(1);   // the row filter byte
        for (int x = 0; x < width * 4; ++x) {
            const bool flat = (x / 64 + y / 32) % 3 == 0;
            pixels.push_back(static_cast<std::uint8_t>(flat ? 0 : (x + y) / 3 + (random() % 7)));
        }
    }
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    png.resize(png.size() + 17, 0);
    const Bytes idat = deflated(pixels);
    png.insert(png.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
    png.insert(png.end(), idat.begin(), idat.end());
    png.insert(png.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return png;
}

// An Ogg stream: page headers every 4 KiB around packets of compressed (high-entropy) audio.
Bytes oggLike(std::mt19937& random, std::size_t size) {
    Bytes ogg;
    while (ogg.size() < size) {
        ogg.insert(ogg.end(), {'O', 'g', 'g', 'S', 0, 0});
        ogg.resize(ogg.size() + 21, 0);
        for (int i = 0; i < 4096; ++i) ogg.push_back(static_cast<std::uint8_t>(random() >> (random() % 3 == 0 ? 28 : 0)));
    }
    return ogg;
}

// A database or map file: fixed-size records with small numbers and Japanese names.
Bytes dataLike(std::mt19937& random, std::size_t size) {
    static const std::string names[] = {"\x83\x58\x83\x89\x83\x43\x83\x80", "\x83\x53\x83\x75\x83\x8a\x83\x93",
                                        "Potion", "\x96\xf2\x91\x90", "Hero", "\x8c\x95"};
    Bytes data;
    while (data.size() < size) {
        const std::string& name = names[random() % 6];
        data.insert(data.end(), {static_cast<std::uint8_t>(name.size()), 0, 0, 0});
        data.insert(data.end(), name.begin(), name.end());
        for (int k = 0; k < 12; ++k) {
            const std::uint32_t v = random() % 4 == 0 ? random() % 1000 : 0;
            data.insert(data.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), 0, 0});
        }
    }
    return data;
}

struct Corpus {
    std::vector<Bytes> files, lz, huffman, zlib;
    std::size_t total = 0;

    Corpus() {
        std::mt19937 random(42);
        while (total < kGameBytes) {
            const int kind = static_cast<int>(files.size() % 5);
            Bytes file = kind < 2 ? pngLike(random, 200 + static_cast<int>(random() % 200), 150 + static_cast<int>(random() % 150))
                         : kind < 4 ? oggLike(random, 300000 + random() % 700000)
                                    : dataLike(random, 20000 + random() % 200000);
            total += file.size();
            lz.push_back(support::encodeArchiveLz(file));
            huffman.push_back(support::encodeArchiveHuffman(file));
            zlib.push_back(deflated(file));
            files.push_back(std::move(file));
        }
    }
    std::size_t storedSize(const std::vector<Bytes>& coded) const {
        std::size_t sum = 0;
        for (const auto& c : coded) sum += c.size();
        return sum;
    }
};

Corpus& corpus() {
    static Corpus instance;
    return instance;
}

// Each decoder against zlib's inflate in alternating rounds (alternating_rounds.h). A unit is
// the next five files of the corpus (its mix: two PNGs, two Ogg streams, a data file), both
// sides walking the corpus in the same order, so a round gives each side the same files; a round
// is about 20 ms of inflating. Each side keeps its own bytes and time for its throughput.
struct CorpusWalk {
    std::size_t next = 0;
    double bytes = 0, seconds = 0;
    Bytes out;
};
constexpr std::size_t kFilesPerUnit = 5;

template <class Decode>
RoundSide corpusSide(CorpusWalk& walk, Decode decode, bool& failed) {
    return selfTimedUnits([&walk, decode, &failed] {
        Corpus& c = corpus();
        const double start = threadSeconds();
        for (std::size_t k = 0; k < kFilesPerUnit; ++k, walk.next = (walk.next + 1) % c.files.size()) {
            walk.out.resize(c.files[walk.next].size());
            if (!decode(walk.next, walk.out)) failed = true;
            benchmark::DoNotOptimize(walk.out.data());
            walk.bytes += static_cast<double>(walk.out.size());
        }
        const double seconds = threadSeconds() - start;
        walk.seconds += seconds;
        return seconds;
    });
}

bool inflateFile(std::size_t i, Bytes& out) {
    uLongf size = static_cast<uLongf>(out.size());
    const Bytes& in = corpus().zlib[i];
    return uncompress(out.data(), &size, in.data(), static_cast<uLong>(in.size())) == Z_OK;
}

struct AgainstInflate {
    AlternatingRounds rounds;
    CorpusWalk inflate, decoder;
};
std::map<std::string, AgainstInflate> againstInflate;   // by decoder

template <class Decode>
void decodeAgainstInflate(benchmark::State& state, const char* name, Decode decode) {
    AgainstInflate& a = againstInflate[name];
    bool failed = false;
    const RoundSide inflateSide = corpusSide(a.inflate, inflateFile, failed);
    const RoundSide decoderSide = corpusSide(a.decoder, decode, failed);
    // The same files on both sides: as many as fill a round of inflating.
    AlternatingRoundsOptions options;
    options.sameUnits = true;
    timeAlternatingRounds(state, inflateSide, decoderSide, a.rounds, "inflate", name, options);
    if (failed) state.SkipWithError("decoding failed");
}

void BM_DecodeLz_AgainstInflate(benchmark::State& state) {
    decodeAgainstInflate(state, "lz", [](std::size_t i, Bytes& out) { return decodeArchiveLz(corpus().lz[i], out); });
}
BENCHMARK(BM_DecodeLz_AgainstInflate)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

void BM_DecodeHuffman_AgainstInflate(benchmark::State& state) {
    decodeAgainstInflate(state, "huffman",
                         [](std::size_t i, Bytes& out) { return decodeArchiveHuffman(corpus().huffman[i], out); });
}
BENCHMARK(BM_DecodeHuffman_AgainstInflate)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

// 200 MB of files in nested folders, written once into a temporary folder.
struct LargeArchive {
    support::TempFolder folder;
    std::string archivePath, filePath;

    LargeArchive() {
        support::ArchiveContents contents;
        contents.keyString = "benchmark key";
        std::mt19937 random(7);
        const std::size_t fileSize = 50000;
        for (std::size_t i = 0; i * fileSize < kLargeArchiveBytes; ++i) {
            Bytes bytes(fileSize);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            contents.files.push_back({"Folder" + std::to_string(i % 40) + "/File" + std::to_string(i) + ".png", std::move(bytes)});
        }
        archivePath = (folder.path / "Data.zoka").string();
        filePath = (folder.path / "Data" / contents.files.back().path).string();
        support::writeArchiveFile(archivePath, contents);
    }
};

LargeArchive& largeArchive() {
    static LargeArchive instance;
    return instance;
}

// A game opens its archive once, at start: each open is measured in a fresh process of its own
// (fresh allocator, nothing of the archive read before), the archive in the page cache.
bool openLargeArchiveStep(const std::vector<std::string>& arguments, FreshClock& clock) {
    if (arguments.size() != 1) return false;
    DataArchiveReader reader;
    reader.setExtension("zoka");
    reader.setKeyString("benchmark key");
    clock.start();
    auto stream = reader.open(arguments[0]);   // opens the archive and decodes its table
    clock.stop();
    return stream != nullptr;
}
const bool openLargeArchiveRegistered = registerFreshStep("open-large-archive", openLargeArchiveStep);

std::vector<FreshRun> archiveOpens;

void BM_OpenLargeArchive(benchmark::State& state) {
    const std::string filePath = largeArchive().filePath;
    timeFreshRuns(state, [&] { return runFreshStep("open-large-archive", {filePath}); }, archiveOpens);
}
BENCHMARK(BM_OpenLargeArchive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    PlainConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double mb = 1024.0 * 1024.0;
    Corpus& c = corpus();
    // A speed over inflate's is inflate's time over the decoder's: the median of the rounds' ratios.
    for (const auto& [name, what] : {std::pair{"lz", "LZ"}, std::pair{"huffman", "Huffman"}}) {
        if (!againstInflate.count(name)) continue;
        const AgainstInflate& a = againstInflate[name];
        std::printf("info: decoding %.0f MB of game-like files in %zu rounds: inflate %.0f MB/s, %s %.0f MB/s; "
                    "speed ratio quartiles %.3g-%.3g\n",
                    static_cast<double>(c.total) / mb, a.rounds.first.size(), a.inflate.bytes / mb / a.inflate.seconds,
                    what, a.decoder.bytes / mb / a.decoder.seconds, a.rounds.lowerRatio(), a.rounds.upperRatio());
        printGoal(std::string(what) + " decoding speed / zlib inflate, 64 MB game-like files", a.rounds.ratio(), "x",
                  ">=", 1.0);
    }
    std::printf("stored sizes: deflate %.1f%%, LZ %.1f%%, Huffman %.1f%% of the files\n",
                100.0 * static_cast<double>(c.storedSize(c.zlib)) / static_cast<double>(c.total),
                100.0 * static_cast<double>(c.storedSize(c.lz)) / static_cast<double>(c.total),
                100.0 * static_cast<double>(c.storedSize(c.huffman)) / static_cast<double>(c.total));
    printGoal("open a 200 MB archive with its file table ready", medianMillis(archiveOpens), "ms", "<", 50);
    benchmark::Shutdown();
    return 0;
}
