#pragma once
// Stored control sequences: layout codes of expanded texts kept inside the text as a block
// 0x01, count N (the bytes after the 0x01, N included), kind, N - 2 parameter bytes.
//
// Numbers are stored as base-64 digits, most significant first, each digit as its value + 14,
// so a digit byte is never 0x00, 0x01, LF or CR; it may be any printable character, "\" and
// "]" included, so every reader steps over a whole block by its count and never looks inside.
// The first digit is not limited to 63: 5000 in two digits is 78, 8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kControlStart = '\x01';

enum class ControlSequenceKind : std::uint8_t {
    Backslash = 0x01,
    Color = 0x02,
    FontSize = 0x03,
    LineHeight = 0x04,
    EdgeOn = 0x05,
    EdgeOff = 0x06,
    LetterSpacing = 0x07,
    Ruby = 0x09,
    InstantOff = 0x0B,
    Speed = 0x0C,
    Pause = 0x0E,
    WaitKey = 0x0F,
    AutoClose = 0x10,
    Font = 0x11,
    LineSpacing = 0x12,
    AlignLeft = 0x13,
    AlignCenter = 0x14,
    AlignRight = 0x15,
    Icon = 0x16,
    Image = 0x17,
    MoveX = 0x18,
    MoveY = 0x19,
    AntialiasOn = 0x1A,
    AntialiasOff = 0x1B,
    PosX = 0x1D,
    PosY = 0x1E,
    IconNearest = 0x1F,
    InstantOn = 0x20,
    EdgeColor = 0x21,
    ImageNearest = 0x22,
    EdgeWidth = 0x23,
    ShadowColor = 0x24,
    IconScale = 0x25,
    LineStartX = 0x26,
    FontSizeAdd = 0x27,
    ShadowOn = 0x28,
    ShadowOff = 0x29,
};

// How a kind stores its number: the count byte, the number of parameter bytes that carry it,
// whether they are base-64 digits or one plain byte, a trailing end byte 0x01, and the offset
// added to the number before it is stored (MoveX keeps -5000..5000 as 0..10000).
struct ControlShape {
    std::uint8_t count = 2;
    std::uint8_t valueBytes = 0;
    bool plainByte = false;
    bool endByte = false;
    std::int32_t offset = 0;
};

// The shape of a known kind; null for unassigned values.
const ControlShape* controlShape(std::uint8_t kind);

// Digits of value (0 or more) in base 64 + 14; the first digit takes what the others leave.
std::string encodeControlDigits(std::uint32_t value, int digitCount);
// The sum of (byte - 14) x 64^(position from the right).
std::int64_t decodeControlDigits(std::string_view digits);

// The whole block for a kind and its number n (already clamped by the caller; the kind's
// offset is added here). Kinds without a number ignore n.
std::string makeControlSequence(ControlSequenceKind kind, std::int32_t n = 0);

// The block starting at p (text[p] is 0x01): its full length 1 + N, and whether the text
// holds all of it. A block without its count byte has length 1.
struct ControlSpan {
    std::size_t length = 1;
    bool complete = false;
};
ControlSpan controlSpanAt(std::string_view text, std::size_t p);

// The number a complete block of a numbered kind carries, with the kind's offset removed.
std::int32_t controlNumber(std::string_view block);

// Saves written before version 125 stored the blocks without their count byte (0x01, kind,
// parameters). Rewrites every such old head into the current form; a text without any 0x01
// comes back unchanged. The parameters of an upgraded block are stepped over whole, so a
// parameter byte that happens to be 0x01 is never taken for another head.
std::string upgradeControlSequences(std::string text);

// For texts used as file names or shown plainly: the simple blocks become their text codes
// again ("<R>", "\img[" ...), the blocks of FontSize, Icon, MoveX, MoveY, PosX, PosY,
// IconNearest, EdgeColor, EdgeWidth and ShadowColor are removed, every other block stays.
std::string controlSequencesToText(std::string text);

// Every Backslash block (01 02 01) becomes a plain "\"; everything else stays.
std::string restoreBackslashes(std::string text);
