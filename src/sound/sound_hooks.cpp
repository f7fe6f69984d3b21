/*
 * Ties the sound manager to variable changes, map transfers, leaving the game loop and loaded
 * saves. For a map, each music channel is started from its row in the map list, by id or by file
 * name, and its volume is then set again from the channel setting. For a save, the remembered id,
 * name and play values are copied out first, and a sound known by file name is put back into a
 * spare row so that it can be played by id.
 */
#include "sound/sound_hooks.h"

#include "base/game_folders.h"
#include "sound/midi_player.h"
#include "sound/sound_internal.h"
#include "sound/sound_manager.h"
#include "variables/variable_effects.h"

namespace {

constexpr std::int32_t kMapListType = 0;
constexpr std::int32_t kByFileName = -3;
constexpr std::int32_t kAutoplayFade = 5;
constexpr std::int32_t kRestoreFade = 20;
constexpr std::int32_t kMusicNotRequested = -100;

void autoplayChannel(int kind, std::int32_t mapId) {
    Game_SoundManager& sound = liveSoundManager();
    const std::int32_t item = kind == kSoundBgm ? 1 : 2;
    const std::int32_t nameItem = kind == kSoundBgm ? 5 : 6;
    const std::int32_t items = SystemDatabase.itemCount(kMapListType);
    // A map list without the item plays nothing.
    if (items <= item) return;
    const std::int32_t n = SystemDatabase.getNumber(kMapListType, mapId, item);
    if (n == kByFileName) {
        if (items <= nameItem) return;
        // Taken before the request by name, so the test below judges what the channel had before
        // it.
        const std::int32_t savedId = requestedId(kind);
        // The answer is a spare row's id, -10 when the request is already dealt with, or -1 when
        // it is refused, for instance for an empty name. The name's further lines override the two
        // 100s: "a.ogg", a line feed and "80" ask for volume 80.
        const std::int32_t id = sound.playByName(kind, kAutoplayFade, 0, 100, 100, 0,
                                                 SystemDatabase.getString(kMapListType, mapId, nameItem));
        // The BGS skips its play only when it was already a sound by file name.
        const bool handled = id == -10 && (kind == kSoundBgm || savedId == kByFileName);
        if (!handled) sound.play(kind, id, kAutoplayFade, 0, -1);
        channelVolumeSetting(kind) = byNameVolume();
    } else if (n >= -1) {
        sound.play(kind, n, kAutoplayFade, 0, -1);
    } else {
        // An id of -2, or one below -3, leaves the channel and its volume as they are.
        return;
    }
    // The channel's volume setting applies with the master volume; the fade just started
    // carries the sound there.
    playValues(kind)[0] = channelVolumeSetting(kind);
    // With a master volume of 50 and a channel setting of 80 the target is 50 * 80 / 100 = 40.
    sound.channels[static_cast<std::size_t>(kind)].volume = percentOf(masterVolume(kind), channelVolumeSetting(kind));
}

void restoreChannel(int kind) {
    Game_SoundManager& sound = liveSoundManager();
    const std::int32_t saved = requestedId(kind);
    const std::string name = currentSoundName(kind);
    const std::array<std::int32_t, 3> values = playValues(kind);
    // The accessors return references into live state, so the id, name and values are copied
    // before this reset and the calls below can change them.
    requestedId(kind) = kMusicNotRequested;
    const std::int32_t spare = spareSoundBase(kind);
    const bool byFileName = saved == kByFileName || saved >= spare;
    // A sound by file name whose name was not kept has nothing to play again: silence.
    if (byFileName && name.empty()) {
        sound.play(kind, -1, kRestoreFade, 0, -1);
        return;
    }
    if (byFileName && spare >= 0) {
        // Rows count from 0, so a first spare row of 20 needs 21 records.
        if (soundListCount(kind) <= spare) SystemDatabase.setRecordCount(kind + 1, spare + 1);
        SystemDatabase.setString(kind + 1, spare, 0, name);
        // Items 1 to 3 take values 0 to 2; the first two are volume and tempo.
        for (std::int32_t item = 1; item <= 3; ++item)
            if (std::int32_t* cell = SystemDatabase.numberAddress(kind + 1, spare, item)) *cell = values[static_cast<std::size_t>(item - 1)];
        sound.loadFile(kind, spare, name);
        // loadFile files the handle under this same path, so it has to run first. When it filed
        // none, the lookup adds an entry of 0.
        sound.handles[static_cast<std::size_t>(kind)][spare] = soundNameIndex()[0][soundPathOf(name)];
        ++spareSoundNext(kind);  // without wrapping: the next request by name may use offset 10
        sound.play(kind, spare, kRestoreFade, 0, -1);
        return;
    }
    sound.play(kind, saved, kRestoreFade, 0, -1);
}

}  // namespace

// The hooks fetch the live manager at each call and keep no reference to it.
void installSoundVariableEffects() {
    VariableEffects& effects = variableEffects();
    effects.channelVolumeChanged = [](SoundChannel channel, std::int32_t percent) {
        liveSoundManager().changeChannelVolume(channel, percent);
    };
    effects.masterVolumeChanged = [](SoundChannel channel, std::int32_t percent) {
        liveSoundManager().applyMasterVolume(channel, percent);
    };
    effects.bgmTempo = [] { return liveSoundManager().channels[kSoundBgm].tempoPercent; };
    effects.setBgmTempo = [](std::int32_t percent) { liveSoundManager().setTempo(kSoundBgm, percent); };
    // The BGS frequency is held in the same per-channel percentage as the BGM tempo.
    effects.bgsFrequency = [] { return liveSoundManager().channels[kSoundBgs].tempoPercent; };
    effects.setBgsFrequency = [](std::int32_t percent) { liveSoundManager().setTempo(kSoundBgs, percent); };
}

void autoplayMapSound(std::int32_t mapId) {
    autoplayChannel(kSoundBgm, mapId);
    autoplayChannel(kSoundBgs, mapId);
}

void stopSoundLeavingGameLoop() {
    if (midiLibrary().loaded) midiStop();
    // Stop id 0 removes the queue entries with that id, then also stops the handles in the effect
    // table and the orphaned ones.
    liveSoundManager().stopSoundEffects(0);
    liveSoundManager().releaseUnused(true);
}

void restoreSavedMusic() {
    restoreChannel(kSoundBgm);
    restoreChannel(kSoundBgs);
}
