// Playing, switching and fading the background music (BGM) and background sound (BGS).
// A switch turns the sound playing into the outgoing one and cross-fades over frames + 1
// updates; a BGM is a kit sound or a MIDI piece of the MIDI player.

#include <cmath>

#include "catalogue/translate.h"
#include "kit/sound.h"
#include "kit/timing.h"
#include "sound/midi_player.h"
#include "sound/sound_internal.h"
#include "sound/sound_manager.h"

namespace {

constexpr int kLoop = kKitPlayLoop;
// For a MIDI piece, row item 3 is a key shift and is held to -24..24; for a kit sound the same
// item is a loop point in milliseconds.
constexpr std::int32_t kMaxKeyShift = 24;

std::int32_t rowItem(int kind, std::int32_t id, std::int32_t item) { return SystemDatabase.getNumber(kind + 1, id, item); }
std::int32_t rowVolume(int kind, std::int32_t id) {
    // A volume of 0 in the row counts as unset and means 100, so a row cannot ask for silence this
    // way.
    const std::int32_t volume = rowItem(kind, id, 1);
    return volume == 0 ? 100 : volume;
}

// Both counters start equal, so the first update sees the outgoing sound at full level and the new
// one at its start volume.
void startFade(MusicChannel& ch, std::int32_t frames) { ch.fadeFramesLeft = ch.fadeLength = fadeFramesFor(frames); }

std::int32_t musicHandleOf(const std::map<std::int32_t, std::int32_t>& ids, std::int32_t id) {
    // Uses find because indexing would add an entry for a missing key. It also serves the loop and
    // frequency tables, where 0 likewise means nothing is known.
    const auto found = ids.find(id);
    return found == ids.end() ? 0 : found->second;
}

// The fade formulas, with L frames left of N, from O (outgoing) and S (fade-in start) to T.
struct FadeValues {
    double L, N, O, T, S, F;
    // Whole-number division drops the fraction: a start of 50 with 1 of 3 frames left gives 16. N
    // is at least 1, see fadeValues.
    std::int64_t fadeInBase() const { return static_cast<std::int64_t>(S) * static_cast<std::int64_t>(L) / static_cast<std::int64_t>(N); }
    // The percent is cut to a whole number before the factor is applied: from 100 with 1 of 3
    // frames left it is 33, and 33 * 2.5 gives a kit volume of 82.
    double kitOut() const { return std::trunc(std::trunc(L / N * O) * F); }
    // The new target grows while the start volume shrinks. Going from 40 to 80 with 1 of 4 frames
    // left gives 60 + 10 = 70 percent, a kit volume of 175 at factor 2.5.
    double kitIn() const { return std::trunc((std::trunc((N - L) / N * T) + static_cast<double>(fadeInBase())) * F); }
    // The level drops by 127 over the whole fade: from volume 100 it starts at -12 and ends at
    // -139.
    double midiOut() const { return std::trunc((O - 110) * 1.27 - (N - L) * 127 / N); }
    // Maps a percent to a MIDI level with 110 as zero: a finished fade to 100 gives -12, one to 0
    // gives -139.
    double midiIn() const { return std::trunc(((N - L) / N * T + static_cast<double>(fadeInBase()) - 110) * 1.27); }
};

FadeValues fadeValues(const MusicChannel& ch, double factor) {
    // An idle channel has a fadeLength of -1; the max keeps the divisor N at 1 or more.
    return {static_cast<double>(ch.fadeFramesLeft), static_cast<double>(std::max(1, ch.fadeLength)),
            static_cast<double>(ch.outgoingVolume), static_cast<double>(ch.volume),
            static_cast<double>(ch.fadeInStartVolume), factor};
}

// Low levels are pressed further down: below -110 by half the distance (newer data), or every
// level at or below 0 halved (data of version 210 and older).
std::int32_t adjustMidiLevel(double raw) {
    // The clamp comes before the cast, since converting a double outside the integer's range is
    // undefined.
    const std::int64_t level = static_cast<std::int64_t>(std::clamp(raw, -1e9, 1e9));
    // Integer division rounds toward zero, so -139 becomes -69 here.
    if (startupState().gameDataVersion <= 210) return clampToInt32(level <= 0 ? level / 2 : level);
    // Only the part beyond -110 is halved: -139 is 29 past it, 14 of that is taken back, and the
    // result is -125.
    return clampToInt32(level < -110 ? level - (level + 110) / 2 : level);
}

void countDown(MusicChannel& ch) {
    // A step larger than what is left stops at 0 rather than skipping it, so the fade gets one
    // update with its exact end values. With a step of 2, a count of 3 runs 3, 1, 0 and then -1,
    // idle.
    ch.fadeFramesLeft = ch.fadeFramesLeft <= 0 ? -1 : std::max(0, ch.fadeFramesLeft - startupState().frameStep);
}

}  // namespace

