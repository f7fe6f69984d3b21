// Playing, switching and fading BGM and BGS, against the kit's call log and the fake MIDI
// library.

#include "sound/sound_fixture.h"

namespace {

using SoundMusic = SoundTest;

// A fade of 3 frames has 4 steps and so takes 5 updates, counting both ends. The outgoing sound is
// deleted with the last of them, and the frame counter then rests at -1.
TEST_F(SoundMusic, KitSwitchCrossFadesOverFramesPlusOneUpdates) {
    sound().play(kSoundBgm, 1, 0, 0, -1);
    updates(2);
    const int first = sound().channels[kSoundBgm].currentHandle;
    sound().play(kSoundBgm, 0, 3, 0, -1);
    const int second = sound().channels[kSoundBgm].currentHandle;
    ASSERT_GT(second, 0);
    // Drops the calls made while starting, so the volumes below belong to the fade alone.
    kitClearSoundLog();
    updates(5);
    // The levels 100, 75, 50, 25 and 0 are multiplied by 2.5 and cut to whole numbers: 75 gives
    // 187.5 and so 187.
    EXPECT_EQ(volumesOf(first), (std::vector<int>{250, 187, 125, 62, 0}));
    EXPECT_EQ(volumesOf(second), (std::vector<int>{0, 62, 125, 187, 250}));
    EXPECT_EQ(calls("kitDeleteSound"), std::vector<std::string>{std::to_string(first)});
    EXPECT_EQ(sound().channels[kSoundBgm].fadeFramesLeft, -1);
    EXPECT_EQ(system().bgmFileName, "bgm1.ogg");
}

TEST_F(SoundMusic, BgmStartsWithItsLoopTagsAndFileRate) {
    sound().play(kSoundBgm, 0, 0, 0, -1);
    const int h = sound().channels[kSoundBgm].currentHandle;
    const std::string hs = std::to_string(h);
    EXPECT_EQ(calls("kitSetSoundLoopPoint"), std::vector<std::string>{"1000, " + hs});
    EXPECT_EQ(calls("kitSetSoundFrequency"), std::vector<std::string>{"-1, " + hs});
    // The last argument is 1 for a start from the top; a start at a set position passes 0, as
    // SameBgmAgainOnlyRestartsAtAPosition shows.
    EXPECT_EQ(calls("kitPlaySound"), std::vector<std::string>{hs + ", 3, 1"});
    EXPECT_EQ(system().bgmPlayValues, (std::array<std::int32_t, 3>{100, 100, 0}));
}

// MIDI levels are negative and rise towards 0 as the music fades in, with a different scale for
// each data version. The start sends -127 before the play call; after that each of the 11 updates
// of a 9-frame fade sends one volume.
TEST_F(SoundMusic, MidiFadeLevelsFollowTheDataVersion) {
    struct Case {
        int version;
        std::string first, last;
    };
    for (const Case& c : {Case{250, "volume -125", "volume -12"}, Case{210, "volume -69", "volume -6"}}) {
        SCOPED_TRACE(c.version);
        startupState().gameDataVersion = c.version;
        restartSound();
        // Cleared after the restart, so the list compared below holds just what play() sends.
        midiCalls().clear();
        sound().play(kSoundBgm, 2, 9, 0, -1);
        EXPECT_EQ(midiCalls(), (std::vector<std::string>{"add 3 " + std::to_string(std::filesystem::file_size(data / "song.mid")),
                                                          "volume -127", "tempo 100", "play 3 0 0"}));
        midiCalls().clear();
        updates(11);
        ASSERT_EQ(midiCalls().size(), 11u);
        EXPECT_EQ(midiCalls().front(), c.first);
        EXPECT_EQ(midiCalls().back(), c.last);
        // Stops the music before the next case changes the version and restarts.
        sound().play(kSoundBgm, -1, 0, 0, -1);
    }
}

// A silent MIDI is paused instead of being played at level zero. The pause is sent once and not
// repeated by later updates; when the volume comes back, the next update sends the restart before
// anything else.
TEST_F(SoundMusic, MidiAtVolumeZeroPausesAndResumes) {
    lists[0][2].volume = 0;
    system().bgmVolume = 0;
    sound().play(kSoundBgm, 2, 0, 0, -1);
    EXPECT_EQ(midiCalls().back(), "pause");
    midiCalls().clear();
    updates(2);
    EXPECT_TRUE(std::count(midiCalls().begin(), midiCalls().end(), "pause") == 0) << "paused once only";
    system().bgmVolume = 100;
    sound().applyMasterVolume(kSoundBgm, 100);
    // Cleared after the new volume is applied, so the restart is known to come from the update.
    midiCalls().clear();
    updates(1);
    EXPECT_EQ(midiCalls().front(), "restart");
}

// Asking for the current BGM again at position 0 leaves it playing. With a position the same
// handle is moved and started again, with 0 as the last play argument; a MIDI is stopped and
// played from that position.
TEST_F(SoundMusic, SameBgmAgainOnlyRestartsAtAPosition) {
    sound().play(kSoundBgm, 0, 0, 0, -1);
    const std::string h = std::to_string(sound().channels[kSoundBgm].currentHandle);
    kitClearSoundLog();
    sound().play(kSoundBgm, 0, 0, 0, -1);
    EXPECT_TRUE(calls("kitPlaySound").empty());
    sound().play(kSoundBgm, 0, 0, 5000, -1);
    EXPECT_EQ(calls("kitSetSoundPosition"), std::vector<std::string>{"5000, " + h});
    EXPECT_EQ(calls("kitPlaySound"), std::vector<std::string>{h + ", 3, 0"});

    sound().play(kSoundBgm, 2, 0, 0, -1);
    midiCalls().clear();
    sound().play(kSoundBgm, 2, 0, 5000, -1);
    EXPECT_EQ(midiCalls(), (std::vector<std::string>{"stop", "play 3 5000 0"}));
}

// A BGS differs from a BGM here: even a position of 5000 makes no kit call at all.
TEST_F(SoundMusic, SameBgsAgainDoesNothing) {
    sound().play(kSoundBgs, 0, 0, 0, -1);
    kitClearSoundLog();
    sound().play(kSoundBgs, 0, 0, 5000, -1);
    EXPECT_TRUE(kitSoundLog().empty());
}

// A row volume of 1 at a system volume of 50 comes to 0.5. The BGM cuts this to 0, while the BGS
// is kept at 1 or more.
TEST_F(SoundMusic, ABgsNeverTargetsZeroButABgmDoes) {
    lists[0][1].volume = 1;
    lists[1][0].volume = 1;
    buildDatabase();
    system().bgmVolume = system().bgsVolume = 50;
    sound().play(kSoundBgm, 1, 0, 0, -1);
    sound().play(kSoundBgs, 0, 0, 0, -1);
    EXPECT_EQ(sound().channels[kSoundBgm].volume, 0);
    EXPECT_EQ(sound().channels[kSoundBgs].volume, 1);
}

// Id -1 stops the music. With no fade the sound is deleted within the call: the kit answers -1 for
// its handle, where a playing sound answers 1, and the table entry is back to 0.
TEST_F(SoundMusic, StoppingAListBgmAtOnceDeletesIt) {
    sound().play(kSoundBgm, 1, 0, 0, -1);
    const int h = sound().channels[kSoundBgm].currentHandle;
    sound().play(kSoundBgm, -1, 0, 0, -1);
    EXPECT_EQ(kitIsSoundPlaying(h), -1);
    EXPECT_EQ(sound().handles[kSoundBgm][1], 0);
    EXPECT_EQ(system().currentBgmId, -1);
    EXPECT_EQ(system().bgmFileName, "");
}

TEST_F(SoundMusic, SlowStopFadesByOneStepAFrame) {
    sound().play(kSoundBgm, 1, 0, 0, -1);
    updates(2);
    const int h = sound().channels[kSoundBgm].currentHandle;
    kitClearSoundLog();
    sound().play(kSoundBgm, -1, 30, 0, -1);
    updates(32);
    const auto volumes = volumesOf(h);
    ASSERT_EQ(volumes.size(), 32u);
    EXPECT_EQ(volumes.front(), 250);
    // The level is cut before the factor is applied: 30 / 31 of 100 is 96.7, so 96, and 96 x 2.5
    // is 240. Cutting once at the end would give 241.
    EXPECT_EQ(volumes[1], static_cast<int>(static_cast<int>(30.0 / 31 * 100) * 2.5));
    EXPECT_EQ(volumes.back(), 0);
    EXPECT_EQ(kitIsSoundPlaying(h), -1);
}

// The requested id is recorded although its file is missing, so currentBgmId says 3 while the
// channel still plays the sound of row 1.
TEST_F(SoundMusic, ARowThatCannotLoadKeepsTheMusicPlaying) {
    sound().play(kSoundBgm, 1, 0, 0, -1);
    const int h = sound().channels[kSoundBgm].currentHandle;
    sound().play(kSoundBgm, 3, 0, 0, -1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].line2.find("missing.ogg"), std::string::npos);
    EXPECT_EQ(system().currentBgmId, 3);
    EXPECT_EQ(sound().channels[kSoundBgm].currentHandle, h);
    EXPECT_EQ(kitIsSoundPlaying(h), 1);
}

