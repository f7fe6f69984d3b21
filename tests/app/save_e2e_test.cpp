// The sample game's save corner played headless. The player cannot start an event by the
// action key yet, so each test adds a "tour": Auto common events, one per step (Auto while the
// tour variable equals the step), that wait a little and reserve the corner's own map events
// (the save point, the coin, the load crystal, the notice board) in turn. The scripted confirm
// key closes the board's message. A tour ends the game by itself only when the values it
// checks hold, so a game that runs to the frame limit has failed a check.
// The tours keep their own counts in slot 9; the guest book keeps its visits in a file it
// names by text, "Save/Shared.sav".

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "events/event_command_code.h"
#include "gamedata/common_event.h"
#include "kit/files.h"
#include "kit/image_decode.h"
#include "support/headless_player.h"
#include "support/command_list_builder.h"
#include "support/common_event_writer.h"
#include "support/sample_game.h"
#include "support/sample_game_events.h"
#include "support/sample_game_save.h"
#include "support/save_file_frame.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using support::CommandListBuilder;
using Code = EventCommandCode;

namespace {

constexpr int kFrameLimit = 600;
constexpr std::int32_t kTourVariable = 2000050;
// Kept in slot 9, which a load of slot 1 does not touch: the loads done so far and the visits.
constexpr std::int32_t kTourSlot = 9;
constexpr std::int32_t kLoadsVariable = 2000051;
constexpr std::int32_t kVisitsVariable = 2000052;
constexpr std::int32_t kEquals = 2;
constexpr std::int32_t kAutoWhileEqual = 0x21, kParallelAlways = 0x03;
constexpr std::int32_t kLoadOperation = 1;
constexpr std::int32_t kSaveOperation = 0;
constexpr std::int32_t kStringOperation = 122;
constexpr std::int32_t kNameString = 3000007;   // a file name given by text

using support::readText;

// A tour step: runs while the tour variable equals step, after a short wait.
CommonEventData tourStep(std::int32_t index, std::int32_t step, CommandListBuilder& lines) {
    CommonEventData event = support::sampleCommonEvent(index, 1);
    event.name = "Tour " + std::to_string(step);
    event.trigger = kAutoWhileEqual;
    event.conditionVariable = kTourVariable;
    event.conditionValue = step;
    event.commands = lines.build();
    return event;
}

CommandListBuilder waitThenGoTo(std::int32_t next) {
    CommandListBuilder lines;
    lines.add(Code::Wait, {10});
    lines.add(Code::VariableOperation, {kTourVariable, next, 0, support::variableFlags(0, 0)});
    return lines;
}

// "if variable == value: <then>" where then is added by the caller at indent 1.
void ifEquals(CommandListBuilder& lines, std::int32_t variable, std::int32_t value) {
    lines.indent(0).add(Code::NumberCondition, {1, variable, value, kEquals});
    lines.add(Code::CaseLabel, {1});
    lines.indent(1);
}

void readTourSlot(CommandListBuilder& lines, std::int32_t variable) {
    lines.add(Code::ReadSaveData, {variable, kTourSlot, variable});
}

void writeTourSlot(CommandListBuilder& lines, std::int32_t variable) {
    lines.add(Code::WriteSaveData, {variable, kTourSlot, variable});
}

class SaveEndToEnd : public testing::Test {
protected:
    support::TempFolder folder;
    fs::path frames = folder.path / "frames";

    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        ASSERT_GT(loadCommonEventFile((folder.path / "Data/BasicData/CommonEvent.dat").string(), sampleEvents), 0);
    }
    CommonEventList sampleEvents;

    // The sample's common events followed by the tour's (a tour set again replaces the last).
    void setTour(const std::vector<CommandListBuilder>& steps, std::vector<CommonEventData> more = {}) {
        CommonEventList events = sampleEvents;
        for (std::size_t step = 0; step < steps.size(); ++step) {
            CommandListBuilder lines = steps[step];
            events.push_back(tourStep(static_cast<std::int32_t>(events.size()), static_cast<std::int32_t>(step), lines));
        }
        for (CommonEventData& event : more) {
            event.id = static_cast<std::int32_t>(events.size());
            events.push_back(std::move(event));
        }
        const std::vector<std::uint8_t> bytes = support::writeCommonEventFile(events);
        std::ofstream(folder.path / "Data/BasicData/CommonEvent.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Plays up to the frame limit with the confirm key pressed every 20 frames; the number of
    // the last frame presented.
    int play() {
        fs::remove_all(frames);
        fs::create_directories(frames);
        std::ofstream input(folder.path / "input.txt");
        for (int f = 20; f < kFrameLimit; f += 20) input << f << " press Z\n";
        input.close();
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = kFrameLimit, .dump = "all", .dumpFolder = frames, .input = true});
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
        int last = 0;
        while (fs::exists(frame(last + 1))) ++last;
        return last;
    }
    fs::path frame(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        return frames / name;
    }
    std::optional<KitDecodedImage> image(int n) const {
        const auto bytes = kitReadWholeFile(frame(n).string());
        if (!bytes) return std::nullopt;
        return kitDecodePng(*bytes);
    }
    std::string log() const { return readText(folder.path / "log.txt") + readText(folder.path / "Game_ErrorLog.txt"); }
};

