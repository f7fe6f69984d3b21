/*
 * Checks the pieces of the archive format on bytes in memory: key derivation and XOR, name
 * encodings and search forms, the header, and the decoding of one file's data. Inputs are short
 * literals or the output of the support writer and encoders, and the decoded result is compared
 * with the bytes that went in. For file data the test lays out the stored bytes and fills the
 * table entry by hand, so each size the decoder relies on can also be set wrong.
 */
#include "gamedata/archive_format.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "gamedata/archive_names.h"
#include "gamedata/archive_table.h"
#include "support/archive_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The span borrows the text's storage, so the text must outlive it; the literals passed here last
// for the whole program.
std::span<const std::uint8_t> viewOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ArchiveKey, DerivesFromTheCrcOfEvenAndOddBytes) {
    // This is the well-known check value of standard CRC-32; a wrong polynomial, start value or
    // final inversion would miss it.
    EXPECT_EQ(archiveCrc32(viewOf("123456789")), 0xCBF43926u);
    // "ABCD": the even bytes are "AC", the odd ones "BD".
    const ArchiveKey key = createArchiveKey("ABCD");
    const std::uint32_t even = archiveCrc32(viewOf("AC"));
    const std::uint32_t odd = archiveCrc32(viewOf("BD"));
    // The seven key bytes are the even CRC's four, lowest first, then the odd CRC's lowest three;
    // the odd CRC's top byte is unused.
    const ArchiveKey expected{static_cast<std::uint8_t>(even), static_cast<std::uint8_t>(even >> 8),
                              static_cast<std::uint8_t>(even >> 16), static_cast<std::uint8_t>(even >> 24),
                              static_cast<std::uint8_t>(odd), static_cast<std::uint8_t>(odd >> 8),
                              static_cast<std::uint8_t>(odd >> 16)};
    EXPECT_EQ(key, expected);
    // Under four bytes the default key string is appended; four bytes are used alone.
    EXPECT_EQ(createArchiveKey("ab"), createArchiveKey("abQWMTPLNV"));
    EXPECT_NE(createArchiveKey("abcd"), createArchiveKey("abcdQWMTPLNV"));
    EXPECT_EQ(createArchiveKey(""), createArchiveKey("QWMTPLNV"));
}

TEST(ArchiveKey, XorRunsFromTheKeyPositionAndUndoesItself) {
    const ArchiveKey key{1, 2, 3, 4, 5, 6, 7};
    Bytes data(200);
    std::iota(data.begin(), data.end(), 0);
    const Bytes original = data;
    // Position 10 starts at key[10 % 7], which is key[3]: data[0] becomes 0 ^ 4 = 4, and data[4]
    // wraps to key[0] and becomes 4 ^ 1 = 5.
    xorWithArchiveKey(data, key, 10);
    for (std::size_t k = 0; k < data.size(); ++k) ASSERT_EQ(data[k], original[k] ^ key[(10 + k) % 7]) << k;
    // The second pass restores the data because it starts from the same position; another start
    // would pair the bytes with other key bytes.
    xorWithArchiveKey(data, key, 10);
    EXPECT_EQ(data, original);
}

