#pragma once
// The outside MIDI player that background music in MIDI form plays through. Start-up loads it
// when the game asks for MIDI; while it is not loaded every MIDI call is a harmless no-op and
// the game runs without MIDI music.

#include <cstdint>

struct MidiLibrary {
    bool loaded = false;
    int enabled = 0;    // MIDI is used only while this is 1
};

MidiLibrary& midiLibrary();

// Loads the player library. This platform has no MIDI player library to load, so it always
// answers false: the caller tells the player that MIDI music is off.
bool loadMidiLibrary();

class MidiPlayer {
public:
    std::int32_t device = -1;   // the device the last open asked for
};

// The one player object, made on first use.
MidiPlayer& midiPlayer();

// Opens the MIDI device; 0 when it opened, 15 while the library is not loaded.
int midiOpenDevice(MidiPlayer& player, std::int32_t device);
// Empties the player's list of loaded songs; nothing while the library is not loaded.
void midiClearList(MidiPlayer& player);
