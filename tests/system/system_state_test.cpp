/*
 * Checks how the system record is saved, loaded, reset, copied and moved. Most save tests fill a
 * record, turn it into bytes for a chosen version with section, and load those into a default
 * record with readSection. Both helpers check the stream as well as the fields. Loading and
 * resetting also touch global state such as the language and the speed setting, so the tests that
 * change it put it back.
 */
#include "system/system_state.h"

#include <gtest/gtest.h>

#include "base/save_stream.h"
#include "catalogue/translate.h"
#include "gamedata/database_load.h"
#include "kit/graphics.h"
#include "system/game_ini.h"
#include "system/startup_state.h"

namespace {

// A record whose saved fields all differ from the defaults.
Game_SystemState variedRecord() {
    // A newly saved field needs a value here too: left at its default, it would pass the
    // comparisons below even if it was not read at all.
    Game_SystemState s;
    s.reservedByte1 = 3;
    s.playTimeSeconds = 4321;
    s.currentBgmId = 5;
    s.currentBgsId = 6;
    s.messageLayout1 = 11;
    s.choiceSound3 = 17;
    s.choiceInitialCursor = 2;
    s.tone.current = {-10, 20, -30};
    s.tone.remaining = 7;
    s.tone.flashLength = 9;
    s.messageFontSize = 18;
    s.fogOpacity = 128;
    s.partySetting = 0x1234;
    s.keyRepeatDelay = 20;
    s.sysVar41 = -7;
    s.pictureTextSpeed = 33;
    s.sysVar14 = 0;
    s.scrollLocked = 1;
    s.sysVar21 = 21;
    s.sysVar73 = 73;
    s.transitionGraphicId = 4;
    s.transitionFrames = 40;
    s.transitionFlag = 1;
    s.partyNames = {"Alice", "ボブ"};
    s.partyValues = {1, 2, 3, 4, 5, 6};
    s.sysVar60 = 60;
    s.keyConfig.keyboard[kSlotConfirm] = 157;
    s.keyConfig.pad[kSlotSub] = 128;
    s.followerSpacing = 3;
    s.systemString27 = "twenty-seven";
    s.sysVar28 = 28;
    s.seVolume = 55;
    s.bgmFileName = "BGM/Title.ogg";
    s.bgsPlayValues = {1, 2, 3};
    s.fogFileName = "Fog/mist.png";
    s.mouseCursorVisible = 0;
    s.followersVisible = 0;
    s.reservedString2 = "second";
    s.reservedString3 = "third";
    s.sysVar49 = 49;
    s.sysVar42 = 42;
    s.sysVar50 = 50;
    s.sysVar23 = 23;
    s.tileDrawMode = 1;
    s.sysVar123 = 123;
    s.sysVar125 = 125;
    s.sysVar122 = 122;
    s.sysVar127 = 127;
    s.screenCenterOffsetY = -16;
    s.inputFlag1 = 0;
    s.inputFlag2 = 0;
    s.characterSortValue = 1;
    s.filters.hueMode = {1, 0};
    s.filters.sets[1].hsbEnd = {90, 10, -10};
    s.filters.sets[0].blurTotal = 30;
    s.effectValue = 1;
    s.sysVar27 = 7;
    s.reservedString4 = "four";
    s.fontSlotFaces = {"A", "", "C", "", "E", "F"};
    return s;
}

std::vector<std::uint8_t> section(const Game_SystemState& s, std::int16_t version, const SaveSoundLists& lists = {}) {
    // The first pass only measures, and the second writes into a buffer of that size. Both passes
    // must take the same path through writeSave, otherwise the sizes differ and the check fails.
    SaveStream out;
    out.beginWrite(true);
    s.writeSave(out, lists, version);
    const auto measured = static_cast<std::size_t>(out.position);
    out.beginWrite(false, measured);
    s.writeSave(out, lists, version);
    EXPECT_EQ(out.buffer.size(), measured);
    return out.buffer;
}

bool readSection(Game_SystemState& into, std::vector<std::uint8_t> bytes, std::int16_t version, SaveStream* used = nullptr) {
    SaveStream in;
    in.beginRead(std::move(bytes));
    // The version is not taken from the section's bytes, so the caller must pass the one used for
    // writing. Marking the text as UTF-8 keeps the strings from being converted.
    in.version = version;
    in.isUtf8 = 1;
    const bool ok = into.readSave(in);
    EXPECT_EQ(ok, in.overflow == 0);
    if (ok) {
        // A successful read must use up every byte. Bytes left over mean that reader and writer
        // disagree about the layout, even if the compared fields happen to match.
        EXPECT_EQ(in.position, in.size);
    }
    if (used) *used = in;
    return ok;
}

// Long enough that the sound ids 5 and 6 of variedRecord lie well below the by-name slots at the
// end of each list. With shorter lists they could be saved as -3.
constexpr SaveSoundLists kLongLists = {100, 100};

TEST(SystemStateSave, LatestVersionRoundTripsEveryField) {
    const Game_SystemState saved = variedRecord();
    Game_SystemState loaded;
    ASSERT_TRUE(readSection(loaded, section(saved, 138, kLongLists), 138));
    // Writing the loaded record again and comparing bytes covers each saved field without naming
    // it, so a field added to both reader and writer is covered too.
    EXPECT_EQ(section(loaded, 138, kLongLists), section(saved, 138, kLongLists));
    EXPECT_EQ(loaded.partyNames, saved.partyNames);
    EXPECT_EQ(loaded.fontSlotFaces, saved.fontSlotFaces);
    EXPECT_EQ(loaded.keyConfig.keyboard[kSlotConfirm], 157);
}

TEST(SystemStateSave, EachVersionReadsItsOwnFieldsAndKeepsTheRest) {
    const Game_SystemState saved = variedRecord();
    const Game_SystemState fresh;
    // since is the first version that carries the fields compared by same. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    struct Check {
        std::int16_t since;
        bool (*same)(const Game_SystemState&, const Game_SystemState&);
    };
    const Check checks[] = {
        {0, [](auto& a, auto& b) { return a.playTimeSeconds == b.playTimeSeconds && a.scrollLocked == b.scrollLocked; }},
        {98, [](auto& a, auto& b) { return a.sysVar21 == b.sysVar21 && a.sysVar73 == b.sysVar73; }},
        {100, [](auto& a, auto& b) { return a.transitionFrames == b.transitionFrames && a.partyValues == b.partyValues; }},
        {101, [](auto& a, auto& b) { return a.keyConfig.keyboard[0] == b.keyConfig.keyboard[0] && a.keyConfig.pad[2] == b.keyConfig.pad[2]; }},
        {102, [](auto& a, auto& b) { return a.followerSpacing == b.followerSpacing; }},
        {103, [](auto& a, auto& b) { return a.systemString27 == b.systemString27; }},
        {104, [](auto& a, auto& b) { return a.sysVar28 == b.sysVar28; }},
        {106, [](auto& a, auto& b) { return a.seVolume == b.seVolume; }},
        {108, [](auto& a, auto& b) { return a.bgmFileName == b.bgmFileName && a.bgsPlayValues == b.bgsPlayValues; }},
        {109, [](auto& a, auto& b) { return a.fogFileName == b.fogFileName && a.mouseCursorVisible == b.mouseCursorVisible; }},
        {110, [](auto& a, auto& b) { return a.followersVisible == b.followersVisible; }},
        {119, [](auto& a, auto& b) { return a.reservedString2 == b.reservedString2; }},
        {121, [](auto& a, auto& b) { return a.sysVar49 == b.sysVar49; }},
        {122, [](auto& a, auto& b) { return a.sysVar42 == b.sysVar42; }},
        {124, [](auto& a, auto& b) { return a.sysVar50 == b.sysVar50; }},
        {126, [](auto& a, auto& b) { return a.sysVar23 == b.sysVar23; }},
        {128, [](auto& a, auto& b) { return a.tileDrawMode == b.tileDrawMode; }},
        {129, [](auto& a, auto& b) { return a.sysVar125 == b.sysVar125; }},
        {130, [](auto& a, auto& b) { return a.sysVar122 == b.sysVar122; }},
        {131, [](auto& a, auto& b) { return a.sysVar127 == b.sysVar127; }},
        {132, [](auto& a, auto& b) { return a.screenCenterOffsetY == b.screenCenterOffsetY; }},
        {134, [](auto& a, auto& b) { return a.inputFlag1 == b.inputFlag1; }},
        {136, [](auto& a, auto& b) { return a.inputFlag2 == b.inputFlag2; }},
        {137, [](auto& a, auto& b) { return a.filters.sets[1].hsbEnd == b.filters.sets[1].hsbEnd && a.characterSortValue == b.characterSortValue; }},
        {138, [](auto& a, auto& b) { return a.fontSlotFaces == b.fontSlotFaces && a.reservedString4 == b.reservedString4; }},
    };
    // 96, 97, 99 and 105 begin no group of their own. They show that a version between two groups
    // keeps the layout of the earlier one.
    for (const std::int16_t version : {96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 108, 109, 110, 119, 121, 122,
                                       124, 126, 128, 129, 130, 131, 132, 134, 136, 137, 138}) {
        SCOPED_TRACE(version);
        Game_SystemState loaded;
        ASSERT_TRUE(readSection(loaded, section(saved, version, kLongLists), version));
        for (const Check& c : checks) {
            SCOPED_TRACE(c.since);
            // A version 103 save, for example, must bring back systemString27 but leave sysVar28,
            // which starts at 104, at the default of a fresh record.
            EXPECT_TRUE(c.same(loaded, version >= c.since ? saved : fresh));
        }
    }
}

