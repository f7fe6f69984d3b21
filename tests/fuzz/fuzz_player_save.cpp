// The player's section of save files, which players can edit: the player's character block,
// the follower blocks, the step flags and the move and pixel histories must stay inside the
// bytes, and a follower count other than five must keep five followers.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "map/game_character.h"
#include "save_section_input.h"
#include "base/save_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SaveStream stream;
    if (!openSaveSection(data, size, stream)) return 0;
    const std::int16_t version = stream.version;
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
