// MIDI through FluidSynth with the default General MIDI soundfont, heard through the recording
// device; and the song reader that prepares what the synthesizer plays.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "kit/midi.h"
#include "kit/midi/smf_song.h"
#include "kit/sound.h"
#include "support/sound_writer.h"

namespace {

// Plays small songs built in memory through the kit's MIDI player and judges the result from the
// audio it renders, so no sound device has to be listened to. The fixture resets the player, which
// stays open from one test to the next, then each test adds a song to a numbered list, plays that
// list, waits for loading and renders frames. Checks compare energy or the power at one pitch in
// chosen stretches, or the reported position. The later SmfSong tests need no synthesizer: they
// read song bytes directly and check the tempo map, the programs and the rebuilt file.
constexpr int kFluteProgram = 73;

// Mean energy per frame over a range of stereo frames, both channels added together. Frame numbers
// are doubled to index the interleaved samples. The range is cut at the end of the mix but the
// divisor is not, so a short mix gives a lower mean; an empty range gives 0.
double energyBetween(const std::vector<float>& mix, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from * 2; i < std::min(to * 2, mix.size()); ++i) sum += mix[i] * mix[i];
    return sum / std::max<std::size_t>(1, to - from);
}

// Power at one frequency (Goertzel) over the left channel.
double powerAt(const std::vector<float>& mix, double hz) {
    const double w = 2 * std::numbers::pi * hz / kKitMixRate;
    double s1 = 0, s2 = 0;
    const std::size_t n = mix.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        // s1 and s2 carry the last two outputs of a resonator tuned to hz, so a tone at that pitch
        // builds up while others stay small.
        const double s = mix[i * 2] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Dividing by n squared makes the result independent of the length rendered.
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / (static_cast<double>(n) * n);
}

// The note lasts 1920 ticks, two seconds at 120 beats a minute, so it is still held at the end of
// a half-second render.
std::vector<std::uint8_t> oneNote(int key, int channel = 0, int startTick = 0, int program = kFluteProgram) {
    support::MidiSong song;
    song.program = program;
    song.notes.push_back({startTick, 1920, channel, key, 110});
    return support::writeMidi(song);
}

class KitMidi : public ::testing::Test {
protected:
    // Volume and tempo outlive a test, so values such as -127 or 2.0 must be put back here.
    // Stopping comes before the rendering, or the old song would play on through it.
    void SetUp() override {
        ASSERT_EQ(kitMidiStart(), 0) << "no soundfont installed";
        kitMidiStop(0);
        kitMidiSetMasterVolume(0);
        kitMidiSetMasterTempo(1.0f);
        kitRenderAudio(2 * kKitMixRate);  // let earlier notes and their reverberation die away
    }
    void TearDown() override { kitMidiStop(0); }
    // The synthesizer's reverberation would otherwise ring, very faintly, under other tests.
    static void TearDownTestSuite() { kitCloseAudio(); }

    static std::vector<float> playAndRender(const std::vector<std::uint8_t>& smf, int keyShift, int frames) {
        kitMidiAddListFromMemory(smf.data(), static_cast<std::int64_t>(smf.size()), 1, 7);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(kitMidiPlay(1, 7, 0, 0, keyShift), 0);
        // Tests equate rendered frames with song time, so rendering starts only once the song is
        // loaded.
        kitMidiWaitUntilLoaded();
        return kitRenderAudio(frames);
    }
};

TEST_F(KitMidi, PlayingSoundsAndStoppingSilences) {
    const auto mix = playAndRender(oneNote(69), 0, 22050);
    // The first 4410 frames, a tenth of a second, are left out to let the note build up.
    EXPECT_GT(energyBetween(mix, 4410, 22050), 1e-5);
    kitMidiStop(0);
    // Only the reverberation of the cut note rings on, and it dies within a second.
    const auto after = kitRenderAudio(2 * kKitMixRate);
    EXPECT_LT(energyBetween(after, kKitMixRate, 2 * kKitMixRate), 1e-9);
}

