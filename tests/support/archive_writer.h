#pragma once
// A writer of data archives, from the format's description, for tests, fuzz seeds and
// benchmarks: nested folders, LZ and Huffman coding (whole or partial), every key kind and
// names in any of the archive encodings.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace support {

struct ArchiveInputFile {
    std::string path;                 // inside the archive, "/"-separated, UTF-8
    std::vector<std::uint8_t> bytes;
    bool lz = false;
    bool huffman = false;
};

struct ArchiveContents {
    std::vector<ArchiveInputFile> files;
    std::vector<std::string> emptyFolders;
    std::optional<std::string> keyString;   // none: the default key string
    bool noKey = false;                     // flag bit 0: nothing is XORed
    bool tableUncompressed = false;         // flag bit 1
    std::uint32_t charCodeFormat = 932;
    std::uint8_t huffmanKB = 255;
    std::uint16_t keyGeneration = 0;
    std::uint16_t version = 8;
};

std::vector<std::uint8_t> writeArchive(const ArchiveContents& contents);
void writeArchiveFile(const std::filesystem::path& path, const ArchiveContents& contents);

// The codecs' encoders. lzEscape: the escape byte to use, or the least frequent byte.
std::vector<std::uint8_t> encodeArchiveLz(std::span<const std::uint8_t> data, std::optional<std::uint8_t> lzEscape = {});
std::vector<std::uint8_t> encodeArchiveHuffman(std::span<const std::uint8_t> data);

// Where things landed in the last archive written (for tests that damage one field).
struct ArchiveLayout {
    std::uint64_t headTableStart = 0;
    std::uint64_t fileTableOffset = 0;
    std::uint64_t directoryTableOffset = 0;
    std::vector<std::uint8_t> table;   // the decoded header table
};
// Writes like writeArchive and also reports the layout.
std::vector<std::uint8_t> writeArchive(const ArchiveContents& contents, ArchiveLayout& layout);
// Re-encodes a (patched) header table into an archive written with the same contents.
std::vector<std::uint8_t> replaceArchiveTable(const ArchiveContents& contents, std::vector<std::uint8_t> archive,
                                              const ArchiveLayout& layout, std::span<const std::uint8_t> table);

}  // namespace support
