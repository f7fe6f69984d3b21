// Loading by row, the Ogg loop tags, the MIDI preload and the release operations.

#include "sound/sound_fixture.h"

namespace {

using SoundLoading = SoundTest;

TEST_F(SoundLoading, LoopTagsComeFromTheFirstThousandBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t start, end;  // 0: not stored
    };
    const std::string pad(990, 'x');
    // Ends are start plus length: 100 + 50 gives 150, and a length alone counts from 0. The sum
    // 2147483000 + 5000 passes INT32_MAX and is held there. With the 990-byte pad, ten digits put
    // the tag's first letter at offset 1000, which is not searched; nine put it at 999, where the
    // search finds it and reads on past the limit.
    const Case cases[] = {
        {"both", "..LOOPSTART=100..LOOPLENGTH=50..", 100, 150},
        {"length alone", "LOOPLENGTH=75", 0, 75},
        {"start zero", "LOOPSTART=0", 0, 0},
        {"later tag wins", "LOOPSTART=5 LOOPSTART=9", 9, 0},
        {"tag at 1000 unseen", pad + "0123456789LOOPSTART=7", 0, 0},
        {"tag at 999 reads past", pad + "012345678LOOPSTART=7", 7, 0},
        {"cut at the end", "LOOPSTART=12", 12, 0},
        {"cut inside the tag", "LOOPSTAR", 0, 0},
        {"huge number stops at INT32_MAX", "LOOPSTART=99999999999999999999", INT32_MAX, 0},
        {"end beyond INT32_MAX", "LOOPSTART=2147483000 LOOPLENGTH=5000", 2147483000, INT32_MAX},
    };
    int handle = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh handle for each case, so tags stored by an earlier case can't satisfy a later
        // one.
        ++handle;
        sound().readOggLoopTags(handle, reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        // count() is asked first because operator[] would add an entry; a missing entry and a
        // stored zero both compare as 0.
        EXPECT_EQ(sound().loopStarts.count(handle) ? sound().loopStarts[handle] : 0, c.start);
        EXPECT_EQ(sound().loopEnds.count(handle) ? sound().loopEnds[handle] : 0, c.end);
    }
}

// The second request for the same id succeeds from the stored handle, so the kit sees one load.
// The kit settings are checked after each kind: an effect loads in mode 0 and a BGM in mode 2. The
// loop start of 1000 is found under the BGM's kit handle, not under its row id.
TEST_F(SoundLoading, ASoundIsLoadedOncePerId) {
    EXPECT_TRUE(sound().loadFromDatabase(kSoundEffect, 0));
    EXPECT_TRUE(sound().loadFromDatabase(kSoundEffect, 0));
    EXPECT_EQ(calls("kitLoadSoundFromMemory").size(), 1u);
    EXPECT_EQ(sound().loadedSeCount, 1);
    const int h = sound().handles[kSoundEffect][0];
    EXPECT_EQ(sound().baseFrequencies[h], 22050);
    EXPECT_EQ(calls("kitSetSoundLoadMode").back(), "0");
    EXPECT_EQ(calls("kitSetIgnoreLoopTags").back(), "1");
    EXPECT_TRUE(sound().loadFromDatabase(kSoundBgm, 0));
    EXPECT_EQ(calls("kitSetSoundLoadMode").back(), "2");
    EXPECT_EQ(sound().loopStarts[sound().handles[kSoundBgm][0]], 1000);
}

// Mode 1 admits effects, 2 admits BGM, 3 both and 0 neither. A kind that is switched off is no
// failure: the load still returns true, and a handle left at 0 is what tells that nothing was
// loaded.
TEST_F(SoundLoading, SoundModeDecidesWhatLoads) {
    struct Case {
        int mode;
        bool bgm, se;
    };
    for (const Case& c : {Case{0, false, false}, Case{1, false, true}, Case{2, true, false}, Case{3, true, true}}) {
        SCOPED_TRACE(c.mode);
        // Without the restart, a handle loaded under the previous mode would still be there.
        restartSound();
        playerSettings().soundMode = c.mode;
        EXPECT_TRUE(sound().loadFromDatabase(kSoundBgm, 1));
        EXPECT_TRUE(sound().loadFromDatabase(kSoundEffect, 0));
        EXPECT_EQ(sound().handles[kSoundBgm][1] != 0, c.bgm);
        EXPECT_EQ(sound().handles[kSoundEffect][0] != 0, c.se);
    }
    playerSettings().soundMode = 3;
}

