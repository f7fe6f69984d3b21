#include "sound/midi_player.h"

namespace {

constexpr int kLibraryNotLoaded = 15;

}  // namespace

MidiLibrary& midiLibrary() {
    static MidiLibrary library;
    return library;
}

bool loadMidiLibrary() {
    midiLibrary().loaded = false;
    return false;
}

MidiPlayer& midiPlayer() {
    static MidiPlayer player;
    return player;
}

int midiOpenDevice(MidiPlayer& player, std::int32_t device) {
    if (!midiLibrary().loaded) return kLibraryNotLoaded;
    player.device = device;
    return 0;
}

void midiClearList(MidiPlayer&) {}