void Game_SoundManager::setKitVolume(std::int32_t handle, std::int64_t value) const {
    // The value already includes the volume factor, so 120 percent at 2.5 arrives as 300 and is
    // cut to 255.
    kitSetSoundVolume(static_cast<int>(std::clamp<std::int64_t>(value, 0, 255)), handle);
}

void Game_SoundManager::play(int kind, std::int32_t id, std::int32_t frames, std::int32_t startPosition, std::int32_t stopId) {
    if (!validSoundKind(kind)) return;
    if (!soundModeAllows(kind)) {
        // While the kind is switched off, a music request, including a stop, is only remembered. A
        // sound effect request is dropped.
        if (kind != kSoundEffect && id >= -1) requestedId(kind) = id;
        return;
    }
    if (id == kNoSoundId) id = -1;
    // Must come before playBgm, which reads midiStateById to choose between the MIDI player and a
    // kit sound.
    if (!midiPreloaded) preloadMidi();
    if (kind == kSoundEffect) requestSoundEffect(id, frames, stopId);
    else if (kind == kSoundBgm) playBgm(id, frames, startPosition);
    else playBgs(id, frames, startPosition);
}

void Game_SoundManager::playBgm(std::int32_t id, std::int32_t frames, std::int32_t startPosition) {
    MusicChannel& ch = channels[kSoundBgm];
    Game_SystemState& system = liveSystemState();
    // Asking for the BGM already selected starts no fade. It restarts only for a nonzero start
    // position, and the volume setting goes back to the row's value.
    if (id == system.currentBgmId) {
        if (id < 0) return;
        if (startPosition != 0) {
            if (currentBgmIsMidi) {
                midiStop();
                midiPlay(midiListId, startPosition, 0);
            } else {
                kitStopSound(ch.currentHandle);
                // The position is set while the sound is stopped. The final 0 goes with a position
                // set beforehand; the music calls without one pass 1.
                kitSetSoundPosition(startPosition, ch.currentHandle);
                kitPlaySound(ch.currentHandle, kLoop, 0);
            }
        }
        channelVolumeSetting(kSoundBgm) = rowVolume(kSoundBgm, id);
        return;
    }
    auto& bgmHandles = handles[kSoundBgm];
    // A channel has room for one outgoing sound, so a switch during a cross-fade silences and
    // releases the older one at once. It is spared when the requested row holds that very handle,
    // as when going from A to B and back to A before the fade ends.
    if (ch.outgoingHandle != 0 && ch.outgoingHandle != musicHandleOf(bgmHandles, id)) {
        setKitVolume(ch.outgoingHandle, 0);
        releaseHandle(kSoundBgm, ch.outgoingHandle);
    }
    // A MIDI piece still fading out beneath a kit sound has to stop now, because its outgoing flag
    // is overwritten just below.
    if (outgoingBgmIsMidi && !currentBgmIsMidi) {
        midiStop();
        kitWait(1);
    }
    outgoingBgmIsMidi = currentBgmIsMidi;
    // Must happen before the current fields change. While MIDI plays the current handle is 0, so
    // only outgoingBgmIsMidi tells what is fading out.
    ch.outgoingHandle = ch.currentHandle;

    if (id == -1) {
        ch.outgoingVolume = ch.volume;
        currentBgmIsMidi = 0;
        ch.volume = 0;
        if (frames == 0) {
            // A list sound stops at once; a spare row's sound is the name index's to release.
            if (system.currentBgmId < spareSoundBase(kSoundBgm)) kitDeleteSound(ch.outgoingHandle);
            const std::int32_t old = musicHandleOf(bgmHandles, system.currentBgmId);
            if (old != 0) baseFrequencies[old] = 0;
            // The row must forget the deleted handle. When the fade ends, releaseHandle then finds
            // no row with it and does not delete it a second time. The count test avoids adding an
            // entry.
            if (bgmHandles.count(system.currentBgmId)) bgmHandles[system.currentBgmId] = 0;
        }
        // Cleared only now, because the immediate stop above looks up the old id.
        system.currentBgmId = -1;
        ch.currentHandle = 0;
        startFade(ch, frames);
        ch.fadeInStartVolume = 0;
        system.bgmFileName.clear();
        return;
    }

    system.currentBgmId = id;
    if (id < 0) return;
    // Ids beyond the table are treated as ordinary kit sounds.
    const std::int32_t midiState =
        static_cast<std::size_t>(id) < midiStateById.size() ? midiStateById[static_cast<std::size_t>(id)] : 0;
    const std::int32_t volume = rowVolume(kSoundBgm, id);
    if (midiState == 1) {
        if (midiLibrary().enabled == 0) return;
        currentBgmIsMidi = 1;
        ch.currentHandle = 0;
        ch.outgoingVolume = ch.volume;
        // The piece starts at -127; updateBgmFade then sets its level on each update of the fade.
        midiSetMasterVolume(-127);
        const std::int32_t item2 = rowItem(kSoundBgm, id, 2);
        ch.tempoPercent = item2 == 0 ? 100 : item2;
        midiSetMasterTempo(static_cast<float>(ch.tempoPercent * 0.01));
        ch.volume = percentOf(volume, masterVolume(kSoundBgm));
        channelVolumeSetting(kSoundBgm) = volume;
        ch.fadeInStartVolume = 0;
        startFade(ch, frames);
        // Kept because a later restart from a position and the length query both need the list id,
        // which is the row plus one.
        midiListId = id + 1;
        midiPlay(midiListId, startPosition, std::clamp(rowItem(kSoundBgm, id, 3), -kMaxKeyShift, kMaxKeyShift));
        // A piece with a target of 0 is started and paused at once. The flag lets updateBgmFade
        // restart it when the volume rises.
        if (ch.volume != 0) {
            midiPaused() = 0;
        } else {
            midiPause();
            midiPaused() = 1;
        }
        system.bgmFileName = SystemDatabase.getString(1, id, 0);
        system.bgmPlayValues = {volume, ch.tempoPercent, 0};
        return;
    }
    if (midiState != 0) return;  // the MIDI file was missing: what played goes on

    currentBgmIsMidi = 0;
    // Only drops a name-index entry unless a BGS row holds the same handle; the outgoing sound
    // keeps playing and fading.
    if (ch.outgoingHandle != 0) releaseHandle(kSoundBgs, ch.outgoingHandle);
    const std::int32_t item3 = rowItem(kSoundBgm, id, 3);
    // The current handle is left alone here, so it still equals the outgoing one. updateBgmFade
    // notices this and keeps a playing kit sound instead of releasing it.
    if (!loadFromDatabase(kSoundBgm, id)) {
        startFade(ch, frames);
        ch.volume = rowItem(kSoundBgm, id, 1);
        system.bgmPlayValues = {ch.volume, ch.tempoPercent, item3};
        return;
    }
    const std::int32_t h = musicHandleOf(bgmHandles, id);
    // Loading can report success and still leave the row without a handle. The channel then ends
    // up in the state of having no BGM selected.
    if (h == 0) {
        reportSound(translateText("サウンドデータを正常に読み込めませんでした"), SystemDatabase.getString(1, id, 0), "");
        system.currentBgmId = -1;
        ch.outgoingVolume = ch.volume;
        ch.volume = 0;
        ch.currentHandle = 0;
        ch.fadeInStartVolume = 0;
        channelVolumeSetting(kSoundBgm) = 0;
        system.bgmFileName.clear();
        return;
    }
    ch.currentHandle = h;
    // Must precede the new target. The fade-out starts from the old target, even if an earlier
    // fade had not reached it yet.
    ch.outgoingVolume = ch.volume;
    ch.volume = percentOf(volume, masterVolume(kSoundBgm));
    channelVolumeSetting(kSoundBgm) = volume;
    ch.fadeInStartVolume = 0;
    startFade(ch, frames);

    // A loop point in the row wins over the one recorded for the file. With neither, the point is
    // set to 0 so the whole sound repeats; a recorded loop end is used only when the row gives no
    // point.
    if (item3 != 0) {
        kitSetSoundLoopPointMs(item3, h);
    } else {
        const std::int32_t loopStart = musicHandleOf(loopStarts, h);
        if (loopStart != 0) kitSetSoundLoopPoint(loopStart, h);
        else kitSetSoundLoopPointMs(0, h);
        if (const std::int32_t loopEnd = musicHandleOf(loopEnds, h); loopEnd != 0) kitSetSoundLoopEnd(loopEnd, h);
    }
    std::int32_t tempo = rowItem(kSoundBgm, id, 2);
    int frequency = -1;
    if (tempo > 0) frequency = percentOf(musicHandleOf(baseFrequencies, h), tempo);
    else tempo = 100;
    ch.tempoPercent = tempo;
    // A row tempo of 0 or less passes -1 instead of a rate and is stored as 100 percent.
    kitSetSoundFrequency(frequency, h);

    // If the new row resolves to the handle already playing, the sound is neither muted nor
    // started again, unless a start position is given.
    if (ch.outgoingHandle != h) setKitVolume(h, 0);
    if (startPosition >= 1) {
        kitSetSoundPosition(startPosition, h);
        kitPlaySound(h, kLoop, 0);
    } else if (ch.outgoingHandle != h) {
        kitPlaySound(h, kLoop, 1);
    }
    system.bgmFileName = SystemDatabase.getString(1, id, 0);
    system.bgmPlayValues = {volume, ch.tempoPercent, item3};
}

