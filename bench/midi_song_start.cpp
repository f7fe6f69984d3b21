// One start of a song in a fresh process, as a player meets it: bench_midi starts this program
// once per measurement, so nothing an earlier start loaded, allocated or faulted in counts. It
// prints the milliseconds that kitMidiPlay took (what the frame that starts the song waits) and
// the soundfont bytes it read, or nothing and exit code 1 when the song did not play.
//
//   midi_song_start instruments   the song's instruments, the synthesizer and the soundfont's
//                                 tables already made by a silent song played before
//   midi_song_start first         the first song of a game: synthesizer, tables, instruments

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/midi.h"
#include "kit/midi/soundfont_file.h"
#include "kit/sound.h"
#include "support/sound_writer.h"

namespace {

constexpr const char* kDefaultSoundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// A song with no instruments: playing it makes the synthesizer and reads the soundfont's
// preset tables, which the first song of a game does.
const std::vector<std::uint8_t> kSilence = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                            'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00};

bool addAndPlay(const std::vector<std::uint8_t>& song, int listId) {
    kitMidiAddListFromMemory(song.data(), static_cast<std::int64_t>(song.size()), 1, listId);
    return kitMidiPlay(1, listId, 0, 0, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool first = argc > 1 && std::strcmp(argv[1], "first") == 0;
    setenv("ZOKA_SOUNDFONT", kDefaultSoundfont, 1);
    if (kitMidiStart() != 0) return 1;
    if (!first && !addAndPlay(kSilence, 2)) return 1;
    // Made before the clock starts: the game has the song's bytes in the list long before.
    const std::vector<std::uint8_t> song = support::writeMidi(support::typicalGmSong());
    const std::int64_t bytesBefore = kitSoundfontReads().bytes;
    const auto start = std::chrono::steady_clock::now();
    const bool played = addAndPlay(song, 1);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!played) return 1;
    std::printf("%.4f %lld\n", took.count(), static_cast<long long>(kitSoundfontReads().bytes - bytesBefore));
    kitCloseAudio();
    return 0;
}
