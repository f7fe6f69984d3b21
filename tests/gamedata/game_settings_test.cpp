/*
 * Checks how the tables of Game.dat (bytes, shorts and texts) are read over built-in defaults, and
 * what the accessors make of the values. The tests change a default file model, turn it into bytes
 * with the support writer and load those into a GameSettingsData. Values a file lacks keep what
 * was there before, so a second load into the same object builds on the first. The loader returns
 * 1 on success and 0 on refusal, and it sets global language values as a side effect.
 */
#include "gamedata/game_settings.h"

#include <gtest/gtest.h>

#include "catalogue/text_encoding.h"
#include "catalogue/translate.h"
#include "support/game_settings_writer.h"

namespace {

// Reading Game.dat changes the program's languages; every test puts them back.
class GameSettingsTest : public ::testing::Test {
protected:
    void TearDown() override {
        DataLanguageIndex = savedDataLanguage_;
        SystemLanguage = savedSystemLanguage_;
        gameDataTextIsUtf8 = savedUtf8_;
    }

    int read(const support::GameSettingsFile& file, bool showMessages = false) {
        return loadGameSettingsBytes(support::writeGameSettings(file), showMessages, settings);
    }

    GameSettingsData settings;

private:
    // Google Test builds a new fixture for every test, so these initialisers take the values
    // before the test body can change them.
    int savedDataLanguage_ = DataLanguageIndex;
    int savedSystemLanguage_ = SystemLanguage;
    int savedUtf8_ = gameDataTextIsUtf8;
};

TEST_F(GameSettingsTest, DefaultsBeforeAnyFile) {
    EXPECT_EQ(settings.bytes.size(), 35u);
    EXPECT_EQ(settings.shorts.size(), 22u);
    EXPECT_EQ(settings.texts.size(), 13u);
    EXPECT_EQ(settings.tileSizeSetting(), 32);
    EXPECT_EQ(settings.frameRateSetting(), 60);
    EXPECT_EQ(settings.gameSettingByte(32), 1);
    EXPECT_EQ(settings.speedTableA(6), 64);
    EXPECT_EQ(settings.speedTableB(0), 1);
    EXPECT_EQ(settings.gameDataVersion(), 10000);
    EXPECT_EQ(settings.editorVersion(), 313);
    EXPECT_EQ(settings.gameTitle(), translateText("新規ゲーム名"));
    EXPECT_EQ(settings.gameSettingText(1), "0000-0000");
    EXPECT_EQ(settings.byte(500), 0);
    EXPECT_EQ(settings.text(-1), "");
}

TEST_F(GameSettingsTest, ReadsEveryTablePlainAndScrambled) {
    for (bool scrambled : {false, true}) {
        SCOPED_TRACE(scrambled);
        auto file = support::defaultGameSettingsFile();
        file.scrambled = scrambled;
        file.seeds = {0x11, 0x22, 0x33};
        file.bytes[kTileSizeSetting] = 48;
        file.bytes[kSnapScreenSize] = 1;
        file.texts[kGameTitle] = "勇者の旅";
        file.texts[kFirstFontFace + 1] = "MS Gothic";
        file.shorts[kGameScreenWidth] = 800;
        file.shorts[kGameScreenHeight] = 600;
        file.shorts[kGameDataVersion] = 310;
        // The length is given because a plain literal would stop at the inner NUL; the reader must
        // keep all three bytes.
        file.scatteredText = std::string("a\0b", 3);
        // Both 0xC3 and 0xC2 are accepted as an end byte here, while 0x00 is refused further down.
        file.endByte = scrambled ? 0xC3 : 0xC2;
        // A fresh object per pass, so values from the plain file cannot hide a failure in the
        // scrambled one.
        GameSettingsData read;
        ASSERT_EQ(loadGameSettingsBytes(support::writeGameSettings(file), false, read), 1);
        EXPECT_EQ(read.tileSizeSetting(), 48);
        EXPECT_EQ(read.gameTitle(), "勇者の旅");
        EXPECT_EQ(read.fontFaceSetting(1), "MS Gothic");
        EXPECT_EQ(read.gameScreenWidth(), 800);
        EXPECT_EQ(read.gameScreenHeight(), 600);
        EXPECT_EQ(read.gameDataVersion(), 310);
        EXPECT_EQ(read.text(kScatteredText), std::string("a\0b", 3));
        EXPECT_EQ(gameDataTextIsUtf8, 1);
    }
}

TEST_F(GameSettingsTest, TablesOnlyGrow) {
    auto file = support::defaultGameSettingsFile();
    file.bytes.assign(30, 2);
    file.shorts.resize(10);
    file.texts.resize(3);
    ASSERT_EQ(read(file), 1);
    EXPECT_EQ(settings.bytes.size(), 35u);
    EXPECT_EQ(settings.byte(29), 2);
    EXPECT_EQ(settings.byte(32), 1);  // past the stored 30: still the default
    EXPECT_EQ(settings.byte(34), 0);
    EXPECT_EQ(settings.editorVersion(), 313);

    file = support::defaultGameSettingsFile();
    // resize fills only the added entries, so those already there stay at their defaults while the
    // table in memory grows to 40.
    file.bytes.resize(40, 9);
    file.texts.resize(15, "extra");
    file.shorts.resize(25, 7);
    ASSERT_EQ(read(file), 1);
    EXPECT_EQ(settings.bytes.size(), 40u);
    EXPECT_EQ(settings.byte(39), 9);
    EXPECT_EQ(settings.tileSizeSetting(), 32);
    EXPECT_EQ(settings.texts.size(), 15u);
    EXPECT_EQ(settings.shorts.size(), 25u);
}

TEST_F(GameSettingsTest, LanguageByteChoosesTheCodePageBeforeTextsAreRead) {
    auto file = support::defaultGameSettingsFile();
    // Legacy texts depend on the code page, so the language byte has to take effect before the
    // title is decoded. Stored 0 selects index 1.
    file.utf8 = false;
    file.bytes[kDataLanguageSetting] = 0;
    file.bytes[kSystemLanguageSetting] = 0;
    file.texts[kGameTitle] = "ゲーム";
    ASSERT_EQ(read(file), 1);
    EXPECT_EQ(DataLanguageIndex, 1);
    EXPECT_EQ(SystemLanguage, 0);
    EXPECT_EQ(settings.gameTitle(), "ゲーム");
    EXPECT_EQ(gameDataTextIsUtf8, 0);

    file.bytes[kDataLanguageSetting] = 5;  // code page 1252
    file.texts[kGameTitle] = "Café";
    ASSERT_EQ(read(file), 1);
    EXPECT_EQ(DataLanguageIndex, 5);
    // The system language byte is still 0. The result then follows the data language: 0 with index
    // 1 above, 1 with index 5 here.
    EXPECT_EQ(SystemLanguage, 1);
    EXPECT_EQ(settings.gameTitle(), "Café");
}

TEST_F(GameSettingsTest, ScreenSizeAndMinimums) {
    struct Case {
        int tileSize, snap, width, height;
        int expectedWidth, expectedHeight;
    };
    // Without snap the size is 20 by 15 tiles: tile size 7 gives 140 x 105, and 200 would give
    // 4000 x 3000, which is held to 1920 x 1440. With snap 1 the stored size is used within
    // limits, so 3000 becomes 1920 and 50 becomes 100.
    const Case cases[] = {
        {16, 0, 999, 999, 320, 240},   {7, 0, 640, 480, 140, 105},     {96, 0, 640, 480, 1920, 1440},
        {32, 1, 3000, 50, 1920, 100},  {0, 0, 640, 480, 100, 100},     // a damaged tile size: not 0 x 0
        {200, 0, 640, 480, 1920, 1440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tileSize * 10 + c.snap);
        auto file = support::defaultGameSettingsFile();
        file.bytes[kTileSizeSetting] = static_cast<std::uint8_t>(c.tileSize);
        file.bytes[kSnapScreenSize] = static_cast<std::uint8_t>(c.snap);
        file.shorts[kGameScreenWidth] = static_cast<std::int16_t>(c.width);
        file.shorts[kGameScreenHeight] = static_cast<std::int16_t>(c.height);
        file.shorts[3] = 0;
        file.shorts[14] = -5;
        ASSERT_EQ(read(file), 1);
        EXPECT_EQ(settings.gameScreenWidth(), c.expectedWidth);
        EXPECT_EQ(settings.gameScreenHeight(), c.expectedHeight);
        EXPECT_EQ(settings.speedTableA(1), 1);
        EXPECT_EQ(settings.speedTableB(6), 1);
    }
}

TEST_F(GameSettingsTest, LegacyDataClaimingVersion10000Is229) {
    for (bool utf8 : {true, false}) {
        auto file = support::defaultGameSettingsFile();
        file.utf8 = utf8;
        GameSettingsData read;
        ASSERT_EQ(loadGameSettingsBytes(support::writeGameSettings(file), false, read), 1);
        // The default file stores 10000. In a file with legacy texts that number is taken as 229;
        // with UTF-8 texts it stands.
        EXPECT_EQ(read.gameDataVersion(), utf8 ? 10000 : 229);
    }
}

TEST_F(GameSettingsTest, NewerDataIsWarnedAboutAndStillRead) {
    for (int version : {313, 314}) {
        auto file = support::defaultGameSettingsFile();
        file.shorts[kEditorVersion] = static_cast<std::int16_t>(version);
        testing::internal::CaptureStderr();
        EXPECT_EQ(read(file, /*showMessages=*/true), 1);
        const std::string shown = testing::internal::GetCapturedStderr();
        // Version 313 equals the default editor version and must not bring up a message naming
        // both versions; 314 must name the file's 3.14 and the reader's 3.13.
        EXPECT_EQ(shown.find("3.14") != std::string::npos && shown.find("3.13") != std::string::npos, version == 314);
    }
}

TEST_F(GameSettingsTest, DamagedFilesAreRefused) {
    auto file = support::defaultGameSettingsFile();
    file.endByte = 0x00;
    file.bytes[kTileSizeSetting] = 20;
    EXPECT_EQ(read(file), 0);
    EXPECT_EQ(settings.tileSizeSetting(), 20);  // what was read before the end byte stays

    const auto good = support::writeGameSettings(support::defaultGameSettingsFile());
    // The end byte comes last, so a file cut anywhere lacks at least that; the empty file is tried
    // too.
    for (std::size_t keep = 0; keep < good.size(); keep += 7) {
        SCOPED_TRACE(keep);
        GameSettingsData read;
        EXPECT_EQ(loadGameSettingsBytes({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep)}, false, read), 0);
    }
    struct Patch {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    // Offset 13 is the highest byte of the four-byte byte count, which starts at 10: 0x7F makes it
    // huge and 0x80 makes it negative.
    const Patch patches[] = {
        {"byte count past the end", 13, 0x7F},
        {"negative byte count", 13, 0x80},
    };
    for (const auto& p : patches) {
        SCOPED_TRACE(p.name);
        auto damaged = good;
        damaged[p.at] = p.value;
        GameSettingsData read;
        EXPECT_EQ(loadGameSettingsBytes(damaged, false, read), 0);
    }
}

TEST_F(GameSettingsTest, MissingFileLeavesSettingsAlone) {
    // Kept as a copy to compare with the global settings after the failed load.
    const GameSettingsData before = gameSettings();
    EXPECT_EQ(loadGameSettings("no/such/Game.dat", false), 0);
    EXPECT_EQ(gameSettings().bytes, before.bytes);
    EXPECT_EQ(gameSettings().texts, before.texts);
}

}  // namespace