// Mode 1 lets effects through but no BGM. The id is recorded before the request is dropped, even
// 65535, and nothing is loaded.
TEST_F(SoundMusic, SoundModeGateRecordsTheRefusedIdUnchanged) {
    playerSettings().soundMode = 1;
    sound().play(kSoundBgm, 65535, 0, 0, -1);
    EXPECT_EQ(system().currentBgmId, 65535);
    sound().play(kSoundBgm, 0, 0, 0, -1);
    EXPECT_EQ(system().currentBgmId, 0);
    EXPECT_TRUE(calls("kitLoadSoundFromMemory").empty());
    playerSettings().soundMode = 3;
}

TEST_F(SoundMusic, HugeRowValuesDoNotOverflow) {
    lists[0][1] = {"bgm2.wav", INT32_MAX, INT32_MAX, 0};
    buildDatabase();
    system().bgmVolume = INT32_MAX;
    sound().play(kSoundBgm, 1, INT32_MAX, 0, -1);
    const auto& ch = sound().channels[kSoundBgm];
    EXPECT_EQ(ch.volume, INT32_MAX);
    // A fade length is normally the frames plus one, which would overflow here, so it stays at
    // INT32_MAX.
    EXPECT_EQ(ch.fadeLength, INT32_MAX);
    const std::string h = std::to_string(ch.currentHandle);
    EXPECT_EQ(calls("kitSetSoundFrequency"), std::vector<std::string>{std::to_string(INT32_MAX) + ", " + h});
    updates(1);
    EXPECT_EQ(volumesOf(ch.currentHandle).back(), 0);
}

TEST_F(SoundMusic, VolumeVariableGlidesOverThreeFrames) {
    sound().play(kSoundBgm, 1, 0, 0, -1);
    updates(2);
    const int h = sound().channels[kSoundBgm].currentHandle;
    kitClearSoundLog();
    sound().changeChannelVolume(kSoundBgm, 50);
    // With N = 3, L = 2 the level is 16 + 66 = 82, which gives 205; with L = 1 it is 33 + 33 = 66,
    // which gives 165.
    updates(4);
    // trunc((N - L) / N x 50) + 100 x L / N, times 2.5
    EXPECT_EQ(volumesOf(h), (std::vector<int>{250, 205, 165, 125}));
}

}  // namespace
