/*
 * Turns raw archive bytes into a header, a key, a header table and file contents. Stored data may
 * carry two compression stages, undone in reverse order: Huffman first, which yields the "base",
 * then LZ, which yields the file. For a file, archiveStoredSize says how many bytes to fetch,
 * xorWithArchiveKey removes the key, and decodeArchiveFileData checks the declared sizes before it
 * allocates and decodes. Nothing here does file I/O, and the one piece of shared state is a
 * constant CRC table. The two decoding entry points report bad data and failed allocations through
 * their return values.
 */
#include "gamedata/archive_format.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gamedata/archive_codecs.h"
#include "gamedata/archive_table.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// Precomputes eight bit steps for each byte value so that the CRC loop needs one lookup per byte.
// For i = 128, seven shifts bring the bit down to 1 and the eighth step gives 0xEDB88320.
std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// Runs the CRC over every stride-th byte from first: (0, 1) takes all bytes, (0, 2) and (1, 2) the
// even and odd positions. With no byte in range the result is 0.
std::uint32_t crcWithStride(Bytes bytes, std::size_t first, std::size_t stride) {
    static const auto table = makeCrcTable();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = first; i < bytes.size(); i += stride) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The size of the data before Huffman coding: the LZ form when there is one, else the file.
std::uint64_t baseSizeOf(const ArchiveFileEntry& file) {
    return file.isLzCompressed() ? file.lzSize : file.size;
}

// Bytes at each end of the base that a partial Huffman block covers, or nothing when the
// block covers the whole base.
std::optional<std::uint64_t> partialHuffmanEnd(std::uint64_t baseSize, std::uint8_t huffmanKB) {
    if (huffmanKB == kArchiveHuffmanWholeFile) return std::nullopt;
    const std::uint64_t end = std::uint64_t{huffmanKB} * 1024;
    // At equality the two ends already meet, so the block counts as whole. With huffmanKB 10, a
    // base of 20480 bytes is whole and one of 20481 is partial with a 1-byte middle; callers can
    // therefore subtract end * 2 without wrapping.
    if (end * 2 >= baseSize) return std::nullopt;
    return end;
}

// The size the block declares must equal the buffer the caller made from the entry; a mismatch is
// refused before the decoder runs.
bool decodeHuffmanExactly(Bytes block, std::span<std::uint8_t> out) {
    const auto declared = archiveHuffmanDecodedSize(block);
    return declared && *declared == out.size() && decodeArchiveHuffman(block, out);
}

bool decodeLzExactly(Bytes block, std::span<std::uint8_t> out) {
    const auto declared = archiveLzDecodedSize(block);
    return declared && *declared == out.size() && decodeArchiveLz(block, out);
}

// Undoes the Huffman stage into `base` (baseSize bytes).
bool decodeHuffmanStage(Bytes stored, const ArchiveFileEntry& file, std::uint8_t huffmanKB,
                        std::span<std::uint8_t> base) {
    if (file.huffmanSize > stored.size()) return false;
    const Bytes block = stored.first(static_cast<std::size_t>(file.huffmanSize));
    const auto end = partialHuffmanEnd(base.size(), huffmanKB);
    if (!end) return decodeHuffmanExactly(block, base);
    // The block holds the first and last `end` bytes; the middle follows it stored plainly.
    const auto edge = static_cast<std::size_t>(*end);
    // With huffmanKB 1 and a base of 5000, this holds 2048 bytes: the first 1024 go to offset 0,
    // the 2952 middle bytes to 1024, and the last 1024 to 3976.
    std::vector<std::uint8_t> ends(edge * 2);
    if (!decodeHuffmanExactly(block, ends)) return false;
    const std::size_t middle = base.size() - edge * 2;
    // Written as a subtraction because block is a prefix of stored, so it cannot wrap as a sum of
    // file-supplied sizes might.
    if (stored.size() - block.size() < middle) return false;
    // Copied with std::copy: with huffmanKB 0 the ends are empty and their data() is null.
    const auto out = std::copy_n(ends.begin(), edge, base.begin());
    std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(block.size()), middle, out);
    std::copy_n(ends.begin() + static_cast<std::ptrdiff_t>(edge), edge, base.end() - static_cast<std::ptrdiff_t>(edge));
    return true;
}

}  // namespace

