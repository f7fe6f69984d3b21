#pragma once
// Test-only writer of the editor's data-file family: a header of the file kind's layout
// followed by the body, plain or scrambled, with its checksum byte.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gamedata/data_file_stream.h"

namespace support {

// Builds a body field by field, as the data-file readers read it.
class DataBodyWriter {
public:
    DataBodyWriter& u8(std::uint8_t value);
    DataBodyWriter& i16(std::int16_t value);
    DataBodyWriter& i32(std::int32_t value);
    DataBodyWriter& bytes(std::string_view raw);
    // An int32 count with the NUL, the bytes (UTF-8 or legacy, as given), the NUL.
    DataBodyWriter& string(std::string_view text);
    const std::vector<std::uint8_t>& data() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

struct DataFileOptions {
    DataFileKind kind = DataFileKind::CommonEvent;
    bool scrambled = false;
    // Seeds 1, 2, 3. A plain file with any non-zero seed (except Game.dat) is checksum-verified
    // too. For a plain Game.dat seed 2 stands where the letter 'M' must be and is ignored.
    std::array<std::uint8_t, 3> seeds{};
    bool utf8 = true;
};

std::vector<std::uint8_t> writeDataFile(const DataFileOptions& options, const std::vector<std::uint8_t>& body);

}  // namespace support
