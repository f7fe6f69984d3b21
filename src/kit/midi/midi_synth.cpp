#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kit/files.h"
#include "kit/kit_core.h"
#include "kit/midi.h"
#include "kit/midi/instrument_memory.h"
#include "kit/midi/midi_level.h"
#include "kit/midi/midi_steps.h"
#include "kit/midi/smf_song.h"
#include "kit/midi/soundfont_file.h"
#include "kit/platform.h"
#include "kit/sound.h"
#include "kit/sound_voice.h"

namespace {

constexpr const char* kSoundfontFolder = "/usr/share/sounds/sf2";
constexpr const char* kSoundfontNames[] = {"FluidR3_GM.sf2", "default-GM.sf2", "TimGM6mb.sf2"};
constexpr int kDrumChannel = 9;
constexpr int kGainRampSamples = 64;
// A song shorter than this plays once instead of looping: the synthesizer's player loops a
// song of no length forever within one block, and a very short one many times a block.
constexpr double kShortestLoopMs = 50;
// Further than any bank number (14 bits, and 128 for drum kits) can reach.
constexpr int kHiddenBankOffset = 1 << 16;

struct Song {
    SmfSong smf;
    std::int64_t byteCount = 0;
};

using Preset = std::pair<int, int>;   // bank, program

// A song asked for while the synthesizer or its instruments are still being read: it starts
// from startMs in the first block mixed after they are in memory.
struct Request {
    std::shared_ptr<const Song> song;
    int listId = 0;
    int startMs = 0;
    int keyShift = 0;
    bool paused = false;
    std::uint64_t number = 0;   // tells a request from the one asked for after it
    bool loaded = false;        // its instruments are in memory: the mix starts it
};

struct Midi {
    std::string soundfontPath;   // chosen by kitMidiStart; empty while MIDI is off
    bool namedReported = false;  // the stderr line about ZOKA_SOUNDFONT's file was written
    bool opened = false;         // the synthesizer was made (or tried) for that soundfont
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int soundfont = -1;
    std::set<Preset> pinned;     // the instruments of the song played last
    std::map<int, std::shared_ptr<const Song>> songs;
    fluid_player_t* player = nullptr;
    std::shared_ptr<const Song> playing;
    int listId = 0;
    int keyShift = 0;
    bool paused = false;
    double tempo = 1.0;
    float gain = 1.0f, targetGain = 1.0f, rampStep = 0.0f;
    int rampLeft = 0;
    MidiLimiter limiter;
    std::vector<float> left, right;
    // The loader thread (runLoader): it makes the synthesizer once the game is known to use
    // MIDI, and reads the instruments of the song asked for last, so that no call of the game's
    // thread waits for the soundfont. One runs at a time; these fields are under the audio lock,
    // which the loader, running below the game's priority, takes only to read and set them.
    std::thread loader;
    bool loaderRunning = false;
    bool synthesizerWanted = false;
    bool gameRunning = false;         // kitMidiPrepareFor was called: the start-up is over
    std::string searchFolder;         // a data folder to look through for a MIDI file
    std::optional<Request> pending;   // the song that starts once its instruments are read
    std::uint64_t requests = 0;
};

// Never destroyed: a loader thread still running when the program ends must not lose it.
Midi& midi() {
    static Midi* m = new Midi;
    return *m;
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

// Without a player nothing sounds (its notes were cut when it was dropped), and the synthesizer
// is not called: the loader may be inside it, reading instruments, and the synthesizer's own
// lock would have the game's thread wait for that with the audio lock held.
void dropPlayer(Midi& m) {
    m.pending.reset();
    if (m.player) {
        fluid_player_stop(m.player);
        delete_fluid_player(m.player);
        m.player = nullptr;
        fluid_synth_all_sounds_off(m.synth, -1);
    }
    m.playing.reset();
    m.paused = false;
}

// The preset the synthesizer selects for a program, by its own fallbacks: a drum kit the
// soundfont lacks is kit 0; a melodic program missing from its bank comes from bank 0, and
// failing that is the piano, bank 0's program 0. Nothing when even that is missing: the channel
// stays silent and the rest of the song plays.
std::optional<Preset> presetFor(fluid_sfont_t* soundfont, const SmfProgram& wanted) {
    const auto has = [&](int bank, int program) { return fluid_sfont_get_preset(soundfont, bank, program) != nullptr; };
    const std::vector<Preset> tries = wanted.drums ? std::vector<Preset>{{128, wanted.program}, {128, 0}}
                                                   : std::vector<Preset>{{wanted.bank, wanted.program}, {0, wanted.program}, {0, 0}};
    for (const Preset& preset : tries)
        if (has(preset.first, preset.second)) return preset;
    return std::nullopt;
}

std::set<Preset> presetsOf(Midi& m, const Song& song) {
    fluid_sfont_t* soundfont = fluid_synth_get_sfont_by_id(m.synth, m.soundfont);
    std::set<Preset> wanted;
    for (const SmfProgram& program : song.smf.programs)
        if (const auto preset = soundfont ? presetFor(soundfont, program) : std::nullopt) wanted.insert(*preset);
    return wanted;
}

bool readsInstruments(Midi& m, const Song& song) {
    const std::set<Preset> wanted = presetsOf(m, song);
    return !std::includes(m.pinned.begin(), m.pinned.end(), wanted.begin(), wanted.end());
}

// Reads the samples of the song's instruments ahead of its first block, and drops those that
// only the song played before used. The synthesizer would otherwise read a preset's samples
// when a program change selects it, inside the mix.
void loadInstruments(Midi& m, const Song& song) {
    std::set<Preset> wanted = presetsOf(m, song);
    for (const Preset& preset : wanted)
        if (!m.pinned.contains(preset)) fluid_synth_pin_preset(m.synth, m.soundfont, preset.first, preset.second);
    for (const Preset& preset : m.pinned)
        if (!wanted.contains(preset)) fluid_synth_unpin_preset(m.synth, m.soundfont, preset.first, preset.second);
    m.pinned = std::move(wanted);
}

// A full reset of every channel (controllers, modes, held notes), with the soundfont hidden
// behind a bank offset meanwhile so that the reset selects no instrument (it would select the
// piano and a drum kit everywhere and read their samples). No channel keeps an instrument of
// the song before, so those the new song does not use can be dropped. Called with no player
// and no instruments being read: by the game's thread under the audio lock, or by the loader.
void resetChannels(Midi& m) {
    fluid_synth_set_bank_offset(m.synth, m.soundfont, kHiddenBankOffset);
    fluid_synth_system_reset(m.synth);
    fluid_synth_set_bank_offset(m.synth, m.soundfont, 0);
    // Again after the reset: the reset's controller updates let notes cut before it ring on for
    // a tenth of a second.
    fluid_synth_all_sounds_off(m.synth, -1);
}

// Starts the song of the request, its instruments in memory; with the audio lock held. The
// song sounds from the next block.
int startPlayer(Midi& m, const Request& request) {
    m.player = new_fluid_player(m.synth);
    m.keyShift = request.keyShift;
    const SmfSong& s = request.song->smf;
    if (m.player) {
        fluid_player_set_playback_callback(m.player, playbackEvent, &m);
        fluid_player_set_loop(m.player, s.map.ticksToMs(s.map.lastTick) >= kShortestLoopMs ? -1 : 1);
    }
    // The start is sought before the player runs: a running player only seeks within the ticks
    // of a file it has already loaded, which it does on its first rendered block.
    if (m.player && request.startMs > 0)
        fluid_player_seek(m.player, static_cast<int>(std::min<std::int64_t>(INT32_MAX, s.map.msToTicks(request.startMs))));
    if (m.player && fluid_player_add_mem(m.player, s.playable.data(), s.playable.size()) == FLUID_OK &&
        (request.paused || fluid_player_play(m.player) == FLUID_OK)) {
        fluid_player_set_tempo(m.player, FLUID_PLAYER_TEMPO_INTERNAL, m.tempo);
        m.playing = request.song;
        m.listId = request.listId;
        m.paused = request.paused;
        return 0;
    }
    dropPlayer(m);
    return -1;
}

// A MIDI file by the name rule of the game's sound lists: ".mid" or ".MID" at the end, or with
// one more character after it.
bool isMidiName(std::string_view name) {
    for (std::size_t back : {4, 5})
        if (name.size() >= back && (name.substr(name.size() - back, 4) == ".mid" || name.substr(name.size() - back, 4) == ".MID"))
            return true;
    return false;
}

void ignoreLog(int, const char*, void*) {}

// The synthesizer's own messages (a soundfont it cannot read, ...) stay out of the player's
// output; the kit log reports what matters.
void quietLogs() {
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, ignoreLog, nullptr);
}

// A relative name means what it meant where the player was started: by the time MIDI starts
// the working folder is the game's.
std::string namedSoundfont() {
    const char* named = std::getenv("ZOKA_SOUNDFONT");
    return named ? fromStartFolder(named) : "";
}

std::vector<std::string> soundfontCandidates() {
    std::vector<std::string> paths;
    if (std::string named = namedSoundfont(); !named.empty()) paths.push_back(std::move(named));
    for (const char* name : kSoundfontNames) paths.push_back(kitMidiSoundfontFolder() + "/" + name);
    return paths;
}

// A player who named a soundfont and hears another (or none) is told so once, on stderr,
// whichever way the named file failed: missing, not a soundfont, or tables the synthesizer
// cannot read. instead is the soundfont that plays, empty for none.
bool claimNamedReport(Midi& m, const std::string& failed) {
    if (m.namedReported || failed.empty() || failed != namedSoundfont()) return false;
    m.namedReported = true;
    return true;
}

void printNamedReport(const std::string& failed, const std::string& instead) {
    std::fprintf(stderr, "MIDI: the soundfont %s named by ZOKA_SOUNDFONT could not be read or is not a soundfont; %s\n",
                 failed.c_str(), instead.empty() ? "no other soundfont was found, MIDI music is off"
                                                 : (instead + " plays instead").c_str());
}

void reportNamedSoundfont(Midi& m, const std::string& failed, const std::string& instead) {
    if (claimNamedReport(m, failed)) printNamedReport(failed, instead);
}

fluid_synth_t* newSynthesizer(fluid_settings_t* settings, const std::string& soundfontPath, int& soundfont) {
    fluid_synth_t* synth = new_fluid_synth(settings);
    soundfont = synth ? (fluid_synth_add_sfloader(synth, kitNewSoundfontLoader(settings)),
                         fluid_synth_sfload(synth, soundfontPath.c_str(), 0))
                      : FLUID_FAILED;
    if (soundfont == FLUID_FAILED && synth) {
        delete_fluid_synth(synth);
        synth = nullptr;
    }
    return synth;
}

// Makes the synthesizer and reads the soundfont's preset tables. Called on the loader thread
// with no lock held, once the game is known to use MIDI: a game without a MIDI file never pays
// for either.
void openSynthesizer(Midi& m) {
    quietLogs();
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kKitMixRate);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setnum(settings, "synth.gain", kMidiSynthGain);
    // A soundfont's samples are read when an instrument is pinned (loadInstruments), not with
    // its preset tables. Locking them in memory would cost a system call per sample and fails
    // past the memory-lock limit anyway.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    // The bank-select rule the song reader assumes (smf_song.h), and no reset by the player: the
    // songs it is given reset their channels themselves, without selecting instruments.
    fluid_settings_setstr(settings, "synth.midi-bank-select", "gs");
    fluid_settings_setint(settings, "player.reset-synth", 0);
    // The player follows the rendered samples, not the wall clock: a headless run, which renders
    // by presented frames, hears exactly the same notes every time.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    int soundfont = FLUID_FAILED;
    std::string path = m.soundfontPath;
    fluid_synth_t* synth = newSynthesizer(settings, path, soundfont);
    // A soundfont can be whole in its shape and still hold tables the synthesizer refuses: the
    // next whole one on the list plays instead.
    const std::string failed = synth ? "" : path;
    if (!synth) {
        const auto candidates = soundfontCandidates();
        for (auto next = std::find(candidates.begin(), candidates.end(), failed); !synth && next != candidates.end(); ++next) {
            if (*next == failed || !kitSoundfontLooksWhole(*next)) continue;
            path = *next;
            synth = newSynthesizer(settings, path, soundfont);
        }
    }
    // Published under the audio lock, reported after it: the loader holds the lock for nothing
    // slower than setting fields.
    bool tell = false;
    {
        std::lock_guard lock(kitAudioMutex());
        m.opened = true;
        tell = !failed.empty() && claimNamedReport(m, failed);
        if (synth) {
            m.soundfontPath = path;
            m.settings = settings;
            m.synth = synth;
            m.soundfont = soundfont;
        }
    }
    if (failed.empty()) return;
    kitLogLine("MIDI: the soundfont " + failed + " could not be read" + (synth ? "; " + path + " plays instead" : "; MIDI music is off"));
    if (tell) printNamedReport(failed, synth ? path : "");
    if (!synth) delete_fluid_settings(settings);
}