TEST_F(KitMidi, KeyShiftRaisesNotesButNotDrums) {
    const auto plain = playAndRender(oneNote(69), 0, 22050);
    const auto octave = playAndRender(oneNote(69), 12, 22050);
    // Key 69 is the A at 440 Hz, and 12 semitones more make it 880 Hz. The shifted take must have
    // moved its power there, not merely added an octave.
    EXPECT_GT(powerAt(plain, 440), 20 * powerAt(octave, 440));
    EXPECT_GT(powerAt(octave, 880), 20 * powerAt(octave, 440));

    // The drum takes are compared to within 1 percent, so each starts after the previous sound has
    // died away.
    kitMidiStop(0);
    kitRenderAudio(2 * kKitMixRate);
    const auto drums = playAndRender(oneNote(38, 9), 0, 22050);
    kitMidiStop(0);
    kitRenderAudio(2 * kKitMixRate);
    const auto shiftedDrums = playAndRender(oneNote(38, 9), 12, 22050);
    // Two silent takes would also agree, so the drum has to be heard first.
    ASSERT_GT(energyBetween(drums, 0, 22050), 1e-6);
    EXPECT_NEAR(energyBetween(drums, 0, 22050), energyBetween(shiftedDrums, 0, 22050), energyBetween(drums, 0, 22050) * 0.01);
}

TEST_F(KitMidi, DoubleTempoPlaysTwiceAsFast) {
    // One note at tick 960: one second in at 120 beats a minute.
    const auto smf = oneNote(69, 0, 960);
    // At normal tempo the note starts at frame 44100, after the 40000 rendered. At double tempo it
    // starts at 22050, so only the fast take sounds between 26000 and 40000.
    const auto normal = playAndRender(smf, 0, 40000);
    kitMidiStop(0);
    kitRenderAudio(2 * kKitMixRate);
    kitMidiSetMasterTempo(2.0f);
    const auto fast = playAndRender(smf, 0, 40000);
    EXPECT_LT(energyBetween(normal, 26000, 40000), 1e-9);
    EXPECT_GT(energyBetween(fast, 26000, 40000), 1e-5);
}

TEST_F(KitMidi, PauseHoldsThePlaceAndRestartGoesOn) {
    support::MidiSong song;
    song.program = kFluteProgram;
    // 120 ticks are 125 ms, so the sixteen notes fill two seconds and the song is still going
    // after the half second before the pause and the half second after it.
    for (int beat = 0; beat < 16; ++beat) song.notes.push_back({beat * 120, 100, 0, 69, 110});  // 16ths
    playAndRender(support::writeMidi(song), 0, 22050);
    kitMidiPause();
    const auto paused = kitRenderAudio(2 * kKitMixRate);
    KitMidiPlayerStatus status;
    kitMidiGetPlayerStatus(&status, sizeof status);
    EXPECT_EQ(status.state, 2);
    // Two seconds were rendered while paused, yet the position stays at the 22050 frames played
    // before, 500 ms.
    EXPECT_NEAR(status.positionMs, 500, 40);
    EXPECT_LT(energyBetween(paused, kKitMixRate, 2 * kKitMixRate), 1e-9);
    kitMidiRestart();
    const auto resumed = kitRenderAudio(22050);
    EXPECT_GT(energyBetween(resumed, 4410, 22050), 1e-5);
    kitMidiGetPlayerStatus(&status, sizeof status);
    EXPECT_EQ(status.state, 1);
    EXPECT_NEAR(status.positionMs, 1000, 40);
}

