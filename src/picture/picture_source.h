#pragma once
// The source names of picture shows: the cut prefix "<CUT/Xa-b/Yc-d>" in front of a file or
// capture name, and the figure tags of window-or-figure shows ("<SQUARE>", "<LINE>",
// "<CIRCLE>", "<TRI-dir>", "<GRADX-aaa-bbb>", "<GRADY-aaa-bbb>", with "FRAME" for outlines).
// Parsing is separate from showing so that every shape of name can be checked on its own;
// nothing here reads past the name.

#include <cstdint>
#include <string>
#include <string_view>

// The decimal-prefix rule from byte position pos: blanks skipped, an optional sign, digits up
// to the first other byte; 0 without digits or when pos lies past the end. Values beyond
// int32 stop at its limits.
std::int32_t decimalPrefixAt(std::string_view text, std::size_t pos);

struct CutPrefix {
    bool present = false;
    std::int32_t x = 0, width = 0, y = 0, height = 0;
    std::string rest;   // the name after the prefix's ">", or the whole name without one
};
// A name beginning with "<CUT/X" and at least 14 bytes long; missing "-", "/Y" or ">" read 0.
CutPrefix parseCutPrefix(std::string_view name);

struct CutRect {
    std::int32_t x = 0, width = 0, y = 0, height = 0;
};
// The cut clamped to an image cell of w x h; the lower ends are not raised.
CutRect clampCut(CutRect cut, std::int32_t w, std::int32_t h);

enum class FigureTagResult { Figure, BadDirection, Unknown };
struct FigureTag {
    FigureTagResult result = FigureTagResult::Unknown;
    std::int32_t kind = -1;         // 0 square, 1 line, 2 circle, 3 triangle, 4/5 gradients
    bool hasParam = false;          // false: the picture keeps its figureParam
    std::int32_t param = -1;        // triangle direction 1..4 or the gradient's six digits
    bool filled = true;
};
FigureTag parseFigureTag(std::string_view name);

struct FigureColor {
    int red = 0, green = 0, blue = 0;
};
// The two gradient colours of a six-digit code: digit x 29 per channel, at most 255.
void gradientColors(std::int32_t code, FigureColor& first, FigureColor& second);