// The loader's work, one step at a time until none is left: the search of a data folder, the
// synthesizer, then the instruments of the song asked for last, which the mix then starts. A song
// asked for while its instruments are read waits for them; one asked for after it replaces it.
//
// The loader runs below the game's priority, so the machine may stop it for tens of
// milliseconds anywhere, with the audio lock held too: every frame mixes under that lock, and a
// game's call may wait for it. So it holds the lock only to read and set fields, never across a
// call of the synthesizer. The channels' reset and the instruments need no lock of ours: no
// player exists while a song waits for its instruments (kitMidiPlay drops it, and the mix makes
// the next only once they are in memory) and the game's calls leave the synthesizer alone
// meanwhile (dropPlayer), so only the mix, which renders, runs beside them.
void runLoader(Midi& m) {
    for (;;) {
        kitMidiSteps.reached(KitMidiStep::loaderWork);
        std::string search;
        bool open = false;
        std::optional<Request> request;
        {
            std::lock_guard lock(kitAudioMutex());
            search = std::exchange(m.searchFolder, {});
            open = search.empty() && m.synthesizerWanted && !m.opened;
            if (search.empty() && !open) {
                if (!m.pending || m.pending->loaded || !m.synth) {
                    if (!m.synth) m.pending.reset();   // the soundfont's tables could not be read: nothing plays
                    m.loaderRunning = false;
                    return;
                }
                request = m.pending;
            }
        }
        if (!search.empty()) {
            const bool holdsMidi = kitFolderHoldsFile(search, isMidiName);
            std::lock_guard lock(kitAudioMutex());
            m.synthesizerWanted = m.synthesizerWanted || holdsMidi;
        } else if (open) {
            openSynthesizer(m);
        } else {
            // Reading instruments takes tens of milliseconds, and meanwhile the mix goes on (the
            // synthesizer only finishes what still sounds).
            resetChannels(m);
            loadInstruments(m, *request->song);
            std::lock_guard lock(kitAudioMutex());
            if (m.pending && m.pending->number == request->number) m.pending->loaded = true;
        }
    }
}

