// Instruments come from the soundfont when a song is played, never from inside the mix; songs
// the synthesizer's player could not loop and soundfonts that are not whole do not stop the
// game. The soundfonts are small ones written here, whose presets tell themselves apart by
// pitch (support/soundfont_writer.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <numbers>
#include <string>
#include <vector>

#include "kit/midi.h"
#include "kit/midi/midi_steps.h"
#include "kit/midi/soundfont_file.h"
#include "kit/platform.h"
#include "kit/sound.h"
#include "support/held_step.h"
#include "support/sound_writer.h"
#include "support/soundfont_writer.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using support::soundfontPitchOfA4;
using support::SoundfontPreset;

// Presets by root key: each sounds key 69 at its own pitch.
const SoundfontPreset kPiano{0, 0, 69};          // 440 Hz
const SoundfontPreset kProgram5{0, 5, 57};       // 880 Hz
const SoundfontPreset kFlute{0, 73, 62};         // 659 Hz
const SoundfontPreset kBank8Program5{8, 5, 64};  // 587 Hz
const SoundfontPreset kKit0{128, 0, 81};         // 220 Hz
const SoundfontPreset kKit25{128, 25, 76};       // 330 Hz
const std::vector<SoundfontPreset> kAllPresets = {kPiano, kProgram5, kFlute, kBank8Program5, kKit0, kKit25};

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Power at one frequency (Goertzel) over the left channel of frames [from, to).
double powerBetween(const std::vector<float>& mix, double hz, std::size_t from, std::size_t to) {
    const double w = 2 * std::numbers::pi * hz / kKitMixRate;
    double s1 = 0, s2 = 0;
    to = std::min(to, mix.size() / 2);
    for (std::size_t i = from; i < to; ++i) {
        const double s = mix[i * 2] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double n = static_cast<double>(to - from);
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / (n * n);
}

std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * kKitMixRate); }

// The kit's synthesizer on a soundfont of the test's own, with no other soundfont to fall back
// on.
class KitMidiLoading : public ::testing::Test {
protected:
    void TearDown() override { stopSynthesizer(); }

    int startWith(const std::vector<std::uint8_t>& soundfont) { return startWithFile(writeSoundfontFile(soundfont)); }
    int startWithFile(const fs::path& path) {
        stopSynthesizer();
        setenv("ZOKA_SOUNDFONT", path.c_str(), 1);
        setenv("ZOKA_SOUNDFONT_DIR", (folder.path / "none").c_str(), 1);
        const int result = kitMidiStart();
        kitMidiSetMasterVolume(0);
        return result;
    }
    fs::path writeSoundfontFile(const std::vector<std::uint8_t>& bytes) {
        const fs::path path = folder.path / ("font" + std::to_string(++files) + ".sf2");
        writeFile(path, bytes);
        return path;
    }
    static void stopSynthesizer() {
        kitCloseAudio();
        unsetenv("ZOKA_SOUNDFONT");
        unsetenv("ZOKA_SOUNDFONT_DIR");
    }
    // Plays the song and waits until it sounds from the next block.
    static int play(const std::vector<std::uint8_t>& smf, int listId = 1) {
        kitMidiAddListFromMemory(smf.data(), static_cast<std::int64_t>(smf.size()), 1, listId);
        const int result = kitMidiPlay(1, listId, 0, 0, 0);
        kitMidiWaitUntilLoaded();
        return result;
    }

    support::TempFolder folder;
    int files = 0;
};

// A note of key 69 on each listed channel, at a tick, 400 ticks long.
void addA4(support::MidiSong& song, int channel, int tick) { song.notes.push_back({tick, 400, channel, 69, 100}); }

