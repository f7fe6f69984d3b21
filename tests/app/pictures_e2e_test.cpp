// The sample game's pictures played headless: the auto-start picture event with the sign's
// cut-out and the pressure plate's capture (one Parallel event added to the sample's map
// here, as the player cannot yet step on the plate). Frames 15, 31 and 60 are dumped: the logo
// is half faded in at 15, the cut-out shows the tile sheet's flowers, and frame 60 matches its
// golden. Filtered pictures keep their filters when the player leaves full screen, and a save
// made then loads back to what was shown.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "events/event_command_code.h"
#include "gamedata/common_event.h"
#include "gamedata/map_data.h"
#include "kit/files.h"
#include "kit/image_decode.h"
#include "kit/png_writer.h"
#include "support/command_list_builder.h"
#include "support/common_event_writer.h"
#include "support/golden_frames.h"
#include "support/headless_player.h"
#include "support/image_writer.h"
#include "support/sample_game.h"
#include "support/sample_game_events.h"
#include "support/sample_game_map.h"
#include "support/sample_game_pictures.h"
#include "support/temp_folder.h"
#include "support/pixel_channels.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPlatePause = 70;

using support::readText;

KitSurface frameAt(const fs::path& folder, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    const auto bytes = kitReadWholeFile((folder / name).string());
    if (!bytes) return {};
    auto image = kitDecodePng(*bytes);
    return image ? std::move(image->pixels) : KitSurface();
}

using support::pixelChannel;

class PicturesEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        addSignAndPlate();
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        fs::create_directories(folder.path / "frames");
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = 110, .dump = "all", .dumpFolder = folder.path / "frames"});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }
    void addSignAndPlate() {
        ASSERT_TRUE(support::editSampleMap(folder.path / "Data", [](MapData& map) {
            map.events.push_back(support::sampleSignAndPlatePictureEvent(static_cast<int>(map.events.size()), kPlatePause));
        }));
    }

    support::TempFolder folder;
};

TEST_F(PicturesEndToEnd, TheLogoFadesInTheCutOutAndTheCaptureShowAndFrame60MatchesItsGolden) {
    const fs::path frames = folder.path / "frames";
    const KitSurface at1 = frameAt(frames, 1), at15 = frameAt(frames, 15), at29 = frameAt(frames, 29);
    const KitSurface at31 = frameAt(frames, 31), at60 = frameAt(frames, 60);
    ASSERT_EQ(at15.width, 640) << readText(folder.path / "log.txt");
    ASSERT_EQ(at31.width, 640);

    // The logo fades in over 30 frames: opacity 255 k / 30 in frame k. A pixel of the logo
    // over still map lies between frames 1 and 29 (opacity 8 and 246) in proportion, and at
    // frame 15 (opacity 127) about halfway.
    for (int shift : {16, 8, 0}) {
        const int first = pixelChannel(at1.at(250, 260), shift), last = pixelChannel(at29.at(250, 260), shift);
        EXPECT_NEAR(pixelChannel(at15.at(250, 260), shift), first + (last - first) * (127 - 8) / (246 - 8), 2) << shift;
    }
    // In frame 31 the logo has begun its glide up: the pixel shows the map again.
    EXPECT_NE(at31.at(250, 260), at29.at(250, 260));

    // The sign's cut-out: the flowers tile three times its size, centred at (320, 200); the
    // second pixel of its top row is the tile's lighter border.
    EXPECT_EQ(at15.at(320 - 48 + 4, 200 - 48 + 1) & 0xFFFFFF, 0x6EBE64u);

    // The plate's shrunken screen capture in the top right corner, erased over 20 frames.
    const KitSurface before = frameAt(frames, kPlatePause - 1), shown = frameAt(frames, kPlatePause + 5);
    EXPECT_NE(shown.at(448 + 40, 8 + 60), before.at(448 + 40, 8 + 60));

    EXPECT_TRUE(support::matchesGoldenFrame(at60, fs::path(ZOKA_TEST_SOURCE_DIR) / "app" / "golden",
                                            "sample_pictures_frame60"));
}

