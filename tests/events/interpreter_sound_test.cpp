// The sound command: operations by id source, against the sound manager it drives.

#include "map/game_map.h"
#include "sound/sound_fixture.h"
#include "system/event_interpreter.h"
#include "variables/game_variables.h"

namespace {

constexpr std::int32_t kPlay = 0, kPreload = 1, kRelease = 2, kReleaseUnused = 3;
constexpr std::int32_t kFromNumber = 1 << 24, kFromName = 2 << 24;
constexpr std::int32_t kVariable = 2000000;   // an operand the test's store answers

// Packs the flags: the operation in the lowest bits, the kind from bit 4, a 16-bit id from bit 8
// and the id source from bit 24. Kind 7 played from a name is 0x2000000 | 0x70 = 0x2000070.
std::int32_t soundFlags(std::int32_t operation, int kind, std::int32_t id = 0, std::int32_t source = 0) {
    return operation | (kind << 4) | (id << 8) | source;
}

class SoundCommand : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // Answers each operand read through this service with the member variable, whatever id it
        // names. The lambda holds this, so TearDown must drop it before the fixture object goes
        // away.
        interpreterServices().getNumber = [this](VariableId, std::int32_t) { return variable; };
    }
    void TearDown() override {
        interpreterServices() = InterpreterServices{};
        SoundTest::TearDown();
    }
    // Uses a fresh interpreter for each line, so only global state carries over between calls.
    // Code 140 goes in front, which makes args[0] argument 1; an empty name leaves the line
    // without strings.
    void run(std::vector<std::int32_t> args, std::string name = "", std::int32_t mapEventId = -1,
             std::int32_t startedOnMap = 0) {
        EventCommand line;
        line.arguments = {140};
        line.arguments.insert(line.arguments.end(), args.begin(), args.end());
        if (!name.empty()) line.strings = {name};
        EventInterpreter interpreter;
        interpreter.mapEventId = mapEventId;
        interpreter.mapId = startedOnMap;
        interpreter.runOwnCommands({line});
        interpreter.currentCommandIndex = 0;
        interpreter.cmdSound();
    }
    std::int32_t variable = 0;
};

TEST_F(SoundCommand, OperationsByLiteralId) {
    run({soundFlags(kPlay, kSoundBgm, 1), 0});
    EXPECT_EQ(system().currentBgmId, 1);
    // 0xFFFF in the 16-bit id field acts as -1 and stops the BGM; the 10 frames become a fade of
    // length 11.
    run({soundFlags(kPlay, kSoundBgm, 0xFFFF), 10});
    EXPECT_EQ(system().currentBgmId, -1);
    EXPECT_EQ(sound().channels[kSoundBgm].fadeLength, 11);
    run({soundFlags(kPreload, kSoundEffect, 1)});
    EXPECT_NE(sound().handles[kSoundEffect][1], 0);
    run({soundFlags(kRelease, kSoundEffect, 1)});
    EXPECT_EQ(sound().handles[kSoundEffect][1], 0);
    run({soundFlags(kPreload, kSoundEffect, 0)});
    // The kind given is the BGM, yet the unused sound effect 0 loaded just before is released as
    // well.
    run({soundFlags(kReleaseUnused, kSoundBgm)});
    EXPECT_EQ(sound().handles[kSoundEffect][0], 0);
}

TEST_F(SoundCommand, PlayFromAVariable) {
    variable = 1;
    run({soundFlags(kPlay, kSoundBgs, 0, kFromNumber), 0, kVariable});
    EXPECT_EQ(system().currentBgsId, 1);
    variable = -2;
    // Cleared after the first play, so the check at the end covers both the -2 play and the -1
    // release.
    kitClearSoundLog();
    run({soundFlags(kPlay, kSoundBgs, 0, kFromNumber), 0, kVariable});
    EXPECT_EQ(system().currentBgsId, 1) << "-2 does nothing";
    variable = -1;
    run({soundFlags(kRelease, kSoundBgs, 0, kFromNumber), 0, kVariable});
    EXPECT_TRUE(kitSoundLog().empty());
}