// Starts the loader unless it runs. The thread that ran before has ended its work but may still
// be ending, below the game's priority: the new thread joins it, not the game's.
void startLoader(Midi& m) {
    auto ended = std::make_shared<std::thread>();
    {
        std::lock_guard lock(kitAudioMutex());
        if (m.loaderRunning) return;
        m.loaderRunning = true;
        *ended = std::move(m.loader);
    }
    try {
        // The soundfont's tables are thousands of small blocks, and a song's instruments some
        // 25 MB: both in the loader's own region of huge pages (instrument_memory.h).
        std::thread loader = kitStartInstrumentLoader([&m, ended] {
            if (ended->joinable()) ended->join();
            runLoader(m);
            kitMidiSteps.reached(KitMidiStep::loaderEnd);
        });
        std::lock_guard lock(kitAudioMutex());
        m.loader = std::move(loader);
    } catch (const std::system_error&) {
        // No thread to be had: the load runs on this one.
        if (ended->joinable()) ended->join();
        runLoader(m);
    }
}

void joinLoader(Midi& m) {
    std::thread loader;
    {
        std::lock_guard lock(kitAudioMutex());
        loader = std::move(m.loader);
    }
    if (loader.joinable()) loader.join();
}

}  // namespace

int kitMidiStart() {
    std::lock_guard lock(kitAudioMutex());
    Midi& m = midi();
    if (!m.soundfontPath.empty()) return logged("kitMidiStart", "", 0);
    std::string tried;
    const std::string named = namedSoundfont();
    for (const std::string& path : soundfontCandidates()) {
        tried += (tried.empty() ? "" : ", ") + path;
        if (kitSoundfontLooksWhole(path)) {
            m.soundfontPath = path;
            if (path != named) reportNamedSoundfont(m, named, path);
            return logged("kitMidiStart", tried, 0);
        }
    }
    reportNamedSoundfont(m, named, "");
    kitLogLine("MIDI: no whole soundfont found; tried " + tried);
    return logged("kitMidiStart", "no soundfont: " + tried, -1);
}

