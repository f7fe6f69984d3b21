// Picture source names come from event commands and string variables: the cut prefix and the
// figure tags must read any text without leaving it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "picture/picture_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const CutPrefix cut = parseCutPrefix(name);
    // What follows the prefix is always the end of the name.
    if (cut.rest.size() > name.size() || name.substr(name.size() - cut.rest.size()) != cut.rest) __builtin_trap();
    const CutRect clamped = clampCut({cut.x, cut.width, cut.y, cut.height}, cut.width, cut.height);
    if (clamped.x > cut.x || clamped.y > cut.y) __builtin_trap();
    const FigureTag tag = parseFigureTag(name);
    if (tag.result != FigureTagResult::Unknown && (tag.kind < 0 || tag.kind > 5)) __builtin_trap();
    FigureColor first, second;
    gradientColors(tag.param, first, second);
    if (first.red > 255 || second.blue > 255 || first.green < 0) __builtin_trap();
    decimalPrefixAt(name, size > 0 ? data[0] % (size + 2) : 0);
    return 0;
}
