// The lower floors reach up only through entries that start-up (or the live records it makes)
// fills in. The sample game played headless, with map events that go through them the way a
// game does, shows that a normal start makes each of them live: the font cache's reset when the
// font value changes, every image made anew when the screen goes into or out of full screen,
// the download's abort through system variable 48, the picture names of "\pic[", the common
// events read again when a save is loaded in test play, and the system variables that reach the
// sound manager, the map's view, the player and the panorama and fog layers.
//
// Some only show when a file changes while the game runs, or by what is on disk at a certain
// moment: the game writes a marker file (or its error log), the test changes or looks at the
// game's files and answers with a file of its own, and the input script holds a frame until
// that answer is there.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "gamedata/common_event.h"
#include "gamedata/map_data.h"
#include "gamedata/variable_id.h"
#include "support/command_list_builder.h"
#include "support/common_event_writer.h"
#include "support/headless_player.h"
#include "support/image_writer.h"
#include "support/sample_game.h"
#include "support/sample_game_events.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Code = EventCommandCode;
using support::readText;
using support::variableFlags;

constexpr std::int32_t kShowFile = 0, kShowString = 2 << 4;
constexpr std::int32_t kNeutralTint = 0x646464;
constexpr std::int32_t kWaitForTheEnd = 0x2;
constexpr std::int32_t kSaveSlot = 0, kLoadSlot = 1;

constexpr std::int32_t kOnce = 2000060, kDownloading = 2000061, kReleased = 2000062, kAbortState = 2000063;
constexpr std::int32_t kCalled = 2000064, kMarked = 2000065, kBytesRead = 2000066, kFirst = 2000067;
constexpr std::int32_t kSeamsLog = 3000040;
constexpr std::int32_t kFontValue = 9000125, kDownloadBytes = 9000043, kDownloadState = 9000048, kWindowMode = 9000138;

constexpr std::int32_t kSwappedPicture = 150, kTextPicture = 151;
constexpr int kPictureX = 8, kPictureY = 150, kPictureSize = 24;
constexpr int kTextY = 190, kTextHeight = 36, kTextWidth = 200;
constexpr const char* kSeamsLogFile = "seams.txt";
constexpr const char* kMarker = "marker.txt";
constexpr const char* kAnswer = "answer.txt";
// A marker written on the map's first frame is answered before this frame.
constexpr int kSwapFrame = 10;