TEST_F(KitMidiLoading, InstrumentsAreReadWhenTheSongPlaysAndNeverInTheMix) {
    ASSERT_EQ(startWith(support::writeSoundfont(kAllPresets)), 0);
    // Channel 1 chooses the flute at once; channel 2 a program of bank 8 late; channel 3 and the
    // drums sound before choosing anything; the drums later choose kit 25.
    support::MidiSong song;
    song.programs = {{0, 0, 73}, {960, 1, 5, 8}, {1440, 9, 25}};
    addA4(song, 0, 0);
    addA4(song, 2, 0);
    addA4(song, 9, 480);
    addA4(song, 1, 960);
    addA4(song, 9, 1440);
    song.notes.push_back({1900, 20, 3, 60, 1});   // the song lasts 1920 ticks, 2 s
    const auto smf = support::writeMidi(song);

    kitMidiAddListFromMemory(smf.data(), static_cast<std::int64_t>(smf.size()), 1, 1);
    kitMidiWaitUntilLoaded();   // the synthesizer and the soundfont's tables, no instrument
    const KitSoundfontReads before = kitSoundfontReads();
    ASSERT_EQ(kitMidiPlay(1, 1, 0, 0, 0), 0);
    kitMidiWaitUntilLoaded();
    const KitSoundfontReads loaded = kitSoundfontReads();
    EXPECT_GE(loaded.bytes - before.bytes, 5 * 4410 * 2) << "five instruments of 4410 frames";

    // Two passes of the song.
    const auto mix = kitRenderAudio(static_cast<int>(at(4.2)));
    EXPECT_EQ(kitSoundfontReads().bytesDuringMix, before.bytesDuringMix);
    EXPECT_EQ(kitSoundfontReads().bytes, loaded.bytes);
    for (double pass : {0.0, 2.0}) {
        SCOPED_TRACE(pass);
        const double flute = powerBetween(mix, soundfontPitchOfA4(kFlute.rootKey), at(pass + 0.1), at(pass + 0.4));
        EXPECT_GT(flute, 1e-4);
        EXPECT_GT(powerBetween(mix, soundfontPitchOfA4(kPiano.rootKey), at(pass + 0.1), at(pass + 0.4)), flute / 4)
            << "the channel without a program plays program 0";
        EXPECT_GT(powerBetween(mix, soundfontPitchOfA4(kKit0.rootKey), at(pass + 0.6), at(pass + 0.9)), flute / 4);
        EXPECT_GT(powerBetween(mix, soundfontPitchOfA4(kBank8Program5.rootKey), at(pass + 1.1), at(pass + 1.4)), flute / 4)
            << "the bank select picks bank 8";
        EXPECT_GT(powerBetween(mix, soundfontPitchOfA4(kKit25.rootKey), at(pass + 1.6), at(pass + 1.9)), flute / 4);
    }
}

float loudest(const std::vector<float>& mix) {
    float peak = 0;
    for (float x : mix) peak = std::max(peak, std::abs(x));
    return peak;
}

