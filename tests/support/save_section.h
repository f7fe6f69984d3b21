#pragma once
// Save sections in tests: written in the stream's two passes (measure, then write) as the save
// writer lays them out, and read back with a chosen version and text encoding.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/save_stream.h"

namespace support {

template <class WriteSection>
std::vector<std::uint8_t> writtenSection(WriteSection write) {
    SaveStream out;
    out.beginWrite(true);
    write(out);
    const auto size = static_cast<std::size_t>(out.position);
    out.beginWrite(false, size);
    write(out);
    EXPECT_EQ(static_cast<std::size_t>(out.position), size) << "measured and written sizes agree";
    out.buffer.resize(size);
    return out.buffer;
}

inline SaveStream sectionReader(std::vector<std::uint8_t> bytes, std::int16_t version, bool utf8 = true) {
    SaveStream in;
    in.beginRead(std::move(bytes));
    in.version = version;
    in.isUtf8 = utf8 ? 1 : 0;
    return in;
}

}  // namespace support