TEST(SystemStateSave, OldSavesCarryOneMoreValueBeforeTheScrollLock) {
    const Game_SystemState saved = variedRecord();
    const auto v96 = section(saved, 96);
    const auto v97 = section(saved, 97);
    // One 32-bit value makes the difference. A reader that ignored the version would be four bytes
    // out of step for everything after it.
    EXPECT_EQ(v96.size(), v97.size() + 4);
    EXPECT_EQ(v97[161], saved.sysVar14);   // the fixed head ends at offset 162
    EXPECT_EQ(v97[162], 1);                // scrollLocked
}

TEST(SystemStateSave, ACutSectionIsRefusedKeepingWhatWasRead) {
    const auto bytes = section(variedRecord(), 138, kLongLists);
    // Tries each shorter length, from nothing up to one byte short of the whole, so the cut falls
    // at field borders as well as inside numbers and strings.
    for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
        Game_SystemState loaded;
        SaveStream in;
        ASSERT_FALSE(readSection(loaded, {bytes.begin(), bytes.begin() + static_cast<long>(keep)}, 138, &in)) << keep;
        ASSERT_EQ(in.overflow, 1);
    }
    Game_SystemState loaded;
    // Fields are stored straight into the record as they are read, so a failed load leaves it
    // partly filled. A caller has to check the result before using it.
    readSection(loaded, {bytes.begin(), bytes.begin() + 100}, 138);
    EXPECT_EQ(loaded.playTimeSeconds, 4321);   // read before the cut
    EXPECT_EQ(loaded.fogOpacity, 255);         // beyond it: the default
}

