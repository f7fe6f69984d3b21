// The sample game played headless where the map changes under the player: a transfer made right
// after a step shows the player at rest on the new map from its first frame, and an event drawn
// as a tile takes the new tileset's tile along with the map.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "events/event_command_code.h"
#include "gamedata/tileset.h"
#include "support/command_list_builder.h"
#include "support/headless_player.h"
#include "support/image_writer.h"
#include "support/sample_game.h"
#include "support/sample_game_events.h"
#include "support/temp_folder.h"
#include "support/tileset_writer.h"
#include "support/pixel_channels.h"

namespace fs = std::filesystem;

namespace {

using support::readDumpedFrame;
using support::readText;

constexpr int kTile = 32;

using support::differingPixels;

// The cave map is the size of the screen and walled: the left half of its second tile row (the
// right half lies under a picture) is wall, grey with a touch of blue, where the sample map's view
// shows grass or sky.
bool caveShown(const KitSurface& f) {
    for (int x = 0; x < f.width / 2; x += 8) {
        const std::uint32_t p = f.at(x, 48);
        const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        if (r != g || b <= r) return false;
    }
    return true;
}

// A page without a graphic that runs these lines.
EventPageData listPage(EventTrigger trigger, const support::CommandListBuilder& lines) {
    EventPageData page;
    page.graphicName.clear();
    page.trigger = static_cast<std::uint8_t>(trigger);
    page.commands = lines.build();
    page.commandCount = static_cast<std::int32_t>(page.commands.size());
    return page;
}

std::string frameList(int first, int last) {
    std::string list;
    for (int n = first; n <= last; ++n) list += (list.empty() ? "" : ",") + std::to_string(n);
    return list;
}

// ---- Arriving at rest.

// The opening pan holds the player until about frame 90; then it walks right along the path onto
// a touch event, which sends it without a transition to the cave, beside its east wall. The key
// stays held there: the wall only keeps the player facing right.
constexpr int kWalk = 100, kWatchFrom = kWalk + 10, kWatchTo = kWatchFrom + 90;
constexpr int kRestLater = 60;
constexpr int kPortalX = support::kSampleStartX + 4;
constexpr std::int32_t kRemoveMember = 0;
constexpr int kArrivalX = support::kSampleCaveMapWidth - 2, kArrivalY = support::kSampleCaveArrivalY;

class ArrivalEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        ASSERT_TRUE(support::editSampleMap(folder.path / "Data", [](MapData& map) {
            // The two followers leave first: gathered on the player's cell, their own steps would
            // show round its feet.
            support::CommandListBuilder transfer;
            transfer.add(EventCommandCode::ChangeParty, {kRemoveMember, 2, 0});
            transfer.add(EventCommandCode::ChangeParty, {kRemoveMember, 3, 0});
            transfer.add(EventCommandCode::Transfer, {-1, kArrivalX, kArrivalY, support::kSampleCaveMap, 0});
            map.events.push_back(support::mapEvent(static_cast<std::int32_t>(map.events.size()), "Portal", kPortalX,
                                                   support::kSampleStartY,
                                                   {listPage(EventTrigger::PlayerTouch, transfer)}));
        }));
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        fs::create_directories(frames());
        std::ofstream(folder.path / "input.txt") << kWalk << " key Right down\n";
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = kWatchTo + kRestLater,
                          .dump = frameList(kWatchFrom, kWatchTo) + "," + std::to_string(kWatchTo + kRestLater),
                          .dumpFolder = frames(),
                          .input = true});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }
    fs::path frames() const { return folder.path / "frames"; }

    support::TempFolder folder;
};

TEST_F(ArrivalEndToEnd, TheFirstFrameOnTheNewMapShowsThePlayerAtRest) {
    int arrival = -1;
    for (int n = kWatchFrom; n <= kWatchTo && arrival < 0; ++n) {
        const auto f = readDumpedFrame(frames(), n);
        ASSERT_TRUE(f) << n;
        if (caveShown(*f)) arrival = n;
    }
    ASSERT_GT(arrival, kWatchFrom) << "the player reached the cave";
    const auto first = readDumpedFrame(frames(), arrival), later = readDumpedFrame(frames(), kWatchTo + kRestLater);
    ASSERT_TRUE(first && later);
    // The cave map is the size of the screen, so its view stands still: the player's cell at the
    // arrival is drawn as it is once the player has stood there for a second.
    const int x0 = kArrivalX * kTile, y1 = (kArrivalY + 1) * kTile;
    EXPECT_EQ(differingPixels(*first, *later, x0, y1 - 48, x0 + kTile, y1), 0) << "arrived in frame " << arrival;
}

