#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit_core.h"
#include "kit/midi.h"
#include "kit/midi/smf_tempo_map.h"
#include "kit/sound.h"
#include "kit/sound_voice.h"

namespace {

constexpr const char* kSoundfontFolder = "/usr/share/sounds/sf2/";
constexpr const char* kSoundfontNames[] = {"FluidR3_GM.sf2", "default-GM.sf2", "TimGM6mb.sf2"};
constexpr int kDrumChannel = 9;
constexpr int kGainRampSamples = 64;

struct Song {
    std::vector<std::uint8_t> bytes;
    SmfTempoMap map;
};

struct Midi {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::map<int, std::shared_ptr<const Song>> songs;
    fluid_player_t* player = nullptr;
    std::shared_ptr<const Song> playing;
    int listId = 0;
    int keyShift = 0;
    bool paused = false;
    double tempo = 1.0;
    float gain = 1.0f, targetGain = 1.0f, rampStep = 0.0f;
    int rampLeft = 0;
    std::vector<float> left, right;
};

Midi& midi() {
    static Midi m;
    return m;
}

int logged(const char* name, const std::string& arguments, int result) {
    kitLogSoundCall(std::string(name) + "(" + arguments + ")", result);
    return result;
}

std::string list(std::initializer_list<long long> values) {
    std::string text;
    for (long long v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
    return text;
}

// Key shift: note events move by the shift, except on the drum channel, where a key is an
// instrument. A note shifted off the keyboard is dropped.
int playbackEvent(void* data, fluid_midi_event_t* event) {
    Midi& m = *static_cast<Midi*>(data);
    const int type = fluid_midi_event_get_type(event);
    if (m.keyShift != 0 && (type == 0x80 || type == 0x90) && fluid_midi_event_get_channel(event) != kDrumChannel) {
        const int key = fluid_midi_event_get_key(event) + m.keyShift;
        if (key < 0 || key > 127) return FLUID_OK;
        fluid_midi_event_set_key(event, key);
    }
    return fluid_synth_handle_midi_event(m.synth, event);
}

void dropPlayer(Midi& m) {
    if (m.player) {
        fluid_player_stop(m.player);
        delete_fluid_player(m.player);
        m.player = nullptr;
    }
    m.playing.reset();
    m.paused = false;
    if (m.synth) fluid_synth_all_sounds_off(m.synth, -1);
}

void ignoreLog(int, const char*, void*) {}

// The synthesizer's own messages (a soundfont path that does not exist, ...) stay out of the
// player's output; kitMidiStart reports what matters.
void quietLogs() {
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, ignoreLog, nullptr);
}

std::vector<std::string> soundfontCandidates() {
    std::vector<std::string> paths;
    if (const char* chosen = std::getenv("ZOKA_SOUNDFONT"); chosen && *chosen) paths.emplace_back(chosen);
    const char* folder = std::getenv("ZOKA_SOUNDFONT_DIR");
    const std::string base = folder && *folder ? std::string(folder) + "/" : kSoundfontFolder;
    for (const char* name : kSoundfontNames) paths.push_back(base + name);
    return paths;
}

}  // namespace

int kitMidiStart() {
    std::lock_guard lock(kitAudioMutex());
    Midi& m = midi();
    if (m.synth) return logged("kitMidiStart", "", 0);
    quietLogs();
    m.settings = new_fluid_settings();
    fluid_settings_setnum(m.settings, "synth.sample-rate", kKitMixRate);
    fluid_settings_setint(m.settings, "synth.cpu-cores", 1);
    // The player follows the rendered samples, not the wall clock: a headless run, which renders
    // by presented frames, hears exactly the same notes every time.
    fluid_settings_setstr(m.settings, "player.timing-source", "sample");
    m.synth = new_fluid_synth(m.settings);
    std::string tried;
    bool loaded = false;
    for (const std::string& path : soundfontCandidates()) {
        tried += (tried.empty() ? "" : ", ") + path;
        if (fluid_synth_sfload(m.synth, path.c_str(), 1) != FLUID_FAILED) {
            loaded = true;
            break;
        }
    }
    if (!loaded) {
        delete_fluid_synth(m.synth);
        delete_fluid_settings(m.settings);
        m.synth = nullptr;
        m.settings = nullptr;
        kitLogLine("MIDI: no soundfont found; tried " + tried);
        return logged("kitMidiStart", "no soundfont: " + tried, -1);
    }
    return logged("kitMidiStart", tried, 0);
}