TEST(SystemStateSave, DamagedCountsAreRefusedBeforeAnythingGrows) {
    auto bytes = section(variedRecord(), 138, kLongLists);
    // The offset holds for version 138 with this record. The assertion on the next line, for two
    // party names, fails first if the layout ahead of the count changes.
    const std::size_t partyCount = 183;   // right after the fixed head
    ASSERT_EQ(bytes[partyCount], 2);
    for (const std::uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
        // The count is stored lowest byte first. 0x7FFFFFFF is the largest positive count and
        // 0xFFFFFFFF reads as -1, so both the upper and the lower bound are tried.
        for (int i = 0; i < 4; ++i) bytes[partyCount + i] = static_cast<std::uint8_t>(count >> (8 * i));
        Game_SystemState loaded;
        EXPECT_FALSE(readSection(loaded, bytes, 138));
        EXPECT_TRUE(loaded.partyNames.empty());
    }
}

TEST(SystemStateSave, SoundsPlayedByFileNameAreSavedAsMinusThree) {
    struct Case {
        std::int32_t id, records, saved;
    };
    // The last ten records of a sound list are slots for sounds played by file name. With 30
    // records the slots start at 20, so 19 is saved as it is and 20 becomes -3. With a count of -1
    // the start falls to -11, and even id -1 becomes -3.
    const Case cases[] = {{5, 30, 5}, {19, 30, 19}, {20, 30, -3}, {-1, -1, -3}, {-3, 30, -3}};
    for (const Case& c : cases) {
        Game_SystemState s;
        s.currentBgmId = c.id;
        Game_SystemState loaded;
        ASSERT_TRUE(readSection(loaded, section(s, 138, {c.records, 100}), 138));
        EXPECT_EQ(loaded.currentBgmId, c.saved) << c.id << " of " << c.records;
    }
}

