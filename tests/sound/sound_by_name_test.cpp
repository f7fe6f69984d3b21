// Sounds by file name: the request text, the spare rows, the name index and "INITIALIZE".

#include "sound/sound_fixture.h"

namespace {

using SoundByName = SoundTest;

// Table 0 is the map list, so the list of a sound kind is table kind + 1. Items 1, 2 and 3 are
// volume, tempo and item 3.
std::int32_t row(int kind, std::int32_t id, std::int32_t item) { return SystemDatabase.getNumber(kind + 1, id, item); }

TEST_F(SoundByName, RequestTextsAreReadLineByLine) {
    struct Case {
        const char* text;
        std::int32_t result;  // 0: the spare id
        std::int32_t volume, tempo, item3;
    };
    // The first line is the name; when it is empty or only "b", the request fails even if a good
    // name follows. The next lines are volume, tempo and item 3. A line that is absent keeps the
    // argument (70, 90 or 3), while an empty one counts as 0, so a newline after the name alone
    // sets the volume to 0. Numbers are read from the front, so "  -7xyz" gives -7, and a fifth
    // line is ignored.
    const Case cases[] = {
        {"", -1, 0, 0, 0},
        {"\r\r", -1, 0, 0, 0},
        {"\nbgm2.wav", -1, 0, 0, 0},
        {"b\nbgm2.wav", -1, 0, 0, 0},
        {"bgm2.wav", 0, 70, 90, 3},
        {"bgm2.wav\r\n80", 0, 80, 90, 3},
        {"bgm2.wav\n80\n120\n500\nx", 0, 80, 120, 500},
        {"bgm2.wav\n\n50", 0, 0, 50, 3},
        {"bgm2.wav\n", 0, 0, 90, 3},
        {"bgm2.wav\n  -7xyz", 0, -7, 90, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts each case with a renewed manager, so the request gets the first spare row again
        // and its id equals the length of the list.
        restartSound();
        const std::int32_t spare = liveRunState().soundListCounts[kSoundBgs];
        const std::int32_t id = sound().playByName(kSoundBgs, 0, 3, 70, 90, 0, c.text);
        if (c.result == -1) {
            EXPECT_EQ(id, -1);
            continue;
        }
        ASSERT_EQ(id, spare);
        EXPECT_EQ(SystemDatabase.getString(2, id, 0), "bgm2.wav");
        EXPECT_EQ(row(kSoundBgs, id, 1), c.volume);
        EXPECT_EQ(row(kSoundBgs, id, 2), c.tempo);
        EXPECT_EQ(row(kSoundBgs, id, 3), c.item3);
        EXPECT_EQ(liveRunState().soundValue3, c.volume) << "the by-name volume";
        EXPECT_NE(sound().handles[kSoundBgs][id], 0);
    }
}

TEST_F(SoundByName, ElevenRequestsCycleTheSpareRows) {
    const std::int32_t base = liveRunState().soundListCounts[kSoundEffect];
    for (int n = 0; n < 11; ++n) {
        const std::int32_t id = sound().playByName(kSoundEffect, 0, 0, 100, 100, 0, n % 2 ? "se.wav" : "long.wav");
        // Ten spare rows are used in turn: the requests n = 0 to 9 take base to base + 9, and n =
        // 10 comes back to base.
        EXPECT_EQ(id, base + n % 10);
        // The row before, counted round the ring: for n = 10 it is base + 9. Its name must be gone
        // as soon as the next request takes a row.
        const std::int32_t previous = base + (n + 9) % 10;
        if (n > 0) {
            EXPECT_EQ(SystemDatabase.getString(3, previous, 0), "") << n;
        }
    }
    EXPECT_EQ(liveRunState().soundNameSlots[kSoundEffect], 1);
    EXPECT_EQ(SystemDatabase.recordCount(3), base + 10);
}

TEST_F(SoundByName, AMissingFileIsReportedOnce) {
    // Each request fails, but only the first failure for a name is reported, so a script asking in
    // a loop does not flood the player.
    for (int n = 0; n < 3; ++n) sound().playByName(kSoundEffect, 0, 0, 100, 100, 0, "nothing.wav");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].line2.find("nothing.wav"), std::string::npos);
    EXPECT_EQ(reports[0].line3, "");
}

TEST_F(SoundByName, NamesLeavingTheGameFolderCountAsMissing) {
    // A step up, an absolute path, a drive letter and a step up hidden behind a folder. Each must
    // end as a missing file, with one report and without a load reaching the kit.
    for (const char* name : {"../outside.wav", "/etc/passwd", "C:\\x.wav", "a/../../b.wav"}) {
        SCOPED_TRACE(name);
        reports.clear();
        kitClearSoundLog();
        sound().playByName(kSoundEffect, 0, 0, 100, 100, 0, name);
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_TRUE(calls("kitLoadSoundFromMemory").empty());
    }
}

