#include "sound/sound_manager.h"

#include "gamedata/database_load.h"
#include "shell/system_state.h"

namespace {

constexpr std::int32_t kStopSoundId = 0xFFFF;
// Room past the end of each list for the ids of sounds played by file name.
constexpr std::int32_t kSpareTableEntries = 20;

bool validKind(int kind) { return kind >= 0 && kind < kSoundKindCount; }

}  // namespace

void Game_SoundManager::play(int kind, std::int32_t id, std::int32_t, std::int32_t, std::int32_t) {
    if (!validKind(kind)) return;
    const bool stop = id < 0 || id == kStopSoundId;
    currentIds[static_cast<std::size_t>(kind)] = stop ? -1 : id;
    Game_SystemState& system = liveSystemState();
    if (kind == kSoundBgm) system.currentBgmId = stop ? -1 : id;
    if (kind == kSoundBgs) system.currentBgsId = stop ? -1 : id;
}

void Game_SoundManager::update() { ++updates; }

void Game_SoundManager::reset() {
    sizeTables();
    currentIds = {-1, -1, -1};
}

void Game_SoundManager::sizeTables() {
    for (int kind = 0; kind < kSoundKindCount; ++kind) {
        // Types 1, 2 and 3 of the system database are the BGM, BGS and sound-effect lists.
        const std::int32_t records = std::max(0, SystemDatabase.recordCount(kind + 1));
        handlesById[static_cast<std::size_t>(kind)].resize(static_cast<std::size_t>(records + kSpareTableEntries), -1);
    }
}

Game_SoundManager& liveSoundManager() {
    static Game_SoundManager manager;
    return manager;
}