// ---- A tileset change.

// A parallel event drawn as sheet tile 6 changes the map's tileset to a second one, whose sheet
// gives every tile one plain colour, once the opening pan has ended and the view stands at the
// top left again.
constexpr int kChangeAfter = 150, kTileWatchFrom = 140, kTileWatchTo = 200;
constexpr int kTileEventX = 4, kTileEventY = 10, kEventTile = 6;
constexpr int kGrassX = 2, kGrassY = 9;   // a grass cell of the sample map (tile 0)
constexpr const char* kDuskSheet = "MapChip/dusk.png";

std::uint32_t duskTileColour(int tile) { return static_cast<std::uint32_t>(20 * tile) << 16 | 20 << 8 | 240; }

std::vector<std::uint8_t> duskSheet() {
    support::PngLayout png;
    png.width = 8 * kTile;
    png.height = 2 * kTile;
    png.colorType = 2;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            const std::uint32_t c = duskTileColour((y / kTile) * 8 + x / kTile);
            png.rows.insert(png.rows.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                             static_cast<std::uint8_t>(c)});
        }
    return support::writePng(png);
}

using support::writeBytes;

class TilesetChangeEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        const fs::path data = folder.path / "Data";
        support::writeSampleGame(data);
        addDuskTileset(data);
        ASSERT_TRUE(support::editSampleMap(data, [](MapData& map) {
            support::CommandListBuilder lines;
            lines.add(EventCommandCode::Wait, {kChangeAfter});
            lines.add(EventCommandCode::ChangeTileset, {1});
            lines.add(EventCommandCode::Wait, {100000});
            MapEventData tile = support::parallelMapEvent(static_cast<std::int32_t>(map.events.size()), "Tile",
                                                          kTileEventX, kTileEventY, lines.build());
            tile.pages.front().tileGraphic = kEventTile;
            map.events.push_back(std::move(tile));
        }));
        support::placePlayer(folder.path, ZOKA_PLAYER_PATH);
        fs::create_directories(frames());
        const int status = support::runHeadlessPlayer(
            folder.path, {.frames = kTileWatchTo, .dump = frameList(kTileWatchFrom, kTileWatchTo), .dumpFolder = frames()});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(folder.path / "stderr.txt");
    }
    // Tileset 1: the sample's tileset with the plain-coloured sheet.
    static void addDuskTileset(const fs::path& data) {
        TilesetList list;
        const std::string file = readText(data / "BasicData" / "TileSetData.dat");
        ASSERT_EQ(loadTilesetBytes(list, {file.begin(), file.end()}, "TileSetData.dat"), 1);
        TilesetData dusk = list.tilesets.at(0);
        dusk.imageNames[0] = kDuskSheet;
        list.tilesets.push_back(dusk);
        writeBytes(data / "BasicData" / "TileSetData.dat", support::writeTilesetFile(list.tilesets, {}));
        writeBytes(data / kDuskSheet, duskSheet());
    }
    fs::path frames() const { return folder.path / "frames"; }

    support::TempFolder folder;
};

TEST_F(TilesetChangeEndToEnd, AnEventDrawnAsATileTakesTheNewTilesetsTile) {
    auto at = [](const KitSurface& f, int tileX, int tileY) { return f.at(tileX * kTile + 8, tileY * kTile + 8) & 0xFFFFFF; };
    const auto before = readDumpedFrame(frames(), kTileWatchFrom);
    ASSERT_TRUE(before);
    ASSERT_NE(at(*before, kGrassX, kGrassY), duskTileColour(0)) << "the sample's own tileset at first";
    ASSERT_NE(at(*before, kTileEventX, kTileEventY), duskTileColour(kEventTile));
    int changed = -1;
    for (int n = kTileWatchFrom; n <= kTileWatchTo && changed < 0; ++n) {
        const auto f = readDumpedFrame(frames(), n);
        ASSERT_TRUE(f) << n;
        if (at(*f, kGrassX, kGrassY) == duskTileColour(0)) changed = n;
    }
    ASSERT_GT(changed, kTileWatchFrom) << "the map took the new tileset";
    const auto f = readDumpedFrame(frames(), changed);
    ASSERT_TRUE(f);
    int other = 0;
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            other += (f->at(kTileEventX * kTile + x, kTileEventY * kTile + y) & 0xFFFFFF) != duskTileColour(kEventTile);
    EXPECT_EQ(other, 0) << "frame " << changed;
}

}  // namespace