std::string kitMidiSoundfontFolder() {
    const char* folder = std::getenv("ZOKA_SOUNDFONT_DIR");
    std::string path = folder && *folder ? fromStartFolder(folder) : kSoundfontFolder;
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    return path;
}

bool kitMidiRunning() {
    std::lock_guard lock(kitAudioMutex());
    return !midi().soundfontPath.empty();
}

int kitMidiOpenDevice(int device, int flags) {
    std::lock_guard lock(kitAudioMutex());
    return logged("kitMidiOpenDevice", list({device, flags}), midi().soundfontPath.empty() ? -1 : 0);
}

int kitMidiAddListFromMemory(const void* data, std::int64_t size, int option, int listId) {
    Midi& m = midi();
    int result = -1;
    bool open = false;
    {
        std::lock_guard lock(kitAudioMutex());
        m.songs.erase(listId);
        if (data && size > 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            if (auto smf = readSmfSong({bytes, static_cast<std::size_t>(size)})) {
                m.songs[listId] = std::make_shared<Song>(Song{std::move(*smf), size});
                result = 0;
            }
        }
        // A game that hands over a song plays MIDI music: the synthesizer is made in the
        // background, so that its first song need not wait for it; from the end of the start-up
        // on, which it leaves as fast as a game's without MIDI.
        if (result == 0 && !m.soundfontPath.empty() && !m.opened && !m.synthesizerWanted) {
            m.synthesizerWanted = true;
            open = m.gameRunning;
        }
        logged("kitMidiAddListFromMemory", list({size, option, listId}), result);
    }
    if (open) startLoader(m);
    return result;
}