void Game_SoundManager::playBgs(std::int32_t id, std::int32_t frames, std::int32_t startPosition) {
    MusicChannel& ch = channels[kSoundBgs];
    Game_SystemState& system = liveSystemState();
    // Unlike a BGM, a repeated BGS request does nothing at all, even with a start position.
    if (id == system.currentBgsId) return;
    auto& bgsHandles = handles[kSoundBgs];
    if (ch.outgoingHandle != 0 && ch.outgoingHandle != musicHandleOf(bgsHandles, id)) {
        setKitVolume(ch.outgoingHandle, 0);
        releaseHandle(kSoundBgs, ch.outgoingHandle);
    }
    ch.outgoingHandle = ch.currentHandle;

    if (id == -1) {
        ch.outgoingVolume = ch.volume;
        ch.volume = 0;
        if (frames == 0) {
            if (system.currentBgsId < spareSoundBase(kSoundBgs)) kitDeleteSound(ch.outgoingHandle);
            // As for the BGM, the row drops the handle so that the end of the fade does not delete
            // it again.
            if (bgsHandles.count(system.currentBgsId)) bgsHandles[system.currentBgsId] = 0;
        }
        system.currentBgsId = -1;
        ch.currentHandle = 0;
        startFade(ch, frames);
        ch.fadeInStartVolume = 0;
        system.bgsFileName.clear();
        return;
    }
    // currentBgsId still names the previous sound here, since it is set only once the new handle
    // is known. The playing handle also stays current, so the update does not release it.
    if (id >= 0 && !loadFromDatabase(kSoundBgs, id)) {
        startFade(ch, frames);
        ch.volume = rowItem(kSoundBgs, id, 1);
        system.bgsPlayValues = {ch.volume, ch.tempoPercent, rowItem(kSoundBgs, id, 3)};
        return;
    }
    // Ids below -1 skip loading and end in the same silent state as a row without a handle.
    const std::int32_t h = id >= 0 ? musicHandleOf(bgsHandles, id) : 0;
    if (h == 0) {
        system.currentBgsId = -1;
        ch.outgoingVolume = ch.volume;
        ch.volume = 0;
        ch.currentHandle = 0;
        startFade(ch, frames);
        ch.fadeInStartVolume = 0;
        channelVolumeSetting(kSoundBgs) = system.bgsPlayValues[0];
        system.bgsFileName.clear();
        return;
    }
    const std::int32_t item1 = rowItem(kSoundBgs, id, 1);
    const std::int32_t item3 = rowItem(kSoundBgs, id, 3);
    system.currentBgsId = id;
    ch.currentHandle = h;
    ch.outgoingVolume = ch.volume;
    ch.fadeInStartVolume = 0;
    // A BGS never targets 0, unlike a BGM.
    ch.volume = std::max(1, percentOf(item1 == 0 ? 100 : item1, masterVolume(kSoundBgs)));
    startFade(ch, frames);
    channelVolumeSetting(kSoundBgs) = item1 == 0 ? 100 : item1;

    if (item3 != 0) {
        kitSetSoundLoopPointMs(item3, h);
    } else if (const std::int32_t loopStart = musicHandleOf(loopStarts, h); loopStart != 0) {
        kitSetSoundLoopPoint(loopStart, h);
    } else {
        kitSetSoundLoopPointMs(0, h);
    }
    const std::int32_t item2 = rowItem(kSoundBgs, id, 2);
    ch.tempoPercent = item2 != 0 ? item2 : 100;
    kitSetSoundFrequency(item2 != 0 ? percentOf(musicHandleOf(baseFrequencies, h), item2) : -1, h);
    if (startPosition >= 1) {
        kitSetSoundPosition(startPosition, h);
        kitPlaySound(h, kLoop, 0);
    } else {
        kitPlaySound(h, kLoop, 1);
    }
    // The sound starts muted, and updateBgsFade raises it from there.
    setKitVolume(h, 0);
    system.bgsFileName = SystemDatabase.getString(2, id, 0);
    system.bgsPlayValues = {item1, ch.tempoPercent, item3};
}