// Filtered pictures over the sample game in test play: a one-cell picture with one filter, one
// with two filters whose order matters, a divided picture, a cut-out and a shrunken screen
// capture. The event shows them once, waits past the frame at which the player leaves full
// screen (Shift+F11: every image is made anew), saves, and loads the save a few frames later.
constexpr std::int32_t kFilteredShownVariable = 2000095;
constexpr int kLeaveFullScreenFrame = 30, kSaveFrame = 44, kLoadFrame = 52, kFilteredRunFrames = 76;

struct Rect {
    int x, y, w, h;
};
// Where the file pictures lie, and the capture (which is not saved, so a load drops it).
constexpr Rect kFilteredRects[] = {{16, 96, 48, 32}, {16, 136, 48, 32}, {16, 176, 32, 24}, {80, 96, 32, 24}};
constexpr Rect kCaptureRect = {80, 136, 160, 120};

MapEventData filteredPicturesEvent(int id) {
    using Code = EventCommandCode;
    constexpr std::int32_t kNeutral = 0x646464, kEquals = 2;
    auto show = [](std::int32_t number, std::int32_t x, std::int32_t y, std::int32_t columns, std::int32_t rows,
                   std::int32_t pattern, std::int32_t zoom) {
        return std::vector<std::int32_t>{0, number, 0, columns, rows, pattern, 255, x, y, zoom, 0, 0, kNeutral, 0};
    };
    auto filter = [](std::int32_t code, std::int32_t number, std::int32_t frames, std::int32_t p1 = 0,
                     std::int32_t p2 = 0, std::int32_t p3 = 0) {
        return std::vector<std::int32_t>{code << 4, frames, number, number, p1, p2, p3};
    };
    support::CommandListBuilder c;
    c.add(Code::NumberCondition, {1, kFilteredShownVariable, 0, kEquals});
    c.add(Code::CaseLabel, {1});
    c.indent(1);
    c.add(Code::VariableOperation, {kFilteredShownVariable, 1, 0, support::variableFlags(0, 0)});
    // No pan across the map: the map stays still, and the main interpreter is free to load.
    c.add(Code::VariableOperation, {support::kSampleScrollDoneVariable, 1, 0, support::variableFlags(0, 0)});
    c.add(Code::Picture, show(91, 16, 96, 1, 1, 1, 100), {"Picture/filtered.png"});
    c.add(Code::Effect, filter(24, 91, 0));               // inverted
    c.add(Code::Picture, show(92, 16, 136, 1, 1, 1, 100), {"Picture/filtered.png"});
    c.add(Code::Effect, filter(26, 92, 128, 0, 255, 0));  // levels squeezed to 0..128,
    c.add(Code::Effect, filter(24, 92, 0));               // then inverted
    c.add(Code::Picture, show(93, 16, 176, 2, 2, 3, 100), {"Picture/filtered_cells.png"});
    c.add(Code::Effect, filter(21, 93, 0, 120));          // hue turned
    c.add(Code::Picture, show(94, 80, 96, 1, 1, 1, 100), {"<CUT/X8-40/Y4-28>Picture/filtered_cells.png"});
    c.add(Code::Effect, filter(22, 94, 0, 200, 50));      // hue set
    c.add(Code::Wait, {10});   // the map is drawn by then
    c.add(Code::Picture, show(95, 80, 136, 1, 1, 1, 25), {"<SCREENSHOT>"});
    c.add(Code::Effect, filter(24, 95, 0));
    c.add(Code::Wait, {kSaveFrame - 12});
    c.add(Code::VariableOperation, {kFilteredShownVariable, 2, 0, support::variableFlags(0, 0)});
    c.add(Code::SaveLoad, {0, 1});
    c.add(Code::Wait, {kLoadFrame - kSaveFrame});
    // A load is refused inside a parallel event: the common event below loads.
    c.add(Code::VariableOperation, {kFilteredShownVariable, 3, 0, support::variableFlags(0, 0)});
    c.indent(0).add(Code::BranchEnd);
    c.add(Code::Wait, {1000000});
    return support::parallelMapEvent(id, "Filtered pictures", 2, 2, c.build());
}

