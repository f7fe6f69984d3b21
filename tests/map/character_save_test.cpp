// The character block and the player's section: round trips, older layouts, cut files and the
// follower count of damaged or foreign saves.

#include <gtest/gtest.h>

#include "base/save_stream.h"
#include "catalogue/text_encoding.h"
#include "map/game_character.h"
#include "map/map_fixture.h"
#include "save/save_manager.h"
#include "support/save_section.h"

namespace {

// Returns the bytes that writeSave produces for the static type of the argument. A player passed
// as a Game_Character therefore yields only the character block, without followers or histories.
template <class T>
std::vector<std::uint8_t> blockOf(const T& who) {
    return support::writtenSection([&](SaveStream& out) { who.writeSave(out); });
}

SaveStream readerOf(std::vector<std::uint8_t> bytes, std::int16_t version = kSaveVersion) {
    return support::sectionReader(std::move(bytes), version);
}

// The bytes a character without overlays has in a save of an older version: the gated
// fields all come last, newest last.
std::vector<std::uint8_t> olderBlockOf(const Game_Character& c, std::int16_t version) {
    // Writes the current layout and cuts the newer fields off its end, which works only because
    // they come last. Each version test adds the bytes of one gate, so older versions add up: 137
    // loses 4 + 15 = 19 bytes and 100 loses all 53. Overlay names would make the block longer by
    // an amount these sums do not count, so the character must have none.
    std::vector<std::uint8_t> bytes = blockOf(c);
    std::size_t tail = 0;
    if (version < 139) tail += 4;
    if (version < 138) tail += 2 + 4 + 1 + 4 + 4;
    if (version < 133) tail += 12;
    if (version < 120) tail += 4;
    if (version < 115) tail += 16;
    if (version < 112) tail += 2;
    bytes.resize(bytes.size() - tail);
    return bytes;
}

// Fills the character with distinctive values, so that a field that is skipped or read from the
// wrong place shows up in a comparison. It sets no overlays, as olderBlockOf requires.
Game_Character sampleCharacter() {
    Game_Character c;
    c.id = 7;
    c.x = 5;
    c.y = 9;
    c.height = 3;
    c.tileGraphic = 44;
    c.setGraphic("hero$.png");
    c.opacity = 120;
    c.direction = DirLeft;
    c.pattern = 2;
    c.forcedRoute = 1;
    c.moveFrequency = 4;
    c.animSpeed = 5;
    c.routeStep = 3;
    c.reservedValues = {1, -2, 3};
    c.walkAnime = 0;
    c.blinkPeriod = 30;
    c.stepSize = 2;
    c.opacityShiftRemaining = 8;
    c.fixedCell = 6;
    c.maskLayer = 1;
    c.shiftX = 5;
    c.shiftY = -3;
    c.walkInPlace = 1;
    return c;
}

class CharacterSave : public testing::Test {
protected:
    // The test framework builds a new fixture for each test, so this scope lasts exactly as long
    // as one test.
    maptest::StartupScope startup;
};

TEST_F(CharacterSave, CharacterRoundTripKeepsEveryFieldAndTheShiftedPosition) {
    Game_Character c = sampleCharacter();
    c.setOverlayGraphic("hat.png", 1);
    // Overlay slots count from 1. Filling 1 and 3 leaves slot 2 as an empty name, which has to
    // survive the save for the cape to stay in its place.
    c.setOverlayGraphic("cape.png", 3);
    const std::vector<std::uint8_t> bytes = blockOf(c);
    Game_Character back;
    SaveStream in = readerOf(bytes);
    ASSERT_TRUE(back.readSave(in));
    // The reader must stop exactly at the end, since in a whole save the next data would follow
    // there.
    EXPECT_EQ(in.position, static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(blockOf(back), bytes) << "every saved field came back";
    EXPECT_EQ(back.sheetKind, SheetKind::SingleImage);
    EXPECT_EQ(back.overlayGraphics, (std::vector<std::string>{"hat.png", "", "cape.png"}));
    // One half tile is 64 real units and one pixel of shift is 4, so x gives 320 + 20 = 340 and y
    // gives 576 - 12 = 564.
    EXPECT_EQ(back.realX, 5 * 32 * 2 + 5 * 4) << "a shifted character does not slide back";
    EXPECT_EQ(back.realY, 9 * 32 * 2 - 3 * 4);
}

// A save in the game's legacy code page: the graphic name is converted to UTF-8, the overlay
// names are taken as they are stored.
TEST_F(CharacterSave, ALegacySaveConvertsTheGraphicNameButNotTheOverlays) {
    const std::string word = "\x8C\xAF";   // a Japanese word in code page 932
    const std::string utf8Word = legacyToUtf8(word, "jpn_jpn.932");
    // These two checks make sure that the conversion works and changes the word. Without them the
    // test could not tell a converted name from an untouched one.
    ASSERT_FALSE(utf8Word.empty());
    ASSERT_NE(utf8Word, word);
    Game_Character c = sampleCharacter();
    c.setGraphic(word + ".png");
    c.setOverlayGraphic(word + "_hat.png", 1);
    const int language = DataLanguageIndex;
    // The data language is global and has to be set while readSave runs, because the name is
    // converted during the read. The old value is put back afterwards for the tests that follow.
    DataLanguageIndex = 1;
    Game_Character back;
    SaveStream in = readerOf(blockOf(c));
    in.isUtf8 = 0;
    ASSERT_TRUE(back.readSave(in));
    DataLanguageIndex = language;
    EXPECT_EQ(back.graphicName, utf8Word + ".png");
    EXPECT_EQ(back.overlayGraphics, (std::vector<std::string>{word + "_hat.png"}));
}

// The stored name begins with a 1 and not a 0, so an empty name is not written as a length of
// zero.
TEST_F(CharacterSave, AnEmptyGraphicNameIsOneZeroByte) {
    Game_Character c;
    c.id = 1;
    const std::vector<std::uint8_t> bytes = blockOf(c);
    const std::vector<std::uint8_t> name(bytes.begin() + 21, bytes.begin() + 24);
    EXPECT_EQ(name, (std::vector<std::uint8_t>{1, 0, 0}));
}

// The versions lie on both sides of several gates. Each target field starts with a value that
// differs from the saved one, so a field missing from the layout can be seen to keep it. All five
// versions are below 139, so walkInPlace stays 9 throughout.
TEST_F(CharacterSave, OlderVersionsKeepTheFieldsTheyLack) {
    const Game_Character saved = sampleCharacter();
    for (const std::int16_t version : {std::int16_t{100}, std::int16_t{112}, std::int16_t{120}, std::int16_t{137},
                                       std::int16_t{138}}) {
        SCOPED_TRACE(version);
        const std::vector<std::uint8_t> bytes = olderBlockOf(saved, version);
        Game_Character back;
        back.walkInPlace = 9;
        back.shiftX = 11;
        back.stepSize = 7;
        back.blinkPeriod = 13;
        SaveStream in = readerOf(bytes, version);
        ASSERT_TRUE(back.readSave(in));
        EXPECT_EQ(in.position, static_cast<std::int32_t>(bytes.size()));
        EXPECT_EQ(back.walkInPlace, version >= 139 ? 1 : 9);
        EXPECT_EQ(back.shiftX, version >= 138 ? 5 : 11);
        EXPECT_EQ(back.stepSize, version >= 120 ? 2 : 7);
        EXPECT_EQ(back.blinkPeriod, version >= 115 ? 30 : 13);
        // Before version 138 the shift is not part of the save, and the 11 already in shiftX must
        // not leak into the position: realX is then 320, against 340 for version 138.
        EXPECT_EQ(back.realX, 5 * 64 + (version >= 138 ? 20 : 0));
    }
}

TEST_F(CharacterSave, PlayerRoundTripAndTheVersion137Layout) {
    Game_Player player;
    player.x = 4;
    player.setGraphic("p.png");
    player.followers[2].setGraphic("f.png");
    player.followersInStep = 1;
    player.moveHistory = {2, 4, 6};
    player.pixelHistoryX = {1, 2};
    player.pixelHistoryY = {3, 4};
    const std::vector<std::uint8_t> bytes = blockOf(player);
    Game_Player back;
    SaveStream in = readerOf(bytes);
    ASSERT_TRUE(back.readSave(in));
    EXPECT_EQ(blockOf(back), bytes);
    ASSERT_EQ(back.followers.size(), 5u);
    EXPECT_EQ(back.followers[2].graphicName, "f.png");

    // Version 137 ends after the move history; the pixel lists keep what they held.
    std::vector<std::uint8_t> old = olderBlockOf(player, 137);
    const std::vector<std::uint8_t> count = {5, 0, 0, 0};
    old.insert(old.end(), count.begin(), count.end());
    for (const Game_Character& f : player.followers) {
        const std::vector<std::uint8_t> block = olderBlockOf(f, 137);
        old.insert(old.end(), block.begin(), block.end());
    }
    // The first two bytes are followersInStep = 1. Then come the four-byte length 3 of the move
    // history and its values 2, 4 and 6.
    const std::vector<std::uint8_t> rest = {1, 0, 3, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 6, 0, 0, 0};
    old.insert(old.end(), rest.begin(), rest.end());
    Game_Player older;
    // The lists hold something beforehand, because keeping 9 and 8 differs visibly from being
    // emptied.
    older.pixelHistoryX = {9};
    older.pixelHistoryY = {8};
    SaveStream oldIn = readerOf(old, 137);
    ASSERT_TRUE(older.readSave(oldIn));
    EXPECT_EQ(oldIn.position, static_cast<std::int32_t>(old.size()));
    EXPECT_EQ(older.moveHistory, player.moveHistory);
    EXPECT_EQ(older.pixelHistoryX, std::vector<std::int32_t>{9});
    EXPECT_EQ(older.followers[2].graphicName, "f.png");
}

// A save with three or seven follower blocks still leaves exactly five followers.
TEST_F(CharacterSave, FollowerCountsOtherThanFiveKeepFiveFollowers) {
    Game_Player player;
    for (const std::int32_t f : {3, 7}) {
        SCOPED_TRACE(f);
        // The cast leaves out the player's own tail, so that the test can append its own follower
        // count and blocks.
        std::vector<std::uint8_t> bytes = blockOf(static_cast<const Game_Character&>(player));
        const std::vector<std::uint8_t> count = {static_cast<std::uint8_t>(f), 0, 0, 0};
        bytes.insert(bytes.end(), count.begin(), count.end());
        for (std::int32_t k = 0; k < f; ++k) {
            Game_Character c;
            c.id = 100 + k;
            const std::vector<std::uint8_t> block = blockOf(c);
            bytes.insert(bytes.end(), block.begin(), block.end());
        }
        // Ten bytes close an empty section: two for followersInStep, four for the length of the
        // move history and four for a single length shared by both pixel lists.
        const std::vector<std::uint8_t> rest = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        Game_Player back;
        SaveStream in = readerOf(bytes);
        ASSERT_TRUE(back.readSave(in));
        ASSERT_EQ(back.followers.size(), 5u);
        EXPECT_EQ(back.followers[0].id, 100);
        // With seven blocks the fifth follower takes id 104, and blocks six and seven are read
        // past and dropped. With three blocks the last two followers keep their initial state,
        // which for the fifth means id -7.
        EXPECT_EQ(back.followers[4].id, f >= 5 ? 104 : -7);
        EXPECT_EQ(in.position, static_cast<std::int32_t>(bytes.size()));
    }
}

// Names and lists are filled so that cuts also fall inside them. Every length short of the full
// one must make readSave return false with overflow set, and even then the player has its five
// followers.
TEST_F(CharacterSave, EveryCutOfThePlayerSectionFails) {
    Game_Player player;
    player.setGraphic("p.png");
    player.setOverlayGraphic("o.png", 2);
    player.moveHistory = {2, 4};
    player.pixelHistoryX = {1};
    player.pixelHistoryY = {2};
    const std::vector<std::uint8_t> bytes = blockOf(player);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        Game_Player back;
        SaveStream in = readerOf(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        ASSERT_FALSE(back.readSave(in)) << cut;
        ASSERT_EQ(in.overflow, 1) << cut;
        ASSERT_EQ(back.followers.size(), 5u);
    }
}

}  // namespace