// No call of the game's waits for the soundfont: a song played before the synthesizer is made
// counts as playing from its start, is silent meanwhile, and sounds from its beginning in the
// first block after the loading. Pause, restart and stop apply to it while it waits.
TEST_F(KitMidiLoading, ASongPlayedWhileTheSoundfontLoadsStartsFromItsBeginningOnceLoaded) {
    ASSERT_EQ(startWith(support::writeSoundfont(kAllPresets)), 0);
    support::MidiSong song;   // the flute at once, for 0.4 s; the piano from 1 s
    song.programs = {{0, 0, 73}};
    addA4(song, 0, 0);
    addA4(song, 1, 960);
    const auto smf = support::writeMidi(song);
    const double flute = soundfontPitchOfA4(kFlute.rootKey);
    const std::int64_t before = kitSoundfontReads().bytes;
    {
        support::HeldStep held(KitMidiStep::loaderWork);
        kitMidiAddListFromMemory(smf.data(), static_cast<std::int64_t>(smf.size()), 1, 1);
        // The game's calls run on a thread of their own only so that a kit that made them wait
        // for the loader fails here instead of hanging the test.
        auto game = std::async(std::launch::async, [&] {
            EXPECT_EQ(kitMidiPlay(1, 1, 0, 0, 0), 0) << "returns while the soundfont is still to be read";
            EXPECT_TRUE(kitMidiLoading());
            EXPECT_EQ(kitSoundfontReads().bytes, before);
            KitMidiPlayerStatus status;
            EXPECT_EQ(kitMidiGetPlayerStatus(&status, sizeof status), 0);
            EXPECT_EQ(status.state, 1);
            EXPECT_EQ(status.positionMs, 0);
            EXPECT_EQ(status.listId, 1);
            EXPECT_EQ(loudest(kitRenderAudio(static_cast<int>(at(0.5)))), 0.0f) << "silent while it loads";
            EXPECT_EQ(kitMidiPause(), 0);
            kitMidiGetPlayerStatus(&status, sizeof status);
            EXPECT_EQ(status.state, 2);
            EXPECT_EQ(kitMidiRestart(), 0);
        });
        const bool finished = game.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        // The loader is held before its first step: held at all, it did nothing while the calls ran.
        const bool loaderHeld = held.waitUntilHeld();
        held.letGo();
        game.get();
        ASSERT_TRUE(finished) << "the game's calls waited for the loader";
        EXPECT_TRUE(loaderHeld) << "the loader did its work while the game's calls ran";
        kitMidiWaitUntilLoaded();
    }
    EXPECT_FALSE(kitMidiLoading());
    // Had it started where the silent half second left it, its first note would be over.
    const auto mix = kitRenderAudio(static_cast<int>(at(0.4)));
    EXPECT_GT(powerBetween(mix, flute, at(0.1), at(0.35)), 1e-4) << "from the song's first note";
    EXPECT_EQ(kitSoundfontReads().bytesDuringMix, 0);

    // Asked for while its instruments load: paused, it starts paused; stopped, it never starts.
    support::MidiSong other;   // an instrument the first song does not use
    other.program = kProgram5.program;
    addA4(other, 0, 0);
    const auto otherSmf = support::writeMidi(other);
    kitMidiAddListFromMemory(otherSmf.data(), static_cast<std::int64_t>(otherSmf.size()), 1, 2);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "paused");
        kitMidiStop(0);
        kitMidiPlay(1, 1, 0, 0, 0);   // back to the flute's instruments only
        kitMidiWaitUntilLoaded();
        {
            support::HeldStep held(KitMidiStep::loaderWork);
            ASSERT_EQ(kitMidiPlay(1, 2, 0, 0, 0), 0);
            ASSERT_TRUE(held.waitUntilHeld()) << "the loader waits before reading the instruments";
            if (stop) kitMidiStop(0); else kitMidiPause();
            held.letGo();
            kitMidiWaitUntilLoaded();
        }
        kitRenderAudio(static_cast<int>(at(0.5)));   // the flute's cut note rings out
        EXPECT_LT(loudest(kitRenderAudio(static_cast<int>(at(0.5)))), 1e-5f);
        KitMidiPlayerStatus status;
        kitMidiGetPlayerStatus(&status, sizeof status);
        EXPECT_EQ(status.state, stop ? 0 : 2);
        if (!stop) {
            kitMidiRestart();
            EXPECT_GT(powerBetween(kitRenderAudio(static_cast<int>(at(0.4))), soundfontPitchOfA4(kProgram5.rootKey), at(0.1), at(0.35)),
                      1e-4);
        }
    }
}

// The loader runs below the game's priority, and the machine may keep it waiting in the middle
// of reading a song's instruments, inside the synthesizer: meanwhile the mix and every MIDI call
// of the game's go on, and the song asked for last starts once the instruments are in memory.
TEST_F(KitMidiLoading, NoCallWaitsForTheInstrumentsBeingRead) {
    ASSERT_EQ(startWith(support::writeSoundfont(kAllPresets)), 0);
    support::MidiSong piano, flute;
    addA4(piano, 0, 0);
    flute.programs = {{0, 0, 73}};
    addA4(flute, 0, 0);
    const auto fluteSmf = support::writeMidi(flute);
    ASSERT_EQ(play(support::writeMidi(piano), 2), 0);
    kitRenderAudio(static_cast<int>(at(0.1)));   // the piano sounds
    kitMidiAddListFromMemory(fluteSmf.data(), static_cast<std::int64_t>(fluteSmf.size()), 1, 1);
    {
        support::HeldStep held(KitMidiStep::soundfontRead);
        ASSERT_EQ(kitMidiPlay(1, 1, 0, 0, 0), 0);
        ASSERT_TRUE(held.waitUntilHeld());
        // The game's calls run on a thread of their own only so that a kit that made them wait
        // fails here instead of hanging the test.
        auto game = std::async(std::launch::async, [] {
            kitRenderAudio(static_cast<int>(at(0.1)));
            KitMidiPlayerStatus status;
            EXPECT_EQ(kitMidiGetPlayerStatus(&status, sizeof status), 0);
            EXPECT_EQ(status.listId, 1);
            EXPECT_EQ(kitMidiSetMasterVolume(0), 0);
            EXPECT_EQ(kitMidiSetMasterTempo(1.0f), 0);
            EXPECT_EQ(kitMidiPause(), 0);
            EXPECT_EQ(kitMidiRestart(), 0);
            EXPECT_EQ(kitMidiStop(0), 0);
            EXPECT_EQ(kitMidiPlay(1, 2, 0, 0, 0), 0);
            EXPECT_EQ(kitMidiPlay(1, 1, 0, 0, 0), 0);
            kitRenderAudio(static_cast<int>(at(0.1)));
        });
        const bool finished = game.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        const bool stillHeld = held.held();
        held.letGo();
        ASSERT_TRUE(finished) << "the game's calls waited for the instruments";
        game.get();
        EXPECT_TRUE(stillHeld) << "the game's calls finished while the instruments were read";
        kitMidiWaitUntilLoaded();
    }
    const auto mix = kitRenderAudio(static_cast<int>(at(0.4)));
    EXPECT_GT(powerBetween(mix, soundfontPitchOfA4(kFlute.rootKey), at(0.1), at(0.35)), 1e-4) << "the song asked for last";
    EXPECT_EQ(kitSoundfontReads().bytesDuringMix, 0);
}

