/*
 * Passes MIDI calls on to the kit's synthesizer through a table of function pointers that is
 * filled once the synthesizer starts. Until then the pointers are null, and each wrapper tests its
 * own before calling, so a call does nothing or returns a fallback value. The table and the player
 * object are shared by the whole program.
 */
#include "sound/midi_player.h"

#include "kit/midi.h"

namespace {

constexpr int kEntryPointMissing = 15;

}  // namespace

MidiLibrary& midiLibrary() {
    static MidiLibrary library;
    return library;
}

bool loadMidiLibrary() {
    MidiLibrary& library = midiLibrary();
    if (library.loaded) return true;
    // A failed start leaves the table empty and loaded false, so a later call tries again.
    if (kitMidiStart() != 0) return false;
    library.openDevice = kitMidiOpenDevice;
    library.addListFromMemory = kitMidiAddListFromMemory;
    library.deleteListItem = kitMidiDeleteListItem;
    library.play = kitMidiPlay;
    library.stop = kitMidiStop;
    library.pause = kitMidiPause;
    library.restart = kitMidiRestart;
    library.setMasterVolume = kitMidiSetMasterVolume;
    library.setMasterTempo = kitMidiSetMasterTempo;
    library.getPlayerStatus = kitMidiGetPlayerStatus;
    library.getSmfInformation = kitMidiGetSmfInformation;
    library.clearList = kitMidiClearList;
    library.loaded = true;
    return true;
}

MidiPlayer& midiPlayer() {
    static MidiPlayer player;
    return player;
}

int midiOpenDevice(MidiPlayer& player, std::int32_t device) {
    // Recorded first, so it names the requested device even when the open fails.
    player.device = device;
    const auto open = midiLibrary().openDevice;
    return open ? open(device, 0) : kEntryPointMissing;
}

void midiClearList(MidiPlayer&) {
    if (const auto clear = midiLibrary().clearList) clear();
}

void midiAddList(const void* data, std::int64_t size, std::int32_t listId) {
    // Callers pass the row id plus 1 as listId, so row 0 becomes list item 1. The result is
    // dropped, so they don't learn of a failed add.
    if (const auto add = midiLibrary().addListFromMemory) add(data, size, 1, listId);
}

void midiDeleteListItem(std::int32_t listId) {
    if (const auto remove = midiLibrary().deleteListItem) remove(listId);
}

void midiPlay(std::int32_t listId, std::int32_t startPosition, std::int32_t keyShift) {
    // The 0 is the fade-in time: the song starts without one.
    if (const auto play = midiLibrary().play) play(1, listId, startPosition, 0, keyShift);
}

void midiStop() {
    if (const auto stop = midiLibrary().stop) stop(0);
}

void midiPause() {
    if (const auto pause = midiLibrary().pause) pause();
}

void midiRestart() {
    if (const auto restart = midiLibrary().restart) restart();
}

void midiSetMasterVolume(std::int32_t level) {
    if (const auto set = midiLibrary().setMasterVolume) set(level);
}

void midiSetMasterTempo(float tempo) {
    if (const auto set = midiLibrary().setMasterTempo) set(tempo);
}

std::int32_t midiPositionMs() {
    KitMidiPlayerStatus status;
    const auto get = midiLibrary().getPlayerStatus;
    // Any answer but 0 counts as unknown, which the caller can't tell from a song at its very
    // start.
    return get && get(&status, sizeof status) == 0 ? status.positionMs : 0;
}

std::int32_t midiLengthMs(std::int32_t listId) {
    KitMidiSmfInformation information;
    const auto get = midiLibrary().getSmfInformation;
    return get && get(&information, sizeof information, listId) == 0 ? information.lengthMs : 0;
}
