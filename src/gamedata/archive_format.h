#pragma once
// The data archive file: its 64-byte header, the XOR key scheme and the decoding of the
// header table and of each file's stored bytes. The tables themselves are in archive_table.h,
// the two codecs in archive_codecs.h.
//
// Layout: the header at 0; the stored file data from dataStart; the header table (names,
// file entries, directory entries) from headTableStart to the end of the file, XORed with
// the archive key and, unless flagged otherwise, Huffman- then LZ-compressed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/byte_cursor.h"

// "All ones" in a 64-bit size field: that compression is not used.
inline constexpr std::uint64_t kArchiveNotCompressed = ~std::uint64_t{0};
inline constexpr std::size_t kArchiveHeaderSize = 64;
inline constexpr std::uint16_t kArchiveMagic = 0x5844;  // "DX"
inline constexpr std::uint16_t kArchiveVersion = 8;
inline constexpr std::uint32_t kArchiveFlagNoKey = 1u << 0;
inline constexpr std::uint32_t kArchiveFlagTableUncompressed = 1u << 1;
// huffmanKB of 255: Huffman blocks cover whole files.
inline constexpr std::uint8_t kArchiveHuffmanWholeFile = 255;
inline constexpr std::string_view kDefaultArchiveKeyString = "QWMTPLNV";
inline constexpr std::size_t kMaxArchiveKeyStringBytes = 63;
inline constexpr std::size_t kMaxFileKeyStringBytes = 2040;

struct ArchiveHeader {
    std::uint16_t magic = 0;
    std::uint16_t version = 0;
    std::uint32_t headTableSize = 0;
    std::uint64_t dataStart = 0;
    std::uint64_t headTableStart = 0;
    std::uint64_t fileTableOffset = 0;
    std::uint64_t directoryTableOffset = 0;
    std::uint32_t charCodeFormat = 0;
    std::uint32_t flags = 0;
    std::uint8_t huffmanKB = 0;

    bool hasKey() const { return (flags & kArchiveFlagNoKey) == 0; }
    bool tableCompressed() const { return (flags & kArchiveFlagTableUncompressed) == 0; }
    // Read only by the start-up probe; the reader ignores it.
    std::uint16_t archiveKeyGeneration() const { return static_cast<std::uint16_t>(flags >> 16); }
    bool isReadable() const { return magic == kArchiveMagic && version == kArchiveVersion; }
};

// Reads the 64 header bytes; nothing when fewer are given.
std::optional<ArchiveHeader> parseArchiveHeader(std::span<const std::uint8_t> bytes);

using ArchiveKey = std::array<std::uint8_t, 7>;

// The standard reflected CRC-32 (polynomial 0xEDB88320, initial all ones, final complement).
std::uint32_t archiveCrc32(std::span<const std::uint8_t> bytes);
// Bytes 0-3: CRC-32 of the even-position bytes; 4-6: low three bytes of the odd ones' CRC-32.
// A key string under 4 bytes is used with the default key string appended.
ArchiveKey createArchiveKey(std::string_view keyString);
// XORs bytes[k] with key byte (position + k) mod 7; its own inverse.
void xorWithArchiveKey(std::span<std::uint8_t> bytes, const ArchiveKey& key, std::uint64_t position);

struct ArchiveFileEntry;

// Bytes a file occupies in the data area, or nothing when its sizes contradict each other.
std::optional<std::uint64_t> archiveStoredSize(const ArchiveFileEntry& file, std::uint8_t huffmanKB);

// Whether a file's declared sizes could come from storedSize bytes; checked before its
// decoded size is allocated.
bool archiveSizesPlausible(const ArchiveFileEntry& file, std::uint64_t storedSize);

// Decodes a file's stored (already un-XORed) bytes into its `size` bytes. False when the
// stored bytes do not decode to exactly what the entry declares.
bool decodeArchiveFileData(std::span<const std::uint8_t> stored, const ArchiveFileEntry& file,
                           std::uint8_t huffmanKB, std::span<std::uint8_t> out);

// Decodes the stored header table (already un-XORed) into its headTableSize bytes.
std::optional<std::vector<std::uint8_t>> decodeArchiveHeaderTable(std::span<const std::uint8_t> stored,
                                                                  const ArchiveHeader& header, LoadError& err);
