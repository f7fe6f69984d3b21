// The player's section of save files, which players can edit: the player's character block,
// the follower blocks, the step flags and the move and pixel histories must stay inside the
// bytes, and a follower count other than five must keep five followers.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "map/game_character.h"
#include "save/save_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the save version (96 to 139) and the text encoding.
    const auto version = static_cast<std::int16_t>(96 + data[0] % 44);
    SaveStream stream;
    stream.beginRead(std::vector<std::uint8_t>(data + 2, data + size));
    stream.version = version;
    stream.isUtf8 = data[1] & 1;
    Game_Player player;
    const bool read = player.readSave(stream);
    if (player.followers.size() != static_cast<std::size_t>(kFollowerCount) && read) std::abort();
    if (read) {
        SaveStream out;
        out.beginWrite(true);
        player.writeSave(out, version);
    }
    return 0;
}
