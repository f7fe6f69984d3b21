// The real executable, started as a player would start it: a copy sits in a folder of its own,
// and the game's folder is where the player is started (or the parent of an absolute "-f"
// folder), so Game.ini, the error log and the saves land there and never beside the executable.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gamedata/data_file_stream.h"
#include "kit/graphics.h"
#include "support/headless_player.h"
#include "support/movie_writer.h"
#include "support/mp4_boxes.h"
#include "support/player_process.h"
#include "support/common_event_writer.h"
#include "support/event_command_writer.h"
#include "support/game_settings_writer.h"
#include "support/sample_game.h"
#include "support/soundfont_writer.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"
#include "system/game_ini.h"

namespace fs = std::filesystem;

namespace {

using support::runShellCommand;

using support::readText;

using support::writeBytes;

// The colour of a pixel of a PNG the player dumped, or 0 when it cannot be read.
std::uint32_t dumpedPixel(const fs::path& png, int x, int y) {
    const int image = kitLoadImage(png.string());
    KitSurface* pixels = kitImagePixels(image);
    const std::uint32_t colour = pixels ? pixels->at(x, y) : 0;
    kitDeleteImage(image);
    return colour;
}

// Everything of a run sits in one temporary folder: bin/ holds the executable, alone, and game/
// is the game's folder, where the player is started and everything it writes lands.
class PlayerGame : public ::testing::Test {
protected:
    support::TempFolder folder;
    fs::path bin = folder.path / "bin";
    fs::path player = bin / "zoka-player";
    fs::path game = folder.path / "game";
    fs::path data = game / "Data";

    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(game);
        std::error_code error;
        fs::create_hard_link(ZOKA_PLAYER_PATH, player, error);
        if (error) fs::copy_file(ZOKA_PLAYER_PATH, player);
    }

    // Runs the copy headless for the frames given, started in the game's folder (or in from);
    // settings holds more environment settings. The dumps and the log go to the game's folder.
    int play(int frames, const std::string& arguments = "", const std::string& settings = "",
             const fs::path& from = {}) {
        const std::string dir = game.string();
        return runShellCommand("cd " + (from.empty() ? dir : from.string()) + " && ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=" +
                   std::to_string(frames) + " ZOKA_HEADLESS_DUMP=" + std::to_string(frames) +
                   " ZOKA_HEADLESS_DUMP_DIR=" + dir + " ZOKA_HEADLESS_LOG=" + dir + "/log.txt " + settings + " " +
                   player.string() + " " + arguments + " 2>" + dir + "/stderr.txt");
    }
    // Message boxes shown before the kit starts go to stderr, later ones to the log.
    std::string log() const { return readText(game / "log.txt") + readText(game / "stderr.txt"); }
    std::string gameIni() const { return readText(game / "Game.ini"); }
    fs::path frame(int n, const fs::path& in = {}) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        return (in.empty() ? game : in) / name;
    }
    // Nothing but the executable is ever in its folder.
    std::vector<std::string> besideTheExecutable() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(bin)) names.push_back(entry.path().filename().string());
        return names;
    }
};

// Screen pixels inside a wall tile (the map's west wall, row 5) and a water tile.
constexpr std::uint32_t kWallPixel = 0xFF787882;
constexpr std::uint32_t kWaterPixel = 0xFF2850BE;

}  // namespace

TEST_F(PlayerGame, PlaysTheGameInTheFolderItIsStartedInAndEndsByItself) {
    support::writeSampleGame(data);
    fs::remove(game / "Game_ErrorLog.txt");
    std::ofstream(game / "Game_ErrorLog.txt") << "errors of an earlier run\n";
    EXPECT_EQ(play(30), 0) << readText(game / "stderr.txt");
    ASSERT_TRUE(fs::exists(frame(30)));
    EXPECT_FALSE(fs::exists(frame(31)));
    EXPECT_EQ(dumpedPixel(frame(30), 20, 5 * 32 + 10), kWallPixel);
    EXPECT_EQ(dumpedPixel(frame(30), 15 * 32 + 20, 12 * 32 + 10), kWaterPixel);
    EXPECT_NE(gameIni().find("Start=0"), std::string::npos) << gameIni();
    EXPECT_NE(gameIni().find("FrameSkip=0"), std::string::npos);
    EXPECT_FALSE(fs::exists(game / "Game_ErrorLog.txt")) << "a start begins a fresh error log";
    EXPECT_NE(log().find("Sample Game"), std::string::npos) << "the window title names the game";
}

// The README's two ways to start a game: in the game's folder, and with an absolute "-f" folder
// from anywhere, whose parent is then the game's folder. The game runs into an error (its start
// map is missing), so both Game.ini and the error log are written, and it ends with a failure
// status.
TEST_F(PlayerGame, TheReadmesTwoFormsKeepTheGamesFilesInTheGamesFolder) {
    const fs::path elsewhere = folder.path / "somewhere";
    const fs::path games = folder.path / "games";
    fs::create_directories(elsewhere);
    struct Case {
        const char* form;
        fs::path dataFolder;
        std::string arguments;
        fs::path startedIn;
        fs::path gameFolder;
    };
    const Case cases[] = {
        {"zoka-player", data, "", game, game},
        {"zoka-player -f <folder>", games / "quest", "-f " + (games / "quest").string(), elsewhere, games},
    };
    std::ofstream(folder.path / "input.txt") << "2 press Z\n4 press Enter\n6 press Space\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        support::writeSampleGame(c.dataFolder, "Broken start", /*startMap=*/5);
        EXPECT_EQ(play(20, c.arguments, "ZOKA_HEADLESS_INPUT=" + (folder.path / "input.txt").string(), c.startedIn),
                  1)
            << log();
        EXPECT_NE(readText(c.gameFolder / "Game.ini").find("Start=0"), std::string::npos);
        EXPECT_NE(readText(c.gameFolder / "Game_ErrorLog.txt").find("5"), std::string::npos);
        EXPECT_EQ(besideTheExecutable(), std::vector<std::string>{"zoka-player"});
    }
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "the folder it was started in is not the game's";
    EXPECT_FALSE(fs::exists(games / "quest" / "Game.ini"));
}