bool kitMidiRunning() {
    std::lock_guard lock(kitAudioMutex());
    return midi().synth != nullptr;
}

int kitMidiOpenDevice(int device, int flags) {
    std::lock_guard lock(kitAudioMutex());
    return logged("kitMidiOpenDevice", list({device, flags}), midi().synth ? 0 : -1);
}

int kitMidiAddListFromMemory(const void* data, std::int64_t size, int option, int listId) {
    std::lock_guard lock(kitAudioMutex());
    Midi& m = midi();
    m.songs.erase(listId);
    int result = -1;
    if (data && size > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (auto map = readSmfTempoMap({bytes, static_cast<std::size_t>(size)})) {
            auto song = std::make_shared<Song>();
            song->bytes.assign(bytes, bytes + size);
            song->map = std::move(*map);
            m.songs[listId] = std::move(song);
            result = 0;
        }
    }
    return logged("kitMidiAddListFromMemory", list({size, option, listId}), result);
}

int kitMidiDeleteListItem(int listId) {
    std::lock_guard lock(kitAudioMutex());
    return logged("kitMidiDeleteListItem", list({listId}), midi().songs.erase(listId) ? 0 : -1);
}

int kitMidiClearList() {
    std::lock_guard lock(kitAudioMutex());
    midi().songs.clear();
    return logged("kitMidiClearList", "", 0);
}

int kitMidiPlay(int option, int listId, int startMs, int fadeInMs, int keyShift) {
    std::lock_guard lock(kitAudioMutex());
    Midi& m = midi();
    dropPlayer(m);
    int result = -1;
    const auto song = m.songs.find(listId);
    if (m.synth && song != m.songs.end()) {
        m.player = new_fluid_player(m.synth);
        m.keyShift = keyShift;
        fluid_player_set_playback_callback(m.player, playbackEvent, &m);
        fluid_player_set_loop(m.player, -1);
        const Song& s = *song->second;
        // The start is sought before the player runs: a running player only seeks within the
        // ticks of a file it has already loaded, which it does on its first rendered block.
        if (m.player && startMs > 0)
            fluid_player_seek(m.player, static_cast<int>(std::min<std::int64_t>(INT32_MAX, s.map.msToTicks(startMs))));
        if (m.player && fluid_player_add_mem(m.player, s.bytes.data(), s.bytes.size()) == FLUID_OK &&
            fluid_player_play(m.player) == FLUID_OK) {
            fluid_player_set_tempo(m.player, FLUID_PLAYER_TEMPO_INTERNAL, m.tempo);
            m.playing = song->second;
            m.listId = listId;
            result = 0;
        } else {
            dropPlayer(m);
        }
    }
    return logged("kitMidiPlay", list({option, listId, startMs, fadeInMs, keyShift}), result);
}

int kitMidiStop(int fadeOutMs) {
    std::lock_guard lock(kitAudioMutex());
    dropPlayer(midi());
    return logged("kitMidiStop", list({fadeOutMs}), 0);
}

int kitMidiPause() {
    std::lock_guard lock(kitAudioMutex());
    Midi& m = midi();
    if (m.player && !m.paused) {
        // Stopping a FluidSynth player keeps its tick; the notes it leaves sounding are cut.
        fluid_player_stop(m.player);
        fluid_synth_all_sounds_off(m.synth, -1);
        m.paused = true;
    }
    return logged("kitMidiPause", "", m.player ? 0 : -1);
}

int kitMidiRestart() {
    std::lock_guard lock(kitAudioMutex());
    Midi& m = midi();
    if (m.player && m.paused) {
        fluid_player_play(m.player);
        m.paused = false;
    }
    return logged("kitMidiRestart", "", m.player ? 0 : -1);
}

