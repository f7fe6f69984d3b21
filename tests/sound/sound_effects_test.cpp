// The sound-effect queue: delays, stop orders, shared handles and private duplicates.

#include "sound/sound_fixture.h"

namespace {

using SoundEffects = SoundTest;

// The update in which the entry's handle was first started, counting from 1.
int startedInUpdate(int updatesToRun) {
    for (int n = 1; n <= updatesToRun; ++n) {
        // Empties the log before each update, so a start found in it belongs to update n.
        kitClearSoundLog();
        liveSoundManager().update();
        if (!SoundTest::calls("kitPlaySound").empty()) return n;
    }
    return -1;
}

TEST_F(SoundEffects, ADelayedEntryStartsAfterItsDelay) {
    sound().play(kSoundEffect, 0, 10, 0, 0);
    // A delay of 10 lets ten updates pass, so the sound starts in the eleventh; with no delay it
    // starts in the first.
    EXPECT_EQ(startedInUpdate(20), 11);
    sound().play(kSoundEffect, 0, 0, 0, 0);
    EXPECT_EQ(startedInUpdate(5), 1);
}

TEST_F(SoundEffects, AStopOrderStopsItsTagInItsUpdate) {
    // A tag other than 0 gives the entry a duplicate of its own, so one can be stopped while the
    // other goes on.
    sound().play(kSoundEffect, 1, 0, 0, 7);   // a long sound, tagged 7
    sound().play(kSoundEffect, 1, 0, 0, 8);
    updates(1);
    ASSERT_EQ(sound().soundEffects.size(), 2u);
    const int tagged = sound().soundEffects[0].handle;
    // Id -1 makes this a stop order for tag 7, not a sound. With a delay of 30 it waits through
    // thirty updates and acts in the next, then leaves the queue with the entry it stopped.
    sound().play(kSoundEffect, -1, 30, 0, 7);
    updates(30);
    EXPECT_EQ(kitIsSoundPlaying(tagged), 1);
    updates(1);
    EXPECT_EQ(kitIsSoundPlaying(tagged), -1) << "its duplicate is deleted";
    ASSERT_EQ(sound().soundEffects.size(), 1u);
    EXPECT_EQ(sound().soundEffects[0].stopId, 8);
}

TEST_F(SoundEffects, DuplicatesOverlapAndAreDeletedWhenTheyEnd) {
    // Tag -1 also asks for duplicates, so the three sounds play over one another instead of
    // restarting one handle.
    for (int i = 0; i < 3; ++i) sound().play(kSoundEffect, 0, 0, 0, -1);
    std::vector<int> copies;
    for (const auto& e : sound().soundEffects) copies.push_back(e.handle);
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_NE(copies[0], copies[1]);
    updates(1);
    for (int h : copies) EXPECT_EQ(kitIsSoundPlaying(h), 1);
    // Renders a fifth of a second, twice the length of the sound. The update after it finds the
    // sounds ended and deletes the copies.
    kitRenderAudio(kKitMixRate / 5);   // the 100 ms sound ends
    updates(1);
    for (int h : copies) EXPECT_EQ(kitIsSoundPlaying(h), -1);
    EXPECT_TRUE(sound().soundEffects.empty());
    EXPECT_NE(sound().handles[kSoundEffect][0], 0) << "the loaded sound stays";
}

TEST_F(SoundEffects, SharedEntriesEndTogetherAndReleaseTheLoadedSoundOnce) {
    // Tag 0 plays the loaded sound itself, so both entries hold the same handle. When they end in
    // one update, it must be released once and its table entry set to 0.
    sound().play(kSoundEffect, 0, 0, 0, 0);
    sound().play(kSoundEffect, 0, 0, 0, 0);
    const int shared = sound().handles[kSoundEffect][0];
    EXPECT_EQ(sound().soundEffects[0].handle, shared);
    EXPECT_EQ(sound().soundEffects[1].handle, shared);
    updates(1);
    kitRenderAudio(kKitMixRate / 5);
    updates(1);
    EXPECT_TRUE(sound().soundEffects.empty());
    EXPECT_EQ(sound().handles[kSoundEffect][0], 0) << "the next request loads it again";
}

TEST_F(SoundEffects, AnEndingEntryKeepsAHandleAnotherEntryWaitsFor) {
    sound().play(kSoundEffect, 0, 0, 0, 0);
    updates(1);
    sound().play(kSoundEffect, 0, 50, 0, 0);   // same shared handle, waiting
    kitRenderAudio(kKitMixRate / 5);
    updates(1);
    ASSERT_EQ(sound().soundEffects.size(), 1u);
    // The kit answers 0 for a sound that is loaded but silent and -1 for one that is gone.
    // Releasing the handle with the first entry would leave the waiting one with nothing to start.
    EXPECT_EQ(kitIsSoundPlaying(sound().soundEffects[0].handle), 0) << "still loaded";
}

TEST_F(SoundEffects, VolumeAndFrequencyOfTheRequest) {
    struct Case {
        std::int32_t item1, master;
        int kitVolume;
    };
    // The kit's volume is out of 250. An item 1 of 0 counts as full, so master 50 gives 125; 80 at
    // master 100 gives 200; and 1 at master 50, which would be 1.25, is set as 2.
    for (const Case& c : {Case{1, 50, 2}, Case{0, 50, 125}, Case{80, 100, 200}}) {
        lists[2][2].volume = c.item1;
        // The rows are copied into the database only here, so a change to lists has no effect
        // before this call.
        buildDatabase();
        system().seVolume = c.master;
        kitClearSoundLog();
        sound().play(kSoundEffect, 2, 0, 0, 0);
        const std::string h = std::to_string(sound().handles[kSoundEffect][2]);
        EXPECT_EQ(calls("kitSetSoundVolume").back(), std::to_string(c.kitVolume) + ", " + h) << c.item1 << " " << c.master;
    }
    // A tempo of 200 percent doubles the file's 22050 Hz to 44100.
    lists[2][3].tempo = 200;
    buildDatabase();
    kitClearSoundLog();
    sound().play(kSoundEffect, 3, 0, 0, 0);
    EXPECT_EQ(calls("kitSetSoundFrequency").back(), "44100, " + std::to_string(sound().handles[kSoundEffect][3]));
}

TEST_F(SoundEffects, MasterVolumeZeroMakesRequestsNoOps) {
    system().seVolume = 0;
    sound().play(kSoundEffect, 0, 0, 0, 0);
    // Stop orders are dropped at volume 0 as well, so nothing at all is queued.
    sound().play(kSoundEffect, -1, 5, 0, 0);
    EXPECT_TRUE(sound().soundEffects.empty());
    EXPECT_TRUE(calls("kitLoadSoundFromMemory").empty());
}

TEST_F(SoundEffects, GeneralStopsLeaveOrRemoveTaggedEntries) {
    sound().play(kSoundEffect, 1, 0, 0, 0);
    sound().play(kSoundEffect, 1, 0, 0, 4);
    updates(1);
    // Stop 0 ends only the entries with tag 0 and leaves tag 4 playing; stop -1 clears the whole
    // queue.
    sound().stopSoundEffects(0);
    ASSERT_EQ(sound().soundEffects.size(), 1u);
    EXPECT_EQ(sound().soundEffects[0].stopId, 4);
    EXPECT_EQ(kitIsSoundPlaying(sound().handles[kSoundEffect][1]), 0);
    sound().stopSoundEffects(-1);
    EXPECT_TRUE(sound().soundEffects.empty());
}

TEST_F(SoundEffects, ADuplicateThatCannotBeMadeIsNotQueued) {
    // Tag 9 needs a duplicate, but the row has no loaded sound to copy. The request must be
    // dropped at once, not left to wait out its delay of 3.
    sound().play(kSoundEffect, 4, 3, 0, 9);   // row 4 does not exist in the list's sounds
    EXPECT_TRUE(sound().soundEffects.empty());
}

TEST_F(SoundEffects, PlaySoundEffectNeedsANamedRow) {
    playSoundEffect(0);
    EXPECT_EQ(sound().soundEffects.size(), 1u);
    // For play an id of -1 is a stop order; here it is simply refused, and the queue stays at one
    // entry.
    playSoundEffect(-1);
    playSoundEffect(5);   // a spare row without a name
    EXPECT_EQ(sound().soundEffects.size(), 1u);
}

TEST_F(SoundEffects, AScriptSpammingEffectsMeetsTheVoiceCap) {
    // Asks for twenty more than there are voices, all due in the same update. The refused ones
    // stay in the queue without playing until the next update removes them.
    for (int i = 0; i < kKitMaxVoices + 20; ++i) sound().play(kSoundEffect, 1, 0, 0, -1);
    updates(1);
    int playing = 0;
    for (const auto& e : sound().soundEffects) playing += kitIsSoundPlaying(e.handle) == 1 ? 1 : 0;
    EXPECT_EQ(playing, kKitMaxVoices);
    updates(1);
    EXPECT_EQ(static_cast<int>(sound().soundEffects.size()), kKitMaxVoices) << "refused starts end at once";
}

}  // namespace