// A loader that has done its work may still be ending, below the game's priority: the next song
// asked for starts a loader of its own without the game's thread waiting for that end.
TEST_F(KitMidiLoading, ASongIsAskedForWithoutWaitingForTheLoaderBeforeToEnd) {
    ASSERT_EQ(startWith(support::writeSoundfont(kAllPresets)), 0);
    support::MidiSong piano, flute;
    addA4(piano, 0, 0);
    flute.programs = {{0, 0, 73}};
    addA4(flute, 0, 0);
    const auto pianoSmf = support::writeMidi(piano), fluteSmf = support::writeMidi(flute);
    kitMidiAddListFromMemory(pianoSmf.data(), static_cast<std::int64_t>(pianoSmf.size()), 1, 2);
    kitMidiAddListFromMemory(fluteSmf.data(), static_cast<std::int64_t>(fluteSmf.size()), 1, 1);
    support::HeldStep ending(KitMidiStep::loaderEnd);
    ASSERT_EQ(kitMidiPlay(1, 2, 0, 0, 0), 0);
    ASSERT_TRUE(ending.waitUntilHeld()) << "the loader's work is done: it is ending";
    EXPECT_FALSE(kitMidiLoading());
    // On a thread of its own only so that a kit that made it wait fails here instead of hanging.
    auto game = std::async(std::launch::async, [] { return kitMidiPlay(1, 1, 0, 0, 0); });
    const bool finished = game.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    const bool stillHeld = ending.held();
    ending.letGo();
    EXPECT_EQ(game.get(), 0);
    kitMidiWaitUntilLoaded();
    ASSERT_TRUE(finished) << "the song waited for the loader before it to end";
    EXPECT_TRUE(stillHeld) << "the song was asked for while the loader before it was ending";
    const auto mix = kitRenderAudio(static_cast<int>(at(0.4)));
    EXPECT_GT(powerBetween(mix, soundfontPitchOfA4(kFlute.rootKey), at(0.1), at(0.35)), 1e-4);
}

