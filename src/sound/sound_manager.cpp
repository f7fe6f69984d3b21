// The sound manager's tables: construction, reset, destruction and the three release
// operations. Playing music is in sound_music.cpp, sound effects in sound_effects.cpp,
// loading in sound_loading.cpp and sound_by_name.cpp.

#include "sound/sound_manager.h"

#include <algorithm>

#include "base/game_folders.h"
#include "gamedata/database_load.h"
#include "kit/sound.h"
#include "sound/sound_internal.h"
#include "system/run_state.h"

namespace {

// Room past the end of the BGM list for the MIDI state of ids by file name.
constexpr std::int32_t kMidiStateExtra = 20;

void fillMidiStates(std::vector<std::int32_t>& states) {
    // Gives one zeroed state per BGM row plus the extra room. A missing list counts as -1 and
    // yields 19 entries; the max keeps a negative sum from becoming a huge unsigned size.
    states.assign(static_cast<std::size_t>(std::max(0, soundListCount(kSoundBgm) + kMidiStateExtra)), 0);
}

void eraseFirstNameEntry(SoundNameMap& names, std::int32_t handle) {
    // The search runs in path order and stops at the first match, so a second path with the same
    // handle keeps its entry.
    const auto found = std::find_if(names.begin(), names.end(), [&](const auto& entry) { return entry.second == handle; });
    if (found != names.end()) names.erase(found);
}

void eraseEveryNameEntry(SoundNameMap& names, std::int32_t handle) {
    std::erase_if(names, [&](const auto& entry) { return entry.second == handle; });
}

}  // namespace

std::array<SoundNameMap, 2>& soundNameIndex() {
    // The index belongs to the program, not to one manager, so destroying a manager, even a copy,
    // empties it for the one still in use.
    static std::array<SoundNameMap, 2> index;
    return index;
}

// Kinds count from 0 and database types from 1, so BGM, kind 0, reads type 1.
std::int32_t soundListCount(int kind) { return SystemDatabase.recordCount(kind + 1); }

Game_SoundManager::Game_SoundManager() {
    for (SoundNameMap& names : soundNameIndex()) names.clear();
}

Game_SoundManager::~Game_SoundManager() {
    kitDeleteAllSounds(0);
    soundEffects.clear();
    for (SoundNameMap& names : soundNameIndex()) names.clear();
}

int Game_SoundManager::sizeTables() {
    fillMidiStates(midiStateById);
    volumeFactor = 2.5;
    return 1;
}

int Game_SoundManager::reset() {
    fillMidiStates(midiStateById);
    // Forced release ignores what is playing or current, so it does not matter that the channels
    // still name their handles here.
    releaseUnused(true);
    for (MusicChannel& ch : channels) {
        ch.outgoingHandle = 0;
        ch.currentHandle = 0;
        ch.fadeFramesLeft = -1;
        ch.fadeLength = -1;
        ch.volume = 100;
        ch.tempoPercent = 100;
    }
    loadedSeCount = 0;
    // The states were zeroed above, so the next play() that passes its mode check must run
    // preloadMidi again.
    midiPreloaded = 0;
    currentBgmIsMidi = 0;
    for (SoundNameMap& names : soundNameIndex()) names.clear();
    soundEffects.clear();
    orphanedSeHandles.clear();
    return 1;
}

void Game_SoundManager::releaseHandle(int kind, std::int32_t handle) {
    if (handle == 0 || !validSoundKind(kind)) return;
    if (kind != kSoundEffect) {
        const std::int32_t current = channels[static_cast<std::size_t>(kind)].currentHandle;
        // The channel's current sound is kept, even when the same handle is also registered as the
        // one fading out.
        if (current != 0 && current == handle) return;
    }
    auto& ids = handles[static_cast<std::size_t>(kind)];
    const std::int32_t count = soundListCount(kind);
    for (auto& [id, h] : ids) {
        if (id < 0 || id >= count) continue;
        if (h == handle) {
            baseFrequencies[handle] = 0;
            h = 0;
            kitStopSound(handle);
            kitDeleteSound(handle);
            break;
        }
    }
    // This also runs when no row held the handle; the sound itself then lives on and only its path
    // entry goes.
    eraseFirstNameEntry(soundNameIndex()[static_cast<std::size_t>(kind / 2)], handle);
}

bool Game_SoundManager::releaseSound(int kind, std::int32_t id) {
    if (id < 0 || !validSoundKind(kind)) return false;
    // Indexing adds a zero entry for an unknown id, which the test below turns into a plain false.
    std::int32_t& entry = handles[static_cast<std::size_t>(kind)][id];
    const std::int32_t h = entry;
    // Both music channels are checked whatever the kind, because BGM and BGS share one name index
    // and may share a handle.
    if (h == 0 || h == channels[kSoundBgm].currentHandle || h == channels[kSoundBgs].currentHandle) return false;
    kitStopSound(h);
    kitDeleteSound(h);
    baseFrequencies[h] = 0;
    entry = 0;
    if (id >= spareSoundBase(kind)) {
        // A spare row's file may sit in the name index under another handle too.
        SoundNameMap& names = soundNameIndex()[static_cast<std::size_t>(kind / 2)];
        const auto found = names.find(soundPathOf(SystemDatabase.getString(kind + 1, id, 0)));
        if (found != names.end()) {
            kitStopSound(found->second);
            kitDeleteSound(found->second);
            names.erase(found);
        }
    }
    return true;
}

bool Game_SoundManager::releaseUnused(bool all) {
    for (int kind = 0; kind < kSoundKindCount; ++kind) {
        const std::int32_t count = soundListCount(kind);
        for (auto& [id, h] : handles[static_cast<std::size_t>(kind)]) {
            if (id < 0 || id >= count || h == 0) continue;
            // The copy is needed because h is zeroed before the name index is searched for the old
            // handle.
            const std::int32_t released = h;
            if (!all) {
                if (kitIsSoundPlaying(released) != 0) continue;
                // A queued effect may still be waiting out its delay: it is not playing yet, but
                // its entry will need the handle.
                if (kind == kSoundEffect && std::any_of(soundEffects.begin(), soundEffects.end(),
                                                        [&](const auto& e) { return e.handle == released; }))
                    continue;
            }
            kitDeleteSound(released);
            baseFrequencies[released] = 0;
            // Zeroing the row instead of erasing it keeps the iteration valid and marks the sound
            // as not loaded.
            h = 0;
            eraseEveryNameEntry(soundNameIndex()[static_cast<std::size_t>(kind / 2)], released);
        }
    }
    if (all) {
        // This catches sounds that no row holds, which the loop above cannot reach.
        kitDeleteAllSounds(0);
        for (SoundNameMap& names : soundNameIndex()) names.clear();
    }
    return true;
}

Game_SoundManager& liveSoundManager() {
    // Never destroyed: its destructor would reach the kit after the kit's own state is gone.
    // Shutdown deletes every sound itself.
    static Game_SoundManager* manager = new Game_SoundManager;
    return *manager;
}

std::int32_t soundFileLengthMs(const std::string& fileName) {
    if (!isSafeSoundName(fileName)) return -1;
    const int h = kitLoadMusic(fileName);
    if (h == -1) return -1;
    const int length = kitGetSoundLength(h);
    // The sound was loaded only to be measured and is entered in no table, so nothing else would
    // delete it.
    kitDeleteSound(h);
    return length;
}