TEST(ArchiveNames, SearchFormUpperCasesSingleByteLettersOnly) {
    struct Case {
        const char* name;
        std::string encoded;
        int codePage;
        std::string form;   // without padding
    };
    // The CP932 literals are split before the plain letter because a hex escape takes in each hex
    // digit after it, and "b" is one. The UTF-16 strings give their length, since they hold a zero
    // byte.
    const Case cases[] = {
        {"ascii", "Map.MPS", 932, "MAP.MPS"},
        // 0x83 0x61 is a CP932 character whose trail byte is "a": it stays.
        {"cp932 trail byte", "\x83\x61" "b", 932, "\x83\x61" "B"},
        {"utf-8", "m\xC3\xA9moire", 65001, "M\xC3\xA9MOIRE"},
        {"cp949 lead", "\xB0\x61x", 949, "\xB0\x61X"},
        {"utf-16le", std::string("a\0\x83\x61", 4), 1200, std::string("A\0\x83\x61", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArchiveSearchName search = makeArchiveSearchName(c.encoded, c.codePage);
        EXPECT_EQ(search.form.substr(0, c.form.size()), c.form);
        // A seven-byte name gives (7 + 4) / 4 = 2 units, so its form has eight bytes and is
        // compared by prefix above.
        EXPECT_EQ(search.units, (c.encoded.size() + 4) / 4);
        EXPECT_EQ(search.form.size(), search.units * 4u);
    }
    // Eight bytes need three units, so a zero byte always follows the name.
    EXPECT_EQ(makeArchiveSearchName("ABCDEFGH", 932).units, 3);
    EXPECT_EQ(makeArchiveSearchName("A", 932).parity, 'A');
}

TEST(ArchiveNames, EncodingsRoundTrip) {
    for (int codePage : {932, 65001, 1200, 1201, 32766, 32767}) {
        SCOPED_TRACE(codePage);
        const std::string name = "マップ01.mps";
        EXPECT_EQ(decodeArchiveName(encodeArchiveName(name, codePage), codePage), name);
    }
    EXPECT_EQ(archiveCodePage(12345), 932);
}

TEST(ArchiveHeader, ReadsTheFieldsAndNeedsAll64Bytes) {
    support::ArchiveContents contents;
    // 300 does not fit in one byte, so a field cut to eight bits would read back as 44.
    contents.keyGeneration = 300;
    contents.huffmanKB = 4;
    contents.files.push_back({"a.txt", {'a'}});
    const Bytes archive = support::writeArchive(contents);
    const auto header = parseArchiveHeader(archive);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isReadable());
    EXPECT_EQ(header->archiveKeyGeneration(), 300);
    EXPECT_EQ(header->huffmanKB, 4);
    EXPECT_EQ(header->charCodeFormat, 932u);
    EXPECT_FALSE(parseArchiveHeader(std::span(archive).first(63)));
    // The versions on either side of the readable one still parse; the refusal comes from
    // isReadable, not from the parser.
    for (std::uint16_t version : {7, 9}) {
        contents.version = version;
        EXPECT_FALSE(parseArchiveHeader(support::writeArchive(contents))->isReadable());
    }
}

// A 10000-byte file, Huffman-coded only, with huffmanKB 2: the block holds bytes 0-2047 and
// 7952-9999; bytes 2048-7951 follow it plainly.
TEST(ArchiveFileData, PartialHuffmanCoversBothEndsAndStoresTheMiddle) {
    Bytes file(10000);
    // The values repeat after 251 bytes, so a middle part copied from the wrong offset shows up in
    // the comparison.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 % 251);
    Bytes ends(file.begin(), file.begin() + 2048);
    ends.insert(ends.end(), file.end() - 2048, file.end());
    Bytes stored = support::encodeArchiveHuffman(ends);
    ArchiveFileEntry entry;
    entry.size = file.size();
    entry.huffmanSize = stored.size();
    stored.insert(stored.end(), file.begin() + 2048, file.end() - 2048);
    // The two ends take 2 * 2048 = 4096 of the 10000 bytes, which leaves 5904 stored plainly. A
    // missing size becomes 0 and fails here.
    EXPECT_EQ(archiveStoredSize(entry, 2).value_or(0), entry.huffmanSize + 5904);
    Bytes out(file.size());
    ASSERT_TRUE(decodeArchiveFileData(stored, entry, 2, out));
    EXPECT_EQ(out, file);
    // One plain byte missing from the middle.
    stored.pop_back();
    EXPECT_FALSE(decodeArchiveFileData(stored, entry, 2, out));
}

// With huffmanKB 0 the Huffman block covers no bytes at either end: it decodes to nothing and
// the whole file follows it plainly.
TEST(ArchiveFileData, PartialHuffmanOfNoBytesStoresTheWholeFilePlainly) {
    const Bytes file{1, 2, 3, 4, 5, 6, 7, 8, 9};
    Bytes stored = support::encodeArchiveHuffman({});
    ArchiveFileEntry entry;
    entry.size = file.size();
    // The plain bytes begin right after the encoder's block for empty input, whatever length that
    // block has.
    entry.huffmanSize = stored.size();
    stored.insert(stored.end(), file.begin(), file.end());
    Bytes out(file.size());
    ASSERT_TRUE(decodeArchiveFileData(stored, entry, 0, out));
    EXPECT_EQ(out, file);
}

TEST(ArchiveFileData, LzUnderHuffmanAndLyingSizes) {
    const std::string text(30000, 'q');
    const Bytes file(text.begin(), text.end());
    const Bytes lz = support::encodeArchiveLz(file);
    // Huffman is the outer layer: decoding first regains the lzSize bytes of LZ data, then expands
    // those to the file's size.
    const Bytes stored = support::encodeArchiveHuffman(lz);
    ArchiveFileEntry entry;
    entry.size = file.size();
    entry.lzSize = lz.size();
    entry.huffmanSize = stored.size();
    Bytes out(file.size());
    ASSERT_TRUE(decodeArchiveFileData(stored, entry, kArchiveHuffmanWholeFile, out));
    EXPECT_EQ(out, file);
    ArchiveFileEntry lying = entry;
    lying.size = 1ull << 40;   // more than the stored bytes can expand to
    EXPECT_FALSE(archiveSizesPlausible(lying, stored.size()));
    lying = entry;
    // The stored bytes are intact here; one byte too many in the declared LZ size is enough for
    // the decoder to refuse them.
    lying.lzSize += 1;
    EXPECT_FALSE(decodeArchiveFileData(stored, lying, kArchiveHuffmanWholeFile, out));
}

}  // namespace
