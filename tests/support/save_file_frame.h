#pragma once
// Test-only reader and writer of the save file's frame, written apart from the program's own
// code: the plain 20-byte header with the seeds and checksum, the scrambled body that starts
// with the format marker and the title block and ends with the end marker.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct SaveFrame {
    std::string error;                    // empty when the frame is sound
    std::array<std::uint8_t, 3> seeds{};  // offsets 0, 3 and 9
    std::uint8_t checksum = 0;            // offset 2
    bool utf8 = false;                    // offset 6 is 0x55
    std::vector<std::uint8_t> plain;      // the whole file with its body unscrambled
    std::string title;
    std::int16_t version = 0;
    std::size_t sectionsStart = 0;        // first byte after the title block
    bool ok() const { return error.empty(); }
};

// Unscrambles and checks a whole file: markers, byte 8, the checksum (when any seed is not 0)
// and the title block.
SaveFrame decodeSaveFrame(const std::vector<std::uint8_t>& file);

// A file from a plain body (the bytes from offset 20 on, markers included): the checksum of the
// body, the body scrambled with the seeds (three zero seeds leave it plain), filler 0xEE.
std::vector<std::uint8_t> encodeSaveFrame(std::vector<std::uint8_t> body, const std::array<std::uint8_t, 3>& seeds,
                                          bool utf8 = true);

// The plain body of a save: marker, title block, the given section bytes, end marker.
std::vector<std::uint8_t> saveBody(const std::string& title, std::int16_t version,
                                   const std::vector<std::uint8_t>& sections);

}  // namespace support