// Auto while the variable is 3: loads the save (which holds the variable at 2).
CommonEventData loadEvent(int index) {
    CommonEventData event = support::sampleCommonEvent(index, 1);
    event.name = "Load the filtered pictures";
    event.trigger = 0x21;   // Auto while the variable equals the value
    event.conditionVariable = kFilteredShownVariable;
    event.conditionValue = 3;
    support::CommandListBuilder c;
    c.add(EventCommandCode::SaveLoad, {1, 1});
    event.commands = c.build();
    return event;
}

bool sameRect(const KitSurface& a, const KitSurface& b, const Rect& r) {
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

// Two frames alike to the pixel, the sample's movie in the bottom-left corner included: a movie
// made anew goes on showing the frames the old one would have shown.
bool sameFrame(const KitSurface& a, const KitSurface& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

// The most images in use that a detailed test-play title showed. (A load deletes every image,
// so the counts after one say nothing of what was lost before it.)
int mostImagesInUse(const fs::path& log) {
    const std::string text = readText(log);
    const std::string sign = "ｽﾌﾟﾗｲﾄ";
    int most = -1;
    for (std::size_t at = text.find(sign); at != std::string::npos; at = text.find(sign, at + 1))
        most = std::max(most, std::atoi(text.c_str() + at + sign.size()));
    return most;
}

TEST(FilteredPicturesEndToEnd, KeepTheirFiltersWhenFullScreenIsLeftAndASaveThenLoadsBackTheSame) {
    support::TempFolder folder;
    const fs::path game = folder.path;
    support::writeSampleGame(game / "Data");
    ASSERT_TRUE(writePngFile(support::shadedQuadrants(48, 32), (game / "Data/Picture/filtered.png").string()));
    ASSERT_TRUE(writePngFile(support::shadedQuadrants(64, 48), (game / "Data/Picture/filtered_cells.png").string()));
    ASSERT_TRUE(support::editSampleMap(game / "Data", [](MapData& map) {
        map.events.push_back(filteredPicturesEvent(static_cast<int>(map.events.size())));
    }));
    CommonEventList events;
    ASSERT_GT(loadCommonEventFile((game / "Data/BasicData/CommonEvent.dat").string(), events), 0);
    events.push_back(loadEvent(static_cast<int>(events.size())));
    const std::vector<std::uint8_t> bytes = support::writeCommonEventFile(events);
    std::ofstream(game / "Data/BasicData/CommonEvent.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    support::placePlayer(game, ZOKA_PLAYER_PATH);
    const std::string dir = game.string();
    const struct {
        const char* name;
        std::string script;
    } runs[] = {
        {"none", ""},
        {"window", std::to_string(kLeaveFullScreenFrame - 1) + " key LShift down\n" +
                       std::to_string(kLeaveFullScreenFrame) + " press F11\n" +
                       std::to_string(kLeaveFullScreenFrame + 2) + " key LShift up\n"},
    };
    for (const auto& r : runs) {
        fs::remove_all(game / "Save");
        std::ofstream(game / "Game.ini") << "WindowModeFlag=0\r\n";
        std::ofstream(game / (std::string(r.name) + ".txt")) << r.script;
        fs::create_directories(game / r.name);
        const std::string command =
            "cd " + dir + " && ZOKA_KIT_BACKEND=headless ASAN_OPTIONS=detect_leaks=0 ZOKA_MAX_FRAMES=" +
            std::to_string(kFilteredRunFrames) + " ZOKA_HEADLESS_DUMP=all ZOKA_HEADLESS_DUMP_DIR=" + dir + "/" + r.name +
            " ZOKA_HEADLESS_LOG=" + dir + "/" + r.name + "/log.txt ZOKA_HEADLESS_INPUT=" + dir + "/" + r.name +
            ".txt ./zoka-player Test_Of_Main 2>" + dir + "/stderr.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(game / "stderr.txt");
    }
    EXPECT_NE(readText(game / "window" / "log.txt").find(" windowed "), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(game / "Save/SaveData01.sav"));

    // Every frame after leaving full screen is the frame of the run that stayed there, and no
    // image was left behind.
    for (int n = kLeaveFullScreenFrame; n <= kFilteredRunFrames; ++n) {
        const KitSurface stayed = frameAt(game / "none", n), left = frameAt(game / "window", n);
        ASSERT_EQ(left.width, 640) << n;
        EXPECT_TRUE(sameFrame(left, stayed)) << "frame " << n;
    }
    EXPECT_GT(mostImagesInUse(game / "none" / "log.txt"), 0);
    EXPECT_EQ(mostImagesInUse(game / "window" / "log.txt"), mostImagesInUse(game / "none" / "log.txt"));

    // The filters show, and the save made after leaving full screen loads back to the same pictures.
    const KitSurface shown = frameAt(game / "window", kSaveFrame - 1);
    const KitSurface loaded = frameAt(game / "window", kFilteredRunFrames);
    const KitSurface plain = support::shadedQuadrants(48, 32);
    EXPECT_EQ(shown.at(16 + 5, 96 + 5) & 0xFFFFFF, ~plain.at(5, 5) & 0xFFFFFF);
    for (const Rect& r : kFilteredRects) EXPECT_TRUE(sameRect(loaded, shown, r)) << r.x << ", " << r.y;
    EXPECT_FALSE(sameRect(loaded, shown, kCaptureRect)) << "the save was not loaded";
}


// A filtered map capture under software drawing: the capture is not a file, so its own copy is
// drawn from the capture itself. Two runs of the same game, the capture shown shrunken with and
// without an inverting filter: the filtered one shows the same map, inverted, and no error is
// reported.
constexpr std::int32_t kMapCaptureShownVariable = 2000096;
constexpr int kMapCaptureFrames = 30, kMapCaptureCheckFrame = 25;
constexpr Rect kMapCaptureRect = {40, 80, 160, 120};   // clear of the sample's pictures

MapEventData mapCaptureEvent(int id, bool filtered) {
    using Code = EventCommandCode;
    constexpr std::int32_t kNeutral = 0x646464, kEquals = 2;
    support::CommandListBuilder c;
    c.add(Code::NumberCondition, {1, kMapCaptureShownVariable, 0, kEquals});
    c.add(Code::CaseLabel, {1});
    c.indent(1);
    c.add(Code::VariableOperation, {kMapCaptureShownVariable, 1, 0, support::variableFlags(0, 0)});
    c.add(Code::VariableOperation, {support::kSampleScrollDoneVariable, 1, 0, support::variableFlags(0, 0)});
    c.add(Code::Wait, {5});   // the map is drawn and captured by then
    c.add(Code::Picture, {0, 96, 0, 1, 1, 1, 255, kMapCaptureRect.x, kMapCaptureRect.y, 25, 0, 0, kNeutral, 0},
          {"<MAP_SCREENSHOT>"});
    if (filtered) c.add(Code::Effect, {24 << 4, 0, 96, 96, 0, 0, 0});
    c.indent(0).add(Code::BranchEnd);
    c.add(Code::Wait, {1000000});
    return support::parallelMapEvent(id, "Map capture", 2, 2, c.build());
}

TEST(FilteredPicturesEndToEnd, AFilteredMapCaptureInSoftwareDrawingShowsTheMapFiltered) {
    KitSurface frames[2];
    for (bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "filtered" : "plain");
        support::TempFolder folder;
        support::writeSampleGame(folder.path / "Data");
        ASSERT_TRUE(support::editSampleMap(folder.path / "Data", [&](MapData& map) {
            map.events.push_back(mapCaptureEvent(static_cast<int>(map.events.size()), filtered));
        }));
        std::ofstream(folder.path / "Game.ini") << "SoftModeFlag=1\r\nWindowModeFlag=0\r\n";
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = kMapCaptureFrames, .dump = std::to_string(kMapCaptureCheckFrame),
                          .dumpFolder = folder.path});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
        EXPECT_FALSE(fs::exists(folder.path / "Game_ErrorLog.txt")) << readText(folder.path / "Game_ErrorLog.txt");
        frames[filtered ? 1 : 0] = frameAt(folder.path, kMapCaptureCheckFrame);
        ASSERT_EQ(frames[filtered ? 1 : 0].width, 640) << readText(folder.path / "log.txt");
    }
    const Rect& r = kMapCaptureRect;
    int inverted = 0, other = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            ++((frames[1].at(x, y) & 0xFFFFFF) == (~frames[0].at(x, y) & 0xFFFFFF) ? inverted : other);
    EXPECT_EQ(other, 0) << inverted << " pixels inverted";
    // The capture shows the map, not an empty image: the shrunken map has more than one colour.
    std::set<std::uint32_t> colours;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) colours.insert(frames[0].at(x, y));
    EXPECT_GT(colours.size(), 4u);
}