TEST_F(SoundCommand, SoundEffectsTakeDelayAndStopIdWhenTheLineHasThem) {
    // The 9 is argument 7, the stop id of a sound effect; a BGM line played by name has its loop
    // start in the same place.
    run({soundFlags(kPlay, kSoundEffect, 1), 5, 0, 0, 0, 0, 9});   // frames are the delay
    ASSERT_EQ(sound().soundEffects.size(), 1u);
    EXPECT_EQ(sound().soundEffects[0].delayFrames, 5);
    EXPECT_EQ(sound().soundEffects[0].stopId, 9);
    run({soundFlags(kPlay, kSoundEffect, 1), 0});   // a short line: delay 0, stop id 0
    EXPECT_EQ(sound().soundEffects[1].delayFrames, 0);
    EXPECT_EQ(sound().soundEffects[1].stopId, 0);
}

TEST_F(SoundCommand, FileNamesGoThroughTheSpareRows) {
    run({soundFlags(kPlay, kSoundBgm, 0, kFromName), 0, 0, 0, 0, 0, 250}, "bgm2.wav");
    // The spare row lies just past the listed sounds, so its index equals the list's count and no
    // listed row is overwritten.
    const std::int32_t spare = liveRunState().soundListCounts[kSoundBgm];
    EXPECT_EQ(system().currentBgmId, spare);
    EXPECT_EQ(sound().channels[kSoundBgm].volume, 100) << "volume 0 plays at 100 %";
    EXPECT_EQ(sound().channels[kSoundBgm].tempoPercent, 100);
    EXPECT_EQ(SystemDatabase.getNumber(1, spare, 3), 250) << "the loop start";
    run({soundFlags(kPlay, kSoundBgm, 0, kFromName), 0}, "INITIALIZE");
    EXPECT_EQ(system().currentBgmId, -1);
    EXPECT_EQ(kitSoundCount(), 0);
}

TEST_F(SoundCommand, ValueCodesInAFileNameAreReplaced) {
    auto& numbers = liveVariables().numberSets[0];
    if (numbers.size() < 2) numbers.resize(2);
    // The member variable stays 0, so the 2 in the resulting name comes from this list and not
    // from the number service.
    numbers[1] = 2;
    run({soundFlags(kPlay, kSoundBgm, 0, kFromName), 0}, "bgm\\v[1].wav");
    numbers[1] = 0;
    const std::int32_t spare = liveRunState().soundListCounts[kSoundBgm];
    EXPECT_EQ(system().currentBgmId, spare);
    EXPECT_EQ(SystemDatabase.getString(1, spare, 0), "bgm2.wav");
}

// An event that moved the player to another map reads its self variables on the map now loaded.
TEST_F(SoundCommand, SelfVariablesInAFileNameAreThoseOfTheLoadedMap) {
    constexpr std::int32_t kStartedOn = 3, kLoaded = 5, kEvent = 0;
    auto& self = liveVariables().mapSelfNumbers;
    // The levels are map, event and variable, and kLoaded + 1 rows make index 5 valid. Reading the
    // map the event started on would give bgm1.wav.
    self.assign(kLoaded + 1, {});
    self[kStartedOn] = {{1}};
    self[kLoaded] = {{2}};
    const std::int32_t loadedBefore = liveMap().mapId;
    liveMap().mapId = kLoaded;
    run({soundFlags(kPlay, kSoundBgm, 0, kFromName), 0}, "bgm\\self[0].wav", kEvent, kStartedOn);
    liveMap().mapId = loadedBefore;
    self.clear();
    EXPECT_EQ(SystemDatabase.getString(1, liveRunState().soundListCounts[kSoundBgm], 0), "bgm2.wav");
}

TEST_F(SoundCommand, KindsBeyondTheListsGoOnWithNoSound) {
    kitClearSoundLog();
    // Kind 7 has no list of its own; the checks show that it neither loads a file nor falls back
    // on the sound effects' spare row.
    run({soundFlags(kPlay, 7, 0, kFromName), 0}, "se.wav");
    run({soundFlags(kPlay, 7, 0, kFromName), 0}, "INITIALIZE");
    EXPECT_TRUE(calls("kitLoadSoundFromMemory").empty());
    EXPECT_EQ(SystemDatabase.getString(3, liveRunState().soundListCounts[kSoundEffect], 0), "");
}

}  // namespace
