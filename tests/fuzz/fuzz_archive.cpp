// Data archives from untrusted files: the LZ and Huffman decoders, the header table and its
// lookups, and whole archives read through the reader. The first byte picks the target:
//   0 LZ block, 1 Huffman block, 2 a whole archive file, 3 a decoded header table
//   (u16 file table offset, u16 directory table offset, u8 encoding, then the table).

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamedata/archive_codecs.h"
#include "gamedata/archive_find.h"
#include "gamedata/archive_reader.h"
#include "gamedata/archive_table.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// Caps what either codec target allocates: 1 << 24 is 16,777,216 bytes, and a block whose decoded
// size is larger is dropped before decoding.
constexpr std::uint64_t kMaxOutput = 1u << 24;

void fuzzLz(Bytes in) {
    const auto size = archiveLzDecodedSize(in);
    // The order matters: an empty result must be ruled out before it is dereferenced, and all the
    // limits must pass before the output buffer is allocated.
    if (!size || *size > kMaxOutput || !fitsArchiveExpansion(*size, in.size(), kMaxLzExpansion)) return;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(*size));
    decodeArchiveLz(in, out);
}

void fuzzHuffman(Bytes in) {
    const auto size = archiveHuffmanDecodedSize(in);
    if (!size || *size > kMaxOutput || !fitsArchiveExpansion(*size, in.size(), kMaxHuffmanExpansion)) return;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(*size));
    decodeArchiveHuffman(in, out);
}

void fuzzTable(Bytes in) {
    // Exactly five bytes still pass, which hands make an empty table.
    if (in.size() < 5) return;
    ArchiveHeader header;
    // Low byte first: 0x34 then 0x12 gives 0x1234, so neither offset can exceed 65535.
    header.fileTableOffset = in[0] | (in[1] << 8);
    header.directoryTableOffset = in[2] | (in[3] << 8);
    const std::uint32_t formats[] = {932, 65001, 1200, 1201, 32766, 949};
    // The remainder keeps the index inside the six entries; a byte of 7 gives 1, which picks
    // 65001.
    header.charCodeFormat = formats[in[4] % 6];
    LoadError err;
    const auto table = ArchiveTable::make(std::vector<std::uint8_t>(in.begin() + 5, in.end()), header, err);
    if (!table) return;
    for (const char* path : {"a.txt", "SUB/b.bin", "Sub/../a.txt", "./x/y/z", "..\\a", "sub/"}) {
        if (const auto found = table->findFile(path)) table->fileKeyString("QWMTPLNV", *found);
    }
    table->forEachFile([&](const ArchiveLocated& file) { table->fileKeyString("key", file); });
    listArchiveEntries(*table, "*");
    listArchiveEntries(*table, "Sub/*.B?N");
}

// The path is built once per process, and the process id in it keeps fuzzers running side by side
// from overwriting each other's archive.
std::filesystem::path& folder() {
    static std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / ("zoka-fuzz-archive-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

void readAll(DataArchiveReader& reader) {
    const std::string base = folder().string() + "/Data/";
    for (const char* path : {"a.txt", "Sub/b.bin", "sub/../A.TXT", "Sub/Deeper/c.dat"}) {
        auto stream = reader.open(base + path);
        if (!stream) continue;
        std::uint8_t buffer[4096];
        while (stream->read(buffer) > 0) {
        }
        // Reading has run to its end by now, so this goes back to the middle (byte 5 of 10) and
        // reads once from there.
        stream->seek(stream->size() / 2);
        stream->read(buffer);
    }
    auto finder = reader.find(base + "*");
    while (finder && finder->next()) {
    }
}

void fuzzArchive(Bytes in) {
    const auto file = folder() / "Data.zoka";
    // The stream is a temporary, so it is flushed and closed when this statement ends, before the
    // reader looks for the file; trunc drops what a longer earlier input left.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    DataArchiveReader reader;
    reader.setExtension("zoka");
    readAll(reader);
    reader.closeAll();
    // The same paths are read a second time, now from a preloaded archive, and only if preload
    // returns 0.
    if (reader.preload(file.string()) == 0) readAll(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no target to pick; a single byte is enough and gives the
    // target an empty span.
    if (size == 0) return 0;
    const Bytes in(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0: fuzzLz(in); break;
        case 1: fuzzHuffman(in); break;
        case 2: fuzzArchive(in); break;
        default: fuzzTable(in); break;
    }
    return 0;
}