// A filtered picture gets a screen of its own; erased, its screen's block goes to the next image
// of its size. A 640x480 picture, inverted, shown for 10 frames in add blend (or ordinary blend,
// whose wide rows the x86-64 level's over draws take from the blend cache) and erased, then two
// more from the same file inverted and shown: the player plays on to its last frame and shows
// them.
constexpr std::int32_t kRecycledShownVariable = 2000097;
constexpr int kRecycledFrames = 40, kRecycledCheckFrame = 36;

MapEventData recycledScreenEvent(int id, std::int32_t blendType) {
    using Code = EventCommandCode;
    constexpr std::int32_t kNeutral = 0x646464, kEquals = 2, kErase = 2;
    const auto show = [&](std::int32_t number, std::int32_t y) {
        return std::vector<std::int32_t>{blendType << 8, number, 0, 1, 1, 1, 255, 0, y, 100, 0, 0, kNeutral, 0};
    };
    const auto invert = [](std::int32_t number) { return std::vector<std::int32_t>{24 << 4, 0, number, number, 0, 0, 0}; };
    support::CommandListBuilder c;
    c.add(Code::NumberCondition, {1, kRecycledShownVariable, 0, kEquals});
    c.add(Code::CaseLabel, {1});
    c.indent(1);
    c.add(Code::VariableOperation, {kRecycledShownVariable, 1, 0, support::variableFlags(0, 0)});
    c.add(Code::VariableOperation, {support::kSampleScrollDoneVariable, 1, 0, support::variableFlags(0, 0)});
    c.add(Code::Picture, show(96, 0), {"Picture/wide.png"});
    c.add(Code::Effect, invert(96));
    c.add(Code::Wait, {10});
    c.add(Code::Picture, {kErase, 96, 0});
    c.add(Code::Wait, {1});
    c.add(Code::Picture, show(97, 8), {"Picture/wide.png"});
    c.add(Code::Effect, invert(97));
    c.add(Code::Picture, show(98, 16), {"Picture/wide.png"});
    c.add(Code::Effect, invert(98));
    c.indent(0).add(Code::BranchEnd);
    c.add(Code::Wait, {1000000});
    return support::parallelMapEvent(id, "Recycled screens", 2, 2, c.build());
}