TEST(SystemStateSave, SoundIdsAreMeasuredAgainstTheSystemDatabase) {
    const Game_Database before = SystemDatabase;
    SystemDatabase = Game_Database();
    SystemDatabase.tables.resize(3);
    SystemDatabase.tables[1].records.resize(30);   // BGM: ids 20..29 are the by-name slots
    SystemDatabase.tables[2].records.resize(12);   // BGS: ids 2..11
    Game_SystemState s;
    s.currentBgmId = 19;
    s.currentBgsId = 2;
    SaveStream out;
    out.beginWrite(true);
    // Without explicit lists, writeSave takes the record counts from SystemDatabase, table 1 for
    // BGM and table 2 for BGS. Both passes must run before the database is restored.
    s.writeSave(out);
    out.beginWrite(false, static_cast<std::size_t>(out.position));
    s.writeSave(out);
    SystemDatabase = before;
    Game_SystemState loaded;
    ASSERT_TRUE(readSection(loaded, out.buffer, kSystemStateSaveVersion));
    EXPECT_EQ(loaded.currentBgmId, 19);
    // Twelve records put the first by-name slot at 12 - 10 = 2, so id 2 already counts as played
    // by file name.
    EXPECT_EQ(loaded.currentBgsId, -3);
}

TEST(SystemStateSave, LoadingKeepsTheSpeedAndAppliesTheLanguageOverride) {
    Game_SystemState saved = variedRecord();
    saved.speedMode = 2;
    saved.speedFactor = 0.25f;
    const int language = SystemLanguage;
    struct Case {
        std::int32_t override;
        int language;
    };
    for (const Case c : {Case{7, 1}, Case{-5, 0}, Case{0, 0}}) {
        // The language starts as the opposite of the expected one, so a match shows that loading
        // changed it. A positive override selects 1, while 0 and -5 select 0.
        SystemLanguage = 1 - c.language;
        saved.languageOverride = c.override;
        Game_SystemState loaded;
        loaded.speedMode = 1;
        loaded.speedFactor = 0.5f;
        ASSERT_TRUE(readSection(loaded, section(saved, 138), 138));
        EXPECT_EQ(SystemLanguage, c.language);
        // The saved record had mode 2 and factor 0.25. The loaded one must keep its own 1 and 0.5,
        // since the speed belongs to the running game and not to the save.
        EXPECT_EQ(loaded.speedMode, 1);
        EXPECT_EQ(loaded.speedFactor, 0.5f);
    }
    SystemLanguage = 0;
    saved.languageOverride = -1;
    Game_SystemState loaded;
    ASSERT_TRUE(readSection(loaded, section(saved, 138), 138));
    EXPECT_EQ(SystemLanguage, 0);
    SystemLanguage = language;
}

TEST(SystemStateSave, LegacySavesConvertEveryString) {
    Game_SystemState saved;
    const std::string katakanaA = "\x83\x41";   // "ア" in the Japanese code page
    saved.partyNames = {katakanaA};
    saved.bgmFileName = katakanaA;
    saved.fontSlotFaces = {katakanaA, "", "", "", ""};
    SaveStream in;
    // Reads directly, without readSection, because that helper marks the text as UTF-8. With
    // isUtf8 at 0 the two bytes 83 41 have to be converted from the Japanese code page.
    in.beginRead(section(saved, 138));
    in.version = 138;
    in.isUtf8 = 0;
    Game_SystemState loaded;
    ASSERT_TRUE(loaded.readSave(in));
    EXPECT_EQ(loaded.partyNames[0], "ア");
    EXPECT_EQ(loaded.bgmFileName, "ア");
    EXPECT_EQ(loaded.fontSlotFaces[0], "ア");
}

TEST(SystemStateSave, TooLongAStringIsCutWhenWritten) {
    Game_SystemState s;
    s.bgmFileName.assign(40000, 'a');
    s.seVolume = 42;
    Game_SystemState loaded;
    ASSERT_TRUE(readSection(loaded, section(s, 138), 138));
    EXPECT_EQ(loaded.bgmFileName.size(), 32766u);
    EXPECT_EQ(loaded.seVolume, 42);   // the fields after it are still in step

    // The leading "a" shifts the three-byte characters so that the limit falls inside one: 32766 -
    // 1 = 32765 bytes hold 10921 whole characters, and 1 + 10921 x 3 = 32764. Without it 32766
    // would divide evenly and no character would be split.
    s.bgmFileName = "a";
    for (int i = 0; i < 13000; ++i) s.bgmFileName += "ア";
    ASSERT_TRUE(readSection(loaded, section(s, 138), 138));
    EXPECT_EQ(loaded.bgmFileName.size(), 32764u);   // no half character at the cut
    EXPECT_TRUE(loaded.bgmFileName.ends_with("ア"));
}