// Rows through the map that none of the sample's pictures or windows cross.
bool sameMapRows(const KitSurface& a, const KitSurface& b) {
    for (const int y : {110, 200, 300})
        for (int x = 70; x < 560; ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

// Save at the save point, pick up the coin, load at the crystal: the coin is gone again. The
// count of loads lives in slot 9, so the steps after the load know it happened.
TEST_F(SaveEndToEnd, ACoinPickedUpAfterSavingIsGoneAfterLoading) {
    std::vector<CommandListBuilder> steps;
    steps.push_back(waitThenGoTo(1).add(Code::ReserveEvent, {support::kSavePointEvent, 0}));
    CommandListBuilder afterSave = waitThenGoTo(2);
    readTourSlot(afterSave, kLoadsVariable);
    ifEquals(afterSave, kLoadsVariable, 1);
    afterSave.add(Code::VariableOperation, {kTourVariable, 3, 0, support::variableFlags(0, 0)});
    afterSave.indent(0).add(Code::ElseLabel, {0});
    afterSave.indent(1).add(Code::ReserveEvent, {support::kCoinEvent, 0});
    afterSave.indent(0).add(Code::BranchEnd);
    steps.push_back(afterSave);
    // The load gives the tour variable back its saved 1; 99 (no step) shows a failed load.
    CommandListBuilder load = waitThenGoTo(99);
    load.add(Code::VariableOperation, {kLoadsVariable, 1, 0, support::variableFlags(0, 0)});
    writeTourSlot(load, kLoadsVariable);
    load.add(Code::ReserveEvent, {support::kLoadCrystalEvent, 0});
    steps.push_back(load);
    CommandListBuilder check;
    check.add(Code::Wait, {10});
    ifEquals(check, support::kCoinsVariable, 0);
    check.add(Code::EndGame);
    steps.push_back(check);
    setTour(steps);

    const int last = play();
    EXPECT_LT(last, kFrameLimit) << "the coins were not 0 after the load\n" << log();
    EXPECT_TRUE(fs::is_regular_file(folder.path / "Save/SaveData01.sav"));
    EXPECT_TRUE(fs::is_regular_file(folder.path / "Save/SaveData09.sav"));
    // The tour's three waits of 10 frames lie between the save and the end. The pan has ended
    // before the save, so the view stays on the player, and the last frame, after the load,
    // shows the map as the frame at saving did (no black screen, no transition left half
    // done). Whole frames differ until the map and picture sections of a save are built.
    const auto atSave = image(last - 30), afterLoad = image(last);
    ASSERT_TRUE(atSave && afterLoad);
    EXPECT_TRUE(sameMapRows(atSave->pixels, afterLoad->pixels));
}

// Two plays of the game: the notice board of the second reads slot 1, saved by the first, and
// the visit count kept in slot 9 goes on from where the first play left it.
TEST_F(SaveEndToEnd, ARestartedGameReadsTheSlotOnTheBoardAndCountsOnItsVisits) {
    auto tour = [&](std::int32_t expectedVisits, bool save) {
        std::vector<CommandListBuilder> steps;
        CommandListBuilder first = waitThenGoTo(1);
        if (save) first.add(Code::ReserveEvent, {support::kSavePointEvent, 0});
        steps.push_back(first);
        steps.push_back(waitThenGoTo(2).add(Code::ReserveEvent, {support::kNoticeBoardEvent, 0}));
        CommandListBuilder visit = waitThenGoTo(3);
        readTourSlot(visit, kVisitsVariable);
        visit.add(Code::VariableOperation, {kVisitsVariable, 1, 0, support::variableFlags(1, 0)});
        writeTourSlot(visit, kVisitsVariable);
        steps.push_back(visit);
        CommandListBuilder check;
        check.add(Code::Wait, {10});
        ifEquals(check, kVisitsVariable, expectedVisits);
        check.indent(1).add(Code::NumberCondition, {1, support::kBoardCoinsVariable, 0, kEquals});
        check.add(Code::CaseLabel, {1});
        check.indent(2).add(Code::NumberCondition, {1, support::kBoardTimeVariable, 1, 1 /* >= */});
        check.add(Code::CaseLabel, {1});
        check.indent(3).add(Code::EndGame);
        check.indent(2).add(Code::BranchEnd);
        check.indent(1).add(Code::BranchEnd);
        check.indent(0).add(Code::BranchEnd);
        steps.push_back(check);
        setTour(steps);
    };
    tour(1, true);
    const int first = play();
    EXPECT_LT(first, kFrameLimit) << log();
    // The second play saves nothing: its board shows the first play's slot 1 (a slot never
    // saved reads 0 seconds).
    tour(2, false);
    const int second = play();

    EXPECT_LT(second, kFrameLimit) << "the visit count did not go on, or the board did not read slot 1\n" << log();
    EXPECT_EQ(log().find("エラー"), std::string::npos) << log();
}

// A load from a parallel common event is refused with its message (whose box then waits for a
// key the frame-driven script cannot give, so the run ends there); nothing is loaded.
TEST_F(SaveEndToEnd, AParallelLoadIsRefused) {
    CommonEventData parallelLoad = support::sampleCommonEvent(0, 1);
    parallelLoad.name = "Parallel load";
    parallelLoad.trigger = kParallelAlways;
    parallelLoad.commands = CommandListBuilder()
                                .add(Code::Wait, {150})
                                .add(Code::SaveLoad, {kLoadOperation, 1})
                                .add(Code::Wait, {100000})
                                .build();
    std::vector<CommandListBuilder> steps;
    steps.push_back(waitThenGoTo(1).add(Code::ReserveEvent, {support::kSavePointEvent, 0}));
    setTour(steps, {parallelLoad});

    play();
    EXPECT_TRUE(fs::is_regular_file(folder.path / "Save/SaveData01.sav")) << log();
    const std::string errors = readText(folder.path / "Game_ErrorLog.txt");
    EXPECT_NE(errors.find("並列実行イベント内でのロードはできません"), std::string::npos) << log();
    EXPECT_EQ(errors.find("セーブデータが保存できません"), std::string::npos) << errors;
}

// Temporary files that writes killed before their rename left in Save/ are gone after the next
// save; one modified within the last minute may belong to a write still running and stays.
TEST_F(SaveEndToEnd, ASaveRemovesWhatKilledWritesLeftInTheSaveFolder) {
    const fs::path save = folder.path / "Save";
    fs::create_directories(save);
    const auto killedAt = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    for (const char* name : {".zoka-write-Qx81Lm", ".zoka-write-000000", ".zoka-write-fresh1"}) {
        std::ofstream(save / name, std::ios::binary) << std::string(30000, 's');
        if (name != std::string_view(".zoka-write-fresh1")) fs::last_write_time(save / name, killedAt);
    }
    std::vector<CommandListBuilder> steps;
    steps.push_back(waitThenGoTo(1).add(Code::ReserveEvent, {support::kSavePointEvent, 0}));
    steps.push_back(CommandListBuilder().add(Code::Wait, {30}).add(Code::EndGame));
    setTour(steps);

    EXPECT_LT(play(), kFrameLimit) << log();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(save)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".zoka-write-fresh1", "SaveData01.sav"}));
}

