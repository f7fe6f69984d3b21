// Data files (and save buffers) come from disk and may be damaged or hostile: the header scheme,
// the unscrambling, the checksum and every read primitive must stay inside the bytes.

#include <cstdint>
#include <vector>

#include "base/fatal_error.h"
#include "base/save_stream.h"
#include "fuzz/quiet_message_boxes.h"
#include "gamedata/data_file_stream.h"

namespace {

void readFields(DataFileStream& stream) {
    for (int i = 0; i < 64 && stream.ok(); ++i) {
        switch (stream.readU8() % 4) {
            case 0: stream.readI32(); break;
            case 1: stream.readString(); break;
            case 2: stream.readI16(); break;
            default: stream.readBytes(stream.readU8()); break;
        }
    }
}

void readSave(const std::uint8_t* data, std::size_t size) {
    SaveStream& s = saveStream();
    s.beginRead(std::vector<std::uint8_t>(data, data + size));
    s.isUtf8 = size > 0 && data[0] & 1;
    std::string text;
    std::int32_t value = 0;
    while (!s.overflow) {
        if (!s.readString16(text) || !s.readI32(value) || !s.readString32(text)) break;
    }
    s.release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quietMessageBoxes();   // a failed checksum shows a message box
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<DataFileKind>(data[0] % 5);
    DataFileStream stream;
    DataFileHeader header;
    if (openDataFileBytes(stream, std::vector<std::uint8_t>(data + 1, data + size), kind, header)) {
        readFields(stream);
        verifyDataFile(stream, kind, header, "");
        takePendingFatalError();
    }
    readSave(data, size);
    return 0;
}
