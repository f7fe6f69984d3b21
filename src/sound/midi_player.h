#pragma once
// The MIDI player library that background music in MIDI form plays through. Start-up loads
// it when the game asks for MIDI: its twelve entry points are filled from the kit's
// synthesizer once that runs with a soundfont. An entry point left empty is skipped by every
// caller, which goes on as if the call had been made; while the library is not loaded every
// MIDI call is such a no-op and the game runs without MIDI music.

#include <cstdint>

struct MidiLibrary {
    bool loaded = false;
    int enabled = 0;    // MIDI is used only while this is 1

    int (*openDevice)(int device, int flags) = nullptr;
    int (*addListFromMemory)(const void* data, std::int64_t size, int option, int listId) = nullptr;
    int (*deleteListItem)(int listId) = nullptr;
    int (*play)(int option, int listId, int startMs, int fadeInMs, int keyShift) = nullptr;
    int (*stop)(int fadeOutMs) = nullptr;
    int (*pause)() = nullptr;
    int (*restart)() = nullptr;
    int (*setMasterVolume)(int level) = nullptr;
    int (*setMasterTempo)(float tempo) = nullptr;
    int (*getPlayerStatus)(void* status, int size) = nullptr;
    int (*getSmfInformation)(void* information, int size, int listId) = nullptr;
    int (*clearList)() = nullptr;
};

MidiLibrary& midiLibrary();

// Loads the player: true once the synthesizer runs with a soundfont and the entry points are
// filled; false otherwise (the kit log names the soundfont paths tried).
bool loadMidiLibrary();

class MidiPlayer {
public:
    std::int32_t device = -1;   // the device the last open asked for
};

// The one player object, made on first use.
MidiPlayer& midiPlayer();

// Opens the MIDI device; the entry point's answer, 15 while it is missing.
int midiOpenDevice(MidiPlayer& player, std::int32_t device);
// Empties the player's list of loaded songs; nothing while the entry point is missing.
void midiClearList(MidiPlayer& player);

// The calls the sound manager makes, each skipped when its entry point is missing.
void midiAddList(const void* data, std::int64_t size, std::int32_t listId);
void midiDeleteListItem(std::int32_t listId);
void midiPlay(std::int32_t listId, std::int32_t startPosition, std::int32_t keyShift);
void midiStop();
void midiPause();
void midiRestart();
void midiSetMasterVolume(std::int32_t level);
void midiSetMasterTempo(float tempo);
// The playing song's position and a listed song's length in ms; 0 when unknown.
std::int32_t midiPositionMs();
std::int32_t midiLengthMs(std::int32_t listId);
