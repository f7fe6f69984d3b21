/*
 * Builds maps with the support writers, stores them as file bytes, loads them back and compares
 * the result with what was written. Most tests go through loadMap and need no disk, while the last
 * one writes a real file to check how loadMapFile finds it. Two outcomes of a failed load are kept
 * apart: damaged bytes empty the map and reset its header, whereas a name that leads to no usable
 * file leaves the map as it was. Both report on stderr, which the tests capture.
 */
#include "gamedata/map_data.h"

#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/translate.h"
#include "support/event_command_writer.h"
#include "support/map_writer.h"
#include "support/temp_folder.h"

namespace {

// Both paths contain MapData/Map001.mps, the text the damaged-map test looks for in the error
// output.
bool loadMap(MapData& map, const std::vector<std::uint8_t>& file) {
    return loadMapBytes(map, file, "MapData/Map001.mps", "Data/MapData/Map001.mps");
}

TEST(MapData, ConstructedMapIsEmpty) {
    MapData map;
    EXPECT_EQ(map.header.name, translateText("なし"));
    EXPECT_EQ(map.header.width, 20);
    ASSERT_EQ(map.layers.size(), 3u);
    ASSERT_EQ(map.layers[2].size(), 20u);
    // Cells are indexed by layer, column and row, so this is the last column of the last layer, 15
    // cells high. An empty map still has its grid, unlike a refused one, whose layers are gone.
    EXPECT_EQ(map.layers[2][19], std::vector<std::int32_t>(15, kEmptyChip));
    EventPageData page;
    EXPECT_EQ(page.route.pageFlags, 3);
    EXPECT_EQ(page.route.routeFlags, 2);
    EXPECT_EQ(page.hitRange.size(), 3u);
}

TEST(MapData, RoundTripsInEveryFormVersionAndEncoding) {
    const MapData written = support::sampleMap(7, 5, 3);
    for (std::uint8_t version : {0x65, 0x66}) {
        for (bool utf8 : {true, false}) {
            for (bool scrambled : {false, true}) {
                // Gives each combination its own number: version 0x66 (102), legacy encoding and
                // scrambled make 408 + 0 + 1 = 409, and the eight cases run from 404 to 411.
                SCOPED_TRACE(version * 4 + utf8 * 2 + scrambled);
                MapData read;
                ASSERT_TRUE(loadMap(read, support::writeMapFile(written, {version, true, utf8, scrambled, {9, 8, 7}})));
                EXPECT_EQ(read.header, written.header);
                EXPECT_EQ(read.layers, written.layers);
                EXPECT_EQ(read.events, written.events);
            }
        }
    }
}

TEST(MapData, ChipBlockOfMinusOneLeavesEveryCellEmpty) {
    MapData written = support::sampleMap(4, 3, 1);
    MapData read;
    ASSERT_TRUE(loadMap(read, support::writeMapFile(written, {0x66, /*storeChips=*/false})));
    for (const auto& layer : read.layers)
        for (const auto& column : layer) EXPECT_EQ(column, std::vector<std::int32_t>(3, kEmptyChip));
    // The events still have to match, which shows that the reader keeps its place in a file that
    // carries no cells.
    EXPECT_EQ(read.events, written.events);
    // The loops above would also pass over empty vectors, so this names a column that must exist.
    EXPECT_EQ(read.layers[0][0].size(), 3u);
}

TEST(MapData, SizeOfAMapWithoutChipsIsBounded) {
    // Such a file says nothing else about its size: past 4,194,304 cells it is refused.
    const auto withSize = [](std::int32_t width, std::int32_t height) {
        auto file = support::writeMapFile(support::sampleMap(4, 4, 1), {0x66, /*storeChips=*/false});
        // Writes both sizes low byte first: a width of 300 (0x12C) becomes 2C 01 00 00 at offsets
        // 46 to 49. The offsets hold only while sampleMap's name keeps its length, since the name
        // is stored before them.
        for (int i = 0; i < 4; ++i) {
            file[46 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (8 * i));
            file[50 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(height >> (8 * i));
        }
        return file;
    };
    MapData map;
    ASSERT_TRUE(loadMap(map, withSize(300, 200)));
    EXPECT_EQ(map.layers[2][299][199], kEmptyChip);
    testing::internal::CaptureStderr();
    // 4096 x 2048 is 8,388,608 cells in one layer alone, twice the limit, while the 300 x 200 map
    // above needs only 60,000 a layer.
    EXPECT_FALSE(loadMap(map, withSize(4096, 2048)));
    testing::internal::GetCapturedStderr();
    // The map held the 300 x 200 grid from the load before, so the refusal has to clear it.
    EXPECT_TRUE(map.layers.empty());
}

TEST(MapData, EventsAreOrderedByIdKeepingTheStoredOrderOfEqualIds) {
    MapData written = support::sampleMap(3, 3, 4);
    // Sorted, these become 2, 2, 5, 9. The two events of id 2 were stored second and fourth, so a
    // sort that is not stable could swap stored1 and stored3.
    const int ids[] = {5, 2, 9, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        written.events[i].id = ids[i];
        written.events[i].name = "stored" + std::to_string(i);
    }
    MapData read;
    ASSERT_TRUE(loadMap(read, support::writeMapFile(written)));
    ASSERT_EQ(read.events.size(), 4u);
    EXPECT_EQ(read.events[0].name, "stored1");
    EXPECT_EQ(read.events[1].name, "stored3");
    EXPECT_EQ(read.events[2].id, 5);
    EXPECT_EQ(read.events[3].id, 9);
    // Of two events with the same id, the first in stored order is found.
    EXPECT_EQ(read.findEventIndex(2), 0);
    EXPECT_EQ(read.findEventIndex(9), 3);
    EXPECT_EQ(read.findEventIndex(4), -1);
}

TEST(MapData, PagesEndTheirListsAndBlocksOnlyGrow) {
    // The test relies on sampleMap giving its first event at least two pages, as pages[1] is
    // changed below.
    MapData written = support::sampleMap(2, 2, 1);
    EventPageData& page = written.events[0].pages[0];
    page.commands = {support::makeCommand(101, {1}), support::makeCommand(0)};
    page.hitRange = {7};
    written.events[0].pages[1].commands.clear();  // a page with no commands at all
    MapData read;
    ASSERT_TRUE(loadMap(read, support::writeMapFile(written)));
    const EventPageData& first = read.events[0].pages[0];
    EXPECT_EQ(first.commands.back().code(), kEndOfListCode);
    // The single stored byte does not shrink the block below the 3 bytes a new page has; the rest
    // stay 0.
    EXPECT_EQ(first.hitRange, (std::vector<std::uint8_t>{7, 0, 0}));
    const EventPageData& empty = read.events[0].pages[1];
    ASSERT_EQ(empty.commands.size(), 1u);
    EXPECT_EQ(empty.commands[0].code(), kEndOfListCode);
    // The end command added to an empty list is not counted, so commandCount and commands.size()
    // cannot stand in for each other.
    EXPECT_EQ(empty.commandCount, 0);
}

TEST(MapData, LongNamesAreCutToTheirField) {
    MapData written = support::sampleMap(1, 1, 1);
    written.header.name = std::string(600, 'a');
    written.events[0].name = "";
    for (int i = 0; i < 200; ++i) written.events[0].name += "あ";  // 600 bytes
    MapData read;
    ASSERT_TRUE(loadMap(read, support::writeMapFile(written)));
    EXPECT_EQ(read.header.name, std::string(511, 'a'));
    // The limit is 511 bytes and each character takes 3 in UTF-8. 170 of them make 510, and the
    // one byte left over is not filled with part of the next.
    EXPECT_EQ(read.events[0].name.size(), 510u);  // 170 whole characters
}

TEST(MapData, DamagedMapsAreEmptiedAndRefused) {
    const auto good = support::writeMapFile(support::sampleMap(4, 4, 2));
    // Each case overwrites one byte of a good file. Numbers are stored low byte first, so 0x80 at
    // 49 sets the width's sign bit, 0x01 there makes it 0x01000004 columns, and 0x10 at 56 turns 2
    // events into 0x00100002.
    struct Patch {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    // File offsets: 24 version, 25 the name (12 bytes of text), 42 tileset, 46 width, 50 height,
    // 54 event count.
    const Patch patches[] = {
        {"unknown version", 24, 0x67},           {"negative width", 49, 0x80},
        {"huge map without chips", 49, 0x01},    {"event count past the end", 56, 0x10},
        {"negative event count", 57, 0x80},
    };
    for (const auto& p : patches) {
        SCOPED_TRACE(p.name);
        auto damaged = good;
        damaged[p.at] = p.value;
        // Starts from a filled map, so that the checks below see it emptied and not merely never
        // filled.
        MapData map = support::sampleMap(2, 2, 1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(loadMap(map, damaged));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("MapData/Map001.mps"), std::string::npos);
        EXPECT_TRUE(map.layers.empty());
        EXPECT_TRUE(map.events.empty());
        EXPECT_EQ(map.header, MapHeader());
    }
    // No cells at all, but two thousand million columns, each a vector of its own.
    auto wideAndFlat = good;
    // The width becomes 0x7F000004 and the height 0. Their product is 0, so a limit on cells alone
    // would let this through; the columns need a bound too.
    wideAndFlat[49] = 0x7F;
    wideAndFlat[50] = 0;
    MapData flat;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loadMap(flat, wideAndFlat));
    testing::internal::GetCapturedStderr();
    for (std::size_t keep = 0; keep < good.size(); keep += 11) {
        MapData map;
        testing::internal::CaptureStderr();
        // A file cut short at any of these lengths, the empty one included, has to be refused.
        EXPECT_FALSE(loadMap(map, {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep)}));
        testing::internal::GetCapturedStderr();
    }
}

TEST(MapData, MissingOrUnsafeFilesLeaveTheMapAlone) {
    support::TempFolder folder;
    const std::string dataFolder = folder.path.string() + "/";
    const MapData written = support::sampleMap(3, 2, 1);
    std::filesystem::create_directories(folder.path / "MapData");
    const auto bytes = support::writeMapFile(written);
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the map is loaded.
    std::ofstream(folder.path / "MapData" / "Map001.mps", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    MapData map;
    // Case and separator differ from the path on disk, so the loader has to resolve the name
    // itself where the file system is case-sensitive.
    ASSERT_TRUE(loadMapFile(map, "mapdata\\MAP001.mps", dataFolder));
    EXPECT_EQ(map.events, written.events);
    struct Case {
        const char* fileName;
        std::string shown;
    };
    const Case cases[] = {
        {"", translateText("マップファイル名が設定されていないマップに移動しようとしました。")},
        {"MapData/Map002.mps", "Map002.mps"},
        {"../MapData/Map001.mps", "../MapData/Map001.mps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(loadMapFile(map, c.fileName, dataFolder));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.shown), std::string::npos);
        // The map loaded before the loop survives each failure.
        EXPECT_EQ(map.events, written.events);
    }
}

}  // namespace