void writeAndRename(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // Written beside and renamed, so that the game never reads half a file.
    const fs::path part = path.string() + ".part";
    std::ofstream(part, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fs::rename(part, path);
}

std::vector<std::uint8_t> plainPng(std::uint32_t color) {
    support::PngLayout png;
    png.width = png.height = kPictureSize;
    png.colorType = 2;
    for (int i = 0; i < kPictureSize * kPictureSize; ++i)
        png.rows.insert(png.rows.end(), {static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
                                         static_cast<std::uint8_t>(color)});
    return support::writePng(png);
}

// Plays the game while this thread waits for the trigger file, lets `answer` look at or change
// the game's files, and then writes kAnswer, which the input script's wait-file line holds a
// frame for. A player that ends first is not waited for. A frame that stopped waiting because its
// time ran out, not because the answer came, fails the test.
int playAnswering(const fs::path& game, const support::HeadlessRun& run, const fs::path& trigger,
                  const std::function<void()>& answer) {
    auto player = std::async(std::launch::async, [&] { return support::runHeadlessPlayer(game, run); });
    while (player.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        if (!fs::exists(trigger) || fs::exists(game / kAnswer)) continue;
        answer();
        std::ofstream(game / kAnswer) << "done\n";
    }
    const std::string log = readText(game / "log.txt");
    EXPECT_EQ(log.find("wait-file:"), std::string::npos) << log;
    return player.get();
}

// The input script of a run whose marker is written on the map's first frame.
void waitForTheAnswerAtTheStart(const fs::path& game) {
    std::ofstream(game / "input.txt") << kSwapFrame << " wait-file " << kAnswer << "\n";
}

// A listener on the loopback that takes connections and never answers: a download from it runs
// until it is stopped.
class SilentServer {
public:
    SilentServer() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 4) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (socket_ >= 0) ::close(socket_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// Lines that run what follows only while the variable holds the value, and close them.
void openWhile(support::CommandListBuilder& list, std::int32_t variable, std::int32_t value) {
    list.indent(0).add(Code::NumberCondition, {1, variable, value, support::kConditionEqualsLiteral});
    list.add(Code::CaseLabel, {1});
    list.indent(1);
}
void close(support::CommandListBuilder& list) { list.indent(0).add(Code::BranchEnd); }

void set(support::CommandListBuilder& list, std::int32_t variable, std::int32_t value) {
    list.add(Code::VariableOperation, {variable, value, 0, support::kLiteralOperands});
}

void markForTheSwap(support::CommandListBuilder& list) {
    list.add(Code::StringOperation, {kSeamsLog, 0}, {"marked"});
    list.add(Code::StringOperation, {kSeamsLog, support::kStringSaveFile}, {kMarker});
}

void addPicture(support::CommandListBuilder& list, std::int32_t kind, std::int32_t number, std::int32_t x,
                std::int32_t y, const std::string& name) {
    list.add(Code::Picture, {kind, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, kNeutralTint, 0}, {name});
}

MapEventData mapEvent(std::int32_t id, int x, int y, EventTrigger trigger, const support::CommandListBuilder& list,
                      const std::string& graphic, std::uint8_t direction) {
    EventPageData page;
    page.graphicName = graphic;
    page.direction = direction;
    page.trigger = static_cast<std::uint8_t>(trigger);
    page.conditionOps = {0, 0, 0, 0};
    page.commands = list.build();
    page.commandCount = static_cast<std::int32_t>(page.commands.size());
    return support::mapEvent(id, "Seam probe", x, y, {page});
}

// Events without a graphic in the map's top row, one a tile.
void addMapEvents(const fs::path& data, const std::vector<std::pair<EventTrigger, support::CommandListBuilder>>& events) {
    ASSERT_TRUE(support::editSampleMap(data, [&](MapData& map) {
        for (std::size_t i = 0; i < events.size(); ++i) {
            const auto id = static_cast<std::int32_t>(map.events.size());
            map.events.push_back(mapEvent(id, 1 + static_cast<int>(i), 1, events[i].first, events[i].second, "", 2));
        }
    }));
}

std::int32_t mapEventInfo(std::int32_t eventId, CharacterInfoField field) {
    return 9100000 + eventId * 10 + static_cast<std::int32_t>(field);
}

// Pixels of the text's plain white in the band of the string picture.
int whiteInTextBand(const KitSurface& frame) {
    int white = 0;
    for (int y = kTextY; y < kTextY + kTextHeight; ++y)
        for (int x = kPictureX; x < kPictureX + kTextWidth; ++x) white += (frame.at(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return white;
}

// Normal play, one run, frames counted from the map's first:
//    0  picture 150 shown from "hook.png" (red); the marker: the test paints the file blue
//       before frame 10
//   20  a string picture shown, the names of both read with "\pic["
//   30  the font value 10 (bold): the text is drawn bold from the next frame on
//   35  a downloader starts a transfer that never ends and waits for it
//   45  system variable 48 := -1 stops it: 48 reads -1 and the downloader goes on
//   53  full screen: the picture made anew from its file, now blue
TEST(SeamsEndToEnd, NormalPlayMakesTheFontPictureDownloadAndReloadEntriesLive) {
    support::TempFolder folder;
    const fs::path game = folder.path;
    const fs::path data = game / "Data";
    support::writeSampleGame(data);
    writeAndRename(data / "Picture" / "hook.png", plainPng(0xE02020));
    // A proxy in the test's environment must not stand between the game and the loopback.
    std::ofstream(game / "Game.ini", std::ios::binary) << "Proxy=NO\r\n";
    SilentServer server;
    ASSERT_GT(server.port(), 0);

    support::CommandListBuilder probe;
    openWhile(probe, kOnce, 0);
    set(probe, kOnce, 1);
    addPicture(probe, kShowFile, kSwappedPicture, kPictureX, kPictureY, "Picture/hook.png");
    markForTheSwap(probe);
    probe.add(Code::Wait, {20});
    addPicture(probe, kShowString, kTextPicture, kPictureX, kTextY, "MMMMMMMM");
    // A file picture's name, a string picture's text, no picture.
    probe.add(Code::StringOperation, {kSeamsLog, 0}, {"\\pic[150]|\\pic[151]|\\pic[149]|"});
    probe.add(Code::Wait, {10});
    set(probe, kFontValue, 10);
    probe.add(Code::Wait, {5});
    set(probe, kDownloading, 1);
    probe.add(Code::Wait, {10});
    set(probe, kDownloadState, -1);
    probe.add(Code::Wait, {3});
    probe.add(Code::VariableOperation, {kAbortState, kDownloadState, 0, 0});
    probe.add(Code::VariableOperation, {kBytesRead, kDownloadBytes, 0, 0});
    probe.add(Code::StringOperation, {kSeamsLog, support::kStringAppend}, {"\\v[63]|\\v[66]|\\v[62]"});
    probe.add(Code::StringOperation, {kSeamsLog, support::kStringSaveFile}, {kSeamsLogFile});
    probe.add(Code::Wait, {5});
    set(probe, kWindowMode, 2);
    close(probe);

    support::CommandListBuilder downloader;
    openWhile(downloader, kDownloading, 1);
    set(downloader, kDownloading, 2);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/never.txt";
    downloader.add(Code::Download, {kWaitForTheEnd, 0, 0}, {url, "dl/"});
    set(downloader, kReleased, 1);
    close(downloader);
    addMapEvents(data, {{EventTrigger::Parallel, probe}, {EventTrigger::Parallel, downloader}});

    support::placePlayer(game, ZOKA_PLAYER_PATH);
    const fs::path frames = game / "frames";
    fs::create_directories(frames);
    waitForTheAnswerAtTheStart(game);
    const int status = playAnswering(
        game, {.frames = 70, .dump = "28,36,50,69", .dumpFolder = frames, .input = true, .timeoutSeconds = 300},
        game / kMarker, [&] { writeAndRename(data / "Picture" / "hook.png", plainPng(0x2020E0)); });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(game / "stderr.txt");

    // The pictures' names; the aborted transfer's state and bytes read; the downloader released.
    EXPECT_EQ(readText(game / kSeamsLogFile), "Picture/hook.png|MMMMMMMM|<<NotFound>>|-1|-1|1");
    const auto thin = support::readDumpedFrame(frames, 28), bold = support::readDumpedFrame(frames, 36);
    const auto swapped = support::readDumpedFrame(frames, 50), reloaded = support::readDumpedFrame(frames, 69);
    ASSERT_TRUE(thin && bold && swapped && reloaded);
    EXPECT_GT(whiteInTextBand(*thin), 0);
    EXPECT_GT(whiteInTextBand(*bold), 2 * whiteInTextBand(*thin)) << "the fonts made before the change stay";
    EXPECT_EQ(swapped->at(kPictureX + 4, kPictureY + 4) & 0xFFFFFF, 0xE02020u) << "shown as it was loaded";
    EXPECT_EQ(reloaded->at(kPictureX + 4, kPictureY + 4) & 0xFFFFFF, 0x2020E0u) << "full screen made it anew";
}

// A called common event that sets kCalled to value.
CommonEventData settingEvent(int index, const std::string& name, std::int32_t value) {
    support::CommandListBuilder list;
    set(list, kCalled, value);
    CommonEventData event = support::sampleCommonEvent(index, 1);
    event.name = name;
    event.trigger = 0;   // called only
    event.commands = list.build();
    return event;
}

void writeCommonEvents(const fs::path& data, const std::vector<CommonEventData>& events) {
    writeAndRename(data / kCommonEventFileName, support::writeCommonEventFile(events));
}

// Test play: loading a save reads CommonEvent.dat again, names and all. The test moves the
// called event one place down in the file while the game runs; after the load, the call by
// name finds it at its new place (2), not the event now at its old one (3).
TEST(SeamsEndToEnd, ALoadInTestPlayReadsTheCommonEventsAgain) {
    support::TempFolder folder;
    const fs::path game = folder.path;
    const fs::path data = game / "Data";
    support::writeSampleGame(data);
    CommonEventList sample;
    ASSERT_EQ(loadCommonEventFile((data / kCommonEventFileName).string(), sample), 1);
    std::vector<CommonEventData> before(sample.begin(), sample.end()), after = before;
    const int first = static_cast<int>(before.size());
    before.push_back(settingEvent(first, "Seam called", 1));
    after.push_back(settingEvent(first, "Seam decoy", 3));
    after.push_back(settingEvent(first + 1, "Seam called", 2));
    writeCommonEvents(data, before);

    support::CommandListBuilder marker;
    openWhile(marker, kMarked, 0);
    set(marker, kMarked, 1);
    markForTheSwap(marker);
    close(marker);
    // The save and the load run in the main interpreter; after the load the same event goes on
    // from its start with the saved phase.
    support::CommandListBuilder loader;
    openWhile(loader, kOnce, 0);
    set(loader, kOnce, 1);
    loader.add(Code::SaveLoad, {kSaveSlot, 1});
    loader.add(Code::Wait, {kSwapFrame + 5});
    loader.add(Code::SaveLoad, {kLoadSlot, 1});
    close(loader);
    openWhile(loader, kOnce, 1);
    set(loader, kOnce, 2);
    loader.add(Code::CallCommonEventByName, {0, 0}, {"Seam called"});
    loader.add(Code::StringOperation, {kSeamsLog, 0}, {"\\v[64]"});
    loader.add(Code::StringOperation, {kSeamsLog, support::kStringSaveFile}, {kSeamsLogFile});
    close(loader);
    addMapEvents(data, {{EventTrigger::Parallel, marker}, {EventTrigger::Auto, loader}});

    support::placePlayer(game, ZOKA_PLAYER_PATH);
    waitForTheAnswerAtTheStart(game);
    const int status = playAnswering(game, {.frames = 300, .input = true, .timeoutSeconds = 300, .arguments = "Test_Of_Main"},
                                     game / kMarker, [&] { writeCommonEvents(data, after); });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(game / "stderr.txt");
    EXPECT_EQ(readText(game / kSeamsLogFile), "2") << readText(game / "Game_ErrorLog.txt");
}

using support::linesOf;

// The volumes the sound log shows for the handle from the frame on, each line
// "<frame> kitSetSoundVolume(<volume>, <handle>) = 0".
std::vector<int> volumesFrom(const std::string& log, int frame, const std::string& handle) {
    std::vector<int> volumes;
    for (const std::string& line : linesOf(log)) {
        const std::size_t call = line.find(" kitSetSoundVolume(");
        if (call == std::string::npos || std::atoi(line.c_str()) < frame || line.find(", " + handle + ")") == std::string::npos)
            continue;
        volumes.push_back(std::atoi(line.c_str() + call + 19));
    }
    return volumes;
}

// The mean blue of a band of rows across the left of the screen (the map's view, clear of the
// sample's pictures).
int meanBlue(const KitSurface& frame, int top, int bottom) {
    long sum = 0, count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < 380; ++x, ++count) sum += frame.at(x, y) & 0xFF;
    return count ? static_cast<int>(sum / count) : 0;
}

// What the variable store reaches in the map and the sound manager, through the system
// variables a game writes, in one run of normal play (frames from the map's first):
//   30  BGM tempo 150 % and BGS frequency 80 % written and read back; the BGM master volume 0,
//       at once
//   35  the BGM master volume 100 again
//   40  the BGM volume 0: a fade down over 3 frames; the player's graphic and the view written
//       and read back
//   45  the panorama becomes the mist (record 1): the sky above the cliff turns dark
//   55  the fog becomes the sky (record 0): the whole view turns blue (the layers also follow a
//       new record number by themselves when they are drawn)
//  120  the player turns right and talks to the villager beside it, who faces down: the
//       villager turns left to the player while its list runs and back down when it ends
//  150  the player walks up: system variable 35 reads 1 while it is between cells
TEST(SeamsEndToEnd, SystemVariablesReachTheMapAndTheSound) {
    constexpr std::int32_t kBgmVolume = 9000095, kBgmTempo = 9000096, kBgsFrequency = 9000098;
    constexpr std::int32_t kBgmMaster = 9000100, kViewX = 9000104, kViewY = 9000105;
    constexpr std::int32_t kPlayerMoving = 9000035, kFogImage = 9000061, kPanoramaImage = 9000066;
    constexpr std::int32_t kPlayerGraphic = 9900010;
    constexpr std::int32_t kSecond = 2000068, kMovingFrames = 2000069;
    constexpr int kSkyTop = 0, kSkyBottom = 8, kViewTop = 200, kViewBottom = 300;
    support::TempFolder folder;
    const fs::path game = folder.path;
    const fs::path data = game / "Data";
    support::writeSampleGame(data);

    // The villager right of the player's start, facing down; its list holds it for 20 frames.
    support::CommandListBuilder talk;
    talk.add(Code::Wait, {20});
    std::int32_t villager = -1;
    ASSERT_TRUE(support::editSampleMap(data, [&](MapData& map) {
        villager = static_cast<std::int32_t>(map.events.size());
        map.events.push_back(mapEvent(villager, support::kSampleStartX + 1, support::kSampleStartY,
                                      EventTrigger::ActionKey, talk, support::kSampleFollowerSheets[1], 2));
    }));
    const std::int32_t kVillagerDirection = mapEventInfo(villager, CharacterInfoField::Direction);

    support::CommandListBuilder probe;
    openWhile(probe, kOnce, 0);
    set(probe, kOnce, 1);
    probe.add(Code::Wait, {30});
    set(probe, kBgmTempo, 150);
    probe.add(Code::VariableOperation, {kFirst, kBgmTempo, 0, 0});
    set(probe, kBgsFrequency, 80);
    probe.add(Code::VariableOperation, {kSecond, kBgsFrequency, 0, 0});
    set(probe, kBgmMaster, 0);
    probe.add(Code::Wait, {5});
    set(probe, kBgmMaster, 100);
    probe.add(Code::Wait, {5});
    set(probe, kBgmVolume, 0);
    probe.add(Code::StringOperation, {kPlayerGraphic, 0}, {support::kSampleFollowerSheets[0]});
    probe.add(Code::StringOperation, {kSeamsLog, 0}, {"\\v[67]|\\v[68]|"});
    probe.add(Code::StringOperation, {kSeamsLog, support::kStringAppend | 1, kPlayerGraphic});
    set(probe, kViewX, 48);
    set(probe, kViewY, 32);
    probe.add(Code::VariableOperation, {kFirst, kViewX, 0, 0});
    probe.add(Code::VariableOperation, {kSecond, kViewY, 0, 0});
    probe.add(Code::StringOperation, {kSeamsLog, support::kStringAppend}, {"|\\v[67]|\\v[68]"});
    probe.add(Code::Wait, {5});
    set(probe, kPanoramaImage, 1);
    probe.add(Code::Wait, {10});
    set(probe, kFogImage, 0);
    probe.add(Code::Wait, {80});
    probe.add(Code::VariableOperation, {kFirst, kVillagerDirection, 0, 0});
    probe.add(Code::Wait, {40});
    probe.add(Code::VariableOperation, {kSecond, kVillagerDirection, 0, 0});
    probe.add(Code::StringOperation, {kSeamsLog, support::kStringAppend}, {"|\\v[67]|\\v[68]|\\v[69]"});
    probe.add(Code::StringOperation, {kSeamsLog, support::kStringSaveFile}, {kSeamsLogFile});
    close(probe);
    support::CommandListBuilder mover;   // runs every frame
    mover.add(Code::VariableOperation, {kMovingFrames, kPlayerMoving, 0, variableFlags(1, 0)});
    addMapEvents(data, {{EventTrigger::Parallel, probe}, {EventTrigger::Parallel, mover}});

    support::placePlayer(game, ZOKA_PLAYER_PATH);
    std::ofstream(game / "input.txt") << "120 press Right\n126 press Z\n150 key Up down\n170 key Up up\n";
    const fs::path frames = game / "frames";
    fs::create_directories(frames);
    const int status = support::runHeadlessPlayer(
        game, {.frames = 180, .dump = "42,48,52,58", .dumpFolder = frames, .input = true, .timeoutSeconds = 300,
               .environment = "ZOKA_HEADLESS_SOUND_LOG=" + (game / "sound.log").string()});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(game / "stderr.txt");

    // Read back: tempo, frequency, the player's graphic, the view; the villager's direction
    // while talked to and after; frames spent between cells.
    const std::string log = readText(game / kSeamsLogFile);
    const std::string expected = std::string("150|80|") + support::kSampleFollowerSheets[0] + "|48|32|4|2|";
    EXPECT_EQ(log.substr(0, expected.size()), expected);
    EXPECT_GT(std::atoi(log.c_str() + std::min(log.size(), expected.size())), 0) << log;

    // The BGM (44100 Hz) plays at 150 %; its volume goes to 0 at once with the master volume,
    // back to full with it, then fades to 0 over 3 frames with its own volume.
    const std::string sound = readText(game / "sound.log");
    const std::size_t tempo = sound.find(" kitSetSoundFrequency(66150, ");
    ASSERT_NE(tempo, std::string::npos) << sound;
    const std::size_t lineStart = sound.rfind('\n', tempo) + 1;
    const std::string handle = sound.substr(tempo + 29, sound.find(')', tempo) - tempo - 29);
    EXPECT_EQ(volumesFrom(sound, std::atoi(sound.c_str() + lineStart), handle), (std::vector<int>{0, 250, 250, 165, 82, 0}))
        << sound;

    const auto beforePanorama = support::readDumpedFrame(frames, 42), afterPanorama = support::readDumpedFrame(frames, 48);
    const auto beforeFog = support::readDumpedFrame(frames, 52), afterFog = support::readDumpedFrame(frames, 58);
    ASSERT_TRUE(beforePanorama && afterPanorama && beforeFog && afterFog);
    EXPECT_GT(meanBlue(*beforePanorama, kSkyTop, kSkyBottom), 150) << "the sky";
    EXPECT_LT(meanBlue(*afterPanorama, kSkyTop, kSkyBottom), 100) << "the mist";
    EXPECT_LT(meanBlue(*beforeFog, kViewTop, kViewBottom), 100) << "the map";
    EXPECT_GT(meanBlue(*afterFog, kViewTop, kViewBottom), 130) << "the map under the sky";
}

// What the error report calls in the program around it, in one run of normal play: before
// its box waits, the saves changed in the frame are written (a player who ends the program at
// the box loses nothing), and F11 held while it waits works as it does in the game.
//   5  slot 9's variable written; a refused variable read: the first box, the confirm key held
//  20  a refused variable read again: the second box, F11 pressed while it waits
TEST(SeamsEndToEnd, TheErrorBoxWritesChangedSavesAndTakesTheFunctionKeys) {
    constexpr std::int32_t kSaveSlotChanged = 9, kRefused = 1500005;
    constexpr int kFirstBox = 5, kSecondBox = 20;
    support::TempFolder folder;
    const fs::path game = folder.path;
    const fs::path data = game / "Data";
    support::writeSampleGame(data);

    support::CommandListBuilder probe;
    openWhile(probe, kOnce, 0);
    set(probe, kOnce, 1);
    probe.add(Code::Wait, {5});
    probe.add(Code::WriteSaveData, {kOnce, kSaveSlotChanged, kOnce});
    probe.add(Code::VariableOperation, {kFirst, kRefused, 0, 0});
    probe.add(Code::Wait, {15});
    probe.add(Code::VariableOperation, {kFirst, kRefused, 0, 0});
    close(probe);
    addMapEvents(data, {{EventTrigger::Parallel, probe}});

    support::placePlayer(game, ZOKA_PLAYER_PATH);
    std::ofstream(game / "input.txt") << "2 key Z down\n"
                                      << kFirstBox << " wait-file " << kAnswer << "\n"
                                      << kFirstBox + 3 << " key Z up\n"
                                      << kSecondBox << " key F11 down\n"
                                      << kSecondBox + 1 << " key F11 up\n";
    // The report writes its log before its box waits; the box's frame waits for the answer.
    bool savedBeforeTheReport = false;
    const int status = playAnswering(game, {.frames = 40, .input = true, .timeoutSeconds = 300},
                                     game / "Game_ErrorLog.txt",
                                     [&] { savedBeforeTheReport = fs::exists(game / "Save" / "SaveData09.sav"); });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(game / "stderr.txt");
    EXPECT_TRUE(savedBeforeTheReport) << "the slot was written only after the report";
    // F11 outside test play: the window is maximised once, and not switched back by the game
    // loop's own pass over the same press.
    std::vector<std::string> windowLines;
    for (const std::string& line : linesOf(readText(game / "log.txt")))
        if (line.rfind("window ", 0) == 0 && line.find(" scale ") != std::string::npos) windowLines.push_back(line);
    ASSERT_FALSE(windowLines.empty());
    EXPECT_NE(windowLines.back().find("maximized"), std::string::npos) << readText(game / "log.txt");
}

}  // namespace