// The rows pushed here land at the ids the cases use: BGS 2 and effects 4 and 5. Each failure must
// return false and make exactly one report, whose text may be spread over two lines.
TEST_F(SoundLoading, FailuresAreReportedWithTheirMessages) {
    lists[1].push_back({"song.mid"});
    lists[2].push_back({"a.MID.wav"});
    lists[2].push_back({"../se.wav"});
    buildDatabase();
    // A real WAV is on disk under this name, so the refusal comes from the ".MID" in the middle of
    // the name and not from a file that can't be read.
    writeFile("a.MID.wav", support::writeWav16(support::rampSound(1, 8000, 80)));
    restartSound();
    struct Case {
        int kind;
        std::int32_t id;
        const char* inMessage;
    };
    const Case cases[] = {
        {kSoundBgm, 3, "missing.ogg"},
        {kSoundBgm, 4, "のファイル名を読み込もうとしましたが空欄です"},
        {kSoundBgs, 2, "BGSにMIDIが設定されています"},
        {kSoundEffect, 4, "SEにMIDIが設定されています"},
        {kSoundEffect, 5, "が見つかりません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inMessage);
        reports.clear();
        EXPECT_FALSE(sound().loadFromDatabase(c.kind, c.id));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE((reports[0].line1 + reports[0].line2).find(c.inMessage), std::string::npos);
        // The handle stays 0, so the failure is not remembered and a later request goes through
        // the whole load again.
        EXPECT_EQ(sound().handles[static_cast<std::size_t>(c.kind)][c.id], 0);
    }
    // The next request tries again and reports again.
    reports.clear();
    sound().loadFromDatabase(kSoundBgm, 3);
    EXPECT_EQ(reports.size(), 1u);
}

// The file exists but holds no sound data: the load returns false, and unlike a missing file it
// makes no report.
TEST_F(SoundLoading, UndecodableFilesFailSilently) {
    writeFile("se.wav", {'n', 'o', 'p', 'e'});
    EXPECT_FALSE(sound().loadFromDatabase(kSoundEffect, 0));
    EXPECT_TRUE(reports.empty());
}

// The MIDI library gets row number plus one as its id, so rows 1 and 2 are added as 2 and 3. In
// the state table 1 means registered, -1 failed and 0 not handled as MIDI.
TEST_F(SoundLoading, PreloadRegistersMidiRowsByTheirListId) {
    lists[0] = {{"a.wav"}, {"song.mid"}, {"SONG2.MID"}, {"Song.Mid"}, {"gone.mid"}, {""}};
    buildDatabase();
    restartSound();
    sound().preloadMidi();
    const auto size = std::to_string(std::filesystem::file_size(data / "song.mid"));
    EXPECT_EQ(midiCalls(), (std::vector<std::string>{"add 2 " + size, "add 3 " + size}));
    EXPECT_EQ(sound().midiStateById[0], 0);
    EXPECT_EQ(sound().midiStateById[1], 1);
    EXPECT_EQ(sound().midiStateById[2], 1);
    EXPECT_EQ(sound().midiStateById[3], 0) << "mixed case is not MIDI";
    EXPECT_EQ(sound().midiStateById[4], -1);
    // The one report is for gone.mid; the row with an empty name passes without any.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].line2.find("Type1-4:gone.mid"), std::string::npos);
    EXPECT_EQ(sound().midiPreloaded, 1);
    EXPECT_FALSE(sound().loadFromDatabase(kSoundBgm, 1)) << "the MIDI player plays it";
}

// Cutting the database to one table takes the BGM list away. Its count then reads -1, not 0, and
// the state table still gets 19 entries.
TEST_F(SoundLoading, MidiStateTableHasNineteenEntriesWithoutABgmList) {
    SystemDatabase.tables.resize(1);
    sound().sizeTables();
    EXPECT_EQ(sound().midiStateById.size(), 19u);
    EXPECT_EQ(soundListCount(kSoundBgm), -1);
}

// Release refuses a playing BGM, the id -1 and a row that was not loaded. Starting row 1 with a
// 30-frame fade makes row 0 the outgoing sound, which may be released before its fade ends.
TEST_F(SoundLoading, ReleaseSoundSparesTheChannelsSounds) {
    sound().play(kSoundBgm, 0, 0, 0, -1);
    EXPECT_FALSE(sound().releaseSound(kSoundBgm, 0));
    EXPECT_FALSE(sound().releaseSound(kSoundBgm, -1));
    EXPECT_FALSE(sound().releaseSound(kSoundBgm, 1));
    sound().play(kSoundBgm, 1, 30, 0, -1);
    // Taken before the release, so the kit can still be asked about the deleted sound.
    const int fading = sound().handles[kSoundBgm][0];
    EXPECT_TRUE(sound().releaseSound(kSoundBgm, 0)) << "a BGM fading out goes at once";
    EXPECT_EQ(kitIsSoundPlaying(fading), -1);
}

// Each kind has one sound in use and one that is merely loaded. With false, the loaded ones go
// while the playing BGM and the waiting effect stay; with true everything goes, including sounds
// played by file name and their name index.
TEST_F(SoundLoading, ReleaseUnusedKeepsWhatPlaysOrWaits) {
    sound().play(kSoundBgm, 0, 0, 0, -1);
    sound().loadFromDatabase(kSoundBgm, 1);
    sound().play(kSoundEffect, 1, 40, 0, 0);   // queued, waiting
    sound().loadFromDatabase(kSoundEffect, 0);
    sound().releaseUnused(false);
    EXPECT_NE(sound().handles[kSoundBgm][0], 0);
    EXPECT_EQ(sound().handles[kSoundBgm][1], 0);
    EXPECT_NE(sound().handles[kSoundEffect][1], 0);
    EXPECT_EQ(sound().handles[kSoundEffect][0], 0);
    sound().playByName(kSoundEffect, 0, 0, 100, 100, 0, "se.wav");
    sound().releaseUnused(true);
    for (const auto& ids : sound().handles)
        for (const auto& [id, h] : ids) EXPECT_EQ(h, 0) << id;
    EXPECT_TRUE(soundNameIndex()[0].empty());
    EXPECT_TRUE(soundNameIndex()[1].empty());
    EXPECT_EQ(kitSoundCount(), 0);
}

// The temporary's lifetime also ends the BGM that the fixture's own manager started, since the
// kit's sounds are shared between managers.
TEST_F(SoundLoading, ATemporaryManagerDeletesEveryKitSound) {
    sound().play(kSoundBgm, 0, 0, 0, -1);
    { Game_SoundManager temporary; }
    EXPECT_EQ(kitSoundCount(), 0);
}

// Switching from the MIDI row 2 to row 1 sets the outgoing flag, and reset() leaves it set.
TEST_F(SoundLoading, ResetRunsThePreloadAgainAndKeepsTheOutgoingMidiFlag) {
    sound().play(kSoundBgm, 2, 0, 0, -1);
    sound().play(kSoundBgm, 1, 0, 0, -1);
    EXPECT_EQ(sound().outgoingBgmIsMidi, 1);
    sound().reset();
    EXPECT_EQ(sound().outgoingBgmIsMidi, 1);
    midiCalls().clear();
    sound().play(kSoundBgm, 0, 0, 0, -1);
    // Row 0 is no MIDI, so an "add 3" as the first call can only come from the preload running
    // again. Only the start is compared, because the file size follows.
    EXPECT_EQ(midiCalls().front().rfind("add 3", 0), 0u);
}

// The data version is set before the manager is made, yet the factor stays 2.5 until update() runs
// and brings it to 1.0.
TEST_F(SoundLoading, VolumeFactorIsTwoAndAHalfUntilTheFirstUpdate) {
    startupState().gameDataVersion = 200;
    Game_SoundManager fresh;
    fresh.sizeTables();
    EXPECT_EQ(fresh.volumeFactor, 2.5);
    fresh.update();
    EXPECT_EQ(fresh.volumeFactor, 1.0);
}

}  // namespace
