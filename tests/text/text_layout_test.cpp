#include "text/text_draw_state.h"

#include "base/control_sequence.h"
#include "kit/graphics.h"
#include "text/text_support.h"

namespace {

using Kind = ControlSequenceKind;

std::string controlSeq(Kind kind, int n = 0) { return makeControlSequence(kind, n); }

class TextLayout : public TextTest {
protected:
    // A draw walk with the given budget; the pen shows how much was laid out.
    std::int32_t shownWidth(TextDrawState& block, double progress) {
        block.draw(false);   // prepares
        // Set after the preparing draw, so that nothing done there can alter the budget the second
        // walk gets.
        block.progress = progress;
        block.draw(true);
        return block.penX;
    }
};

TEST_F(TextLayout, DisplayBudget) {
    // Icon 1 has a made-up handle and a size of 16 x 16; entry 0 stands for no icon.
    iconList().handles = {0, 77};
    iconList().widths[1] = 16;
    iconList().heights[1] = 16;
    struct Case {
        const char* name;
        std::string text;
        double progress;
        std::int32_t penX;
    };
    // Progress is a budget that letters use up: 4 pays for two Japanese letters at 2 each, which
    // gives 2 x 10 = 20. With an icon, "a" takes 1, the icon shows at 2 (10 + 16 = 26) and takes 3
    // in all, so "b" needs 5 and ends at 36. Icon 9 lies past the list and adds no width.
    const Case cases[] = {
        {"ASCII", "ABCDE", 3, 30},
        {"Japanese costs 2 each", "あいうえ", 4, 20},
        {"a sequence costs nothing", controlSeq(Kind::Color, 1) + "A", 1, 10},
        {"before the icon", "a" + controlSeq(Kind::Icon, 1) + "b", 1, 10},
        {"the icon at once", "a" + controlSeq(Kind::Icon, 1) + "b", 2, 26},
        {"the letter waits for the icon's digits", "a" + controlSeq(Kind::Icon, 1) + "b", 4, 26},
        {"then the letter", "a" + controlSeq(Kind::Icon, 1) + "b", 5, 36},
        {"a missing icon takes no room", "a" + controlSeq(Kind::Icon, 9) + "b", 100, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextDrawState block;
        block.sourceText = c.text;
        EXPECT_EQ(shownWidth(block, c.progress), c.penX);
    }
}

// A speed sequence at the very start sets the speed before anything is shown. One further on
// lowers a speed that is too high for the first step, here from 240 to 45.
TEST_F(TextLayout, SpeedSequenceCapsTheFirstStep) {
    TextDrawState block;
    block.sourceText = controlSeq(Kind::Speed, 1) + "abc";
    block.draw(false);
    EXPECT_DOUBLE_EQ(block.speed, 30.0);
    startupState().frameStep = 2;
    block.speed = 240.0;
    block.sourceText = "xx" + controlSeq(Kind::Speed, 1);
    block.draw(false);
    EXPECT_DOUBLE_EQ(block.speed, 45.0);   // (2 + 1) x 30 / 2
}

TEST_F(TextLayout, ClampFontSizeRows) {
    struct Case {
        int scale, version, compat, in, out;
    };
    // The upper limit is 128 at scale 1 and 64 at scale 2. The lower one depends on the version
    // too: at scale 1, 3 rises to 4 for version 250, but 5 rises to 7 for version 200. In between,
    // these even sizes drop by one, 8 to 7 and 22 to 21, unless fontSizeCompat is 2, which keeps 8
    // and 4 as they are.
    const Case cases[] = {
        {1, 250, 0, 3, 4},   {1, 250, 0, 8, 7},   {1, 250, 2, 8, 8},    {1, 250, 0, 500, 128},
        {1, 200, 0, 5, 7},   {1, 250, 0, 22, 21}, {2, 250, 0, 4, 3},    {2, 250, 0, 100, 64},
        {2, 200, 0, 100, 64}, {2, 250, 2, 4, 4},  {2, 250, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.version << " " << c.compat << " " << c.in);
        TextSettings s;
        s.screenScale = c.scale;
        s.dataVersion = c.version;
        s.fontSizeCompat = c.compat;
        EXPECT_EQ(clampFontSize(c.in, s), c.out);
    }
}

// The block's width is that of its widest line, "AB" with 2 x 10, and its height is the sum of
// both lines, 20 + 20.
TEST_F(TextLayout, LineMetrics) {
    TextDrawState block;
    block.sourceText = "AB\nC";
    std::int32_t width = 0, height = 0;
    block.measure(width, height);
    EXPECT_EQ(block.lineWidths, (std::vector<std::int32_t>{20, 10}));
    EXPECT_EQ(block.lineTops, (std::vector<std::int32_t>{0, 20}));
    EXPECT_EQ(block.lineHeights, (std::vector<std::int32_t>{20, 20}));
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 40);
    EXPECT_EQ(block.maxRawWidth, 20);
}

TEST_F(TextLayout, LineSpacingFollowsGameSettings) {
    // The bytes must reach index 11, the last one used here.
    gameSettings().bytes.resize(12);
    gameSettings().bytes[0] = 16;    // half of the full spacing scale
    gameSettings().bytes[11] = 8;
    TextDrawState block;
    block.sourceText = "A\nB";
    block.draw(false);
    EXPECT_EQ(block.lineTops[1], 20 + 4);   // ((8 x 16) / 32) x 2 / 2
    // The text's own spacing of 20 takes the place of the game's value 8, but the scale in byte 0
    // still halves it.
    block.sourceText = controlSeq(Kind::LineSpacing, 20) + "A\nB";
    block.draw(false);
    EXPECT_EQ(block.lineTops[1], 20 + 10);  // ((2 x 20) / 2) x 16 / 32
}

// Up to version 202 an empty first line takes no height, so the next line starts at 0; from 203 it
// counts as a full line.
TEST_F(TextLayout, LeadingLineFeedByVersion) {
    for (const auto& [version, top] : {std::pair{202, 0}, std::pair{203, 20}}) {
        SCOPED_TRACE(version);
        startupState().gameDataVersion = version;
        TextDrawState block;
        block.sourceText = "\nA";
        block.draw(false);
        ASSERT_EQ(block.lineTops.size(), 2u);
        EXPECT_EQ(block.lineTops[1], top);
    }
}

TEST_F(TextLayout, WaitKeyStopsOncePerPosition) {
    TextDrawState block;
    block.sourceText = "A" + controlSeq(Kind::WaitKey) + "B";
    // Showing everything at once doesn't skip the wait: the walk still stops after "A".
    block.showAll = true;
    block.draw(true);
    EXPECT_TRUE(block.waitingForKey);
    EXPECT_EQ(block.penX, 10);
    // Clearing the flag stands for the key press. The block remembers the place where it has
    // waited, otherwise the next walk would stop there again and never reach "B".
    block.waitingForKey = false;
    block.draw(true);
    EXPECT_FALSE(block.waitingForKey);
    EXPECT_EQ(block.penX, 20);
}

TEST_F(TextLayout, PauseHoldsUntilCountedDown) {
    TextDrawState block;
    block.sourceText = "A" + controlSeq(Kind::Pause) + "B";
    block.showAll = true;
    block.draw(true);
    EXPECT_EQ(block.pauseFrames, 16);
    EXPECT_EQ(block.penX, 10);
    // Plays the part of the countdown. The next walk passes the same sequence without starting its
    // 16 frames again.
    block.pauseFrames = 0;
    block.draw(true);
    EXPECT_EQ(block.penX, 20);
    EXPECT_EQ(block.pauseFrames, 0);
}

TEST_F(TextLayout, FontSlotIsLimited) {
    // Slots are held to 0 to 3 when the sequence is read. The numbers 7, -2 and 2 are stored as
    // the bytes 21, 12 and 16.
    for (const auto& [n, slot] : {std::pair{7, 3}, std::pair{-2, 0}, std::pair{2, 2}}) {
        TextDrawState block;
        // The stored byte is n + 14, as an old text may hold any n.
        block.sourceText = std::string{'\x01', '\x04', '\x11', static_cast<char>(n + 14), '\x01'} + "A";
        block.draw(false);
        EXPECT_EQ(block.fontSlot, slot);
    }
}

TEST_F(TextLayout, SequencesChangeTheLayout) {
    TextDrawState block;
    block.sourceText = controlSeq(Kind::FontSize, 40) + "A" + controlSeq(Kind::MoveX, 5) + "B" + controlSeq(Kind::PosY, 100) + "C";
    block.draw(false);
    EXPECT_EQ(block.fontSize, 40);
    // 10 for "A", 5 for the move, and 10 each for "B" and "C". The larger font adds nothing
    // because the fixture's widths are fixed; lastSize shows that the size still reached the
    // measuring.
    EXPECT_EQ(block.penX, 35);
    EXPECT_EQ(block.penY, 100);
    EXPECT_EQ(metrics.lastSize, 40);
}

TEST_F(TextLayout, DamagedTextsStopSafely) {
    const std::string color = controlSeq(Kind::Color, 3);
    // A sequence's second byte counts the bytes after the start byte, so a wrong count could lead
    // the reader past the end. The "B" is a separate literal because \x20B would be read as one
    // escape.
    const std::string texts[] = {
        "A" + color.substr(0, 4),                 // cut by the end
        std::string("A\x01"),                     // a lone start byte
        std::string("A\x01\x7f\x02"),             // a count past the end
        std::string("A\x01\x03\x50\x20") + "B",   // an unknown kind, passed over
        "A" + controlSeq(Kind::Image) + "no bracket",
        "A" + controlSeq(Kind::Ruby) + "base only",
        "\xff\xfe\xe3\x81",                       // invalid and cut UTF-8
    };
    for (const std::string& text : texts) {
        TextDrawState block;
        block.sourceText = text;
        block.showAll = true;
        block.draw(false);
        block.draw(true);
        // The reading position may reach the end of the text but not pass it, in the preparing
        // walk as well as in the showing one.
        EXPECT_LE(static_cast<std::size_t>(block.readPos), text.size());
    }
}

TEST_F(TextLayout, ColorsComeFromTypeTwelve) {
    TextDrawState block;
    // Asked before the table exists: without a colour entry the answer is black.
    EXPECT_EQ(block.colorAt(0), kitMakeColor(0, 0, 0));
    SystemDatabase.tables.resize(13);
    SystemDatabase.typeDefs.resize(13);
    SystemDatabase.tables[12].itemKinds = {1000, 1001, 1002};
    // One colour whose green value, -4, is raised to 0. It is also the last entry, so the text's
    // colour 5 falls back to index 0.
    SystemDatabase.tables[12].records = {DbRecord{{255, -4, 10}, {}, {}}};
    block.sourceText = controlSeq(Kind::Color, 5) + "A";
    block.draw(false);
    EXPECT_EQ(block.colorAt(0), kitMakeColor(255, 0, 10));
    EXPECT_EQ(block.colorIndex, 0);   // capped at the last entry
    EXPECT_EQ(block.colorAt(1), kitMakeColor(0, 0, 0));
}

TEST_F(TextLayout, DrawFailuresAreReportedOncePerText) {
    // The fixed-width font's handles are no kit fonts: every glyph draw fails.
    TextDrawState block;
    block.sourceText = "ab\ncd";
    block.showAll = true;
    block.draw(false);
    block.draw(true);
    // Two lines drawn twice make many failed glyphs but a single report, which quotes the whole
    // text.
    block.draw(true);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].line1, "Can't Draw Message.");
    EXPECT_EQ(reports[0].line2, "ab\ncd");
    // A changed text may report again, even though it is drawn here without a preparing call.
    block.sourceText = "ef";
    block.draw(true);
    EXPECT_EQ(reports.size(), 2u);
}

// Names that fail are remembered for as long as the text stays the same, so the file isn't tried
// again on each draw; a new text empties the set.
TEST_F(TextLayout, ImagesThatFailAreNotAskedForAgain) {
    TextDrawState block;
    block.sourceText = "a" + controlSeq(Kind::Image) + "missing.png]b" + controlSeq(Kind::ImageNearest) + "../outside.png]c";
    block.draw(false);
    EXPECT_EQ(block.failedImages, (std::set<std::string>{"missing.png", "../outside.png"}));
    EXPECT_EQ(block.penX, 30);   // the images take no room
    block.sourceText = "x";
    block.draw(false);
    EXPECT_TRUE(block.failedImages.empty());
}

}  // namespace
