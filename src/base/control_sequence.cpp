/*
 * Writes, measures and reads stored control blocks, upgrades old ones and turns some back into
 * plain text. One table of shapes, built at compile time, gives makeControlSequence and
 * controlNumber the same digit counts and offsets, so that one undoes the other. Code that walks a
 * text steps by each block's count byte, which is why texts from old saves have to pass through
 * upgradeControlSequences before the other functions can read them.
 */
#include "base/control_sequence.h"

#include <array>
#include <cstdint>

#include "base/text_format.h"

namespace {

struct OldHead {
    std::uint8_t oldKind;
    std::uint8_t count;
    std::uint8_t kind;
};

// Every old kind keeps its value except 0x1F, which was the literal backslash.
constexpr OldHead kOldHeads[] = {
    {0x01, 2, 0x01}, {0x02, 6, 0x02}, {0x03, 5, 0x03}, {0x04, 5, 0x04}, {0x05, 2, 0x05}, {0x06, 2, 0x06},
    {0x07, 3, 0x07}, {0x09, 2, 0x09}, {0x0B, 2, 0x0B}, {0x0C, 6, 0x0C}, {0x0E, 2, 0x0E}, {0x0F, 2, 0x0F},
    {0x10, 2, 0x10}, {0x11, 4, 0x11}, {0x12, 4, 0x12}, {0x13, 2, 0x13}, {0x14, 2, 0x14}, {0x15, 2, 0x15},
    {0x16, 5, 0x16}, {0x17, 2, 0x17}, {0x18, 5, 0x18}, {0x19, 5, 0x19}, {0x1A, 2, 0x1A}, {0x1B, 2, 0x1B},
    {0x1D, 5, 0x1D}, {0x1E, 5, 0x1E}, {0x1F, 2, 0x01}, {0x20, 2, 0x20},
};

const OldHead* findOldHead(std::uint8_t kind) {
    for (const OldHead& head : kOldHeads)
        if (head.oldKind == kind) return &head;
    return nullptr;
}

}  // namespace

// Only for texts in the old form, and only once: a current Pause block 01 02 0E would be taken for
// an old head of kind 0x02 and become 01 06 02 0E.
std::string upgradeControlSequences(std::string text) {
    if (text.find('\x01') == std::string::npos) return text;
    std::size_t p = 0;
    while (p < text.size()) {
        const OldHead* head = nullptr;
        if (text[p] == '\x01' && p + 1 < text.size()) head = findOldHead(static_cast<std::uint8_t>(text[p + 1]));
        // An unknown kind, or a 0x01 at the very end, stays as it is and the scan moves on by one
        // byte.
        if (!head) {
            ++p;
            continue;
        }
        const char current[3] = {'\x01', static_cast<char>(head->count), static_cast<char>(head->kind)};
        text.replace(p, 2, current, 3);
        // Steps over the new head and its parameters: an old 01 03 with two digits and an end byte
        // is now six bytes, 1 + 5, so its closing 0x01 is not read as a head. On a cut-off block p
        // passes the end and the loop stops.
        p += 1 + head->count;
    }
    return text;
}

namespace {

using Kind = ControlSequenceKind;

constexpr std::uint8_t kDigitBase = 14;
// The count byte and the kind. Each shape's count is this 2 plus its value bytes, plus 1 if it has
// an end byte; a new shape must keep that sum, or readers would step to the wrong place.
constexpr std::uint8_t kPlainCount = 2;

// Shapes by kind value; a count of 0 marks a value that is not assigned.
constexpr std::array<ControlShape, 0x2A> makeShapes() {
    std::array<ControlShape, 0x2A> shapes{};
    // Needed because a default ControlShape has a count of 2, which would make unassigned values
    // look known.
    for (auto& shape : shapes) shape.count = 0;
    for (std::uint8_t kind : {0x01, 0x05, 0x06, 0x09, 0x0B, 0x0E, 0x0F, 0x10, 0x13, 0x14, 0x15, 0x17, 0x1A, 0x1B,
                              0x20, 0x22, 0x28, 0x29})
        shapes[kind] = ControlShape{kPlainCount, 0, false, false, 0};
    // Three digits and an end byte.
    shapes[0x02] = ControlShape{6, 3, false, true, 0};
    shapes[0x0C] = ControlShape{6, 3, false, true, 0};
    // Two digits and an end byte (the first N = 5 shape).
    for (std::uint8_t kind : {0x03, 0x04, 0x23}) shapes[kind] = ControlShape{5, 2, false, true, 0};
    for (std::uint8_t kind : {0x18, 0x19, 0x1D, 0x1E, 0x26, 0x27}) shapes[kind] = ControlShape{5, 2, false, true, 5000};
    // Three digits, no end byte (the second N = 5 shape).
    for (std::uint8_t kind : {0x16, 0x1F, 0x25}) shapes[kind] = ControlShape{5, 3, false, false, 0};
    for (std::uint8_t kind : {0x21, 0x24}) shapes[kind] = ControlShape{5, 3, false, false, 1};
    // One plain byte covers -120 to 135: -20 is stored as 100.
    shapes[0x07] = ControlShape{3, 1, true, false, 120};
    shapes[0x11] = ControlShape{4, 1, true, true, 14};
    shapes[0x12] = ControlShape{4, 2, false, false, 1000};
    return shapes;
}

constexpr std::array<ControlShape, 0x2A> kShapes = makeShapes();

struct CodeText {
    Kind kind;
    std::string_view text;
};

// AutoClose is the one kind with a plain count that has no text here, so its block stays in the
// output.
constexpr CodeText kCodeTexts[] = {
    {Kind::Backslash, "\\"},      {Kind::EdgeOn, "\\E"},        {Kind::EdgeOff, "\\N"},
    {Kind::Ruby, "\\r["},         {Kind::InstantOff, "\\<"},    {Kind::Pause, "\\."},
    {Kind::WaitKey, "\\!"},       {Kind::AlignLeft, "<L>"},     {Kind::AlignCenter, "<C>"},
    {Kind::AlignRight, "<R>"},    {Kind::Image, "\\img["},      {Kind::AntialiasOn, "\\A+"},
    {Kind::AntialiasOff, "\\A-"}, {Kind::InstantOn, "\\>"},     {Kind::ImageNearest, "\\imgS["},
    {Kind::ShadowOn, "\\sh+"},    {Kind::ShadowOff, "\\sh-"},
};

bool removedAsText(std::uint8_t kind) {
    switch (static_cast<Kind>(kind)) {
        case Kind::FontSize: case Kind::Icon: case Kind::MoveX: case Kind::MoveY: case Kind::PosX:
        case Kind::PosY: case Kind::IconNearest: case Kind::EdgeColor: case Kind::EdgeWidth:
        case Kind::ShadowColor:
            return true;
        default:
            return false;
    }
}

}  // namespace