TEST_F(PlayerGame, PlaysTheGameFromAnAbsoluteFolder) {
    const fs::path elsewhere = folder.path / "games" / "sample";
    support::writeSampleGame(elsewhere);
    EXPECT_EQ(play(10, "-f " + elsewhere.string()), 0) << log();
    EXPECT_EQ(dumpedPixel(frame(10), 20, 5 * 32 + 10), kWallPixel);
}

// The settings' relative paths mean the folder the player was started in, though the player
// then changes into the game's folder.
TEST_F(PlayerGame, RelativeHeadlessPathsAreTakenFromTheFolderItWasStartedIn) {
    support::writeSampleGame(data);
    const fs::path start = folder.path / "start";
    fs::create_directories(start / "frames");
    std::ofstream(start / "input.txt") << "1 press F5\n";
    const int code = runShellCommand("cd " + start.string() +
                         " && ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=5 ZOKA_HEADLESS_DUMP=5 "
                         "ZOKA_HEADLESS_DUMP_DIR=frames ZOKA_HEADLESS_LOG=log.txt ZOKA_HEADLESS_INPUT=input.txt " +
                         player.string() + " -f " + data.string() + " 2>stderr.txt");
    EXPECT_EQ(code, 0) << readText(start / "stderr.txt");
    EXPECT_EQ(dumpedPixel(frame(5, start / "frames"), 20, 5 * 32 + 10), kWallPixel);
    EXPECT_NE(readText(start / "log.txt").find("Sample Game"), std::string::npos);
    EXPECT_NE(gameIni().find("FrameSkip=1"), std::string::npos) << "the input script was read";
    EXPECT_FALSE(fs::exists(frame(5)));
    EXPECT_FALSE(fs::exists(game / "log.txt"));
}

TEST_F(PlayerGame, PlaysTheSameGamePackedIntoAnArchive) {
    support::writeSampleGameArchive(game / "Data.zoka");
    EXPECT_EQ(play(10), 0) << log();
    EXPECT_FALSE(fs::exists(data));
    EXPECT_EQ(dumpedPixel(frame(10), 20, 5 * 32 + 10), kWallPixel);
    EXPECT_EQ(dumpedPixel(frame(10), 15 * 32 + 20, 12 * 32 + 10), kWaterPixel);
}

TEST_F(PlayerGame, SpeedModeFromGameIniIsClampedAndKept) {
    support::writeSampleGame(data);
    std::ofstream(game / "Game.ini") << "Start=0\r\nWindowModeFlag=1\r\nFrameSkip=5\r\n";
    EXPECT_EQ(play(5), 0);
    EXPECT_NE(gameIni().find("FrameSkip=2"), std::string::npos) << gameIni();
}

