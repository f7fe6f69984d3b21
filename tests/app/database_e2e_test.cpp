// The sample game played headless with the database and system commands: the innkeeper's guest
// book written to "GuestBook.csv", a restart that keeps a slot value written in the frame it
// happens in, and restarts whose new start fails.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gamedata/map_data.h"
#include "kit/files.h"
#include "kit/image_decode.h"
#include "support/event_command_writer.h"
#include "support/headless_player.h"
#include "support/player_process.h"
#include "support/sample_game.h"
#include "support/sample_game_database.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStageVariable = 2000095;

using support::readText;

EventCommand setVariable(std::int32_t variable, std::int32_t value, std::uint8_t indent = 0) {
    return support::makeCommand(121, {variable, value, 0, 0x4 | 0x8}, {}, indent);
}

// An Auto event that runs its list once (while the stage variable is 0).
MapEventData onceEvent(int id, std::vector<EventCommand> commands) {
    MapEventData event;
    event.id = id;
    event.name = "Once";
    event.x = 1;
    event.y = 1;
    EventPageData& page = event.pages.front();
    page.graphicName.clear();
    page.trigger = static_cast<std::uint8_t>(EventTrigger::Auto);
    page.conditionOps = {0x21, 0x20, 0x20, 0x20};   // used, "="
    page.leftOperands[0] = kStageVariable;
    page.rightOperands[0] = 0;
    commands.push_back(setVariable(kStageVariable, 1));
    commands.push_back(support::makeCommand(0));
    page.commands = std::move(commands);
    page.commandCount = static_cast<std::int32_t>(page.commands.size());
    return event;
}

// White pixels in the message area of a dumped frame.
int messageInk(const fs::path& png) {
    const auto bytes = kitReadWholeFile(png.string());
    if (!bytes) return -1;
    const auto image = kitDecodePng(*bytes);
    if (!image) return -1;
    int count = 0;
    for (int y = 290; y < 420 && y < image->pixels.height; ++y)
        for (int x = 0; x < image->pixels.width; ++x) count += (image->pixels.at(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return count;
}

// The message boxes of a headless log, the game folder's path written "<game>".
std::string boxesOf(const fs::path& log, const fs::path& game) {
    std::string boxes;
    bool inBox = false;
    for (std::string line : support::linesOf(readText(log))) {
        if (line.starts_with("message box ")) inBox = true;
        else if (line.starts_with("window ") || line.starts_with("icon ") || line.starts_with("no frame ")) inBox = false;
        if (!inBox) continue;
        for (std::size_t at; (at = line.find(game.string())) != std::string::npos;) line.replace(at, game.string().size(), "<game>");
        boxes += line + "\n";
    }
    return boxes;
}

struct StartEnding {
    int status;
    std::string boxes;
};

// A first start of the sample game without the data file named.
StartEnding firstStartWithout(const std::string& dataFile) {
    support::TempFolder game;
    support::writeSampleGame(game.path / "Data");
    support::placePlayer(game.path, ZOKA_PLAYER_PATH);
    fs::remove(game.path / "Data/BasicData" / dataFile);
    const int status = support::runHeadlessPlayer(game.path, {.frames = 60, .timeoutSeconds = 600});
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, boxesOf(game.path / "log.txt", game.path)};
}

class DatabaseEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
    }
    void addEvent(std::vector<EventCommand> commands) {
        ASSERT_TRUE(support::editSampleMap(folder.path / "Data", [&](MapData& map) {
            map.events.push_back(onceEvent(static_cast<int>(map.events.size()), std::move(commands)));
        }));
    }
    // The exit status of a headless run of the frames given, or -1.
    int play(int frames) {
        const int status = support::runHeadlessPlayer(folder.path, {.frames = frames,
                                                                    .dump = std::to_string(frames),
                                                                    .dumpFolder = folder.path,
                                                                    .timeoutSeconds = 600,
                                                                    .appendStderr = true});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const { return readText(folder.path / "stderr.txt") + readText(folder.path / "log.txt"); }

    support::TempFolder folder;
};

}  // namespace

TEST_F(DatabaseEndToEnd, TheInnkeeperKeepsTheGuestBook) {
    std::vector<EventCommand> visits = support::sampleGuestBookVisitCommands();
    for (const EventCommand& line : support::sampleGuestBookVisitCommands()) visits.push_back(line);
    visits.push_back(support::makeCommand(101, {}, {"Names in the book: \\v[94]"}));
    addEvent(visits);
    ASSERT_EQ(play(40), 0) << output();
    EXPECT_EQ(readText(folder.path / "GuestBook.csv"),
              "\xEF\xBB\xBF\"Guest\",\"Visits\",\r\n\"Innkeeper\",3,\r\n\"Hero\",0,\r\n\"Hero\",0,\r\n")
        << output();
    EXPECT_GT(messageInk(folder.path / "frame-000040.png"), 0) << "the count is told";
    EXPECT_FALSE(fs::exists(folder.path / "Game_ErrorLog.txt")) << readText(folder.path / "Game_ErrorLog.txt");
}