void Game_SoundManager::update() {
    // Refreshed before the fades because both use it: 100 percent becomes a kit volume of 250, or
    // 100 with older data.
    volumeFactor = startupState().gameDataVersion <= 210 ? 1.0 : 2.5;
    updateBgmFade();
    updateBgsFade();
    stepSoundEffects();
}

void Game_SoundManager::updateBgmFade() {
    MusicChannel& ch = channels[kSoundBgm];
    if (ch.fadeFramesLeft == -1) return;
    const FadeValues f = fadeValues(ch, volumeFactor);
    // At 0 frames left the formulas give exactly the target for the new sound and nothing for the
    // outgoing kit sound, so this update also does the clean-up.
    const bool ending = ch.fadeFramesLeft == 0;
    if (liveSystemState().currentBgmId == -1) {
        if (outgoingBgmIsMidi) {
            midiSetMasterVolume(adjustMidiLevel(f.midiOut()));
            if (ending) midiStop();
        } else if (ch.outgoingHandle != 0) {
            setKitVolume(ch.outgoingHandle, static_cast<std::int64_t>(f.kitOut()));
            if (ending) kitStopSound(ch.outgoingHandle);
        }
    } else {
        if (outgoingBgmIsMidi) {
            // When both pieces are MIDI they share one player and one master level, so only the
            // fade-in of the new piece is applied.
            if (!currentBgmIsMidi) {
                midiSetMasterVolume(adjustMidiLevel(f.midiOut()));
                if (ending) midiStop();
            }
        } else {
            // A sound cannot fade out and in at once. Without this, the release at the end of the
            // fade would be asked to drop the sound still in use.
            if (ch.outgoingHandle == ch.currentHandle) ch.outgoingHandle = 0;
            if (ch.outgoingHandle != 0) setKitVolume(ch.outgoingHandle, static_cast<std::int64_t>(f.kitOut()));
        }
        if (currentBgmIsMidi) {
            // Once a fade to silence has finished, the piece is paused instead of running on
            // unheard. The flag keeps this from being repeated.
            if ((ch.volume == 0 || masterVolume(kSoundBgm) == 0) && ending) {
                if (midiPaused() == 0) {
                    midiPause();
                    midiPaused() = 1;
                }
            } else {
                // Restarting waits for a nonzero target, so a piece that is meant to be silent
                // stays paused.
                if (midiPaused() != 0 && ch.volume != 0) {
                    midiPaused() = 0;
                    midiRestart();
                }
                midiSetMasterVolume(adjustMidiLevel(f.midiIn()));
            }
        } else if (ch.currentHandle != 0) {
            setKitVolume(ch.currentHandle, static_cast<std::int64_t>(f.kitIn()));
        }
    }
    if (ending && ch.outgoingHandle != 0) {
        releaseHandle(kSoundBgm, ch.outgoingHandle);
        // Forget the handle once released, so a later volume change on this channel does not
        // address it.
        ch.outgoingHandle = 0;
    }
    countDown(ch);
}