// A Start=1 left by a start that never finished brings the game up in a window, after a
// warning; otherwise the window mode follows Game.ini.
TEST_F(PlayerGame, UnfinishedEarlierStartOpensAWindow) {
    support::writeSampleGame(data);
    struct Case {
        const char* settings;
        const char* shownAs;
        bool warned;
    };
    const Case cases[] = {
        {"Start=0\r\nWindowModeFlag=0\r\n", "full screen", false},
        {"Start=1\r\nWindowModeFlag=0\r\n", "windowed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        std::ofstream(game / "Game.ini") << c.settings;
        EXPECT_EQ(play(3), 0) << log();
        EXPECT_NE(log().find(std::string("scale 1.000000 ") + c.shownAs), std::string::npos) << log();
        EXPECT_EQ(log().find("SoftModeFlag=1") != std::string::npos, c.warned) << log();
        EXPECT_NE(gameIni().find("Start=0"), std::string::npos) << gameIni();
        EXPECT_EQ(gameIni().find("WindowModeFlag=1") != std::string::npos, c.warned) << gameIni();
    }
}

TEST_F(PlayerGame, SpeedKeyAndReturnToTitleKeepTheGameRunning) {
    support::writeSampleGame(data);
    std::ofstream(game / "input.txt") << "5 press F5\n10 press F12\n";
    EXPECT_EQ(play(30, "", "ZOKA_HEADLESS_INPUT=" + (game / "input.txt").string()), 0) << log();
    EXPECT_NE(gameIni().find("FrameSkip=1"), std::string::npos) << gameIni();
    EXPECT_EQ(dumpedPixel(frame(30), 20, 5 * 32 + 10), kWallPixel) << "the map is drawn again after the title";
}

TEST_F(PlayerGame, WindowKeysStepTheScaleAndMaximise) {
    support::writeSampleGame(data);
    // The headless desktop is 1920 x 1080: F4 doubles the 640 x 480 window, the next F4 finds no
    // room for scale 3 and maximises it, F11 then restores scale 1.
    std::ofstream(game / "input.txt") << "5 press F4\n10 press F4\n15 press F11\n";
    EXPECT_EQ(play(20, "", "ZOKA_HEADLESS_INPUT=" + (game / "input.txt").string()), 0) << log();
    const std::string windowLog = log();
    const std::size_t doubled = windowLog.find("scale 2.000000 windowed");
    const std::size_t maximised = windowLog.find("maximized", doubled);
    ASSERT_NE(doubled, std::string::npos) << windowLog;
    ASSERT_NE(maximised, std::string::npos) << windowLog;
    EXPECT_NE(windowLog.find("scale 1.000000 windowed", maximised), std::string::npos) << windowLog;
}

TEST_F(PlayerGame, MissingOrUnreadableGameDatIsReportedAndTheDefaultsRun) {
    support::writeSampleGame(data);
    const fs::path gameDat = data / "BasicData/Game.dat";
    const std::string whole = readText(gameDat);
    struct Case {
        const char* name;
        bool present;
        std::size_t keep;
        const char* message;
    };
    const Case cases[] = {
        {"missing", false, 0, "BasicData/Game.dat was not found"},
        {"cut short", true, 40, "Game.dat is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(gameDat);
        if (c.present) std::ofstream(gameDat, std::ios::binary) << whole.substr(0, c.keep);
        EXPECT_EQ(play(5), 0) << log();
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
        EXPECT_TRUE(fs::exists(frame(5)));
        EXPECT_EQ(log().find("Sample Game"), std::string::npos) << "the default settings have no title";
        fs::remove(frame(5));
    }
}

// "-f" with nothing after it: the data lie in the program folder itself.
TEST_F(PlayerGame, EmptyDataFolderPlaysTheGameInTheProgramFolder) {
    support::writeSampleGame(game);
    EXPECT_EQ(play(5, "-f"), 0) << log();
    EXPECT_EQ(dumpedPixel(frame(5), 20, 5 * 32 + 10), kWallPixel);
}

// The box of a game wanting MIDI without a soundfont: what is missing, where it was looked for
// and how to name one.
constexpr const char* kNoSoundfontBox =
    "message box \"初期化失敗\": General MIDI のサウンドフォント（.sf2）が見つかりませんでした。\r\n探したフォルダ: /nonexistent\r\n"
    "環境変数 ZOKA_SOUNDFONT でサウンドフォントのファイルを指定できます。\r\nMIDI再生なしで起動します。 -> yes";

// A game that asks for MIDI gets the synthesizer; without a soundfont it is told that MIDI is
// off and runs on.
TEST_F(PlayerGame, GameWantingMidiRunsWithoutASoundfont) {
    support::writeSampleGame(data);
    support::GameSettingsFile settings = support::defaultGameSettingsFile();
    settings.texts[0] = "Sample Game";
    settings.bytes[3] = 0;
    writeBytes(data / "BasicData/Game.dat", support::writeGameSettings(settings));
    EXPECT_EQ(play(5, "", "ZOKA_SOUNDFONT_DIR=/nonexistent"), 0) << log();
    EXPECT_EQ(log().find("soundfont"), std::string::npos) << "a game without MIDI asks for no player";
    settings.bytes[3] = 1;
    writeBytes(data / "BasicData/Game.dat", support::writeGameSettings(settings));
    EXPECT_EQ(play(5), 0) << log();
    EXPECT_EQ(log().find("soundfont"), std::string::npos) << "the soundfont of libfluidsynth is there";
    EXPECT_EQ(play(5, "", "ZOKA_SOUNDFONT_DIR=/nonexistent/"), 0) << log();
    EXPECT_NE(log().find(kNoSoundfontBox), std::string::npos) << log();
    EXPECT_EQ(dumpedPixel(frame(5), 20, 5 * 32 + 10), kWallPixel);
}

// A soundfont ZOKA_SOUNDFONT names that cannot be used counts as none: one stderr line names it,
// and the first whole soundfont of the folder plays instead, or, without one, the player is told
// that MIDI is off and the game plays on.
TEST_F(PlayerGame, GameWantingMidiRunsOnWhenTheNamedSoundfontCannotBeUsed) {
    support::writeSampleGame(data);
    const auto whole = support::writeSoundfont({{0, 0, 69}, {128, 0, 81}});
    writeBytes(folder.path / "cut.sf2", std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
    fs::create_directories(folder.path / "folder.sf2");
    fs::create_directories(folder.path / "system");
    writeBytes(folder.path / "system/TimGM6mb.sf2", whole);
    for (const char* name : {"cut.sf2", "folder.sf2", "missing.sf2"}) {
        SCOPED_TRACE(name);
        const std::string named = (folder.path / name).string();
        const std::string line = "MIDI: the soundfont " + named + " named by ZOKA_SOUNDFONT could not be read or is not a soundfont; ";
        fs::remove(game / "log.txt");
        EXPECT_EQ(play(5, "", "ZOKA_SOUNDFONT=" + named + " ZOKA_SOUNDFONT_DIR=/nonexistent"), 0) << log();
        EXPECT_NE(log().find(line + "no other soundfont was found, MIDI music is off\n"), std::string::npos) << log();
        EXPECT_NE(log().find(kNoSoundfontBox), std::string::npos) << log();
        EXPECT_EQ(dumpedPixel(frame(5), 20, 5 * 32 + 10), kWallPixel);

        fs::remove(game / "log.txt");
        EXPECT_EQ(play(5, "", "ZOKA_SOUNDFONT=" + named + " ZOKA_SOUNDFONT_DIR=" + (folder.path / "system").string()), 0) << log();
        EXPECT_NE(log().find(line + (folder.path / "system/TimGM6mb.sf2").string() + " plays instead\n"), std::string::npos) << log();
        EXPECT_EQ(log().find("No General MIDI soundfont"), std::string::npos) << log();
    }
}

TEST_F(PlayerGame, MissingDatabaseFileStopsWithItsMessage) {
    support::writeSampleGame(data);
    fs::remove(data / "BasicData/DataBase.project");
    EXPECT_NE(play(5), 0);
    EXPECT_NE(log().find("DataBase"), std::string::npos) << log();
}

TEST_F(PlayerGame, DataFileWithABadChecksumStopsAndIsSetAside) {
    support::writeSampleGame(data);
    support::CommonEventFileOptions options;
    options.scrambled = true;
    options.seeds = {3, 5, 7};
    auto file = support::writeCommonEventFile({support::sampleCommonEvent(0, 3)}, options);
    file[static_cast<std::size_t>(dataFileHeaderLayout(DataFileKind::CommonEvent).checkAt)] ^= 0x5A;
    writeBytes(data / "BasicData/CommonEvent.dat", file);
    EXPECT_NE(play(5), 0);
    EXPECT_TRUE(fs::exists(data / "BasicData/CommonEvent.dat.broken"));
    EXPECT_NE(log().find("CommonEvent.dat"), std::string::npos) << log();
}

TEST_F(PlayerGame, UnreadableCommonEventsEndWithFailureAndSaySo) {
    support::writeSampleGame(data);
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "cut short" : "missing");
        if (present)
            writeBytes(data / "BasicData/CommonEvent.dat", {1, 2, 3});
        else
            fs::remove(data / "BasicData/CommonEvent.dat");
        EXPECT_NE(play(5), 0);
        // The sample game's messages are Japanese.
        EXPECT_NE(log().find("コモンイベントデータの読み込みに失敗しました"), std::string::npos) << log();
    }
}

TEST_F(PlayerGame, EarlyFailureKeepsThePlayersSettings) {
    const std::string settings = "Start=0\r\nWindowModeFlag=0\r\nFrameSkip=1\r\n";
    std::ofstream(game / "Game.ini") << settings;
    EXPECT_NE(play(5), 0) << "no game data at all";
    EXPECT_EQ(gameIni(), settings);
    EXPECT_NE(log().find("Data/"), std::string::npos) << log();
}

// A start that fails once Game.ini has been read (the common events cut short) writes back
// what the player chose, only Start reset and the speed mode clamped: no setting falls back to
// its default.
TEST_F(PlayerGame, FailedStartWritesBackThePlayersSettings) {
    support::writeSampleGame(data);
    const fs::path commonEvents = data / "BasicData/CommonEvent.dat";
    const std::string whole = readText(commonEvents);
    std::ofstream(commonEvents, std::ios::binary | std::ios::trunc) << whole.substr(0, 40);
    struct Case {
        const char* frameSkip;
        std::int32_t written;
    };
    const Case cases[] = {{"2", 2}, {"1", 1}, {"5", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameSkip);
        // Every setting away from its default, so a reset of any of them shows.
        const std::string settings = std::string("Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\nSEandBGM=1\r\n") +
                                     "FrameSkip=" + c.frameSkip +
                                     "\r\nProxy=proxy.example\r\nProxyPort=3128\r\nScreenShotFlag=0\r\n"
                                     "F12_Reset=0\r\nDisplay_Number=2\r\nOld_DirectX_Use=1\r\nClipBoard_Use=0\r\n"
                                     "MainText_to_ClipBoard=1\r\nSelectedText_to_ClipBoard_F2=1\r\n";
        std::ofstream(game / "Game.ini", std::ios::binary | std::ios::trunc) << settings;
        EXPECT_EQ(play(5), 1);
        EXPECT_NE(log().find("コモンイベントデータの読み込みに失敗しました"), std::string::npos) << log();
        const GameIniContents after = parseGameIni(gameIni());
        GameIniContents expected = parseGameIni(settings);
        expected.settings.frameSkip = c.written;
        EXPECT_EQ(after.start, 0);
        EXPECT_EQ(formatGameIni(after.settings, 0, after.settings.frameSkip),
                  formatGameIni(expected.settings, 0, expected.settings.frameSkip))
            << gameIni();
    }
}

TEST_F(PlayerGame, ErrorWhileRunningGoesToTheErrorLog) {
    // A start map that the map list does not hold: the read is reported, then the game ends,
    // with a failure status for the script or launcher that started it.
    support::writeSampleGame(data, "Broken start", /*startMap=*/5);
    std::ofstream(game / "input.txt") << "2 press Z\n4 press Enter\n6 press Space\n";
    EXPECT_EQ(play(60, "", "ZOKA_HEADLESS_INPUT=" + (game / "input.txt").string() + " ZOKA_HEADLESS_DUMP=all"),
              1)
        << log();
    const std::string errors = readText(game / "Game_ErrorLog.txt");
    EXPECT_NE(errors.find("5"), std::string::npos) << errors;
    EXPECT_NE(errors.find("--------------------"), std::string::npos) << errors;

    // The report stands in a presented frame: a dark green band across the screen.
    int framesWithTheBox = 0;
    for (int n = 1; n <= 60; ++n) {
        const std::uint32_t pixel = dumpedPixel(frame(n), 4, 284);
        const std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        framesWithTheBox += r < 20 && b < 20 && g > 40;
    }
    EXPECT_GE(framesWithTheBox, 1);
}

// The window-scale variable is limited by the headless desktop (1920 x 1080 holds the 640 x 480
// game at 225 % at most): 500 reads back as 225, and 100000 from a maximised window makes the
// largest window that fits.
TEST_F(PlayerGame, TheWindowScaleVariableIsLimitedByTheDesktop) {
    support::writeSampleGame(data);
    constexpr std::int32_t kWindowScale = 9000137, kWindowMode = 9000138, kGuard = 2000000;
    auto set = [](std::int32_t target, std::int32_t left, std::int32_t right) {
        return support::makeCommand(121, {target, left, right, 0});   // target := left + right
    };
    auto wait = [](std::int32_t frames) { return support::makeCommand(180, {frames}); };
    CommonEventData scaler = support::sampleCommonEvent(0, 1);
    scaler.trigger = 0x21;   // Auto while variable 0 == 0
    scaler.conditionVariable = kGuard;
    scaler.conditionValue = 0;
    scaler.commands = {wait(5), set(kWindowScale, 500, 0), wait(2), set(kWindowScale, kWindowScale, -25), wait(2),
                       set(kWindowMode, 1, 0), wait(2), set(kWindowScale, 100000, 0), set(kGuard, 1, 0),
                       support::makeCommand(kEndOfListCode)};
    writeBytes(data / "BasicData/CommonEvent.dat", support::writeCommonEventFile({scaler}));
    EXPECT_EQ(play(30), 0) << log();
    const std::string windowLog = log();
    auto lineAfter = [&](const std::string& text, std::size_t from) {
        const std::size_t at = windowLog.find(text, from == std::string::npos ? windowLog.size() : from);
        return at == std::string::npos ? std::string() : windowLog.substr(at, windowLog.find('\n', at) - at);
    };
    const std::size_t limited = windowLog.find("scale 2.250000 windowed");
    ASSERT_NE(limited, std::string::npos) << windowLog;
    EXPECT_EQ(windowLog.find("scale 5.000000"), std::string::npos) << windowLog;
    // 225 read back, less 25.
    const std::size_t lowered = windowLog.find("scale 2.000000 windowed", limited);
    ASSERT_NE(lowered, std::string::npos) << windowLog;
    const std::size_t maximised = windowLog.find("maximized", lowered);
    ASSERT_NE(maximised, std::string::npos) << windowLog;
    const std::string largest = lineAfter("scale 2.250000 windowed", maximised);
    EXPECT_FALSE(largest.empty()) << windowLog;
    EXPECT_EQ(largest.find("maximized"), std::string::npos) << largest;
}

TEST(Player, RefusesABadBackendSetting) {
    EXPECT_NE(runShellCommand("ZOKA_KIT_BACKEND=headless ZOKA_MAX_FRAMES=lots " ZOKA_PLAYER_PATH " 2>/dev/null"), 0);
}

// The windowed backend on a virtual X server: the window opens, shows frames and closes.
TEST_F(PlayerGame, OpensAWindowUnderAVirtualDisplay) {
    if (!support::VirtualDisplay::available()) GTEST_SKIP() << "Xvfb is not installed";
    support::writeSampleGame(data);
    const support::VirtualDisplay display("800x600x24");
    ASSERT_FALSE(display.name().empty()) << display.failure();
    // Without leak detection, as the end-to-end runs of the player go: the kit's window test checks
    // the windowed backend for leaks in its own process, and at this player's end the leak
    // checker's stop of its threads (the software renderer runs one per processor) has itself
    // crashed on a busy machine.
    const int code = runShellCommand("cd " + game.string() + " && " + display.environment() +
                                     " ZOKA_KIT_BACKEND=sdl ZOKA_MAX_FRAMES=20 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                                     player.string() + " 2>" + game.string() + "/stderr.txt");
    EXPECT_EQ(code, 0) << readText(game / "stderr.txt");
}

// The dynamic loader holds its locks across a whole dlopen, and every other dlopen and every new
// thread waits for them. The sample game ships a movie, so its start has the kit's loader thread
// open the movie module; the window's opening loads libraries of its own (SDL's graphics and
// input libraries), and the module's load begins only once they are in: the dynamic loader's
// record of the run lists every library it was asked to open before the module, but for the
// module's own container readers, which it opens after it (for the sample game's MPEG movie).
TEST_F(PlayerGame, TheMovieModuleLoadsOnlyOnceTheWindowIsOpen) {
    if (!support::VirtualDisplay::available()) GTEST_SKIP() << "Xvfb is not installed";
    support::writeSampleGame(data);
    const support::VirtualDisplay display("800x600x24");
    ASSERT_FALSE(display.name().empty()) << display.failure();
    const fs::path record = folder.path / "loader";
    fs::create_directories(record);
    const int code = runShellCommand("cd " + game.string() + " && " + display.environment() +
                                     " ZOKA_KIT_BACKEND=sdl ZOKA_MAX_FRAMES=2 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0"
                                     " LD_DEBUG=files LD_DEBUG_OUTPUT=" + (record / "ld").string() + " " +
                                     player.string() + " 2>" + game.string() + "/stderr.txt");
    ASSERT_EQ(code, 0) << readText(game / "stderr.txt");
    // "file=<name> [0];  dynamically loaded by ..." for each library asked for by name, in order;
    // the libraries each one needs in turn say "needed by" instead.
    std::vector<std::string> asked;
    for (const auto& entry : fs::directory_iterator(record)) {
        std::istringstream lines(readText(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t name = line.find("file="), end = line.find(" [");
            if (name != std::string::npos && end != std::string::npos && line.find("dynamically loaded by") != std::string::npos)
                asked.push_back(line.substr(name + 5, end - name - 5));
        }
    }
    // The module's places are tried in turn (movie_codec.h), each asked for by name.
    const auto isModule = [](const std::string& name) { return name.find("kit-movie.so") != std::string::npos; };
    const auto module = std::find_if(asked.begin(), asked.end(), isModule);
    ASSERT_NE(module, asked.end()) << "the module was not opened";
    EXPECT_NE(module, asked.begin()) << "the window's opening loaded no library of its own";
    const auto ofTheModule = [&](const std::string& name) {
        return isModule(name) || name.starts_with("libavformat.so");
    };
    const auto after = std::find_if_not(module, asked.end(), ofTheModule);
    EXPECT_EQ(after, asked.end()) << "opened after the module began to load: " << *after;
}

// Every pixel of a dumped frame, read once (0 when it cannot be read).
struct DumpedFrame {
    int width = 0;
    std::vector<std::uint32_t> pixels;
    explicit DumpedFrame(const fs::path& png) {
        const int image = kitLoadImage(png.string());
        if (const KitSurface* surface = kitImagePixels(image)) {
            width = surface->width;
            for (int y = 0; y < surface->height; ++y)
                for (int x = 0; x < surface->width; ++x) pixels.push_back(surface->at(x, y));
        }
        kitDeleteImage(image);
    }
    std::uint32_t at(int x, int y) const {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
        return width > 0 && i < pixels.size() ? pixels[i] : 0;
    }
};

// The sample game's Parallel map event waits 180 frames and then shakes the map along x: a
// frame of the shake is a still frame moved sideways by the shake's offset.
TEST_F(PlayerGame, AShakingFrameIsTheStillFrameMovedByTheShake) {
    support::writeSampleGame(data);
    std::string shaking;
    for (int f = 182; f <= 200; ++f) shaking += "," + std::to_string(f);
    ASSERT_EQ(play(201, "", "ZOKA_HEADLESS_DUMP=150" + shaking), 0) << log();
    const DumpedFrame still(frame(150));
    ASSERT_FALSE(still.pixels.empty());
    // Rows through the map only: the player and the sample's pictures lie on others.
    const int rows[] = {100, 160, 300};
    auto movedBy = [&](const DumpedFrame& shaken, int dx) {
        for (const int y : rows)
            for (int x = 40; x < 560; x += 3)
                if (shaken.at(x, y) != still.at(x - dx, y)) return false;
        return true;
    };
    int shakenFrames = 0;
    for (int f = 182; f <= 200; ++f) {
        const DumpedFrame shaken(frame(f));
        if (movedBy(shaken, 0)) continue;
        bool found = false;
        for (int dx = -12; dx <= 12 && !found; ++dx) found = dx != 0 && movedBy(shaken, dx);
        EXPECT_TRUE(found) << "frame " << f << " is not the still frame moved sideways";
        ++shakenFrames;
    }
    EXPECT_GT(shakenFrames, 5);
}

// An Auto common event that waits and then ends the game: the game ends by itself with exit
// code 0, and a wait of 30 frames ends it 30 frames later than no wait.
TEST_F(PlayerGame, AnAutoEventEndsTheGameAfterItsWait) {
    support::writeSampleGame(data);
    auto lastFrameWithWait = [&](std::int32_t frames) {
        CommonEventData ender = support::sampleCommonEvent(0, 1);
        ender.trigger = 0x21;   // Auto while variable 0 == 0
        ender.conditionVariable = 2000000;
        ender.conditionValue = 0;
        ender.commands = {support::makeCommand(180, {frames}), support::makeCommand(175),
                          support::makeCommand(kEndOfListCode)};
        writeBytes(data / "BasicData/CommonEvent.dat", support::writeCommonEventFile({ender}));
        for (int f = 1; fs::exists(frame(f)); ++f) fs::remove(frame(f));
        EXPECT_EQ(play(300, "", "ZOKA_HEADLESS_DUMP=all"), 0) << log();
        int last = 0;
        while (fs::exists(frame(last + 1))) ++last;
        return last;
    };
    const int withoutWait = lastFrameWithWait(0);
    const int withWait = lastFrameWithWait(30);
    EXPECT_LT(withWait, 300);
    // Without a wait the game ends in the update of the map's first frame; Wait 30 counts
    // down in frames 1 to 30, so EndGame runs in frame 31.
    EXPECT_EQ(withWait - withoutWait, 30);
}

// The sample game shows a movie in its first frame, through the movie module. Installed, the
// module sits in lib/zoka-player beside the executable's bin folder, and that is the one the
// player maps; when it cannot be loaded, that is said where the movie is asked for and the game
// plays on without it.
TEST_F(PlayerGame, TheMovieModuleIsFoundWhereItIsInstalledAndItsAbsenceIsReported) {
    support::writeSampleGame(data);
    const fs::path installed = folder.path / "lib/zoka-player/kit-movie.so";
    fs::create_directories(installed.parent_path());
    fs::copy_file(ZOKA_KIT_MOVIE_PATH, installed);
    {
        support::PlayerProcess watched({player, {}, game, {{"ZOKA_MAX_FRAMES", "2"}}}, 1);
        ASSERT_TRUE(watched.waitForStop());
        const std::string maps = readText("/proc/" + std::to_string(watched.pid()) + "/maps");
        EXPECT_NE(maps.find(fs::canonical(installed).string()), std::string::npos)
            << "not the installed module:\n" << maps;
        EXPECT_EQ(watched.finish(), 0);
    }

    std::ofstream(folder.path / "not-a-module.so") << "not a shared object\n";
    // The picture command's report waits for the confirm key after the first frame.
    std::ofstream(game / "input.txt") << "1 press Z\n";
    struct Case {
        const char* name;
        fs::path module;
        const char* why;   // in the message beside the paths
    };
    const Case cases[] = {
        {"no such file", folder.path / "missing/kit-movie.so", ""},
        {"not a module", folder.path / "not-a-module.so", "not-a-module.so:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(20, "", "ZOKA_KIT_MOVIE_MODULE=" + c.module.string() + " ZOKA_HEADLESS_INPUT=" +
                                   (game / "input.txt").string()),
                  0)
            << log();
        EXPECT_NE(log().find("movies cannot play"), std::string::npos) << log();
        EXPECT_NE(log().find("\n  " + c.module.string()), std::string::npos) << log();
        EXPECT_NE(log().find(c.why), std::string::npos) << log();
        EXPECT_NE(readText(game / "Game_ErrorLog.txt").find("clouds_loop.mpg"), std::string::npos)
            << "the picture command that asked for the movie reports it";
        EXPECT_EQ(dumpedPixel(frame(20), 20, 5 * 32 + 10), kWallPixel) << "the game plays on";
    }
}

// The movie module is opened at start, on the kit's loader thread, when the game's data folder
// or the archive it is packed into holds a movie file, wherever in it and whatever its letter
// case; a game without one never maps it, even when an event names a movie that is not there.
// The sample game's first frame shows its movie: without that file the game holds no movie, and
// the command's report follows the first frame. The dynamic loader's own record tells which
// libraries the run opened (the kit waits for its loader threads before it ends, so the record
// is whole).
TEST_F(PlayerGame, TheMovieModuleIsOpenedAtStartOnlyWhenTheGameShipsAMovie) {
    std::vector<support::ArchiveInputFile> files = support::sampleGameFiles();
    const auto shown = std::find_if(files.begin(), files.end(),
                                    [](const auto& file) { return file.path == "Picture/clouds_loop.mpg"; });
    ASSERT_NE(shown, files.end());
    const std::vector<std::uint8_t> movie = shown->bytes;
    files.erase(shown);
    std::ofstream(game / "input.txt") << "1 press Z\n";
    struct Case {
        const char* name;
        const char* movie;   // where the game holds a movie; nullptr for none
        bool packed;
        bool opened;
    };
    const Case cases[] = {
        {"no movie in the data folder", nullptr, false, false},
        {"a movie no frame shows", "Movie/Deep/INTRO.MPG", false, true},
        {"the movie the first frame shows", "Picture/clouds_loop.mpg", false, true},
        {"no movie in the archive", nullptr, true, false},
        {"a movie no frame shows, in the archive", "Movie/Deep/Intro.Ogv", true, true},
        {"the movie the first frame shows, in the archive", "Picture/clouds_loop.mpg", true, true},
    };
    const fs::path record = folder.path / "loader";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data);
        fs::remove(game / "Data.zoka");
        std::vector<support::ArchiveInputFile> gameFiles = files;
        if (c.movie) gameFiles.push_back({c.movie, movie});
        if (c.packed)
            support::writeGameArchive(game / "Data.zoka", gameFiles);
        else
            support::writeGameFiles(data, gameFiles);
        fs::remove_all(record);
        fs::create_directories(record);
        EXPECT_EQ(play(3, "", "LD_DEBUG=files LD_DEBUG_OUTPUT=" + (record / "ld").string() +
                                  " ZOKA_HEADLESS_INPUT=" + (game / "input.txt").string()),
                  0)
            << log();
        std::string opened;
        for (const auto& entry : fs::directory_iterator(record)) opened += readText(entry.path());
        EXPECT_FALSE(opened.empty());
        EXPECT_EQ(opened.find("kit-movie.so") != std::string::npos, c.opened);
        EXPECT_EQ(dumpedPixel(frame(3), 20, 5 * 32 + 10), kWallPixel) << "the game plays";
    }
}