TEST_F(SoundByName, TheSameBgmIsFadedNotRestarted) {
    const std::int32_t id = sound().playByName(kSoundBgm, 0, 0, 100, 100, 0, "bgm2.wav");
    // playByName only fills a row and loads the file; play is what puts the sound on the channel.
    sound().play(kSoundBgm, id, 0, 0, -1);
    updates(2);
    kitClearSoundLog();
    // The file is already on the channel, so -10 comes back instead of a row id and nothing is
    // left to play. The fade of 9 is stored as 10, and tempo 150 turns 44100 Hz into 66150.
    EXPECT_EQ(sound().playByName(kSoundBgm, 9, 0, 40, 150, 0, "bgm2.wav"), -10);
    EXPECT_TRUE(calls("kitPlaySound").empty());
    const auto& ch = sound().channels[kSoundBgm];
    EXPECT_EQ(ch.fadeLength, 10);
    EXPECT_EQ(ch.volume, 40);
    EXPECT_EQ(calls("kitSetSoundFrequency"), std::vector<std::string>{"66150, " + std::to_string(ch.currentHandle)});
    EXPECT_EQ(system().bgmPlayValues[0], 40);
    EXPECT_EQ(system().bgmPlayValues[1], 150);
}

TEST_F(SoundByName, AStartPositionLoadsTheFileAfresh) {
    const std::int32_t id = sound().playByName(kSoundBgm, 0, 0, 100, 100, 0, "bgm2.wav");
    sound().play(kSoundBgm, id, 0, 0, -1);
    const int old = sound().channels[kSoundBgm].currentHandle;
    // A start position of 1000 rules out the mere fade: the request takes the next spare row and
    // loads the file again, and the old handle is deleted, which the kit shows as -1.
    const std::int32_t next = sound().playByName(kSoundBgm, 0, 0, 100, 100, 1000, "bgm2.wav");
    EXPECT_EQ(next, id + 1);
    EXPECT_EQ(kitIsSoundPlaying(old), -1) << "deleted with its name-index entry";
}

TEST_F(SoundByName, MidiByNameRegistersUnderTheSpareListId) {
    // The MIDI library's list ids are one higher than the sound ids. The BGM list has five rows,
    // so the first spare id is 5 and the piece is added and played as 6.
    const std::int32_t id = sound().playByName(kSoundBgm, 0, 0, 100, 100, 0, "song.mid");
    EXPECT_EQ(midiCalls().back(), "add " + std::to_string(id + 1) + " " + std::to_string(std::filesystem::file_size(data / "song.mid")));
    EXPECT_EQ(sound().midiStateById[static_cast<std::size_t>(id)], 1);
    sound().play(kSoundBgm, id, 0, 0, -1);
    EXPECT_EQ(midiCalls().back(), "play " + std::to_string(id + 1) + " 0 0");
    midiCalls().clear();
    // The same piece again with a position: restarted there with key shift 0.
    EXPECT_EQ(sound().playByName(kSoundBgm, 0, 0, 100, 100, 700, "song.mid"), -10);
    EXPECT_EQ(midiCalls().back(), "play " + std::to_string(id + 1) + " 700 0");
}

TEST_F(SoundByName, InitializeStopsEverythingAndResets) {
    sound().play(kSoundBgm, 0, 0, 0, -1);
    sound().play(kSoundBgs, 0, 0, 0, -1);
    const int bgm = sound().channels[kSoundBgm].currentHandle;
    // Kind 7 has no list, yet the word works with it, so it is recognised before the kind is
    // checked.
    EXPECT_EQ(sound().playByName(7, 0, 0, 100, 100, 0, "INITIALIZE"), -10);
    EXPECT_EQ(kitIsSoundPlaying(bgm), -1);
    EXPECT_EQ(kitSoundCount(), 0);
    EXPECT_EQ(sound().midiPreloaded, 0);
    EXPECT_EQ(system().currentBgmId, -1);
    EXPECT_EQ(midiCalls().back(), "stop");
    // Only the exact word is reserved. In lower case or with a newline after it, it is taken as a
    // file name like others, so the answer is not -10.
    for (const char* notReserved : {"initialize", "INITIALIZE\n"})
        EXPECT_NE(sound().playByName(kSoundEffect, 0, 0, 100, 100, 0, notReserved), -10);
}

TEST_F(SoundByName, KindsBeyondTheListsAreRefused) {
    EXPECT_EQ(sound().playByName(7, 0, 0, 100, 100, 0, "se.wav"), -1);
}

TEST_F(SoundByName, AnOrphanedEffectStopsWithTheNextGeneralStop) {
    // Ten requests use up the spare rows. The first of them gets long.wav, which lasts two seconds
    // and so is still playing when its row is taken over.
    for (int n = 0; n < 10; ++n) sound().playByName(kSoundEffect, 0, 0, 100, 100, 0, n ? "se.wav" : "long.wav");
    const std::int32_t first = liveRunState().soundListCounts[kSoundEffect];
    sound().play(kSoundEffect, first, 0, 0, 0);
    updates(1);
    const int playing = sound().handles[kSoundEffect][first];
    ASSERT_EQ(kitIsSoundPlaying(playing), 1);
    sound().playByName(kSoundEffect, 0, 0, 100, 100, 0, "se.wav");   // reuses the first row
    // The queue entry still holds the old handle after the row has moved on to another file. That
    // is how the general stop below can still reach the sound.
    EXPECT_EQ(kitIsSoundPlaying(playing), 1);
    sound().stopSoundEffects(-1);
    EXPECT_EQ(kitIsSoundPlaying(playing), 0);
}

}  // namespace