TEST_F(KitMidi, LengthAndStartPositionFollowTheTempoMap) {
    support::MidiSong song;
    song.tempos = {{0, 500000}, {960, 250000}};  // 120 bpm for two beats, then 240
    song.notes.push_back({0, 1920, 0, 60, 100});
    const auto smf = support::writeMidi(song);
    kitMidiAddListFromMemory(smf.data(), static_cast<std::int64_t>(smf.size()), 1, 3);
    KitMidiSmfInformation info;
    ASSERT_EQ(kitMidiGetSmfInformation(&info, sizeof info, 3), 0);
    // 960 ticks are two quarter notes: 1000 ms at the first tempo and 500 ms at the second.
    EXPECT_EQ(info.lengthMs, 1000 + 500);
    // Nothing was added to list 4.
    EXPECT_EQ(kitMidiGetSmfInformation(&info, sizeof info, 4), -1);
    // Starts at 1250 ms, beyond the tempo change; 4410 frames add 100 ms, giving 1350.
    kitMidiPlay(1, 3, 1250, 0, 0);
    kitMidiWaitUntilLoaded();
    kitRenderAudio(4410);
    KitMidiPlayerStatus status;
    kitMidiGetPlayerStatus(&status, sizeof status);
    EXPECT_NEAR(status.positionMs, 1350, 40);
}

TEST_F(KitMidi, SilenceBelowTheLowestLevel) {
    kitMidiSetMasterVolume(-127);
    const auto mix = playAndRender(oneNote(69), 0, 22050);
    // Exactly zero is expected, not just a faint remainder.
    EXPECT_EQ(energyBetween(mix, 64, 22050), 0.0);  // after the 64-sample ramp
}

TEST_F(KitMidi, ARefusedFileLeavesItsListEmpty) {
    // Six bytes: the right chunk name, but the header's length field is cut short.
    const std::uint8_t junk[] = {'M', 'T', 'h', 'd', 0, 0};
    EXPECT_EQ(kitMidiAddListFromMemory(junk, sizeof junk, 1, 9), -1);
    EXPECT_EQ(kitMidiPlay(1, 9, 0, 0, 0), -1);
    EXPECT_LT(energyBetween(kitRenderAudio(4410), 0, 4410), 1e-9);
}

TEST(SmfSong, ReadsTempoChangesAndTheLongestTrack) {
    support::MidiSong song;
    song.ticksPerQuarter = 96;
    song.tempos = {{0, 1000000}, {96, 500000}};
    song.notes.push_back({0, 192, 0, 60, 100});
    const auto smf = support::writeMidi(song);
    const auto read = readSmfSong(smf);
    ASSERT_TRUE(read);
    const SmfTempoMap* map = &read->map;
    EXPECT_EQ(map->lastTick, 192);
    EXPECT_DOUBLE_EQ(map->ticksToMs(96), 1000.0);
    EXPECT_DOUBLE_EQ(map->ticksToMs(192), 1500.0);
    // 1250 ms is 250 ms into the second tempo, where 96 ticks take 500 ms: 96 + 48 = 144.
    EXPECT_EQ(map->msToTicks(1250), 144);
    struct Case {
        const char* name;
        std::size_t keep;
    };
    // 14 bytes are exactly the header chunk: 8 of name and length, 6 of data.
    for (const Case c : {Case{"empty", 0}, Case{"cut in header", 10}, Case{"no track", 14}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readSmfSong(std::span(smf.data(), c.keep)));
    }
    // A track cut short keeps what came before the cut.
    const auto cut = readSmfSong(std::span(smf.data(), smf.size() - 6));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->map.changes.size(), 2u);
}