const ControlShape* controlShape(std::uint8_t kind) {
    if (kind >= kShapes.size() || kShapes[kind].count == 0) return nullptr;
    return &kShapes[kind];
}

// Fills from the right: for 10000 in two digits, 10000 % 64 = 16 goes last as byte 30 and the
// remaining 156 goes first as byte 170. A first digit above 241 would no longer fit its byte.
std::string encodeControlDigits(std::uint32_t value, int digitCount) {
    std::string digits(static_cast<std::size_t>(digitCount), '\0');
    for (int i = digitCount - 1; i > 0; --i) {
        digits[static_cast<std::size_t>(i)] = static_cast<char>(value % 64 + kDigitBase);
        value /= 64;
    }
    // The first digit keeps what is left; callers store at most 10000 in two digits (156).
    if (digitCount > 0) digits[0] = static_cast<char>((value + kDigitBase) & 0xFF);
    return digits;
}

std::int64_t decodeControlDigits(std::string_view digits) {
    std::int64_t value = 0;
    // Read as unsigned, since byte 170 in a signed char would count as -86.
    for (const char c : digits) value = value * 64 + (static_cast<std::uint8_t>(c) - kDigitBase);
    return value;
}

// MoveX with -30 stores 4970, the digits 77 and 42, and gives 01 05 18 5B 38 01. An unassigned
// kind gives an empty string.
std::string makeControlSequence(ControlSequenceKind kind, std::int32_t n) {
    const ControlShape* shape = controlShape(static_cast<std::uint8_t>(kind));
    if (!shape) return {};
    std::string block = {kControlStart, static_cast<char>(shape->count), static_cast<char>(kind)};
    // Added in 64 bits so that an extreme n cannot overflow. A negative sum becomes 0 in digits,
    // while a plain byte keeps its low 8 bits.
    const std::int64_t stored = std::int64_t{n} + shape->offset;
    if (shape->plainByte)
        block += static_cast<char>(stored & 0xFF);
    else if (shape->valueBytes > 0)
        block += encodeControlDigits(static_cast<std::uint32_t>(stored < 0 ? 0 : stored), shape->valueBytes);
    if (shape->endByte) block += kControlStart;
    return block;
}

// For p inside the text the length is at least 1, even with a count of 0, so a caller that adds it
// always moves on. A cut-off block reaches to the end of the text.
ControlSpan controlSpanAt(std::string_view text, std::size_t p) {
    if (p + 1 >= text.size()) return {text.size() - p, false};
    const std::size_t length = 1 + static_cast<std::uint8_t>(text[p + 1]);
    if (p + length > text.size()) return {text.size() - p, false};
    return {length, true};
}

// A block that is too short, unknown or without a number gives 0, which a caller cannot tell from
// a stored 0.
std::int32_t controlNumber(std::string_view block) {
    if (block.size() < 3) return 0;
    const ControlShape* shape = controlShape(static_cast<std::uint8_t>(block[2]));
    if (!shape || shape->valueBytes == 0 || block.size() < 3u + shape->valueBytes) return 0;
    const std::string_view bytes = block.substr(3, shape->valueBytes);
    const std::int64_t stored = shape->plainByte ? static_cast<std::uint8_t>(bytes[0]) : decodeControlDigits(bytes);
    return static_cast<std::int32_t>(stored - shape->offset);
}

std::string controlSequencesToText(std::string text) {
    std::string out;
    out.reserve(text.size());
    std::size_t p = 0;
    while (p < text.size()) {
        if (text[p] != kControlStart) {
            out += text[p++];
            continue;
        }
        const ControlSpan span = controlSpanAt(text, p);
        const std::string_view block(text.data() + p, span.length);
        // A complete block may still lack a kind byte: 01 01 is only two bytes long.
        if (span.complete && block.size() >= 3) {
            const auto kind = static_cast<std::uint8_t>(block[2]);
            const auto count = static_cast<std::uint8_t>(block[1]);
            // All the removed kinds have a count of 5; a head whose count does not match its kind
            // is kept.
            if (count == 5 && removedAsText(kind)) {
                p += span.length;
                continue;
            }
            if (count == kPlainCount) {
                bool replaced = false;
                for (const CodeText& code : kCodeTexts)
                    if (static_cast<std::uint8_t>(code.kind) == kind) {
                        out += code.text;
                        replaced = true;
                        break;
                    }
                if (replaced) {
                    p += span.length;
                    continue;
                }
            }
        }
        out += block;
        p += span.length;
    }
    return out;
}

std::string restoreBackslashes(std::string text) {
    foldEverywhere(text, "\x01\x02\x01", "\\");
    return text;
}
