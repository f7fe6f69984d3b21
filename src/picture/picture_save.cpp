// The pictures' section of a save file: an int16 count (written by the save writer), then one
// entry per picture.
//
// Stand-in until the picture save entry is built: an entry holds the picture's number and file
// name only.

#include "picture/picture_list.h"
#include "save/save_stream.h"

namespace {

// An int32 number and a string16 holding at least its NUL.
constexpr std::int64_t kSmallestEntryBytes = 4 + 2 + 1;

}  // namespace

void Game_Picture::writeSave(SaveStream& stream) const {
    stream.writeI32(number);
    stream.writeString16(fileName);
}

bool Game_PictureList::readSave(SaveStream& stream, bool) {
    std::int16_t count = 0;
    if (!stream.readI16(count)) return false;
    const std::int64_t left = std::int64_t{stream.size} - stream.position;
    if (count < 0 || count * kSmallestEntryBytes > left) {
        stream.overflow = 1;
        return false;
    }
    clear(false);
    pictures.assign(static_cast<std::size_t>(count), Game_Picture());
    for (Game_Picture& picture : pictures)
        if (!stream.readI32(picture.number) || !stream.readString16(picture.fileName)) return false;
    rebuildIndex();
    return true;
}
