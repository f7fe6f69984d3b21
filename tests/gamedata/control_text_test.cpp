/*
 * Checks the text helpers on raw bytes: UTF-8 validation, display width, and the search and
 * plain-text conversion that step over control blocks. A block is byte 0x01, a count byte and
 * data; the count covers itself and the data, and one that runs past the end must not carry the
 * parse beyond the text.
 */
#include "gamedata/control_text.h"

#include <gtest/gtest.h>

namespace {

TEST(IsValidUtf8, LeadAndContinuationBytes) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Only the pattern of lead and continuation bytes counts: the overlong C0 80 passes, while a
    // lone 80, a cut sequence and the five-byte lead F8 fail.
    const Case cases[] = {{"", true},           {"abc", true},        {"\x80", false},
                          {"\xE3\x81", false},   {"\xC0\x80", true},   {"\xE3\x81\x82", true},
                          {"\xF0\x9F\x98\x80", true}, {"\xF8\x80\x80\x80\x80", false}, {"a\xC3", false}};
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
    EXPECT_FALSE(isValidUtf8(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(isValidUtf8(std::string_view("ok\0\x80", 4)));  // stops at the NUL
}

TEST(TextDisplayWidth, HalfAndFullWidth) {
    struct Case {
        const char* text;
        int width;
    };
    // Half-width katakana such as U+FF71 take one column, but U+FF61 just before them takes two; a
    // line feed adds nothing.
    const Case cases[] = {{"A", 1},           {"\xE3\x81\x82", 2}, {"\xEF\xBD\xB1", 1}, {"\xEF\xBD\xA1", 2},
                          {"\xE7\xBE\x85", 2}, {"A\nB", 2},         {"\xEF\xBE\x9F", 1}, {"\xEF\xBF\xA0", 2},
                          {"\xE3\x81", 2}};  // a character cut at the end still counts, nothing past it is read
    for (const auto& c : cases) EXPECT_EQ(textDisplayWidth(c.text), c.width) << c.text;
}

TEST(FindSkippingControls, SkipsBlocksForShortNeedles) {
    // The block holds indices 1 to 5, so x at 4 is hidden and b at 7 is found.
    const std::string text("a\x01\x04\x05xyzb", 8);
    EXPECT_EQ(findSkippingControls(text, "x", 0), -1);  // only inside the block
    EXPECT_EQ(findSkippingControls(text, "b", 0), 7);
    EXPECT_EQ(findSkippingControls(text, "\x01", 0), 1);
    EXPECT_EQ(findSkippingControls(text, "\x05xyz", 0), 3);  // four bytes: plain search
    EXPECT_EQ(findSkippingControls(text, "", 0), -1);
    EXPECT_EQ(findSkippingControls(text, "a", 1), -1);
    EXPECT_EQ(findSkippingControls(std::string("a\x01\xFF", 3), "z", 0), -1);  // count past the end
    EXPECT_EQ(findSkippingControls(text, "a", 100), -1);
}

TEST(ControlTextToPlain, ReplacesBlocks) {
    struct Case {
        const char* name;
        std::string text;
        std::string plain;
    };
    // Literals are split after an escape because a following b would be read as another hex digit,
    // and lengths are given because one text contains NUL bytes.
    const Case cases[] = {
        {"backslash", std::string("a\x01\x02\x01" "b", 5), "a\\b"},
        {"ruby", std::string("\x01\x02\x09" "base,reading]tail", 20), "basetail"},
        {"ruby without comma", std::string("\x01\x02\x09" "base", 7), "base"},
        {"image", std::string("x\x01\x02\x17" "pic.png]y", 13), "xy"},
        {"image nearest unterminated", std::string("x\x01\x02\x22" "pic", 7), "x"},
        {"other kind", std::string("x\x01\x04\x30\x00\x00y", 7), "xy"},
        {"block cut by the end", std::string("x\x01\x09", 3), "x"},
        {"lone start byte", std::string("x\x01", 2), "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(controlTextToPlain(c.text), c.plain);
    }
}

}  // namespace