TEST(SystemState, ResetFollowsTheScreenTileSizeAndSpeedSetting) {
    StartupState& startup = startupState();
    const StartupState before = startup;
    const PlayerSettings player = playerSettings();
    struct Case {
        int width, scale, tile, version, frameSkip;
        int fontSize, sysVar23, sysVar6, sysVar26, speedMode;
    };
    // The frame skip is limited to 0..2, so 9 becomes 2 and -3 becomes 0. Data versions 230 and
    // 231 stand on either side of a change in sysVar26, from 14 to 7.
    const Case cases[] = {
        {640, 1, 32, 0, 1, 22, 10, 137, -999, 1},
        {800, 1, 16, 230, 9, 28, 10, 68, 14, 2},
        {640, 2, 48, 231, -3, 12, 5, 206, 7, 0},
    };
    for (const Case& c : cases) {
        startup.screenWidth = c.width;
        startup.screenScale = c.scale;
        startup.tileSize = c.tile;
        startup.gameDataVersion = c.version;
        playerSettings().frameSkip = c.frameSkip;
        // Constructing a record reaches beyond the object: it writes the limited frame skip back
        // to the player settings and sets the speed factor of the live record.
        Game_SystemState s;
        EXPECT_EQ(s.messageFontSize, c.fontSize);
        EXPECT_EQ(s.sysVar23, c.sysVar23);
        EXPECT_EQ(s.sysVar6, c.sysVar6);
        EXPECT_EQ(s.sysVar26, c.sysVar26);
        EXPECT_EQ(s.speedMode, c.speedMode);
        EXPECT_EQ(playerSettings().frameSkip, c.speedMode);
        EXPECT_EQ(liveSystemState().speedFactor, static_cast<float>(kSpeedFactors[c.speedMode]));
    }
    startup = before;
    playerSettings() = player;
    // The live record is reset only after the start-up values and settings are back, because reset
    // derives its values from them.
    liveSystemState().reset();
    const Game_SystemState fresh;
    EXPECT_EQ(fresh.keyConfig.keyboard[0], 144);
    EXPECT_EQ(fresh.partyValues, (std::vector<std::int32_t>(5, -1)));
    EXPECT_EQ(fresh.tone.remaining, -1);
    EXPECT_EQ(fresh.filters.screenGraph, -1);
    EXPECT_EQ(fresh.mainInterpreter.isMain, 1);
}

TEST(SystemState, CopiesNeverShareKitHandles) {
    Game_SystemState live;
    live.captures.softImage[0] = kitMakeSoftImage(4, 4);
    live.captures.softImage[1] = kitMakeSoftImage(4, 4);
    ASSERT_GT(live.captures.softImage[0], 0);
    int w = 0, h = 0;
    {
        // A copy gets -1 for its image handles, by construction and by assignment alike. If it
        // kept them, its destruction at the end of this block would delete images the live record
        // still uses.
        const Game_SystemState snapshot(live);
        EXPECT_EQ(snapshot.captures.softImage[0], -1);
        Game_SystemState assigned;
        assigned = live;
        EXPECT_EQ(assigned.captures.softImage[1], -1);
    }
    EXPECT_EQ(kitGetSoftImageSize(live.captures.softImage[0], &w, &h), 0);   // still the live one's

    const int oldHandle = live.captures.softImage[0];
    // Move assignment has to release the old images before taking over the new handles. Asking for
    // the size of the old handle then fails with -1.
    live = Game_SystemState();   // a replaced record releases its own
    EXPECT_EQ(live.captures.softImage[0], -1);
    EXPECT_EQ(kitGetSoftImageSize(oldHandle, &w, &h), -1);

    Game_SystemState owner;
    owner.captures.softImage[0] = kitMakeSoftImage(2, 2);
    const int moved = owner.captures.softImage[0];
    // Moving hands over the handle and leaves -1 in the source, so only one of the two records
    // releases the image.
    Game_SystemState taker(std::move(owner));
    EXPECT_EQ(taker.captures.softImage[0], moved);
    EXPECT_EQ(owner.captures.softImage[0], -1);
}

}  // namespace