// A movie whose header claims ten million samples (a fixed sample size, and that many samples in
// each chunk: eight changed bytes) is reported as unreadable as a file that is no movie at all,
// and costs as little: the player's peak resident size stays within a few megabytes of that run.
// FFmpeg's reader alone built an index of a quarter of a gigabyte for it, twice.
TEST_F(PlayerGame, AMovieClaimingMillionsOfSamplesIsRefusedForWhatAnyDamagedFileCosts) {
    support::writeSampleGame(data);
    std::vector<std::uint8_t> claiming = support::writeFfmpegMovie(
        "mp4", "libx264", 64, 48, 25, 25, [](int i) { return KitSurface(64, 48, 0xFF000000u | static_cast<std::uint32_t>(i * 9)); });
    const auto boxAt = [&claiming](const char* type) {
        for (std::size_t at = 4; at + 16 <= claiming.size(); ++at)
            if (std::memcmp(claiming.data() + at, type, 4) == 0) return at + 4;   // the box's payload
        return std::size_t{0};
    };
    const auto set32 = [&claiming](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) claiming[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    const std::size_t stsz = boxAt("stsz"), stsc = boxAt("stsc");
    ASSERT_TRUE(stsz && stsc);
    set32(stsz + 4, 1000);
    set32(stsz + 8, 10'000'000);
    set32(stsc + 8 + 4, 10'000'000);   // the first run's samples per chunk
    std::ofstream(game / "input.txt") << "1 press Z\n";
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"no movie", {'n', 'o', ' ', 'm', 'o', 'v', 'i', 'e'}},
        {"ten million samples claimed", claiming},
    };
    std::uint64_t peak[2] = {};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        writeBytes(data / "Picture/clouds_loop.mpg", cases[i].bytes);
        fs::remove(game / "Game_ErrorLog.txt");
        support::PlayerProcess watched(
            {player, {}, game, {{"ZOKA_MAX_FRAMES", "6"}, {"ZOKA_HEADLESS_INPUT", (game / "input.txt").string()}}}, 5);
        ASSERT_TRUE(watched.waitForStop());
        peak[i] = support::processStatusBytes(watched.pid(), "VmHWM");
        EXPECT_EQ(watched.finish(), 0);
        EXPECT_NE(readText(game / "Game_ErrorLog.txt").find("clouds_loop.mpg"), std::string::npos);
    }
    ASSERT_GT(peak[0], 0u);
    EXPECT_LT(peak[1], peak[0] + (16u << 20)) << peak[0] << " bytes at the peak without a movie, " << peak[1] << " with it";
}

