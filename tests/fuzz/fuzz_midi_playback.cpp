// MIDI files come from game folders unchecked: whatever the song reader accepts must play and
// loop through the synthesizer without stalling the mix (libFuzzer's timeout catches a stall)
// and without the mix reading instruments from the soundfont.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "kit/midi.h"
#include "kit/midi/soundfont_file.h"
#include "kit/sound.h"
#include "support/soundfont_writer.h"
#include "support/temp_folder.h"

namespace {

// A small soundfont of its own: a piano, a flute of bank 8 and two drum kits, so that programs
// find presets, stand-ins and nothing.
bool startSynthesizer() {
    static support::TempFolder folder;
    const auto path = folder.path / "fuzz.sf2";
    const auto bytes = support::writeSoundfont({{0, 0, 60}, {8, 73, 72}, {128, 0, 48}, {128, 25, 50}});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    setenv("ZOKA_SOUNDFONT", path.c_str(), 1);
    setenv("ZOKA_SOUNDFONT_DIR", folder.path.c_str(), 1);
    return kitMidiStart() == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = startSynthesizer();
    if (!started) __builtin_trap();
    if (kitMidiAddListFromMemory(data, static_cast<std::int64_t>(size), 1, 1) == 0) {
        // The fastest tempo runs the most passes of a short song through a block.
        kitMidiSetMasterTempo(size % 5 == 0 ? 100.0f : 1.0f);
        if (kitMidiPlay(1, 1, static_cast<int>(size % 3000), 0, static_cast<int>(size % 25) - 12) != 0) __builtin_trap();
        kitMidiWaitUntilLoaded();
        for (int block = 0; block < 4; ++block) kitRenderAudio(kKitFramesPerVideoFrame);
        if (kitSoundfontReads().bytesDuringMix != 0) __builtin_trap();
        kitMidiStop(0);
    }
    kitClearSoundLog();
    return 0;
}