// A save standing on a map that cannot be set up: the map list names the cave, but the data
// folder lacks its file (a partly updated game), or the save's map number is negative and not
// -1 (damage past the checksum). Loading it is refused as loading a damaged save is: the file
// is set aside as ".broken" with its message, and the game goes on with what it had, its
// parallel common events running, rather than ending or going on without a map.
TEST_F(SaveEndToEnd, ASaveOnAMapThatCannotBeSetUpIsRefusedAndTheGameGoesOn) {
    constexpr std::int32_t kBeforeLoad = 2000053, kTicks = 2000054;
    std::vector<CommandListBuilder> steps;
    steps.push_back(waitThenGoTo(1).add(Code::ReserveEvent, {support::kSavePointEvent, 0}));
    steps.push_back(CommandListBuilder().add(Code::Wait, {30}).add(Code::EndGame));
    setTour(steps);
    EXPECT_LT(play(), kFrameLimit) << log();
    const fs::path slot = folder.path / "Save/SaveData01.sav";
    const auto bytesOf = [](const fs::path& path) { return kitReadWholeFile(path.string()).value_or(std::vector<std::uint8_t>{}); };
    const support::SaveFrame saved = support::decodeSaveFrame(bytesOf(slot));
    ASSERT_TRUE(saved.ok()) << saved.error;

    // The second play sets a value the save does not hold, loads slot 1 and checks that the
    // value stayed and that a parallel common event still counts frames.
    CommandListBuilder load = waitThenGoTo(1);
    load.add(Code::VariableOperation, {kBeforeLoad, 7, 0, support::variableFlags(0, 0)});
    load.add(Code::SaveLoad, {kLoadOperation, 1});
    CommandListBuilder check;
    check.add(Code::VariableOperation, {kTicks, 0, 0, support::variableFlags(0, 0)});
    check.add(Code::Wait, {20});
    ifEquals(check, kBeforeLoad, 7);
    check.add(Code::NumberCondition, {1, kTicks, 10, 1 /* >= */});
    check.add(Code::CaseLabel, {1});
    check.indent(2).add(Code::EndGame);
    check.indent(1).add(Code::BranchEnd);
    check.indent(0).add(Code::BranchEnd);
    CommonEventData ticking = support::sampleCommonEvent(0, 1);
    ticking.name = "Ticks";
    ticking.trigger = kParallelAlways;
    ticking.commands = CommandListBuilder()
                           .add(Code::VariableOperation, {kTicks, 1, 0, support::variableFlags(1, 0)})
                           .add(Code::Wait, {1})
                           .build();
    setTour({load, check}, {ticking});

    const fs::path caveFile = folder.path / "Data/MapData/Map001.mps";
    const std::vector<std::uint8_t> cave = bytesOf(caveFile);
    ASSERT_FALSE(cave.empty());
    struct Case {
        const char* name;
        std::int32_t mapId;
        bool caveFileMissing;
    };
    const Case cases[] = {
        {"the cave, its file missing", support::kSampleCaveMap, true},
        {"map -2", -2, false},
        {"map -2^31", std::numeric_limits<std::int32_t>::min(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> body(saved.plain.begin() + 20, saved.plain.end());
        for (std::size_t i = 0; i < 4; ++i)
            body[saved.sectionsStart - 20 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.mapId) >> (8 * i));
        fs::remove(folder.path / "Save/SaveData01.sav.broken");
        support::writeBytes(slot, support::encodeSaveFrame(body, saved.seeds, saved.utf8));
        if (c.caveFileMissing)
            fs::remove(caveFile);
        else
            support::writeBytes(caveFile, cave);
        fs::remove(folder.path / "Game_ErrorLog.txt");

        EXPECT_LT(play(), kFrameLimit) << "the game did not go on with its own values\n" << log();
        EXPECT_TRUE(fs::is_regular_file(folder.path / "Save/SaveData01.sav.broken")) << log();
        EXPECT_FALSE(fs::exists(slot));
        const std::string errors = readText(folder.path / "Game_ErrorLog.txt");
        EXPECT_NE(errors.find("セーブデータが破損しています、.brokenファイルに置き換えました"), std::string::npos) << log();
    }
}

}  // namespace

