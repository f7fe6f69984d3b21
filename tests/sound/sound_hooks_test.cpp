// The map's own music, the music of a loaded save, and the system variables of the channels.

#include "sound/sound_fixture.h"
#include "sound/sound_hooks.h"
#include "variables/variable_effects.h"

namespace {

// The base fixture leaves the map list without items or rows, so a map has music only after a test
// calls setMapMusic.
class SoundHooks : public SoundTest {
protected:
    // Row 0 of the map list: item 1 the BGM, item 2 the BGS, items 5 and 6 their file names.
    void setMapMusic(std::int32_t bgm, std::int32_t bgs, const std::string& bgmName = "", const std::string& bgsName = "") {
        // Writes into the table that buildDatabase() makes, so a later rebuild would wipe it. The
        // map list has a single row, for map 0.
        DbTable& maps = SystemDatabase.tables[0];
        maps.itemKinds = {2000, 1000, 1001, 1002, 1003, 2001, 2002};
        maps.records = {DbRecord{{bgm, bgs, 0, 0}, {"MapData/Map000.mps", bgmName, bgsName}, {}}};
        // One initial value for each of the seven items listed above.
        SystemDatabase.typeDefs[0].itemInitialValues.assign(7, 0);
    }
};

TEST_F(SoundHooks, TheMapPlaysItsMusicByIdWithAFiveFrameFade) {
    setMapMusic(1, 0);
    autoplayMapSound(0);
    EXPECT_EQ(system().currentBgmId, 1);
    EXPECT_EQ(system().currentBgsId, 0);
    // A fade of five frames is stored as 6, one more than asked, as in the other fades here. The
    // row's volume of 0 comes out as 100.
    EXPECT_EQ(sound().channels[kSoundBgm].fadeLength, 6);
    EXPECT_EQ(sound().channels[kSoundBgm].volume, 100);
}

TEST_F(SoundHooks, TheMapPlaysItsMusicByFileName) {
    // Here -3 stands for music given by file name, and -2 for none. The name is put into the first
    // spare row, whose id then replaces -3 as the current one.
    setMapMusic(-3, -2, "bgm2.wav");
    autoplayMapSound(0);
    const std::int32_t spare = liveRunState().soundListCounts[kSoundBgm];
    EXPECT_EQ(system().currentBgmId, spare);
    EXPECT_EQ(system().bgmFileName, "bgm2.wav");
    EXPECT_EQ(system().currentBgsId, -1) << "-2 plays nothing";
    EXPECT_EQ(kitIsSoundPlaying(sound().channels[kSoundBgm].currentHandle), 1);
}

TEST_F(SoundHooks, AMapListWithoutTheItemsPlaysNothing) {
    // Without setMapMusic the items are absent. That must count as a map without music and not as
    // an error worth a report.
    autoplayMapSound(0);
    EXPECT_EQ(system().currentBgmId, -1);
    EXPECT_TRUE(reports.empty());
}

TEST_F(SoundHooks, ALoadedSaveResumesItsMusicByFileName) {
    system().currentBgmId = -3;
    system().bgmFileName = "bgm2.wav";
    // Volume and tempo come first. The volume of 80 has to reach both the spare row and the
    // channel, although no listed row has it.
    system().bgmPlayValues = {80, 100, 0};
    // A sound saved by its list id needs no name and keeps its id.
    system().currentBgsId = 0;
    restoreSavedMusic();
    const std::int32_t spare = liveRunState().soundListCounts[kSoundBgm];
    EXPECT_EQ(system().currentBgmId, spare);
    EXPECT_EQ(SystemDatabase.getString(1, spare, 0), "bgm2.wav");
    EXPECT_EQ(SystemDatabase.getNumber(1, spare, 1), 80);
    EXPECT_EQ(sound().channels[kSoundBgm].volume, 80);
    // A restored save fades over 20 frames, stored as 21.
    EXPECT_EQ(sound().channels[kSoundBgm].fadeLength, 21);
    EXPECT_EQ(liveRunState().soundNameSlots[kSoundBgm], 1);
    EXPECT_EQ(system().currentBgsId, 0);
}

// A sound saved as played by file name without its name (-3, or a spare row) comes back as
// silence, without a report of a sound that cannot be read.
TEST_F(SoundHooks, ASavedSoundByFileNameWithoutItsNameResumesAsSilence) {
    const std::int32_t spare = liveRunState().soundListCounts[kSoundBgm];
    // Covers the by-name mark, the first spare row and one in the middle. An id of a spare row
    // says nothing without its name, since those rows are filled anew as names are requested.
    for (const std::int32_t saved : {-3, spare, spare + 4}) {
        SCOPED_TRACE(saved);
        // Starts real sounds first, so the silence below is a change the restore has to make and
        // not just the state of an idle channel.
        sound().play(kSoundBgm, 1, 0, 0, -1);
        sound().play(kSoundBgs, 0, 0, 0, -1);
        system().currentBgmId = saved;
        system().bgmFileName.clear();
        system().currentBgsId = -3;
        system().bgsFileName.clear();
        restoreSavedMusic();
        EXPECT_EQ(system().currentBgmId, -1);
        EXPECT_EQ(system().currentBgsId, -1);
        EXPECT_EQ(sound().channels[kSoundBgm].volume, 0);
        // The old music is faded to volume 0 over the usual length instead of being cut off.
        EXPECT_EQ(sound().channels[kSoundBgm].fadeLength, 21);
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(SoundHooks, SystemVariablesReachTheChannels) {
    installSoundVariableEffects();
    sound().play(kSoundBgm, 1, 0, 0, -1);
    updates(2);
    variableEffects().channelVolumeChanged(kChannelBgm, 40);
    EXPECT_EQ(sound().channels[kSoundBgm].volume, 40);
    variableEffects().setBgmTempo(150);
    EXPECT_EQ(variableEffects().bgmTempo(), 150);
    // Tempo 150 turns the file's 44100 Hz into 66150, set on the handle that is already playing.
    EXPECT_EQ(calls("kitSetSoundFrequency").back(), "66150, " + std::to_string(sound().channels[kSoundBgm].currentHandle));
    // The installed functions are shared by the whole process and TearDown does not reset them, so
    // the test does it here.
    variableEffects() = VariableEffects{};
}

}  // namespace
