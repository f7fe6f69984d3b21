// Sound effects: requests join a queue, optionally after a delay in frames; the per-frame
// update starts and retires them. An entry can also be a delayed stop order.

#include "kit/sound.h"
#include "sound/sound_internal.h"
#include "sound/sound_manager.h"

namespace {

std::int32_t handleOf(const std::map<std::int32_t, std::int32_t>& ids, std::int32_t id) {
    const auto found = ids.find(id);
    return found == ids.end() ? 0 : found->second;
}

}  // namespace

void Game_SoundManager::requestSoundEffect(std::int32_t id, std::int32_t frames, std::int32_t stopId) {
    const std::int32_t master = masterVolume(kSoundEffect);
    if (master <= 0) return;
    if (id >= 0) loadFromDatabase(kSoundEffect, id);
    if (id == -1) {
        if (frames == 0) stopSoundEffects(stopId);
        else soundEffects.push_back({-1, frames, stopId});
        return;
    }
    const std::int32_t shared = handleOf(handles[kSoundEffect], id);
    std::int32_t handle = shared;
    if (stopId != 0) {
        handle = kitDuplicateSound(shared, 1);
        // A duplicate that could not be made is not queued: its -1 would read as a stop order.
        if (handle == -1) return;
    }
    soundEffects.push_back({handle, frames, stopId});
    const std::int32_t item1 = SystemDatabase.getNumber(kSoundEffect + 1, id, 1);
    const std::int32_t percent = item1 != 0 ? std::max(1, percentOf(item1, master)) : master;
    setKitVolume(handle, static_cast<std::int64_t>(percent * volumeFactor));
    const std::int32_t item2 = SystemDatabase.getNumber(kSoundEffect + 1, id, 2);
    kitSetSoundFrequency(item2 != 0 ? percentOf(handleOf(baseFrequencies, shared), item2) : -1, handle);
}

void Game_SoundManager::stepSoundEffects() {
    for (std::size_t i = 0; i < soundEffects.size(); ++i) {
        const SoundEffectEntry entry = soundEffects[i];
        if (kitIsSoundPlaying(entry.handle) <= 0) kitStopSound(entry.handle);
        if (entry.delayFrames != 0) continue;
        if (entry.handle == -1) {
            // The stop changes the queue: the rest of this pass is skipped.
            stopSoundEffects(entry.stopId);
            break;
        }
        kitPlaySound(entry.handle, kKitPlayOnce, 1);
    }
    for (auto it = soundEffects.begin(); it != soundEffects.end();) {
        if (it->delayFrames < 0 && kitIsSoundPlaying(it->handle) <= 0) {
            const SoundEffectEntry ended = *it;
            it = soundEffects.erase(it);
            if (ended.stopId != 0) {
                kitDeleteSound(ended.handle);
            } else if (std::none_of(soundEffects.begin(), soundEffects.end(),
                                    [&](const SoundEffectEntry& e) { return e.handle == ended.handle; })) {
                // A shared handle another queued entry still holds stays loaded for it.
                releaseHandle(kSoundEffect, ended.handle);
            }
            continue;
        }
        it->delayFrames = it->delayFrames <= 0 ? -1 : std::max(0, it->delayFrames - startupState().frameStep);
        ++it;
    }
}

void Game_SoundManager::stopSoundEffects(std::int32_t stopId) {
    for (auto it = soundEffects.begin(); it != soundEffects.end();) {
        if (stopId != -1 && it->stopId != stopId) {
            ++it;
            continue;
        }
        kitStopSound(it->handle);
        if (it->stopId != 0) kitDeleteSound(it->handle);
        it = soundEffects.erase(it);
    }
    if (stopId != 0 && stopId != -1) return;
    for (const auto& [id, h] : handles[kSoundEffect]) kitStopSound(h);
    for (std::int32_t h : orphanedSeHandles)
        if (kitIsSoundPlaying(h) == 1) kitStopSound(h);
    orphanedSeHandles.clear();
}

void playSoundEffect(std::int32_t id) {
    if (id >= 0 && !SystemDatabase.getString(kSoundEffect + 1, id, 0).empty())
        liveSoundManager().play(kSoundEffect, id, 0, 0, -1);
}