TEST(FilteredPicturesEndToEnd, AnErasedFilteredPictureLeavesItsScreenToTheNextOnes) {
    KitSurface wide(640, 480);
    for (int y = 0; y < wide.height; ++y)
        for (int x = 0; x < wide.width; ++x)
            wide.at(x, y) = static_cast<std::uint32_t>((x * 7 + y * 3) % 256) << 24 | 0x00C08040u;
    for (std::int32_t blendType : {0, 1}) {
        SCOPED_TRACE(blendType ? "add" : "ordinary");
        support::TempFolder folder;
        support::writeSampleGame(folder.path / "Data");
        ASSERT_TRUE(writePngFile(wide, (folder.path / "Data/Picture/wide.png").string()));
        ASSERT_TRUE(support::editSampleMap(folder.path / "Data", [&](MapData& map) {
            map.events.push_back(recycledScreenEvent(static_cast<int>(map.events.size()), blendType));
        }));
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = kRecycledFrames, .dump = "5," + std::to_string(kRecycledCheckFrame),
                          .dumpFolder = folder.path});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
        EXPECT_FALSE(fs::exists(folder.path / "Game_ErrorLog.txt")) << readText(folder.path / "Game_ErrorLog.txt");
        // The two later pictures cover the screen's left edge from y = 16 on.
        const KitSurface before = frameAt(folder.path, 5), shown = frameAt(folder.path, kRecycledCheckFrame);
        ASSERT_EQ(shown.width, 640) << readText(folder.path / "log.txt");
        EXPECT_NE(shown.at(100, 200), before.at(100, 200));
    }
}

}  // namespace
