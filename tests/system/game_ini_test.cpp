/*
 * Checks the Game.ini code in three stages: parsing text, formatting it from a template, and the
 * round trip through a real file. Parsing returns its own GameIniContents, while readGameIni hands
 * five values back by reference and puts others, such as the proxy, into the global
 * playerSettings(). That object and SystemLanguage are shared by the whole process, so the tests
 * that change them save the old value first and put it back at the end.
 */
#include "system/game_ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalogue/translate.h"
#include "support/temp_folder.h"

namespace {

// Binary mode keeps the bytes as they are on disk, so the checks on line ends see what was really
// written.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ParseGameIni, MissingKeysTakeTheirDefaults) {
    const GameIniContents c = parseGameIni("start=1\r\n");   // letter case matters: not found
    EXPECT_EQ(c.start, 0);
    EXPECT_EQ(c.settings.windowModeFlag, 1);
    EXPECT_EQ(c.settings.soundMode, 3);
    EXPECT_EQ(c.settings.screenShotFlag, 1);
    EXPECT_EQ(c.settings.f12Reset, 1);
    EXPECT_EQ(c.settings.clipBoardUse, 1);
    EXPECT_EQ(c.settings.proxy, "");
}

// The pointer to member lets one table check different settings. How much of a value is read
// depends on the key: WindowModeFlag takes two characters, so "-1" and "12" come through whole,
// while SEandBGM takes one and "12" reads as 1.
TEST(ParseGameIni, TakesAsManyCharactersAsEachKeyReads) {
    struct Case {
        const char* text;
        std::int32_t PlayerSettings::*field;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"WindowModeFlag=-1\r\n", &PlayerSettings::windowModeFlag, -1},
        {"WindowModeFlag=12\r\n", &PlayerSettings::windowModeFlag, 12},
        {"SEandBGM=12\r\n", &PlayerSettings::soundMode, 1},
        {"FrameSkip=", &PlayerSettings::frameSkip, 0},                 // "=" at the very end
        {"FrameSkip = 2\r\n", &PlayerSettings::frameSkip, 2},          // spaces do not count
        {"SoftModeFlag=x\r\n", &PlayerSettings::softModeFlag, 0},      // a non-digit reads 0
        {"XDisplay_Number=3", &PlayerSettings::displayNumber, 3},      // found anywhere
        {"SEandBGM=2  # 0:SE･BGMなし 1:SEのみ\r\n", &PlayerSettings::soundMode, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseGameIni(c.text).settings.*c.field, c.expected);
    }
    // Start is checked apart from the table because it lies in GameIniContents itself and not in
    // its settings. The second value is too large for 32 bits and stops at the largest
    // std::int32_t.
    EXPECT_EQ(parseGameIni("Start=123\r\n").start, 123);
    EXPECT_EQ(parseGameIni("Start=99999999999\r\n").start, 2147483647);   // saturated, not undefined
}

// One key is the beginning of the other, so the third case puts ProxyPort first: a search for
// "Proxy" without its "=" would stop at the wrong line. An empty value must also end at its own
// line and not run on into the next.
TEST(ParseGameIni, ProxyValuesAreReadWholeWhateverTheLineEnd) {
    struct Case {
        const char* text;
        const char* proxy;
    };
    const Case cases[] = {
        {"Proxy=host:8080\r\nProxyPort=80\r\n", "host:8080"},
        {"Proxy=host:8080\nProxyPort=80\n", "host:8080"},   // LF only
        {"ProxyPort=80\r\nProxy=host:8080", "host:8080"},    // last line without a line end
        {"Proxy=\r\nProxyPort=80\r\n", ""},                  // empty value
        {"Proxy=", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseGameIni(c.text).settings.proxy, c.proxy);
    }
    EXPECT_EQ(parseGameIni("Proxy=a\nProxyPort=8080").settings.proxyPort, "8080");
}

TEST(ParseGameIni, StopsAtTheFirstZeroByte) {
    // The length is given because a string made from the bare literal would already end at the
    // zero byte. FrameSkip and its line end take 13 characters, and the proxy line comes after the
    // zero.
    const std::string text("FrameSkip=1\r\n\0Proxy=hidden\r\n", 29);
    const GameIniContents c = parseGameIni(text);
    EXPECT_EQ(c.settings.frameSkip, 1);
    EXPECT_EQ(c.settings.proxy, "");
}

