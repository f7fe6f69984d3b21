#pragma once
// Test-only writers of CommonEvent.dat and ".common" export files, with records of every
// length the editor versions write (ending after the head or after block A, B, C or D).

#include <array>
#include <cstdint>
#include <vector>

#include "gamedata/common_event.h"
#include "support/data_file_writer.h"

namespace support {

// The tag that ends a record: 0x8E after the head, 0x8F after block A, 0x90 after block B,
// 0x91 after block C, 0x92 after block D.
void writeCommonEventRecord(DataBodyWriter& out, const CommonEventData& record, std::uint8_t endTag, bool utf8File);

struct CommonEventFileOptions {
    std::uint8_t version = 0xC9;  // 0x8F, 0x90 or 0xC9
    std::uint8_t endTag = 0x92;
    std::uint8_t endByte = 0x90;  // 0x8F or 0x90
    bool utf8 = true;
    bool scrambled = false;
    std::array<std::uint8_t, 3> seeds{};
};

std::vector<std::uint8_t> writeCommonEventFile(const std::vector<CommonEventData>& records,
                                               const CommonEventFileOptions& options = {});
std::vector<std::uint8_t> writeCommonEventExport(const std::vector<CommonEventData>& records, bool utf8 = true,
                                                 std::uint8_t endTag = 0x92);

// A common event with every block filled and commandCount commands (the last one the end of
// the list).
CommonEventData sampleCommonEvent(int index, int commandCount);

}  // namespace support