TEST(SmfSong, ListsTheProgramsTheSongSelects) {
    using P = SmfProgram;
    struct Case {
        const char* name;
        std::vector<support::MidiProgramChange> changes;
        std::vector<support::MidiNote> notes;
        std::vector<support::MidiControl> controls;
        std::vector<SmfProgram> programs;
    };
    // The expected lists are ordered by program, not by when each was selected: 5 comes before 73
    // although channel 0's change is listed first. Programs are numbered from 0 and channel 9 is
    // the drums.
    const Case cases[] = {
        {"changes on two channels", {{0, 0, 73}, {0, 1, 5}}, {{0, 100, 0, 60, 90}}, {}, {P{false, 0, 5}, P{false, 0, 73}}},
        {"a bank select before the change", {{0, 0, 5, 8}}, {}, {}, {P{false, 8, 5}}},
        {"the drum channel ignores bank selects", {{0, 9, 25, 8}}, {}, {}, {P{true, 0, 25}}},
        {"a note before the first change plays program 0", {{480, 2, 40}}, {{0, 100, 2, 60, 90}}, {}, {P{false, 0, 0}, P{false, 0, 40}}},
        {"drums before choosing a kit play kit 0", {}, {{0, 100, 9, 36, 90}}, {}, {P{true, 0, 0}}},
        {"a bank select alone waits for a change", {}, {{0, 100, 0, 60, 90}}, {{0, 0, 0, 8}}, {P{false, 0, 0}}},
        {"a note of velocity 0 is a release", {{480, 0, 40}}, {{0, 100, 0, 60, 0}}, {}, {P{false, 0, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::MidiSong song;
        // Keeps a song-wide program out, so that the list reflects only the changes, notes and
        // controls of the case.
        song.program = -1;
        song.programs = c.changes;
        song.notes = c.notes;
        song.controls = c.controls;
        const auto read = readSmfSong(support::writeMidi(song));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->programs, c.programs);
    }
}

// Two tracks, one with a system exclusive message and damage: the rebuilt file is one track
// that reads back as the same song and leaves out what came after the damage.
TEST(SmfSong, RebuildsTheSongAsOneCleanTrack) {
    // The second track breaks off at tick 240, so the length of 480 comes from the first track's
    // end (0x83 0x60 is 3 * 128 + 96). Program 5 after the damage must not be listed, while 0x30,
    // program 48, must.
    const std::vector<std::uint8_t> file = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0,
        'M', 'T', 'r', 'k', 0, 0, 0, 18,
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,          // 125 bpm
        0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7,                // a system exclusive message
        0x83, 0x60, 0xFF, 0x2F, 0x00,                      // ends at tick 480
        'M', 'T', 'r', 'k', 0, 0, 0, 15,
        0x00, 0xC1, 0x30, 0x00, 0x91, 0x40, 0x64,          // strings, a note
        0x81, 0x70, 0x81, 0x40, 0x80,                      // damage: a data byte with its top bit
        0x00, 0xC1, 0x05};                                 // never reached
    const auto song = readSmfSong(file);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->programs, (std::vector<SmfProgram>{{false, 0, 48}}));
    EXPECT_EQ(song->map.lastTick, 480);
    const auto& rebuilt = song->playable;
    // 14 bytes of file header and 8 of track header precede the first event, at offset 22.
    ASSERT_GT(rebuilt.size(), 22u);
    EXPECT_EQ(std::vector<std::uint8_t>(rebuilt.begin() + 8, rebuilt.begin() + 14), (std::vector<std::uint8_t>{0, 0, 0, 1, 0x01, 0xE0}))
        << "format 0, one track, the same ticks per quarter note";
    // It opens with the reset: omni and poly on, then channel 1's notes off and controllers reset.
    EXPECT_EQ(std::vector<std::uint8_t>(rebuilt.begin() + 22, rebuilt.begin() + 38),
              (std::vector<std::uint8_t>{0x00, 0xB0, 125, 0, 0x00, 0xB0, 127, 0, 0x00, 0xB0, 123, 0, 0x00, 0xB0, 121, 0}));
    const auto again = readSmfSong(rebuilt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->programs, song->programs);
    EXPECT_EQ(again->map.lastTick, 480);
    EXPECT_EQ(again->map.lengthMs(), song->map.lengthMs());
}

TEST(KitMidiSoundfont, NoSoundfontMeansNoSynthesizer) {
    // The synthesizer may still be running from earlier tests; closing it makes the next start
    // look for a soundfont again.
    kitCloseAudio();
    setenv("ZOKA_SOUNDFONT", "/nonexistent/none.sf2", 1);
    setenv("ZOKA_SOUNDFONT_DIR", "/nonexistent", 1);
    EXPECT_EQ(kitMidiStart(), -1);
    EXPECT_FALSE(kitMidiRunning());
    // The environment belongs to the whole process, so the variables are removed before the second
    // start, which must succeed with the default soundfont.
    unsetenv("ZOKA_SOUNDFONT");
    unsetenv("ZOKA_SOUNDFONT_DIR");
    EXPECT_EQ(kitMidiStart(), 0);
    kitCloseAudio();
}

}  // namespace
