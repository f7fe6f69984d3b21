/*
 * Checks the functions that read a picture's name: the cut prefix, the limits of a cut, the figure
 * tags, the two colours of a gradient and the number reader. What follows a cut prefix is handed
 * back as the rest and can itself be a tag, and the six digits a gradient tag yields are what the
 * colour function takes. The tests need only strings and numbers, no image or picture list.
 */
#include <gtest/gtest.h>

#include "picture/picture_source.h"

// A size is the second number minus the first, so X10-110 is 100 wide. A malformed prefix can
// still count as present while the rest stays the whole name.
TEST(PictureSource, CutPrefixes) {
    struct Case {
        const char* name;
        bool present;
        int x, width, y, height;
        const char* rest;
    };
    // The second number starts after the next "-", wherever that is. In X5/Y20-70 it is the 70,
    // giving 70 - 5 = 65. In Y-5--9 it is the minus sign itself, so the 5 behind it is read and
    // the height is 5 - -5 = 10. Numbers too large stop at INT32_MAX.
    const Case cases[] = {
        {"<CUT/X10-110/Y20-70>face.png", true, 10, 100, 20, 50, "face.png"},
        {"<CUT/X0-320/Y0-240><SCREENSHOT>", true, 0, 320, 0, 240, "<SCREENSHOT>"},
        // No "-" after the x: the search finds the y's, and the rest reads 0.
        {"<CUT/X5/Y20-70>face.png", true, 5, 65, 0, 0, "<CUT/X5/Y20-70>face.png"},
        {"<CUT/X5-9-Y20-70>face.png", true, 5, 4, 0, 0, "<CUT/X5-9-Y20-70>face.png"},   // no "/Y"
        {"<CUT/X1-2/Y3-4 face.png", true, 1, 1, 3, 1, "<CUT/X1-2/Y3-4 face.png"},        // no ">"
        {"<CUT/X1-2/Y3-4", true, 1, 1, 3, 1, "<CUT/X1-2/Y3-4"},
        {"<CUT/X1-2/Y3-", false, 0, 0, 0, 0, "<CUT/X1-2/Y3-"},   // 13 bytes
        {"<CUT/X1-2>", false, 0, 0, 0, 0, "<CUT/X1-2>"},                                 // too short
        {"<CUT/X99999999999-1/Y-5--9>a", true, INT32_MAX, 1 - INT32_MAX, -5, 10, "a"},
        {"face.png", false, 0, 0, 0, 0, "face.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CutPrefix cut = parseCutPrefix(c.name);
        EXPECT_EQ(cut.present, c.present);
        if (c.present) {
            EXPECT_EQ(cut.x, c.x);
            EXPECT_EQ(cut.width, c.width);
            EXPECT_EQ(cut.y, c.y);
            EXPECT_EQ(cut.height, c.height);
        }
        EXPECT_EQ(cut.rest, c.rest);
    }
}

TEST(PictureSource, CutsAreClampedToTheImage) {
    struct Case {
        CutRect cut, expected;
    };
    // A start past the edge moves to the last pixel, 319 of 320, and the width shrinks to the 1
    // pixel left there.
    const Case cases[] = {
        {{0, 500, 0, 500}, {0, 320, 0, 240}},
        {{400, 100, 10, 10}, {319, 1, 10, 10}},
        {{-5, 0, 0, -3}, {-5, 0, 0, -3}},   // the lower ends are not raised
    };
    for (const auto& c : cases) {
        const CutRect r = clampCut(c.cut, 320, 240);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

TEST(PictureSource, FigureTags) {
    struct Case {
        const char* name;
        FigureTagResult result;
        int kind;
        bool hasParam;
        int param;
        bool filled;
    };
    using R = FigureTagResult;
    // FRAME turns the filling off, except for a line. A gradient needs exactly three digits on
    // each side, joined into one number: 911 and 119 give 911119. A letter among them ends the
    // number, so 9a0009 reads as 9.
    const Case cases[] = {
        {"<SQUARE>", R::Figure, 0, false, -1, true},
        {"<SQUARE>FRAME", R::Figure, 0, false, -1, false},
        {"<LINE>FRAME", R::Figure, 1, false, -1, true},
        {"<CIRCLE>FRAME", R::Figure, 2, false, -1, false},
        {"<TRI-UP>", R::Figure, 3, true, 4, true},
        {"<TRI-DOWN>FRAME", R::Figure, 3, true, 1, false},
        {"<TRI-up>", R::BadDirection, 3, false, -1, true},
        {"<TRI-", R::BadDirection, 3, false, -1, true},
        {"<GRADY-911-119>", R::Figure, 5, true, 911119, true},
        {"<GRADX-900-009>", R::Figure, 4, true, 900009, true},
        {"<GRADX-9a0-009>", R::Figure, 4, true, 9, true},
        {"<GRADY-91-119>", R::Unknown, -1, false, -1, true},
        {"<GRADX-900-0099>", R::Unknown, -1, false, -1, true},
        {"<STAR>", R::Unknown, -1, false, -1, true},
        {"<", R::Unknown, -1, false, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FigureTag tag = parseFigureTag(c.name);
        EXPECT_EQ(tag.result, c.result);
        EXPECT_EQ(tag.kind, c.kind);
        EXPECT_EQ(tag.hasParam, c.hasParam);
        if (c.hasParam) {
            EXPECT_EQ(tag.param, c.param);
        }
        EXPECT_EQ(tag.filled, c.filled);
    }
}

TEST(PictureSource, GradientColoursAndTheDecimalPrefix) {
    FigureColor a, b;
    // Each digit is worth 29, capped at 255: 9 gives 261 and so 255, 2 gives 58 and 6 gives 174.
    // The first three digits are one colour, the last three the other.
    gradientColors(900009, a, b);
    EXPECT_EQ(a.red, 255);
    EXPECT_EQ(a.blue, 0);
    EXPECT_EQ(b.red, 0);
    EXPECT_EQ(b.blue, 255);
    gradientColors(123456, a, b);
    EXPECT_EQ(a.green, 58);
    EXPECT_EQ(b.blue, 174);
    EXPECT_EQ(decimalPrefixAt("  -12x", 0), -12);
    EXPECT_EQ(decimalPrefixAt("abc", 0), 0);
    // A start past the end of the text reads as 0.
    EXPECT_EQ(decimalPrefixAt("12", 5), 0);
    EXPECT_EQ(decimalPrefixAt("99999999999999999999", 0), INT32_MAX);
}
