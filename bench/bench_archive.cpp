// Data archives: LZ and Huffman decoding of 64 MB of game-like files against zlib's inflate of
// the same files deflated at level 6, and opening a 200 MB archive with its file table ready.
// Decoding happens at every read of a packed file, so it is measured as a throughput, each
// decoder in the same conditions as the reference; the open happens once a run and is measured
// in a fresh process.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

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

// Decodes every file of the corpus once per iteration; decode(i, out) fills out with file i.
template <class Decode>
void decodeCorpus(benchmark::State& state, Decode decode) {
    Corpus& c = corpus();
    Bytes out;
    for (auto _ : state) {
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            out.resize(c.files[i].size());
            if (!decode(i, out)) state.SkipWithError("decoding failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.total));
}

void BM_InflateReference(benchmark::State& state) {
    decodeCorpus(state, [&](std::size_t i, Bytes& out) {
        uLongf size = static_cast<uLongf>(out.size());
        const Bytes& in = corpus().zlib[i];
        return uncompress(out.data(), &size, in.data(), static_cast<uLong>(in.size())) == Z_OK;
    });
}
BENCHMARK(BM_InflateReference)->Unit(benchmark::kMillisecond);

void BM_DecodeLz(benchmark::State& state) {
    decodeCorpus(state, [&](std::size_t i, Bytes& out) { return decodeArchiveLz(corpus().lz[i], out); });
}
BENCHMARK(BM_DecodeLz)->Unit(benchmark::kMillisecond);

void BM_DecodeHuffman(benchmark::State& state) {
    decodeCorpus(state, [&](std::size_t i, Bytes& out) { return decodeArchiveHuffman(corpus().huffman[i], out); });
}
BENCHMARK(BM_DecodeHuffman)->Unit(benchmark::kMillisecond);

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

class GoalReporter : public PlainConsoleReporter {
public:
    std::map<std::string, double> bytesPerSecond;
    void ReportRuns(const std::vector<Run>& runs) override {
        PlainConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) bytesPerSecond[run.benchmark_name()] = it->second;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto code = runFreshStepIfAsked(argc, argv)) return *code;
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double mb = 1024.0 * 1024.0;
    const double inflate = reporter.bytesPerSecond["BM_InflateReference"] / mb;
    const double lz = reporter.bytesPerSecond["BM_DecodeLz"] / mb;
    const double huffman = reporter.bytesPerSecond["BM_DecodeHuffman"] / mb;
    Corpus& c = corpus();
    std::printf("decoding %.0f MB of game-like files: inflate %.0f MB/s, LZ %.0f MB/s, Huffman %.0f MB/s\n",
                static_cast<double>(c.total) / mb, inflate, lz, huffman);
    std::printf("stored sizes: deflate %.1f%%, LZ %.1f%%, Huffman %.1f%% of the files\n",
                100.0 * static_cast<double>(c.storedSize(c.zlib)) / static_cast<double>(c.total),
                100.0 * static_cast<double>(c.storedSize(c.lz)) / static_cast<double>(c.total),
                100.0 * static_cast<double>(c.storedSize(c.huffman)) / static_cast<double>(c.total));
    if (inflate > 0) {
        printGoal("LZ decoding speed / zlib inflate, 64 MB game-like files", lz / inflate, "x", ">=", 1.0);
        printGoal("Huffman decoding speed / zlib inflate, 64 MB game-like files", huffman / inflate, "x", ">=", 1.0);
    }
    printGoal("open a 200 MB archive with its file table ready", medianMillis(archiveOpens), "ms", "<", 50);
    benchmark::Shutdown();
    return 0;
}