std::optional<ArchiveHeader> parseArchiveHeader(std::span<const std::uint8_t> bytes) {
    ByteCursor in(bytes);
    // Checked once for the whole header, so the reads below need no checks of their own. They
    // follow the stored field order and must keep it; they use 49 of the 64 bytes. Magic and
    // version are not judged here but by isReadable().
    if (!in.canHold(1, kArchiveHeaderSize)) return std::nullopt;
    ArchiveHeader h;
    h.magic = in.u16le();
    h.version = in.u16le();
    h.headTableSize = in.u32le();
    h.dataStart = in.u64le();
    h.headTableStart = in.u64le();
    h.fileTableOffset = in.u64le();
    h.directoryTableOffset = in.u64le();
    h.charCodeFormat = in.u32le();
    h.flags = in.u32le();
    h.huffmanKB = in.u8();
    return h;
}

std::uint32_t archiveCrc32(std::span<const std::uint8_t> bytes) {
    return crcWithStride(bytes, 0, 1);
}

ArchiveKey createArchiveKey(std::string_view keyString) {
    std::string text(keyString);
    // The length test looks at the string as given, so 2 bytes become 10. Afterwards there are at
    // least 4 bytes, which leaves two or more for each of the CRCs below.
    if (text.size() < 4) text += kDefaultArchiveKeyString;
    const Bytes bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::uint32_t even = crcWithStride(bytes, 0, 2);
    const std::uint32_t odd = crcWithStride(bytes, 1, 2);
    return {static_cast<std::uint8_t>(even), static_cast<std::uint8_t>(even >> 8),
            static_cast<std::uint8_t>(even >> 16), static_cast<std::uint8_t>(even >> 24),
            static_cast<std::uint8_t>(odd), static_cast<std::uint8_t>(odd >> 8),
            static_cast<std::uint8_t>(odd >> 16)};
}

void xorWithArchiveKey(std::span<std::uint8_t> bytes, const ArchiveKey& key, std::uint64_t position) {
    // Seven bytes of key repeated 8 times make a 56-byte pattern that lines up with both the
    // key and whole 8-byte words, so the bulk goes a word at a time.
    std::uint8_t pattern[56 + 8];
    // Starts the pattern at the key byte due at this position: position 10 gives phase 3, so
    // pattern[0] is key[3].
    std::size_t phase = static_cast<std::size_t>(position % 7);
    for (std::size_t i = 0; i < sizeof pattern; ++i) pattern[i] = key[(phase + i) % 7];
    std::size_t k = 0;
    const std::size_t n = bytes.size();
    std::uint8_t* p = bytes.data();
    while (k + 56 <= n) {
        for (std::size_t w = 0; w < 56; w += 8) {
            std::uint64_t a, b;
            // memcpy allows unaligned data, and since both words are loaded and stored the same
            // way, the result does not depend on the machine's byte order.
            std::memcpy(&a, p + k + w, 8);
            std::memcpy(&b, pattern + w, 8);
            a ^= b;
            std::memcpy(p + k + w, &a, 8);
        }
        k += 56;
    }
    // k is a multiple of 56 and so of 7, which keeps pattern[0] in phase for the tail. At most 55
    // bytes remain: of 120 bytes, two rounds take 112 and this loop the last 8.
    for (std::size_t i = 0; k < n; ++k, ++i) p[k] ^= pattern[i];
}