// A game's MIDI files have the synthesizer made before any song plays, in the background and
// once its start-up is over; a game without one reads nothing of the soundfont.
TEST_F(KitMidiLoading, ADataFolderWithAMidiFileHasTheSynthesizerMadeAhead) {
    struct Case {
        const char* name;
        const char* file;   // in a subfolder of the data folder
        bool made;
    };
    const Case cases[] = {
        {"no MIDI file", "BGM/theme.ogg", false},
        {"a .mid file", "BGM/theme.mid", true},
        {"a .MID file, one character after", "BGM/THEME.MIDx", true},
        {"mixed case is not MIDI", "BGM/theme.Mid", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(startWith(support::writeSoundfont(kAllPresets)), 0);
        const fs::path data = folder.path / ("data-" + std::to_string(files));
        fs::create_directories((data / c.file).parent_path());
        writeFile(data / c.file, {1, 2, 3});
        const std::int64_t before = kitSoundfontReads().bytes;
        kitMidiPrepareFor(data.string());
        kitMidiWaitUntilLoaded();
        EXPECT_EQ(kitSoundfontReads().bytes > before, c.made);
    }

    // A song handed over during the start-up (the BGM list's, at the game's first sound) has the
    // synthesizer made once the start-up is over, whatever the folder holds.
    ASSERT_EQ(startWith(support::writeSoundfont(kAllPresets)), 0);
    const std::int64_t before = kitSoundfontReads().bytes;
    const auto smf = support::writeMidi(support::MidiSong{});
    kitMidiAddListFromMemory(smf.data(), static_cast<std::int64_t>(smf.size()), 1, 1);
    kitMidiWaitUntilLoaded();
    EXPECT_EQ(kitSoundfontReads().bytes, before) << "nothing during the start-up";
    fs::create_directories(folder.path / "no-midi");
    kitMidiPrepareFor((folder.path / "no-midi").string());
    kitMidiWaitUntilLoaded();
    EXPECT_GT(kitSoundfontReads().bytes, before);
}

TEST_F(KitMidiLoading, PlayingAnotherSongDropsTheInstrumentsOnlyTheFormerUsed) {
    ASSERT_EQ(startWith(support::writeSoundfont(kAllPresets)), 0);
    support::MidiSong flute, other;
    flute.programs = {{0, 0, 73}};
    addA4(flute, 0, 0);
    other.programs = {{0, 0, 5}};
    addA4(other, 0, 0);
    const auto readsOfPlaying = [&](const support::MidiSong& song, int listId) {
        const std::int64_t before = kitSoundfontReads().bytes;
        EXPECT_EQ(play(support::writeMidi(song), listId), 0);
        kitRenderAudio(735);
        return kitSoundfontReads().bytes - before;
    };
    EXPECT_GT(readsOfPlaying(other, 2), 0);   // and the soundfont's tables, read at the first play
    const std::int64_t first = readsOfPlaying(flute, 1);
    EXPECT_GT(first, 0);
    EXPECT_EQ(readsOfPlaying(flute, 1), 0) << "a song played again keeps its instruments";
    EXPECT_GT(readsOfPlaying(other, 2), 0);
    EXPECT_EQ(readsOfPlaying(flute, 1), first) << "the flute was dropped and is read again";
    EXPECT_EQ(kitSoundfontReads().bytesDuringMix, 0);
}

TEST_F(KitMidiLoading, AProgramTheSoundfontLacksPlaysItsStandInOrNothing) {
    struct Case {
        const char* name;
        std::vector<SoundfontPreset> soundfont;
        support::MidiProgramChange wanted;   // on channel 0 (9 for drums), key 69 at tick 0
        int heardRootKey;                    // 0: silence on that channel
    };
    const Case cases[] = {
        {"program missing from its bank", kAllPresets, {0, 0, 73, 8}, kFlute.rootKey},
        {"program missing from every bank", kAllPresets, {0, 0, 50}, kPiano.rootKey},
        {"drum kit missing", kAllPresets, {0, 9, 40}, kKit0.rootKey},
        {"no piano to stand in", {kProgram5, kFlute}, {0, 0, 50}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(startWith(support::writeSoundfont(c.soundfont)), 0);
        // Another channel plays the flute an octave down, which always sounds.
        support::MidiSong song;
        song.programs = {c.wanted, {0, 4, 73}};
        addA4(song, c.wanted.channel, 0);
        song.notes.push_back({0, 400, 4, 57, 100});
        ASSERT_EQ(play(support::writeMidi(song)), 0);
        const auto mix = kitRenderAudio(static_cast<int>(at(0.4)));
        EXPECT_EQ(kitSoundfontReads().bytesDuringMix, 0);
        const double other = powerBetween(mix, soundfontPitchOfA4(kFlute.rootKey) / 2, at(0.1), at(0.4));
        EXPECT_GT(other, 1e-4);
        for (const SoundfontPreset& preset : c.soundfont) {
            const double power = powerBetween(mix, soundfontPitchOfA4(preset.rootKey), at(0.1), at(0.4));
            if (preset.rootKey == c.heardRootKey) EXPECT_GT(power, other / 4) << preset.rootKey;
            else EXPECT_LT(power, other / 100) << preset.rootKey;
        }
    }
}

TEST_F(KitMidiLoading, EachPassOfALoopStartsFromResetControllers) {
    ASSERT_EQ(startWith(support::writeSoundfont(kAllPresets)), 0);
    // A one-second song that turns its volume, expression and pan down before its end.
    support::MidiSong song;
    song.programs = {{0, 0, 0}};
    addA4(song, 0, 0);
    song.controls = {{900, 0, 7, 10}, {900, 0, 11, 20}, {900, 0, 10, 0}};
    song.notes.push_back({940, 20, 1, 60, 1});
    ASSERT_EQ(play(support::writeMidi(song)), 0);
    const auto mix = kitRenderAudio(static_cast<int>(at(1.5)));
    const double first = powerBetween(mix, 440, at(0.1), at(0.4));
    const double second = powerBetween(mix, 440, at(1.1), at(1.4));
    EXPECT_GT(first, 1e-4);
    EXPECT_NEAR(second, first, first * 0.05);
}

// A song that made the channels monophonic and left notes held, then a song that only
// releases them: the second starts from a full reset, with no instrument chosen yet, and the
// synthesizer must not fall back to a held note of the first.
TEST_F(KitMidiLoading, ASongStartsFromAFullResetOfTheChannels) {
    ASSERT_EQ(startWith(support::writeSoundfont(kAllPresets)), 0);
    support::MidiSong held;
    held.programs = {{0, 0, 73}};
    held.controls = {{0, 0, 126, 0}};
    held.notes = {{0, 1920, 0, 60, 100}, {240, 1920, 0, 64, 100}};
    ASSERT_EQ(play(support::writeMidi(held), 1), 0);
    kitRenderAudio(static_cast<int>(at(0.5)));
    support::MidiSong release;
    release.program = -1;
    release.notes = {{0, 0, 0, 64, 0}, {480, 0, 0, 60, 0}};
    ASSERT_EQ(play(support::writeMidi(release), 2), 0);
    // Past the first block, where the cut notes of the first song end, nothing sounds.
    const auto mix = kitRenderAudio(static_cast<int>(at(1)));
    EXPECT_LT(powerBetween(mix, soundfontPitchOfA4(kFlute.rootKey) * std::pow(2, -9 / 12.0), at(0.1), at(1)), 1e-12);
    EXPECT_LT(*std::max_element(mix.begin() + static_cast<std::ptrdiff_t>(at(0.1) * 2), mix.end()), 1e-5f);
}

// Standard MIDI File bytes from raw tracks.
std::vector<std::uint8_t> smfOf(int division, const std::vector<std::vector<std::uint8_t>>& tracks) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    out.push_back(static_cast<std::uint8_t>(tracks.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(tracks.size()));
    out.push_back(static_cast<std::uint8_t>(division >> 8));
    out.push_back(static_cast<std::uint8_t>(division));
    for (const auto& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, static_cast<std::uint8_t>(track.size() >> 8), static_cast<std::uint8_t>(track.size())});
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

// The synthesizer's player loops a song of no length forever within one block, and gives up on
// a file its own reader refuses only to load it again, forever: neither may reach it.
TEST_F(KitMidiLoading, SongsThePlayerCouldNotLoopDoNotStallTheMix) {
    ASSERT_EQ(startWith(support::writeSoundfont(kAllPresets)), 0);
    const std::vector<std::uint8_t> note = {0x00, 0xC0, 73, 0x00, 0x90, 69, 100, 0x83, 0x60, 0x80, 69, 0};
    // The note in the last of 200 tracks; the synthesizer's player reads 128 tracks at most.
    std::vector<std::vector<std::uint8_t>> manyTracks(200, {0x00, 0xFF, 0x2F, 0x00});
    manyTracks.back() = note;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> smf;
        bool sounds;
    };
    const Case cases[] = {
        {"empty track", smfOf(480, {{}}), false},
        {"only an end of track", smfOf(480, {{0x00, 0xFF, 0x2F, 0x00}}), false},
        {"a note of no length", smfOf(480, {{0x00, 0x90, 69, 100, 0x00, 0x80, 69, 0}}), false},
        {"a data byte with its top bit set", smfOf(480, {{0x00, 0xC0, 73, 0x00, 0x90, 69, 100, 0x83, 0x60, 0x80, 0xC5, 0}}), true},
        {"a status byte that has no place in a file", smfOf(480, {{0x00, 0xC0, 73, 0x00, 0x90, 69, 100, 0x83, 0x60, 0xF1, 0x00}}), true},
        {"200 tracks", smfOf(480, manyTracks), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kitMidiStop(0);
        kitRenderAudio(static_cast<int>(at(1)));
        ASSERT_EQ(play(c.smf), 0);
        const auto mix = kitRenderAudio(static_cast<int>(at(1)));
        if (c.sounds) {
            EXPECT_GT(powerBetween(mix, soundfontPitchOfA4(kFlute.rootKey), at(0.1), at(0.4)), 1e-4);
        }
    }
}

// SMPTE time: 25 frames of 40 ticks a second, a note one second in.
TEST_F(KitMidiLoading, SongsInSmpteTimePlayOnTime) {
    ASSERT_EQ(startWith(support::writeSoundfont(kAllPresets)), 0);
    const int division = (256 - 25) << 8 | 40;
    const auto smf = smfOf(division, {{0x00, 0xC0, 73, 0x87, 0x68, 0x90, 69, 100, 0x83, 0x68, 0x80, 69, 0}});
    ASSERT_EQ(play(smf), 0);
    const auto mix = kitRenderAudio(static_cast<int>(at(1.5)));
    const double hz = soundfontPitchOfA4(kFlute.rootKey);
    EXPECT_LT(powerBetween(mix, hz, at(0.5), at(0.95)), 1e-8);
    EXPECT_GT(powerBetween(mix, hz, at(1.05), at(1.4)), 1e-4);
}

// A soundfont that is not whole is passed over like a missing one: the synthesizer does not
// start, and the game, told that MIDI is off, plays on without it.
TEST_F(KitMidiLoading, ASoundfontThatIsNotWholeIsPassedOver) {
    const auto good = support::writeSoundfont(kAllPresets);
    const auto cut = [&](std::size_t keep) { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep)); };
    auto longer = good;
    longer[4] += 2;   // the RIFF form claims two bytes more than the file holds
    auto noPresets = good;
    const std::size_t pdta = good.size() - 8;   // a byte of the last chunk's terminal record...
    noPresets.resize(pdta);                     // ...and everything after it gone
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"cut in the header", cut(10)},
        {"cut in the sample data", cut(good.size() / 2)},
        {"cut in the preset tables", noPresets},
        {"longer than the file", longer},
        {"a MIDI file", support::writeMidi(support::MidiSong{})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startWith(c.bytes), -1);
        EXPECT_FALSE(kitMidiRunning());
    }
    fs::create_directory(folder.path / "folder.sf2");
    EXPECT_EQ(startWithFile(folder.path / "folder.sf2"), -1);

    // Whole, with preset tables the synthesizer cannot read: chosen, and silent once a song plays.
    auto garbled = good;
    const std::string phdr = "phdr";
    std::copy_n("phxx", 4, std::search(garbled.begin(), garbled.end(), phdr.begin(), phdr.end()));
    EXPECT_EQ(startWith(garbled), 0);
    support::MidiSong song;
    addA4(song, 0, 0);
    play(support::writeMidi(song));
    EXPECT_EQ(play(support::writeMidi(song)), -1) << "once the tables were refused";
    const auto mix = kitRenderAudio(static_cast<int>(at(0.5)));
    EXPECT_EQ(*std::max_element(mix.begin(), mix.end()), 0.0f);
    EXPECT_EQ(startWith(good), 0);
}

