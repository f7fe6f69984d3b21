#pragma once
// The input of the save-section fuzz targets: the first byte chooses the save version (96 to
// 139, the range whose layouts the section readers know), the second the text encoding, and
// the rest is the section's bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/save_stream.h"

// False when the input is too short to hold the two choice bytes.
inline bool openSaveSection(const std::uint8_t* data, std::size_t size, SaveStream& stream) {
    if (size < 2) return false;
    stream.beginRead(std::vector<std::uint8_t>(data + 2, data + size));
    stream.version = static_cast<std::int16_t>(96 + data[0] % 44);
    stream.isUtf8 = data[1] & 1;
    return true;
}