TEST(GameIniFile, RoundTripsThroughTheFileWithCrLfLineEnds) {
    support::TempFolder folder;
    const std::string path = (folder.path / "Game.ini").string();
    PlayerSettings& live = playerSettings();
    const PlayerSettings saved = live;
    // Starting from default settings and changing a few gives the file values that differ from the
    // defaults, such as sound mode 2 instead of 3, so a key that was not read back would show.
    live = PlayerSettings{};
    live.softModeFlag = 1;
    live.windowModeFlag = 0;
    live.soundMode = 2;
    live.proxy = "proxy.example:3128";
    live.proxyPort = "3128";
    live.displayNumber = 2;
    live.selectedTextToClipBoardF2 = 1;
    // The two numbers are the start value and the frame skip, which come back below as 1 and 2.
    // The rest of the file is taken from the live settings.
    ASSERT_TRUE(writeGameIni(1, 2, path));

    const std::string onDisk = readFile(path);
    EXPECT_TRUE(onDisk.starts_with("Start=1\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\n")) << onDisk;
    // Two line feeds in a row would mean an empty line ended by LF alone.
    EXPECT_EQ(onDisk.find("\n\n"), std::string::npos);
    EXPECT_NE(onDisk.find("Proxy=proxy.example:3128\r\n"), std::string::npos);

    // The live settings are copied and then cleared before reading, so a match below can only come
    // from the file.
    const PlayerSettings written = live;
    live = PlayerSettings{};
    std::int32_t start = 0, soft = 0, window = 0, sound = 0, frameSkip = 0;
    readGameIni(start, soft, window, sound, frameSkip, path);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(soft, 1);
    EXPECT_EQ(window, 0);
    EXPECT_EQ(sound, 2);
    EXPECT_EQ(frameSkip, 2);
    EXPECT_EQ(live.proxy, written.proxy);
    EXPECT_EQ(live.proxyPort, written.proxyPort);
    EXPECT_EQ(live.displayNumber, 2);
    EXPECT_EQ(live.selectedTextToClipBoardF2, 1);
    live = saved;
}

TEST(GameIniFile, OnlyTheStartOfAHugeFileIsRead) {
    support::TempFolder folder;
    const auto path = folder.path / "Game.ini";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. The 100000 filler characters push SEandBGM out of reach.
    std::ofstream(path, std::ios::binary) << "FrameSkip=2\r\n" << std::string(100000, '#') << "\r\nSEandBGM=1\r\n";
    const PlayerSettings saved = playerSettings();
    std::int32_t start = 0, soft = 0, window = 0, sound = 0, frameSkip = 0;
    readGameIni(start, soft, window, sound, frameSkip, path.string());
    // Reading has overwritten the global settings, so they are restored at once; the values
    // checked next are local copies.
    playerSettings() = saved;
    EXPECT_EQ(frameSkip, 2);
    EXPECT_EQ(sound, 3);   // beyond what is read: the default
}

TEST(GameIniFile, MissingFileGivesDefaultsAndAFailedWriteIsReported) {
    support::TempFolder folder;
    // None of the defaults checked below is 5, so each check shows that the call really replaced
    // the value.
    std::int32_t start = 5, soft = 5, window = 5, sound = 5, frameSkip = 5;
    readGameIni(start, soft, window, sound, frameSkip, (folder.path / "none.ini").string());
    EXPECT_EQ(start, 0);
    EXPECT_EQ(window, 1);
    EXPECT_EQ(sound, 3);
    testing::internal::CaptureStderr();   // the message box without a display
    // The parent folder does not exist, so the file cannot be created and the write has to return
    // false.
    EXPECT_FALSE(writeGameIni(0, 0, (folder.path / "no-such-folder" / "Game.ini").string()));
    testing::internal::GetCapturedStderr();
}

TEST(FormatGameIni, EveryLanguageKeepsTheKeys) {
    const int language = SystemLanguage;
    // For each language the text is formatted and parsed back, so a translated template that lost
    // or changed one of the checked keys would show as a wrong value. The frame skip of 1 passed
    // in differs from the default of 0 and proves that its slot was filled.
    for (int lang : {0, 1}) {
        SystemLanguage = lang;
        const std::string text = formatGameIni(PlayerSettings{}, 0, 1);
        EXPECT_EQ(text.find(kMissingMessageText), std::string::npos);
        const GameIniContents back = parseGameIni(text);
        EXPECT_EQ(back.settings.frameSkip, 1);
        EXPECT_EQ(back.settings.soundMode, 3);
        EXPECT_EQ(back.settings.selectedTextToClipBoardF2, 0);
    }
    SystemLanguage = language;
}

}  // namespace

namespace {

TEST(FormatGameIni, AnUnusableTranslatedTemplateFallsBackToTheBuiltInOne) {
    // A usable template has 14 slots in a fixed order: five numbers, the two proxy strings, then
    // seven more numbers. The comment after SEandBGM shows that other text is allowed between
    // them.
    const std::string good =
        "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # comment\nFrameSkip=%d\nProxy=%s\n"
        "ProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\n"
        "MainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n";
    EXPECT_TRUE(isUsableGameIniTemplate(good));
    struct Case {
        const char* name;
        std::string text;
    };
    // Each case is the good template spoiled in one place, so a rejection has a single cause. The
    // replaced lengths must match the text searched for: 9 for "F12_Reset", 8 for "Proxy=%s" and 7
    // for "comment".
    const Case bad[] = {
        {"missing text", kMissingMessageText},
        {"a key lost", std::string(good).replace(good.find("F12_Reset"), 9, "F12Reset")},
        {"slots swapped", std::string(good).replace(good.find("Proxy=%s"), 8, "Proxy=%d")},
        {"an extra slot", good + "%s"},
        {"a slot in the comment", std::string(good).replace(good.find("comment"), 7, "100%d")},
    };
    for (const Case& c : bad) EXPECT_FALSE(isUsableGameIniTemplate(c.text)) << c.name;
}

}  // namespace
