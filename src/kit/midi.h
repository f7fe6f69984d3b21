#pragma once
// MIDI music: one FluidSynth synthesizer rendered into the kit's mix (no FluidSynth audio
// driver). Songs are kept in a list by id; each play makes a new player that loops forever.
// The player runs on the mix's sample clock, so headless runs repeat exactly. Its level and
// limiter are in kit/midi/midi_level.h.
//
// Soundfont: ZOKA_SOUNDFONT, else FluidR3_GM.sf2, default-GM.sf2 or TimGM6mb.sf2 in
// /usr/share/sounds/sf2 (ZOKA_SOUNDFONT_DIR names another folder; both relative to the folder
// the player was started in, whatever the working folder is now); a file that is not a whole
// soundfont is passed over. The synthesizer is made, and the soundfont's preset tables read,
// when the first song plays; the samples of a song's instruments are read when the song plays.
// When ZOKA_SOUNDFONT's file cannot be used, one line on stderr names it and the soundfont
// that plays instead (or none). Every call is logged in the sound log.

#include <cstdint>
#include <string>

// Chooses the soundfont: 0 when one is whole, -1 when none is (the kit log and the sound log
// name the paths tried). Reads nothing of it. A soundfont whose tables the synthesizer then cannot read is replaced
// by the next whole one on the list, or leaves MIDI music silent when there is none.
int kitMidiStart();
bool kitMidiRunning();   // a soundfont was chosen
// The folder searched for the General MIDI soundfonts, without a trailing slash.
std::string kitMidiSoundfontFolder();

// Accepted for the callers' shape; the synthesizer is the only device. 0.
int kitMidiOpenDevice(int device, int flags);
// Looks through the data folder (8 levels, 20000 entries at most) on the loader thread for a
// MIDI file, and makes the synthesizer when it holds one. Does nothing before kitMidiStart has
// chosen a soundfont, or once the synthesizer is made or on its way.
void kitMidiPrepareFor(const std::string& dataFolder);
// Keeps the song's bytes under the id (replacing what was there); a file that is not a MIDI
// file leaves the id empty and gives -1. The first song handed over has the synthesizer made.
int kitMidiAddListFromMemory(const void* data, std::int64_t size, int option, int listId);
int kitMidiDeleteListItem(int listId);
int kitMidiClearList();
// Plays the song from startMs, key-shifted by keyShift semitones (never on the drum channel
// 10); replaces any song playing, which stops at once. An empty id plays nothing (-1), as does
// a soundfont whose tables could not be read. The song sounds, from startMs, in the first block
// after the samples of every instrument it selects are in memory, so the mix never reads the
// soundfont: at once when they are, else once the loader thread has read them (and made the
// synthesizer, for a game's first song). Meanwhile the song counts as playing from startMs
// (pause, restart and the status apply to it). The instruments only the song played before
// used are dropped. A program the soundfont lacks plays the synthesizer's stand-in for it, or
// nothing, and the rest of the song plays.
int kitMidiPlay(int option, int listId, int startMs, int fadeInMs, int keyShift);
int kitMidiStop(int fadeOutMs);
// Pause keeps the song's place and silences its notes; restart goes on from there.
int kitMidiPause();
int kitMidiRestart();
// Master level: the percent it stands for is level / 1.27 + 110, heard through the kit's
// volume law; -127 and below is silence.
int kitMidiSetMasterVolume(int level);
// Tempo factor, 1.0 the file's own; limited to 0.01..100.
int kitMidiSetMasterTempo(float tempo);

struct KitMidiPlayerStatus {        // 20 bytes
    std::int32_t state = 0;         // 0 stopped, 1 playing, 2 paused
    std::int32_t tick = 0;
    std::int32_t positionMs = 0;    // in the file's own time
    std::int32_t listId = 0;
    std::int32_t keyShift = 0;
};
struct KitMidiSmfInformation {      // 36 bytes
    std::int32_t ticksPerQuarter = 0;
    std::int32_t lengthMs = 0;
    std::int32_t lengthTicks = 0;
    std::int32_t format = 0;
    std::int32_t trackCount = 0;
    std::int32_t firstTempo = 0;    // microseconds per quarter note
    std::int32_t byteCount = 0;
    std::int32_t reserved[2] = {};
};
static_assert(sizeof(KitMidiPlayerStatus) == 20 && sizeof(KitMidiSmfInformation) == 36);

// Whether the loader thread has work: a folder search, the synthesizer, a song's instruments.
bool kitMidiLoading();
// Waits until the loader has done all it has: the song asked for last then sounds from the
// next block. For tests, benchmarks and the headless script's wait-midi line; the game never
// waits.
void kitMidiWaitUntilLoaded();

// Fill the record (size must be at least the record's); 0, or -1.
int kitMidiGetPlayerStatus(void* status, int size);
int kitMidiGetSmfInformation(void* information, int size, int listId);
