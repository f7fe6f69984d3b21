/*
 * Checks conversions between UTF-8, UTF-16 and legacy code pages, and the tables that lead from a
 * language number to a locale name and on to a code page. utf8ToWide hands out references into a
 * ring of ten slots per thread, so a caller must copy what it wants to keep longer. The global
 * DataLanguageIndex decides which locale dataLocaleName returns.
 */
#include "catalogue/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

const char* const kJapanese = "jpn_jpn.932";

TEST(TextEncoding, RingKeepsTheLastTenResults) {
    const std::u16string* first = &utf8ToWide("first");
    const std::u16string* second = &utf8ToWide("second");
    for (int i = 3; i <= 10; ++i) utf8ToWide("filler");
    EXPECT_EQ(*first, u"first");
    utf8ToWide("eleventh");
    EXPECT_EQ(*first, u"eleventh");  // the eleventh call reuses the first slot
    EXPECT_EQ(*second, u"second");
}

TEST(TextEncoding, EachThreadHasItsOwnRings) {
    const std::u16string& mine = utf8ToWide("main thread");
    std::thread worker([] {
        // 25 calls go round a ring of ten more than twice, so a shared ring would have overwritten
        // mine.
        for (int i = 0; i < 25; ++i) utf8ToWide("worker");
    });
    worker.join();
    EXPECT_EQ(mine, u"main thread");
}

TEST(TextEncoding, LegacyToUtf8) {
    std::int32_t length = -1;
    EXPECT_EQ(legacyToUtf8("", kJapanese, &length), "");
    EXPECT_EQ(length, 0);
    // The length counts the bytes of the result: three for the kana and one for the a. The literal
    // is split because the a would otherwise be read as a further hex digit of the escape.
    EXPECT_EQ(legacyToUtf8("\x82\xA0" "a", kJapanese, &length), "\xE3\x81\x82" "a");
    EXPECT_EQ(length, 4);
    EXPECT_EQ(legacyToUtf8(std::string_view("ab\0cd", 5), kJapanese), "ab");  // up to the NUL
    EXPECT_EQ(legacyToUtf8("\xE9", "ENU_USA.1252"), "\xC3\xA9");
}

TEST(TextEncoding, WideToLegacyDropsALeadingByteOrderMark) {
    EXPECT_EQ(wideToLegacy(u"\uFEFFab", kJapanese), "ab");
    EXPECT_EQ(wideToLegacy(u"\uFFFEab", kJapanese), "ab");
    EXPECT_EQ(wideToLegacy(u"\uFEFF", "ENU_USA.1252"), "?");  // alone it stays
    EXPECT_EQ(utf8ToLegacy("\xE3\x81\x82", kJapanese), "\x82\xA0");
    EXPECT_EQ(wideToUtf8(u"\u3042"), "\xE3\x81\x82");
}

TEST(TextEncoding, ControlBlocksPassThroughUnchanged) {
    EXPECT_EQ(legacyToUtf8WithControls("AB\x01\x02\x01" "C", kJapanese), "AB\x01\x02\x01" "C");
    // The byte after 01 counts itself and what follows, so 03 covers 03 05 82. That 82 must not
    // pair with the next 82 as a two-byte character.
    EXPECT_EQ(legacyToUtf8WithControls("\x82\xA0\x01\x03\x05\x82\x82\xA0", kJapanese),
              "\xE3\x81\x82\x01\x03\x05\x82\xE3\x81\x82");
    // A count of 16 is no block: the whole text converts plainly (0x10 is a control character).
    EXPECT_EQ(legacyToUtf8WithControls("A\x01\x10\x82\xA0", kJapanese), "A\x01\x10\xE3\x81\x82");
    // A block cut by the end of the text is copied as far as it goes.
    EXPECT_EQ(legacyToUtf8WithControls("A\x01\x09", kJapanese), "A\x01\x09");
    EXPECT_EQ(legacyToUtf8WithControls("A\x01", kJapanese), "A\x01");
}

TEST(LanguageTables, LocaleNamesAndCodePages) {
    struct Case {
        int index;
        int codePage;
    };
    // Numbers 105 and 102 give the same code pages as 5 and 2; 7, 9, 150 and the negative numbers
    // give 0.
    const Case cases[] = {{0, 932}, {1, 932}, {2, 949}, {3, 950}, {4, 936}, {5, 1252}, {6, 1252},
                          {7, 0},   {9, 0},   {105, 1252}, {102, 949}, {150, 0}, {-1, 0}, {-128, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(codePageOfLocaleName(localeNameOfLanguage(c.index)), c.codePage);
    }
    EXPECT_EQ(codePageOfLocaleName("jpn_jpn"), 0);
    // Digits are read up to the first other character, and a number too large for an int gives 0.
    EXPECT_EQ(codePageOfLocaleName("x.12abc"), 12);
    EXPECT_EQ(codePageOfLocaleName("x.99999999999"), 0);
}

TEST(LanguageTables, DataLanguageIndexPicksTheCodePage) {
    DataLanguageIndex = 5;
    EXPECT_EQ(legacyToUtf8("\x80", dataLocaleName()), "\xE2\x82\xAC");
    DataLanguageIndex = 1;
    EXPECT_STREQ(dataLocaleName(), "jpn_jpn.932");
}

}  // namespace