std::optional<std::uint64_t> archiveStoredSize(const ArchiveFileEntry& file, std::uint8_t huffmanKB) {
    if (file.size == 0) return 0;
    const std::uint64_t base = baseSizeOf(file);
    if (!file.isHuffmanCompressed()) return base;
    const auto end = partialHuffmanEnd(base, huffmanKB);
    if (!end) return file.huffmanSize;
    const std::uint64_t middle = base - *end * 2;
    // Refuses a sum that would wrap to a small size. In the normal case, huffmanKB 1, a base of
    // 5000 and a huffmanSize of 900 give 900 + 2952 = 3852.
    if (file.huffmanSize > ~std::uint64_t{0} - middle) return std::nullopt;
    return file.huffmanSize + middle;
}

bool archiveSizesPlausible(const ArchiveFileEntry& file, std::uint64_t storedSize) {
    const std::uint64_t baseSize = baseSizeOf(file);
    if (file.isHuffmanCompressed() && !fitsArchiveExpansion(baseSize, storedSize, kMaxHuffmanExpansion)) return false;
    // decodeArchiveFileData relies on this test: its plain memcpy and its stored.first(baseSize)
    // both need baseSize bytes to be present.
    if (!file.isHuffmanCompressed() && baseSize > storedSize) return false;
    return !file.isLzCompressed() || fitsArchiveExpansion(file.size, baseSize, kMaxLzExpansion);
}

bool decodeArchiveFileData(std::span<const std::uint8_t> stored, const ArchiveFileEntry& file,
                           std::uint8_t huffmanKB, std::span<std::uint8_t> out) {
    if (out.size() != file.size) return false;
    // Comes before the size checks, so an empty file succeeds whatever its compression fields say.
    if (file.size == 0) return true;
    const std::uint64_t baseSize = baseSizeOf(file);
    const bool huffman = file.isHuffmanCompressed();
    const bool lz = file.isLzCompressed();
    // Sizes are checked against what the stored bytes could possibly expand to before the
    // intermediate buffer is made.
    if (!archiveSizesPlausible(file, stored.size())) return false;
    try {
        if (!lz) {
            if (!huffman) {
                std::memcpy(out.data(), stored.data(), out.size());
                return true;
            }
            // Without LZ the base is the file itself, so it is decoded straight into out with no
            // intermediate buffer.
            return decodeHuffmanStage(stored, file, huffmanKB, out);
        }
        // Declared outside the branch because base may point into it until the LZ decoder has
        // finished.
        std::vector<std::uint8_t> ownBase;
        Bytes base;
        if (huffman) {
            ownBase.resize(static_cast<std::size_t>(baseSize));
            if (!decodeHuffmanStage(stored, file, huffmanKB, ownBase)) return false;
            base = ownBase;
        } else {
            base = stored.first(static_cast<std::size_t>(baseSize));
        }
        return decodeLzExactly(base, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::optional<std::vector<std::uint8_t>> decodeArchiveHeaderTable(std::span<const std::uint8_t> stored,
                                                                  const ArchiveHeader& header, LoadError& err) {
    const std::uint64_t size = header.headTableSize;
    try {
        if (!header.tableCompressed()) {
            if (stored.size() < size) return err.fail(stored.size(), "header table cut short");
            return std::vector<std::uint8_t>(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(size));
        }
        const auto lzSize = archiveHuffmanDecodedSize(stored);
        // Both expansion steps are bounded before either buffer is allocated. The LZ size comes
        // from the Huffman block, as the header records just the final size; testing lzSize first
        // keeps an empty value from being read.
        if (!lzSize || !fitsArchiveExpansion(*lzSize, stored.size(), kMaxHuffmanExpansion) ||
            !fitsArchiveExpansion(size, *lzSize, kMaxLzExpansion))
            return err.fail(0, "header table sizes");
        std::vector<std::uint8_t> lz(static_cast<std::size_t>(*lzSize));
        if (!decodeArchiveHuffman(stored, lz)) return err.fail(0, "header table Huffman stream");
        std::vector<std::uint8_t> table(static_cast<std::size_t>(size));
        if (!decodeLzExactly(lz, table)) return err.fail(0, "header table LZ stream");
        return table;
    } catch (const std::bad_alloc&) {
        return err.fail(0, "header table too large");
    }
}