// The sample game's movie picture, an MP4 whose sample entry states half or twice its frames'
// size, shows as the movie stated rightly does: a picture as large as the frames decode at, the
// same pixels on the screen around and under it.
TEST_F(PlayerGame, AMoviePictureIsAsLargeAsItsFramesWhateverItsContainerStates) {
    support::writeSampleGame(data);
    const auto plain = support::writeFfmpegMovie("mp4", "libx264", 64, 48, 25, 25, [](int i) {
        KitSurface frame(64, 48, 0xFF000000u);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) frame.at(x, y) = 0xFF000000u | static_cast<std::uint32_t>(x * 4) << 16 |
                                                          static_cast<std::uint32_t>(y * 5) << 8 | static_cast<std::uint32_t>(i * 9);
        return frame;
    });
    std::ofstream(game / "input.txt") << "1 press Z\n";
    // The picture lies at (0, 384): what it shows, with room around it for a picture twice as large.
    const auto screenCorner = [&](const std::vector<std::uint8_t>& movie) {
        writeBytes(data / "Picture/clouds_loop.mpg", movie);
        EXPECT_EQ(play(6, "", "ZOKA_HEADLESS_INPUT=" + (game / "input.txt").string()), 0) << log();
        const std::optional<KitSurface> shown = support::readDumpedFrame(game, 6);
        std::vector<std::uint32_t> corner;
        if (!shown || shown->height < 480) return corner;
        for (int y = 384 - 48; y < 480; ++y)
            for (int x = 0; x < 128; ++x) corner.push_back(shown->at(x, y));
        return corner;
    };
    const std::vector<std::uint32_t> expected = screenCorner(plain);
    ASSERT_FALSE(expected.empty());
    EXPECT_FALSE(screenCorner({'n', 'o', ' ', 'm', 'o', 'v', 'i', 'e'}) == expected) << "the movie shows there";
    for (const int stated : {32, 128}) {
        SCOPED_TRACE(stated);
        EXPECT_TRUE(screenCorner(support::withMp4CodecConfigOf(plain, plain, stated, stated * 3 / 4)) == expected);
    }
}

// A watcher (the start-up benchmark) reads the player at a frame: the player stops itself once
// that frame is presented, before the next one, and goes on to its end when let go.
TEST_F(PlayerGame, StopsItselfAtTheFrameAskedForUntilLetGo) {
    support::writeSampleGame(data);
    support::PlayerProcess watched({player, {}, game,
                                    {{"ZOKA_MAX_FRAMES", "3"}, {"ZOKA_HEADLESS_DUMP", "all"},
                                     {"ZOKA_HEADLESS_DUMP_DIR", game.string()}}},
                                   2);
    ASSERT_TRUE(watched.waitForStop());
    EXPECT_TRUE(fs::exists(frame(2)));
    EXPECT_FALSE(fs::exists(frame(3)));
    EXPECT_GT(support::processStatusBytes(watched.pid(), "VmRSS"), 0u);
    EXPECT_EQ(watched.finish(), 0);
    EXPECT_TRUE(fs::exists(frame(3)));
}
