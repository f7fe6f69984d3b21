// MIDI through FluidSynth with the small General MIDI soundfont Debian's libfluidsynth brings
// (TimGM6mb.sf2), heard through the recording device.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "kit/midi.h"
#include "kit/midi/smf_song.h"
#include "kit/sound.h"
#include "support/sound_writer.h"

namespace {

constexpr int kFlute = 73;

double energy(const std::vector<float>& mix, std::size_t from, std::size_t to) {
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
        const double s = mix[i * 2] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / (static_cast<double>(n) * n);
}

std::vector<std::uint8_t> oneNote(int key, int channel = 0, int startTick = 0, int program = kFlute) {
    support::MidiSong song;
    song.program = program;
    song.notes.push_back({startTick, 1920, channel, key, 110});
    return support::writeMidi(song);
}

class KitMidi : public ::testing::Test {
protected:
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
        EXPECT_EQ(kitMidiPlay(1, 7, 0, 0, keyShift), 0);
        return kitRenderAudio(frames);
    }
};

TEST_F(KitMidi, PlayingSoundsAndStoppingSilences) {
    const auto mix = playAndRender(oneNote(69), 0, 22050);
    EXPECT_GT(energy(mix, 4410, 22050), 1e-5);
    kitMidiStop(0);
    // Only the reverberation of the cut note rings on, and it dies within a second.
    const auto after = kitRenderAudio(2 * kKitMixRate);
    EXPECT_LT(energy(after, kKitMixRate, 2 * kKitMixRate), 1e-9);
}

TEST_F(KitMidi, KeyShiftRaisesNotesButNotDrums) {
    const auto plain = playAndRender(oneNote(69), 0, 22050);
    const auto octave = playAndRender(oneNote(69), 12, 22050);
    EXPECT_GT(powerAt(plain, 440), 20 * powerAt(octave, 440));
    EXPECT_GT(powerAt(octave, 880), 20 * powerAt(octave, 440));

    kitMidiStop(0);
    kitRenderAudio(2 * kKitMixRate);
    const auto drums = playAndRender(oneNote(38, 9), 0, 22050);
    kitMidiStop(0);
    kitRenderAudio(2 * kKitMixRate);
    const auto shiftedDrums = playAndRender(oneNote(38, 9), 12, 22050);
    ASSERT_GT(energy(drums, 0, 22050), 1e-6);
    EXPECT_NEAR(energy(drums, 0, 22050), energy(shiftedDrums, 0, 22050), energy(drums, 0, 22050) * 0.01);
}

TEST_F(KitMidi, DoubleTempoPlaysTwiceAsFast) {
    // One note at tick 960: one second in at 120 beats a minute.
    const auto smf = oneNote(69, 0, 960);
    const auto normal = playAndRender(smf, 0, 40000);
    kitMidiStop(0);
    kitRenderAudio(2 * kKitMixRate);
    kitMidiSetMasterTempo(2.0f);
    const auto fast = playAndRender(smf, 0, 40000);
    EXPECT_LT(energy(normal, 26000, 40000), 1e-9);
    EXPECT_GT(energy(fast, 26000, 40000), 1e-5);
}

TEST_F(KitMidi, PauseHoldsThePlaceAndRestartGoesOn) {
    support::MidiSong song;
    song.program = kFlute;
    for (int beat = 0; beat < 16; ++beat) song.notes.push_back({beat * 120, 100, 0, 69, 110});  // 16ths
    playAndRender(support::writeMidi(song), 0, 22050);
    kitMidiPause();
    const auto paused = kitRenderAudio(2 * kKitMixRate);
    KitMidiPlayerStatus status;
    kitMidiGetPlayerStatus(&status, sizeof status);
    EXPECT_EQ(status.state, 2);
    EXPECT_NEAR(status.positionMs, 500, 40);
    EXPECT_LT(energy(paused, kKitMixRate, 2 * kKitMixRate), 1e-9);
    kitMidiRestart();
    const auto resumed = kitRenderAudio(22050);
    EXPECT_GT(energy(resumed, 4410, 22050), 1e-5);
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
    EXPECT_EQ(info.lengthMs, 1000 + 500);
    EXPECT_EQ(kitMidiGetSmfInformation(&info, sizeof info, 4), -1);
    kitMidiPlay(1, 3, 1250, 0, 0);
    kitRenderAudio(4410);
    KitMidiPlayerStatus status;
    kitMidiGetPlayerStatus(&status, sizeof status);
    EXPECT_NEAR(status.positionMs, 1350, 40);
}

TEST_F(KitMidi, SilenceBelowTheLowestLevel) {
    kitMidiSetMasterVolume(-127);
    const auto mix = playAndRender(oneNote(69), 0, 22050);
    EXPECT_EQ(energy(mix, 64, 22050), 0.0);  // after the 64-sample ramp
}

TEST_F(KitMidi, ARefusedFileLeavesItsListEmpty) {
    const std::uint8_t junk[] = {'M', 'T', 'h', 'd', 0, 0};
    EXPECT_EQ(kitMidiAddListFromMemory(junk, sizeof junk, 1, 9), -1);
    EXPECT_EQ(kitMidiPlay(1, 9, 0, 0, 0), -1);
    EXPECT_LT(energy(kitRenderAudio(4410), 0, 4410), 1e-9);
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
    EXPECT_EQ(map->msToTicks(1250), 144);
    struct Case {
        const char* name;
        std::size_t keep;
    };
    for (const Case c : {Case{"empty", 0}, Case{"cut in header", 10}, Case{"no track", 14}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readSmfSong(std::span(smf.data(), c.keep)));
    }
    // A track cut short keeps what came before the cut.
    const auto cut = readSmfSong(std::span(smf.data(), smf.size() - 6));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->map.changes.size(), 2u);
}

TEST(KitMidiSoundfont, NoSoundfontMeansNoSynthesizer) {
    kitCloseAudio();
    setenv("ZOKA_SOUNDFONT", "/nonexistent/none.sf2", 1);
    setenv("ZOKA_SOUNDFONT_DIR", "/nonexistent", 1);
    EXPECT_EQ(kitMidiStart(), -1);
    EXPECT_FALSE(kitMidiRunning());
    unsetenv("ZOKA_SOUNDFONT");
    unsetenv("ZOKA_SOUNDFONT_DIR");
    EXPECT_EQ(kitMidiStart(), 0);
    kitCloseAudio();
}

}  // namespace