// The first start finds slot 3's variable at 0: it writes 7 there and restarts in the same
// frame, before the slot would be written at the frame's end. The second start reads 7 back,
// which leads it to write slot 4 and end the game.
TEST_F(DatabaseEndToEnd, ARestartKeepsTheSlotWrittenBeforeIt) {
    constexpr int kRead = 2000096, kValue = 2000097;
    addEvent({support::makeCommand(221, {kRead, 3, kValue}),
              support::makeCommand(111, {1, kRead, 0, 0x10 | 2}),
              support::makeCommand(401, {1}),
              setVariable(kValue, 7, 1),
              support::makeCommand(222, {kValue, 3, kValue}, {}, 1),
              support::makeCommand(10001, {14}, {""}, 1),
              support::makeCommand(420, {0}),
              support::makeCommand(222, {kValue, 4, kValue}, {}, 1),
              support::makeCommand(175, {}, {}, 1),
              support::makeCommand(499)});
    // Frames are counted per start: a game that restarted for ever would be stopped by the
    // timeout, not by the frame limit.
    ASSERT_EQ(play(600), 0) << output();
    EXPECT_TRUE(fs::exists(folder.path / "Save" / "SaveData03.sav")) << output();
    EXPECT_TRUE(fs::exists(folder.path / "Save" / "SaveData04.sav")) << "the second start read 7 back";
    EXPECT_NE(readText(folder.path / "Game.ini").find("Start=0"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.path / "frame-000600.png")) << "the second start ended the game";
}

// The player is stopped at a frame before the restart, what the new start needs is taken away,
// and the player let go on: the system command's restart (the program started anew in its own
// process) and the return to the title (the game's records built again in the running one) end
// as the failure ends a first start, or, when the executable cannot be started again, as a
// failed start, and the slot written before stays.
TEST(RestartEndToEnd, ANewStartThatFailsEndsAsAFailedFirstStartAndKeepsTheSaves) {
    constexpr int kStopFrame = 10, kRead = 2000096, kValue = 2000097;
    const std::string noExecutable = "message box \"エラー\": 再起動に失敗しました。\r\n実行ファイルをもう一度起動できませんでした（" +
                                     std::string(std::strerror(EACCES)) + "）。\n";
    struct Case {
        const char* name;
        bool toTitle;
        const char* removedDataFile;   // "" when the executable loses its execute permission instead
    };
    const Case cases[] = {
        {"the executable cannot be started again", false, ""},
        {"the program restarted without its database", false, "DataBase.dat"},
        {"the program restarted without its common events", false, "CommonEvent.dat"},
        {"the title returned to without its database", true, "DataBase.dat"},
        {"the title returned to without its common events", true, "CommonEvent.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string removed = c.removedDataFile;
        const StartEnding expected = removed.empty() ? StartEnding{1, noExecutable} : firstStartWithout(removed);
        ASSERT_NE(expected.status, 0);
        ASSERT_NE(expected.boxes, "");

        support::TempFolder game;
        support::writeSampleGame(game.path / "Data");
        // A copy of its own: the test takes its execute permission away.
        fs::copy_file(ZOKA_PLAYER_PATH, game.path / "zoka-player");
        // Slot 3 is marked (a slot outlives both restarts, the variables do not): a start that
        // finds the mark plays on, so a restart that works ends with the game's frames.
        const EventCommand restart =
            c.toTitle ? support::makeCommand(174, {}, {}, 1) : support::makeCommand(10001, {14}, {""}, 1);
        ASSERT_TRUE(support::editSampleMap(game.path / "Data", [&](MapData& map) {
            map.events.push_back(onceEvent(static_cast<int>(map.events.size()),
                                           {support::makeCommand(221, {kRead, 3, kValue}),
                                            support::makeCommand(111, {1, kRead, 0, 0x10 | 2}),
                                            support::makeCommand(401, {1}),
                                            setVariable(kValue, 7, 1),
                                            support::makeCommand(222, {kValue, 3, kValue}, {}, 1),
                                            support::makeCommand(180, {3 * kStopFrame}, {}, 1),
                                            restart,
                                            support::makeCommand(420, {0}),
                                            support::makeCommand(499)}));
        }));
        const fs::path log = game.path / "log.txt";
        support::PlayerProcess player({game.path / "zoka-player", {}, game.path,
                                       {{"ZOKA_HEADLESS_LOG", log.string()}, {"ZOKA_MAX_FRAMES", "200"}}},
                                      kStopFrame);
        ASSERT_TRUE(player.waitForStop());
        if (removed.empty()) ::chmod((game.path / "zoka-player").c_str(), 0644);
        else fs::remove(game.path / "Data/BasicData" / removed);
        EXPECT_EQ(player.finish(), expected.status) << readText(log);
        EXPECT_EQ(boxesOf(log, game.path), expected.boxes);
        EXPECT_TRUE(fs::exists(game.path / "Save/SaveData03.sav")) << "the slot written before the restart";
        EXPECT_NE(readText(game.path / "Game.ini").find("Start=0"), std::string::npos);
    }
}