void Game_SoundManager::updateBgsFade() {
    MusicChannel& ch = channels[kSoundBgs];
    if (ch.fadeFramesLeft == -1) return;
    const FadeValues f = fadeValues(ch, volumeFactor);
    // Same rule as for the BGM: a handle in both roles counts only as the current sound.
    if (ch.outgoingHandle == ch.currentHandle) ch.outgoingHandle = 0;
    if (ch.outgoingHandle != 0) setKitVolume(ch.outgoingHandle, static_cast<std::int64_t>(f.kitOut()));
    if (ch.currentHandle != 0) setKitVolume(ch.currentHandle, static_cast<std::int64_t>(f.kitIn()));
    if (ch.fadeFramesLeft == 0 && ch.outgoingHandle != 0) {
        // releaseHandle stops the sound as well, so a BGS that was faded out ends here.
        releaseHandle(kSoundBgs, ch.outgoingHandle);
        ch.outgoingHandle = 0;
    }
    countDown(ch);
}

void Game_SoundManager::changeChannelVolume(int kind, std::int32_t percent) {
    if (kind != kSoundBgm && kind != kSoundBgs) return;
    MusicChannel& ch = channels[static_cast<std::size_t>(kind)];
    // An idle channel gets a short fade. With a frame step of 1, going from 100 to 40 passes 100,
    // 79, 59 and 40 percent. A fade already running keeps its count and only gets new end points.
    if (ch.fadeFramesLeft == -1) ch.fadeFramesLeft = ch.fadeLength = 3;
    // Takes the old target, so it has to come before the new one is stored.
    ch.fadeInStartVolume = ch.volume;
    ch.volume = percentOf(percent, masterVolume(kind));
}

