#pragma once
// The two codecs of data archives.
//
// LZ block: a 9-byte header (decoded size, stored size including the header, escape byte E),
// then literals, "E E" for a literal E, and "E c [b] distance" matches that copy from the
// output already produced.
//
// Huffman block: a bit-packed header (decoded size, stored size, 256 delta-coded symbol
// weights) read most significant bit first, then the codes from the next byte boundary read
// least significant bit first. The tree is rebuilt from the weights exactly as the writer
// built it, so ties must be broken the same way.
//
// Both decoders write into a buffer the caller sized from the block's own header (after
// checking it against the expansion limits below) and fail, never overrun, when the stream
// is damaged, cut short or decodes to another size.

#include <cstdint>
#include <optional>
#include <span>

// The most output one input byte can give: an LZ match token of 4 bytes copies up to 8195
// bytes; a Huffman code is at least one bit long. Sizes declared beyond these are lies and are
// refused before anything is allocated for them.
inline constexpr std::uint64_t kMaxLzExpansion = 2049;
inline constexpr std::uint64_t kMaxHuffmanExpansion = 8;
inline constexpr std::size_t kArchiveLzHeaderSize = 9;

// True when `decoded` bytes can come from `stored` bytes at the given expansion.
bool fitsArchiveExpansion(std::uint64_t decoded, std::uint64_t stored, std::uint64_t expansion);

// The decoded size an LZ block declares; nothing when its header is cut short.
std::optional<std::uint64_t> archiveLzDecodedSize(std::span<const std::uint8_t> block);
bool decodeArchiveLz(std::span<const std::uint8_t> block, std::span<std::uint8_t> out);

// The decoded size a Huffman block declares; nothing when its first fields are cut short.
std::optional<std::uint64_t> archiveHuffmanDecodedSize(std::span<const std::uint8_t> block);
bool decodeArchiveHuffman(std::span<const std::uint8_t> block, std::span<std::uint8_t> out);