// The guest book names its file by text: two plays of the game, one visit each, and the second
// play counts on from the first play's "Save/Shared.sav".
TEST_F(SaveEndToEnd, TheGuestBookCountsVisitsInItsSharedFile) {
    auto tour = [&](std::int32_t expectedVisits) {
        std::vector<CommandListBuilder> steps;
        steps.push_back(waitThenGoTo(1).add(Code::ReserveEvent, {support::kGuestBookEvent, 0}));
        CommandListBuilder check;
        check.add(Code::Wait, {30});
        ifEquals(check, support::kVisitsVariable, expectedVisits);
        check.add(Code::EndGame);
        check.indent(0).add(Code::BranchEnd);
        steps.push_back(check);
        setTour(steps);
    };
    tour(1);
    EXPECT_LT(play(), kFrameLimit) << "the first visit was not counted\n" << log();
    EXPECT_TRUE(fs::is_regular_file(folder.path / "Save/Shared.sav")) << log();
    EXPECT_FALSE(fs::exists(folder.path / "Save/SaveData01.sav")) << "no slot file is made for a name by text";
    tour(2);
    EXPECT_LT(play(), kFrameLimit) << "the second play did not count on from the shared file\n" << log();
    EXPECT_EQ(log().find("エラー"), std::string::npos) << log();
}

// A save named by text that leaves the game folder is refused with its message, and nothing is
// written outside the folder (the message box then waits for a key the script cannot give).
TEST_F(SaveEndToEnd, ASaveNamedOutsideTheGameFolderIsRefused) {
    CommandListBuilder save = waitThenGoTo(1);
    save.add(kStringOperation, {kNameString, 0, 0}, {"../x.sav"});
    save.add(Code::SaveLoad, {kSaveOperation, kNameString});
    std::vector<CommandListBuilder> steps;
    steps.push_back(save);
    setTour(steps);

    play();
    const std::string errors = readText(folder.path / "Game_ErrorLog.txt");
    EXPECT_NE(errors.find("ゲームフォルダ外部にはファイル出力/読込はできません"), std::string::npos) << log();
    EXPECT_NE(errors.find("../x.sav"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(folder.path.parent_path() / "x.sav"));
    EXPECT_FALSE(fs::exists(folder.path / "Save"));
}