int kitMidiSetMasterVolume(int level) {
    std::lock_guard lock(kitAudioMutex());
    Midi& m = midi();
    m.targetGain = level <= -127 ? 0.0f : kitPercentGain(level / 1.27 + 110.0);
    m.rampStep = (m.targetGain - m.gain) / kGainRampSamples;
    m.rampLeft = kGainRampSamples;
    return logged("kitMidiSetMasterVolume", list({level}), 0);
}

int kitMidiSetMasterTempo(float tempo) {
    std::lock_guard lock(kitAudioMutex());
    Midi& m = midi();
    m.tempo = std::isfinite(tempo) ? std::clamp(static_cast<double>(tempo), 0.01, 100.0) : 1.0;
    if (m.player) fluid_player_set_tempo(m.player, FLUID_PLAYER_TEMPO_INTERNAL, m.tempo);
    return logged("kitMidiSetMasterTempo", std::to_string(tempo), 0);
}

int kitMidiGetPlayerStatus(void* status, int size) {
    std::lock_guard lock(kitAudioMutex());
    Midi& m = midi();
    if (!status || size < static_cast<int>(sizeof(KitMidiPlayerStatus))) return logged("kitMidiGetPlayerStatus", "", -1);
    KitMidiPlayerStatus out;
    if (m.player && m.playing) {
        out.state = m.paused ? 2 : 1;
        out.tick = std::max(0, fluid_player_get_current_tick(m.player));
        out.positionMs = static_cast<std::int32_t>(std::min<double>(INT32_MAX, m.playing->map.ticksToMs(out.tick)));
        out.listId = m.listId;
        out.keyShift = m.keyShift;
    }
    std::memcpy(status, &out, sizeof out);
    return logged("kitMidiGetPlayerStatus", list({size}), 0);
}

int kitMidiGetSmfInformation(void* information, int size, int listId) {
    std::lock_guard lock(kitAudioMutex());
    Midi& m = midi();
    const auto song = m.songs.find(listId);
    if (!information || size < static_cast<int>(sizeof(KitMidiSmfInformation)) || song == m.songs.end())
        return logged("kitMidiGetSmfInformation", list({size, listId}), -1);
    const Song& s = *song->second;
    KitMidiSmfInformation out;
    out.ticksPerQuarter = s.map.ticksPerQuarter;
    out.lengthMs = s.map.lengthMs();
    out.lengthTicks = static_cast<std::int32_t>(std::min<std::int64_t>(INT32_MAX, s.map.lastTick));
    out.format = s.map.format;
    out.trackCount = s.map.trackCount;
    out.firstTempo = s.map.changes.front().microsPerQuarter;
    out.byteCount = static_cast<std::int32_t>(std::min<std::size_t>(INT32_MAX, s.bytes.size()));
    std::memcpy(information, &out, sizeof out);
    return logged("kitMidiGetSmfInformation", list({size, listId}), 0);
}

// Called with the audio mutex held, from the mix.
void kitMidiMixInto(float* mix, int frames) {
    Midi& m = midi();
    if (!m.synth) return;
    m.left.resize(static_cast<std::size_t>(frames));
    m.right.resize(static_cast<std::size_t>(frames));
    fluid_synth_write_float(m.synth, frames, m.left.data(), 0, 1, m.right.data(), 0, 1);
    for (int i = 0; i < frames; ++i) {
        if (m.rampLeft > 0) m.gain = --m.rampLeft == 0 ? m.targetGain : m.gain + m.rampStep;
        mix[i * 2] += m.left[static_cast<std::size_t>(i)] * m.gain;
        mix[i * 2 + 1] += m.right[static_cast<std::size_t>(i)] * m.gain;
    }
}

// Called with the audio mutex held, at kit shutdown.
void kitMidiShutdown() {
    Midi& m = midi();
    dropPlayer(m);
    m.songs.clear();
    if (m.synth) delete_fluid_synth(m.synth);
    if (m.settings) delete_fluid_settings(m.settings);
    m.synth = nullptr;
    m.settings = nullptr;
}