void kitMidiPrepareFor(const std::string& dataFolder) {
    Midi& m = midi();
    bool wanted = false;
    {
        std::lock_guard lock(kitAudioMutex());
        if (m.soundfontPath.empty() || m.opened || m.gameRunning) return;
        m.gameRunning = true;
        wanted = m.synthesizerWanted;
    }
    // A song handed over during the start-up (the BGM list's, read at the game's first sound)
    // has told already.
    if (wanted) {
        startLoader(m);
        return;
    }
    // The folder's name as the game gave it is matched to the disk here, on the game's thread.
    const std::optional<std::string> folder = kitResolvePath(dataFolder);
    if (!folder) return;
    {
        std::lock_guard lock(kitAudioMutex());
        m.searchFolder = *folder;
    }
    startLoader(m);
}

bool kitMidiLoading() {
    std::lock_guard lock(kitAudioMutex());
    return midi().loaderRunning;
}

void kitMidiWaitUntilLoaded() { joinLoader(midi()); }

void kitMidiFinishLoading() {
    Midi& m = midi();
    {
        std::lock_guard lock(kitAudioMutex());
        m.pending.reset();
        m.searchFolder.clear();
        m.synthesizerWanted = false;
    }
    joinLoader(m);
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
    Midi& m = midi();
    int result = -1;
    bool load = false;
    {
        std::lock_guard lock(kitAudioMutex());
        dropPlayer(m);
        const auto found = m.songs.find(listId);
        // A soundfont whose tables could not be read plays nothing.
        if (found != m.songs.end() && !m.soundfontPath.empty() && !(m.opened && !m.synth)) {
            Request request{found->second, listId, startMs, keyShift, false, ++m.requests};
            if (m.synth && !m.loaderRunning && !readsInstruments(m, *request.song)) {
                // Every instrument the song needs is in memory already (the same song again, from
                // another place): it starts from the next block, and only drops instruments.
                resetChannels(m);
                loadInstruments(m, *request.song);
                result = startPlayer(m, request);
            } else {
                // The song starts, from startMs, at the first block after its instruments are
                // read (and the synthesizer made, for the first song of a game); meanwhile what
                // played before is silent.
                m.pending = std::move(request);
                m.synthesizerWanted = true;
                load = true;
                result = 0;
            }
        }
        logged("kitMidiPlay", list({option, listId, startMs, fadeInMs, keyShift}), result);
    }
    if (load) startLoader(m);
    return result;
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
    if (m.pending) m.pending->paused = true;   // it starts paused
    return logged("kitMidiPause", "", m.player || m.pending ? 0 : -1);
}

