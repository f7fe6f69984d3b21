// The pictures' section of save files, which players can edit: the picture count, the text
// lengths, the filter counts and lengths must stay inside the bytes, whatever blocks the save
// version says are there. Read as for a snapshot: no image is loaded.

#include <cstdint>
#include <vector>

#include "picture/picture_list.h"
#include "save/save_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the save version (96 to 139) and the text encoding.
    const auto version = static_cast<std::int16_t>(96 + data[0] % 44);
    SaveStream stream;
    stream.beginRead(std::vector<std::uint8_t>(data + 2, data + size));
    stream.version = version;
    stream.isUtf8 = data[1] & 1;
    Game_PictureList list;
    if (list.readSave(stream, false)) {
        SaveStream out;
        out.beginWrite(true);
        for (const Game_Picture& picture : list.pictures) picture.writeSave(out, version);
    }
    return 0;
}
