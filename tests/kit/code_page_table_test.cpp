#include "kit/code_page_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kit/code_page.h"

namespace {

// The decode tables stand in for the iconv path: both must give the same text for any bytes,
// in UTF-16 and in UTF-8.
void expectSameAsIconv(int codePage, const std::string& bytes) {
    const std::u16string expected = kitDecodeThroughIconv(codePage, bytes);
    EXPECT_EQ(kitMultiByteToWide(codePage, bytes), expected);
    EXPECT_EQ(kitMultiByteToUtf8(codePage, bytes), kitWideToMultiByte(65001, expected));
}

TEST(CodePageDecodeTable, EveryShiftJisPairMatchesIconv) {
    // Each pair alone, followed by an ASCII byte and followed by a lead byte: whether the
    // second byte is taken along or read afresh shows in what comes after it.
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const std::string pair = {static_cast<char>(first), static_cast<char>(second)};
            SCOPED_TRACE(testing::Message() << first << " " << second);
            expectSameAsIconv(932, pair);
            expectSameAsIconv(932, pair + "a");
            expectSameAsIconv(932, pair + "\x82\xA0");
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(CodePageDecodeTable, RandomTextsMatchIconvInEveryPage) {
    std::mt19937 random(7);
    for (int codePage : {936, 949, 950, 1250, 1251, 1253, 874, 437}) {
        SCOPED_TRACE(codePage);
        for (int i = 0; i < 4000; ++i) {
            std::string bytes(random() % 10, '\0');
            for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? 0x20 + random() % 0x60 : random() % 256);
            expectSameAsIconv(codePage, bytes);
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(CodePageDecodeTable, PairIconvRefusesAfterTakingIt) {
    // iconv's 949 takes this pair and then refuses it: one replacement, nothing read past the
    // end of the text.
    EXPECT_EQ(kitDecodeThroughIconv(949, "\xA2\xE8"), u"?");
    EXPECT_EQ(kitMultiByteToWide(949, "a\xA2\xE8"), u"a?");
    expectSameAsIconv(949, "\xA2\xE8" "ab");
}

TEST(CodePageDecodeTable, LongTextsAndUtf8Pages) {
    std::string kana;
    for (int i = 0; i < 400; ++i) kana += "\x82\xA0";  // past the stack buffer of short texts
    EXPECT_EQ(kitMultiByteToUtf8(932, kana).size(), 400u * 3);
    expectSameAsIconv(932, kana + "\x81");
    EXPECT_EQ(kitMultiByteToUtf8(65001, "\xE3\x81\x82\x80"), "\xE3\x81\x82\xEF\xBF\xBD");
    EXPECT_EQ(kitMultiByteToUtf8(1252, "\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(kitMultiByteToUtf8(932, ""), "");
}

}  // namespace
