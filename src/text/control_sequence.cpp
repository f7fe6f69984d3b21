/*
 * Turns layout blocks stored without a count byte into the counted form, in one left-to-right pass
 * over the text. The table gives the count for each old kind, and a 0x01 followed by a kind it
 * doesn't hold stays as it is. Run it only on text in the old form: in a counted block the count
 * byte would be read as an old kind.
 */
#include "text/control_sequence.h"

#include <cstdint>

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

std::string upgradeControlSequences(std::string text) {
    if (text.find('\x01') == std::string::npos) return text;
    std::size_t p = 0;
    while (p < text.size()) {
        const OldHead* head = nullptr;
        if (text[p] == '\x01' && p + 1 < text.size()) head = findOldHead(static_cast<std::uint8_t>(text[p + 1]));
        if (!head) {
            ++p;
            continue;
        }
        const char current[3] = {'\x01', static_cast<char>(head->count), static_cast<char>(head->kind)};
        text.replace(p, 2, current, 3);
        // Old 01 03 a b c becomes 01 05 03 a b c, and p moves 6 bytes, just past c.
        p += 1 + head->count;
    }
    return text;
}
