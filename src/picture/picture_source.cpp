/*
 * Reads what a picture's name asks for beyond a plain file: a cut rectangle in front of the file
 * name, or a tag for a drawn figure. It works on text and numbers alone and changes no picture.
 * The parsers search from left to right, and a missing separator travels through the small helpers
 * as npos until it reads as 0. clampCut is a separate step because it needs the size of the loaded
 * image, and gradientColors unpacks the number that parseFigureTag builds for a gradient.
 */
#include "picture/picture_source.h"

#include <algorithm>
#include <cstdlib>

// Skips blanks, takes one sign and reads digits up to the first other character, so "12-30" gives
// 12 and text without digits gives 0.
std::int32_t decimalPrefixAt(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    std::int64_t value = 0;
    // The value is held at one above INT32_MAX, so long digit runs cannot overflow and INT32_MIN
    // can still be reached after negation.
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        value = std::min<std::int64_t>(value * 10 + (text[pos] - '0'), std::int64_t{INT32_MAX} + 1);
    if (negative) value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t findFrom(std::string_view text, std::string_view needle, std::size_t from) {
    if (from == npos || from > text.size()) return npos;
    return text.find(needle, from);
}

// Adding to npos would wrap round to a small index and restart the search near the beginning.
std::size_t after(std::size_t pos, std::size_t step) { return pos == npos ? npos : pos + step; }

std::int32_t numberAt(std::string_view text, std::size_t pos) {
    return pos == npos ? 0 : decimalPrefixAt(text, pos);
}

std::int32_t difference(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} - b, INT32_MIN, INT32_MAX));
}

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

// The second number of each pair is an end, not a size: "<CUT/X10-60/Y20-80>a.png" gives x 10,
// width 50, y 20, height 60 and the rest "a.png". Without a closing '>' the rest stays the whole
// name.
CutPrefix parseCutPrefix(std::string_view name) {
    CutPrefix cut;
    cut.rest = std::string(name);
    if (!startsWith(name, "<CUT/X") || name.size() < 14) return cut;
    cut.present = true;
    const std::size_t d1 = findFrom(name, "-", 6);
    cut.x = numberAt(name, 6);
    const std::size_t y = findFrom(name, "/Y", after(d1, 1));
    cut.width = difference(numberAt(name, after(d1, 1)), cut.x);
    const std::size_t d2 = findFrom(name, "-", after(y, 2));
    cut.y = numberAt(name, after(y, 2));
    const std::size_t g = findFrom(name, ">", after(d2, 1));
    cut.height = difference(numberAt(name, after(d2, 1)), cut.y);
    if (g != npos) cut.rest = std::string(name.substr(g + 1));
    return cut;
}

// The corner is limited first, as the room left depends on it. In an image 100 wide, x 90 with
// width 50 becomes width 10, and x 120 becomes 99 with width 1.
CutRect clampCut(CutRect cut, std::int32_t w, std::int32_t h) {
    cut.x = std::min(cut.x, difference(w, 1));
    cut.y = std::min(cut.y, difference(h, 1));
    cut.width = std::min(cut.width, std::max(difference(w, cut.x), 1));
    cut.height = std::min(cut.height, std::max(difference(h, cut.y), 1));
    return cut;
}

FigureTag parseFigureTag(std::string_view name) {
    FigureTag tag;
    const bool frame = name.find("FRAME") != npos;
    // Fills the shared tag and returns a copy. FRAME anywhere in the name asks for an outline,
    // which lines and gradients ignore.
    auto shape = [&](std::int32_t kind, bool honoursFrame) {
        tag.result = FigureTagResult::Figure;
        tag.kind = kind;
        tag.filled = !(honoursFrame && frame);
        return tag;
    };
    if (startsWith(name, "<SQUARE>")) return shape(0, true);
    if (startsWith(name, "<LINE>")) return shape(1, false);
    if (startsWith(name, "<CIRCLE>")) return shape(2, true);
    if (startsWith(name, "<TRI-")) {
        shape(3, true);
        const std::string_view rest = name.substr(5);
        const char* directions[] = {"DOWN>", "LEFT>", "RIGHT>", "UP>"};
        for (std::int32_t d = 0; d < 4; ++d)
            if (startsWith(rest, directions[d])) {
                tag.hasParam = true;
                // The order of the table sets the parameter: DOWN 1, LEFT 2, RIGHT 3, UP 4.
                tag.param = d + 1;
                return tag;
            }
        tag.result = FigureTagResult::BadDirection;
        return tag;
    }
    const bool gradX = startsWith(name, "<GRADX-"), gradY = startsWith(name, "<GRADY-");
    if ((gradX || gradY) && name.size() == 15) {
        shape(gradX ? 4 : 5, false);
        std::string digits;
        // Joins the two digit groups around the separator at index 10: "<GRADX-911-119>" gives
        // 911119.
        for (std::size_t pos : {7, 8, 9, 11, 12, 13}) digits += name[pos];
        tag.hasParam = true;
        tag.param = decimalPrefixAt(digits, 0);
        return tag;
    }
    return tag;
}

// Each decimal digit is one channel, the first colour in the upper three. 911119 gives 255, 29, 29
// and 29, 29, 255, since 9 * 29 = 261 is capped. Leading zeros lost in the number come back as 0
// digits.
void gradientColors(std::int32_t code, FigureColor& first, FigureColor& second) {
    std::int64_t digits = std::llabs(static_cast<long long>(code));
    int d[6];
    for (int i = 0; i < 6; ++i) {
        d[i] = static_cast<int>(digits % 10);
        digits /= 10;
    }
    auto channel = [](int digit) { return std::min(digit * 29, 255); };
    first = {channel(d[5]), channel(d[4]), channel(d[3])};
    second = {channel(d[2]), channel(d[1]), channel(d[0])};
}
