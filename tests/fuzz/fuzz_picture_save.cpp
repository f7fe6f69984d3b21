// The pictures' section of save files, which players can edit: the picture count, the text
// lengths, the filter counts and lengths must stay inside the bytes, whatever blocks the save
// version says are there. Read as for a snapshot: no image is loaded.

#include <cstdint>
#include <vector>

#include "picture/picture_list.h"
#include "save_section_input.h"
#include "base/save_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SaveStream stream;
    if (!openSaveSection(data, size, stream)) return 0;
    const std::int16_t version = stream.version;
    Game_PictureList list;
    if (list.readSave(stream, false)) {
        SaveStream out;
        out.beginWrite(true);
        for (const Game_Picture& picture : list.pictures) picture.writeSave(out, version);
    }
    return 0;
}