// A soundfont ZOKA_SOUNDFONT names that cannot be used gives way to the first whole one of the
// folder, or to none; one line on stderr names it and what plays instead, however often the
// game starts MIDI or plays songs.
TEST_F(KitMidiLoading, ANamedSoundfontThatCannotBeUsedIsReportedOnceWithWhatPlaysInstead) {
    const auto named = support::writeSoundfont({kPiano});               // key 69 at 440 Hz
    const SoundfontPreset kHighPiano{0, 0, 57};                         // key 69 at 880 Hz
    auto garbled = named;
    const std::string phdr = "phdr";
    std::copy_n("phxx", 4, std::search(garbled.begin(), garbled.end(), phdr.begin(), phdr.end()));
    const fs::path withFallback = folder.path / "system", empty = folder.path / "empty";
    fs::create_directories(withFallback);
    fs::create_directories(empty);
    writeFile(withFallback / "default-GM.sf2", support::writeSoundfont({kHighPiano}));
    const std::string fallback = (withFallback / "default-GM.sf2").string();
    support::MidiSong song;
    addA4(song, 0, 0);
    const auto smf = support::writeMidi(song);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;   // empty: no file at all
        bool folderHasOne;
        const char* instead;               // what the line says plays instead
    };
    const Case cases[] = {
        {"missing", {}, true, " plays instead"},
        {"cut", std::vector<std::uint8_t>(named.begin(), named.begin() + static_cast<std::ptrdiff_t>(named.size() / 2)), true, " plays instead"},
        {"tables the synthesizer refuses", garbled, true, " plays instead"},
        {"missing, nothing else", {}, false, "no other soundfont was found, MIDI music is off"},
        {"tables refused, nothing else", garbled, false, "no other soundfont was found, MIDI music is off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopSynthesizer();
        const fs::path path = folder.path / (std::string(c.name) + ".sf2");
        if (!c.bytes.empty()) writeFile(path, c.bytes);
        setenv("ZOKA_SOUNDFONT", path.c_str(), 1);
        setenv("ZOKA_SOUNDFONT_DIR", (c.folderHasOne ? withFallback : empty).c_str(), 1);
        ::testing::internal::CaptureStderr();
        kitMidiStart();
        kitMidiStart();
        kitMidiSetMasterVolume(0);
        play(smf);
        const int played = play(smf);   // once the soundfont's tables were read, or refused
        const auto mix = kitRenderAudio(static_cast<int>(at(0.4)));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(path.string() + " named by ZOKA_SOUNDFONT could not be read or is not a soundfont; "), std::string::npos) << said;
        EXPECT_EQ(said.find("ZOKA_SOUNDFONT", said.find("ZOKA_SOUNDFONT") + 1), std::string::npos) << "once: " << said;
        if (c.folderHasOne) {
            EXPECT_NE(said.find(fallback + c.instead), std::string::npos) << said;
            EXPECT_EQ(played, 0);
            EXPECT_GT(powerBetween(mix, soundfontPitchOfA4(kHighPiano.rootKey), at(0.1), at(0.4)), 1e-4) << "the fallback plays";
        } else {
            EXPECT_NE(said.find(c.instead), std::string::npos) << said;
            EXPECT_EQ(played, -1);
            EXPECT_EQ(*std::max_element(mix.begin(), mix.end()), 0.0f);
        }
    }
    // A named soundfont that is whole plays without a word.
    stopSynthesizer();
    setenv("ZOKA_SOUNDFONT", writeSoundfontFile(named).c_str(), 1);
    setenv("ZOKA_SOUNDFONT_DIR", withFallback.c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kitMidiStart(), 0);
    EXPECT_EQ(play(smf), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The player changes into the game's folder before MIDI starts: relative names in
// ZOKA_SOUNDFONT and ZOKA_SOUNDFONT_DIR are still taken from the folder it was started in.
TEST_F(KitMidiLoading, RelativeSoundfontSettingsAreTakenFromTheStartFolder) {
    const SoundfontPreset kHighPiano{0, 0, 57};   // key 69 at 880 Hz
    const fs::path fonts = folder.path / "fonts";
    fs::create_directories(fonts);
    writeFile(fonts / "rel.sf2", support::writeSoundfont({kPiano}));
    writeFile(fonts / "default-GM.sf2", support::writeSoundfont({kHighPiano}));
    const std::string relativeFonts = fs::relative(fonts, startFolder()).string();
    // A working folder deeper than the start folder, so that the name's ".." steps, taken from
    // it, stay inside it and find nothing.
    fs::path game = folder.path / "game";
    for ([[maybe_unused]] const auto& part : fs::path(startFolder())) game /= "d";
    fs::create_directories(game);
    const fs::path before = fs::current_path();
    fs::current_path(game);
    support::MidiSong song;
    addA4(song, 0, 0);
    const auto smf = support::writeMidi(song);

    struct Case {
        const char* name;
        std::string soundfont, folder;   // empty soundfont: unset
        double pitch;
    };
    const Case cases[] = {
        {"ZOKA_SOUNDFONT", relativeFonts + "/rel.sf2", "/nonexistent", soundfontPitchOfA4(kPiano.rootKey)},
        {"ZOKA_SOUNDFONT_DIR", "", relativeFonts, soundfontPitchOfA4(kHighPiano.rootKey)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stopSynthesizer();
        if (!c.soundfont.empty()) setenv("ZOKA_SOUNDFONT", c.soundfont.c_str(), 1);
        setenv("ZOKA_SOUNDFONT_DIR", c.folder.c_str(), 1);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(kitMidiStart(), 0);
        kitMidiSetMasterVolume(0);
        EXPECT_EQ(play(smf), 0);
        const auto mix = kitRenderAudio(static_cast<int>(at(0.4)));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_GT(powerBetween(mix, c.pitch, at(0.1), at(0.4)), 1e-4);
    }
    EXPECT_EQ(kitMidiSoundfontFolder(), startFolder() + relativeFonts);
    fs::current_path(before);
}

}  // namespace
