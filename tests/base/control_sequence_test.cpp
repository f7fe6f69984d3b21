/*
 * Checks the control blocks embedded in message text: building them, measuring them, reading their
 * number back, turning them into plain text and upgrading blocks with an older head. Expected
 * blocks are spelled out byte by byte, so a change of the stored format fails here. The later
 * tests use makeControlSequence for their input and so lean on the encoding test.
 */
#include "base/control_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = ControlSequenceKind;

// Builds the string from numbers, so values above 127 and zero bytes can be written plainly
// without escapes.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

TEST(ControlSequence, EncodesEachShape) {
    struct Case {
        Kind kind;
        int n;
        std::string expected;
    };
    // A block is the start byte 1, a count of the bytes after the start byte, the kind, the digits
    // and, for some kinds, an end byte 1. Digits are base 64 with 14 added: color 100 is 0, 1, 36,
    // stored as 14, 15, 50. MoveX is stored with 5000 added so that negative moves fit, and its
    // first digit may pass 63.
    const Case cases[] = {
        {Kind::Color, 100, bytes({1, 6, 2, 0x0E, 0x0F, 0x32, 1})},
        {Kind::MoveX, 0, bytes({1, 5, 0x18, 0x5C, 0x16, 1})},           // 5000: digits 78, 8
        {Kind::MoveX, 5000, bytes({1, 5, 0x18, 156 + 14, 16 + 14, 1})}, // first digit past 63
        {Kind::FontSize, 24, bytes({1, 5, 3, 14, 24 + 14, 1})},
        {Kind::Icon, 12, bytes({1, 5, 0x16, 14, 14, 12 + 14})},         // N = 5 without end byte
        {Kind::EdgeColor, -1, bytes({1, 5, 0x21, 14, 14, 14})},
        {Kind::LetterSpacing, -100, bytes({1, 3, 7, 20})},
        {Kind::Font, 3, bytes({1, 4, 0x11, 17, 1})},
        {Kind::LineSpacing, 0, bytes({1, 4, 0x12, 15 + 14, 40 + 14})},  // 1000 = 15 x 64 + 40
        {Kind::Speed, 65535, bytes({1, 6, 0x0C, 15 + 14, 63 + 14, 63 + 14, 1})},
        {Kind::WaitKey, 0, bytes({1, 2, 0x0F})},
        {Kind::Backslash, 0, bytes({1, 2, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const std::string block = makeControlSequence(c.kind, c.n);
        EXPECT_EQ(block, c.expected);
        EXPECT_EQ(controlSpanAt(block, 0).length, block.size());
        EXPECT_TRUE(controlSpanAt(block, 0).complete);
        // WaitKey and Backslash carry no digits, so there is no number to read back from them.
        if (controlShape(static_cast<std::uint8_t>(c.kind))->valueBytes > 0) {
            EXPECT_EQ(controlNumber(block), c.n);
        }
    }
}

TEST(ControlSequence, CutBlocksAreReportedIncomplete) {
    const std::string color = makeControlSequence(Kind::Color, 7);
    // Tries each cut from the lone start byte up to one byte short of the whole block.
    for (std::size_t keep = 1; keep < color.size(); ++keep) {
        const ControlSpan span = controlSpanAt(color.substr(0, keep), 0);
        EXPECT_FALSE(span.complete);
        EXPECT_EQ(span.length, keep);   // never past the end
    }
}

TEST(ControlSequence, WholeTextOperations) {
    const std::string right = makeControlSequence(Kind::AlignRight);
    const std::string size = makeControlSequence(Kind::FontSize, 30);
    const std::string height = makeControlSequence(Kind::LineHeight, 30);
    const std::string autoClose = makeControlSequence(Kind::AutoClose);
    const std::string color = makeControlSequence(Kind::Color, 0x5C - 14);   // a digit byte equal to "\"
    const std::string slash = makeControlSequence(Kind::Backslash);
    struct Case {
        const char* name;
        std::string in, toText, restored;
    };
    // restoreBackslashes changes only the backslash blocks and returns other bytes as they were.
    // controlSequencesToText also turns alignment and image blocks into written tags and drops the
    // font size; cut blocks pass through both unchanged.
    const Case cases[] = {
        {"empty", "", "", ""},
        {"plain", "abc", "abc", "abc"},
        {"align right", right + "ab", "<R>ab", right + "ab"},
        {"size removed, height kept", size + "x" + height, "x" + height, size + "x" + height},
        {"auto close kept", "a" + autoClose, "a" + autoClose, "a" + autoClose},
        {"count 6 kept whole", color + "]", color + "]", color + "]"},
        {"backslashes", "a" + slash + "b\\c", "a\\b\\c", "a\\b\\c"},
        {"image", makeControlSequence(Kind::ImageNearest) + "x.png]", "\\imgS[x.png]",
         makeControlSequence(Kind::ImageNearest) + "x.png]"},
        {"cut block", "a" + color.substr(0, 4), "a" + color.substr(0, 4), "a" + color.substr(0, 4)},
        {"lone start", std::string("a\x01"), std::string("a\x01"), std::string("a\x01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(controlSequencesToText(c.in), c.toText);
        EXPECT_EQ(restoreBackslashes(c.in), c.restored);
    }
}

TEST(ControlSequence, UpgradesOldHeads) {
    // An old head has no count byte, the kind following the start byte directly, so the upgrade
    // inserts the count, here 6.
    EXPECT_EQ(upgradeControlSequences(bytes({1, 2, 0x0E, 0x0F, 0x32, 1})), makeControlSequence(Kind::Color, 100));
    // The old two-byte backslash becomes the three-byte Backslash block of the encoding table.
    EXPECT_EQ(upgradeControlSequences(bytes({1, 0x1F})), bytes({1, 2, 1}));
    // The end byte of an upgraded block is not read as another old head.
    EXPECT_EQ(upgradeControlSequences(bytes({1, 3, 14, 38, 1, 'a'})), bytes({1, 5, 3, 14, 38, 1, 'a'}));
}

}  // namespace