int kitMidiRestart() {
    std::lock_guard lock(kitAudioMutex());
    Midi& m = midi();
    if (m.player && m.paused) {
        fluid_player_play(m.player);
        m.paused = false;
    }
    if (m.pending) m.pending->paused = false;
    return logged("kitMidiRestart", "", m.player || m.pending ? 0 : -1);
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
    if (m.pending) {
        // Waiting for its instruments, the song stands at its start.
        const SmfTempoMap& map = m.pending->song->smf.map;
        out.state = m.pending->paused ? 2 : 1;
        out.tick = static_cast<std::int32_t>(std::min<std::int64_t>(INT32_MAX, map.msToTicks(std::max(0, m.pending->startMs))));
        out.positionMs = std::max(0, m.pending->startMs);
        out.listId = m.pending->listId;
        out.keyShift = m.pending->keyShift;
    } else if (m.player && m.playing) {
        out.state = m.paused ? 2 : 1;
        out.tick = std::max(0, fluid_player_get_current_tick(m.player));
        out.positionMs = static_cast<std::int32_t>(std::min<double>(INT32_MAX, m.playing->smf.map.ticksToMs(out.tick)));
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
    const SmfTempoMap& map = song->second->smf.map;
    KitMidiSmfInformation out;
    out.ticksPerQuarter = map.ticksPerQuarter;
    out.lengthMs = map.lengthMs();
    out.lengthTicks = static_cast<std::int32_t>(std::min<std::int64_t>(INT32_MAX, map.lastTick));
    out.format = map.format;
    out.trackCount = map.trackCount;
    out.firstTempo = map.changes.front().microsPerQuarter;
    out.byteCount = static_cast<std::int32_t>(std::min<std::int64_t>(INT32_MAX, song->second->byteCount));
    std::memcpy(information, &out, sizeof out);
    return logged("kitMidiGetSmfInformation", list({size, listId}), 0);
}

// Called with the audio mutex held, from the mix.
void kitMidiMixInto(float* mix, int frames) {
    Midi& m = midi();
    if (!m.synth) return;
    if (m.pending && m.pending->loaded) {
        const Request loaded = std::move(*m.pending);
        m.pending.reset();
        startPlayer(m, loaded);
    }
    m.left.resize(static_cast<std::size_t>(frames));
    m.right.resize(static_cast<std::size_t>(frames));
    {
        KitMixingScope mixing;
        fluid_synth_write_float(m.synth, frames, m.left.data(), 0, 1, m.right.data(), 0, 1);
    }
    for (int i = 0; i < frames; ++i) {
        if (m.rampLeft > 0) m.gain = --m.rampLeft == 0 ? m.targetGain : m.gain + m.rampStep;
        m.left[static_cast<std::size_t>(i)] *= m.gain;
        m.right[static_cast<std::size_t>(i)] *= m.gain;
    }
    limitMidiBlock(m.limiter, m.left.data(), m.right.data(), frames, kKitMixRate);
    for (int i = 0; i < frames; ++i) {
        mix[i * 2] += m.left[static_cast<std::size_t>(i)];
        mix[i * 2 + 1] += m.right[static_cast<std::size_t>(i)];
    }
}

// Called with the audio mutex held, at kit shutdown, after kitMidiFinishLoading.
void kitMidiShutdown() {
    Midi& m = midi();
    dropPlayer(m);
    m.songs.clear();
    if (m.synth) delete_fluid_synth(m.synth);
    if (m.settings) delete_fluid_settings(m.settings);
    kitReleaseInstrumentMemory();
    m.synth = nullptr;
    m.settings = nullptr;
    m.soundfont = -1;
    m.soundfontPath.clear();
    m.namedReported = false;
    m.opened = false;
    m.synthesizerWanted = false;
    m.gameRunning = false;
    m.searchFolder.clear();
    m.pinned.clear();
    m.limiter = {};
}