void Game_SoundManager::applyMasterVolume(int kind, std::int32_t percent) {
    if (kind != kSoundBgm && kind != kSoundBgs) return;
    MusicChannel& ch = channels[static_cast<std::size_t>(kind)];
    // With 0 frames left, the next update lands directly on the target. A fade in progress keeps
    // its remaining frames instead.
    if (ch.fadeFramesLeft == -1) {
        ch.fadeLength = 1;
        ch.fadeFramesLeft = 0;
    }
    ch.fadeInStartVolume = ch.volume;
    // The new master value comes in as the argument because the stored one has not changed yet;
    // the channel's own setting supplies the other factor.
    ch.volume = percentOf(percent, channelVolumeSetting(kind));
}

void Game_SoundManager::setTempo(int kind, std::int32_t percent) {
    if (kind != kSoundBgm && kind != kSoundBgs) return;
    MusicChannel& ch = channels[static_cast<std::size_t>(kind)];
    ch.tempoPercent = percent;
    if (kind == kSoundBgm && currentBgmIsMidi) {
        midiPlayer();
        midiSetMasterTempo(static_cast<float>(percent * 0.01));
        return;
    }
    // The rate is worked out from the file's own rate, not the present one, so repeated changes do
    // not add up.
    kitSetSoundFrequency(percentOf(musicHandleOf(baseFrequencies, ch.currentHandle), percent), ch.currentHandle);
}

std::int32_t Game_SoundManager::musicPositionMs(int kind) const {
    if (kind == kSoundBgm && currentBgmIsMidi) return midiPositionMs();
    if (kind != kSoundBgm && kind != kSoundBgs) return 0;
    const std::int32_t h = channels[static_cast<std::size_t>(kind)].currentHandle;
    // A negative answer from the kit is reported as 0, the same as when nothing plays.
    return h != 0 ? std::max(0, kitGetSoundPosition(h)) : 0;
}

std::int32_t Game_SoundManager::musicLengthMs() const {
    // The MIDI player is asked by list id, since no kit handle exists while MIDI plays.
    if (currentBgmIsMidi) return midiLengthMs(midiListId);
    const std::int32_t h = channels[kSoundBgm].currentHandle;
    return h != 0 ? std::max(0, kitGetSoundLength(h)) : 0;
}
