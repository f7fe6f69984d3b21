/*
 * Checks the conversions between bytes of a numbered code page and UTF-16, with one table of cases
 * per direction. A row is converted by itself and compared whole, and its name is traced so that a
 * failure says which rule broke. The rows dwell on the edges: bytes without a character, lead
 * bytes that lose their second byte, characters a page lacks and malformed UTF-8. The last test
 * asks which page numbers are accepted and what becomes of text in an unknown one.
 */
#include "kit/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
    const char* name;
    int codePage;
    std::string bytes;
    std::u16string expected;
};

TEST(KitMultiByteToWide, FollowsWindowsTables) {
    // Some literals are split, as in "\x85\x40" "a", because a hex escape takes in every hex digit
    // after it: joined, \x40a would be one escape too large for a char.
    const DecodeCase cases[] = {
        {"ascii", 932, "abc", u"abc"},
        {"shift-jis kana", 932, "\x82\xA0\x83\x41", u"\u3042\u30A2"},
        {"shift-jis half-width kana", 932, "\xB1", u"\uFF71"},
        {"932 backslash and tilde stay ascii", 932, "\\~", u"\\~"},
        {"932 wave dash row", 932, "\x81\x60\x81\x5F", u"\uFF5E\uFF3C"},
        {"932 bytes iconv leaves out", 932, "\x80\xA0\xFD\xFE\xFF", u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"},
        {"932 user-defined area", 932, "\xF0\x40", u"\uE000"},
        {"932 undefined pair is one replacement", 932, "\x85\x40" "a", u"\u30FB" "a"},
        {"932 broken lead keeps the next ascii", 932, "\x81 a", u"\u30FB a"},
        {"932 lead at the end", 932, "a\x81", u"a\u30FB"},
        {"1252 euro and quotes", 1252, "\x80\x93\x94", u"\u20AC\u201C\u201D"},
        {"1252 holes are C1 controls", 1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
        {"1252 latin-1 half", 1252, "\xE9\xFF", u"\u00E9\u00FF"},
        {"936 euro", 936, "\x80", u"\u20AC"},
        {"936 hanzi", 936, "\xC4\xE3", u"\u4F60"},
        {"949 hangul", 949, "\xB0\xA1", u"\uAC00"},
        {"950 hanzi", 950, "\xA4\x40", u"\u4E00"},
        {"950 broken lead", 950, "\xA4" "1", u"?1"},
        {"utf-8", 65001, "\xE3\x81\x82\xF0\x9F\x98\x80", u"\u3042\U0001F600"},
        {"utf-8 stray continuation", 65001, "a\x80" "b", u"a\uFFFD" "b"},
        {"utf-8 cut sequence is one replacement", 65001, "\xE3\x81" "b", u"\uFFFD" "b"},
        {"utf-8 overlong", 65001, "\xC0\x80", u"\uFFFD\uFFFD"},
        {"utf-8 encoded surrogate", 65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"code page 0 is utf-8", 0, "\xC3\xA9", u"\u00E9"},
        {"empty", 932, "", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kitMultiByteToWide(c.codePage, c.bytes), c.expected);
    }
}

// The reverse direction: text goes in as UTF-16 units, so a character outside the basic plane
// takes two of them but must cost one question mark.
struct EncodeCase {
    const char* name;
    int codePage;
    std::u16string text;
    std::string expected;
};

TEST(KitWideToMultiByte, MissingCharactersBecomeQuestionMarks) {
    const EncodeCase cases[] = {
        {"shift-jis", 932, u"\u3042\uFF71", "\x82\xA0\xB1"},
        {"932 extra bytes round trip", 932, u"\u0080\uF8F0\uF8F3", "\x80\xA0\xFF"},
        {"932 lacks hangul", 932, u"a\uAC00b", "a?b"},
        // Look-alikes only iconv's table maps one way: a yen sign must not become a backslash.
        {"932 yen sign and overline", 932, u"a\u00A5b\u203E", "a?b?"},
        {"932 wave dash and minus sign", 932, u"\u301C\u2212\uFF5E", "??\x81\x60"},
        {"932 NEC and IBM rows keep their codes", 932, u"\u2460\u2170\u2252", "\x87\x40\xFA\x40\x81\xE0"},
        {"surrogate pair is one question mark", 932, u"\U0001F600", "?"},
        {"lone surrogate", 932, std::u16string{char16_t(0xD800), u'x'}, "?x"},
        {"1252 holes round trip", 1252, u"\u0081\u20AC\u00E9", "\x81\x80\xE9"},
        {"1252 lacks kana", 1252, u"\u3042\U0001F600", "??"},
        {"949", 949, u"\uAC00", "\xB0\xA1"},
        {"utf-8 lone surrogate becomes U+FFFD", 65001, std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
        {"utf-8 pair", 65001, u"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kitWideToMultiByte(c.codePage, c.text), c.expected);
    }
}

TEST(KitCodePage, SupportedPages) {
    for (int page : {0, 932, 936, 949, 950, 1252, 65001}) EXPECT_TRUE(kitIsCodePageSupported(page)) << page;
    EXPECT_FALSE(kitIsCodePageSupported(12345));
    // An unknown page reads as UTF-8 rather than losing the text.
    EXPECT_EQ(kitMultiByteToWide(12345, "ok"), u"ok");
    // A nonsense page number (from a damaged archive, say) leaves the real pages working.
    EXPECT_EQ(kitMultiByteToWide(-933, "ok"), u"ok");
    // This has to run after the call with -933, since it looks for damage that call could leave
    // behind. Kana tells the pages apart: UTF-8 would give E3 81 82 here.
    EXPECT_EQ(kitWideToMultiByte(932, u"\u3042"), "\x82\xA0");
}

}  // namespace
