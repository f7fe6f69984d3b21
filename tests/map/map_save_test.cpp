// The map's section of a save file: round trips, the layouts of older saves, saves without cell
// layers, cut and damaged sections, and a running map whose file changed since the save.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/game_folders.h"
#include "base/save_stream.h"
#include "gamedata/database_files.h"
#include "gamedata/database_load.h"
#include "gamedata/tileset.h"
#include "map/game_map.h"
#include "map/map_fixture.h"
#include "save/save_manager.h"
#include "support/sample_game.h"
#include "support/save_section.h"
#include "support/temp_folder.h"
#include "system/run_state.h"

namespace {

// Serializes a map into bytes with the map's own writeSave, so the tests compare and damage real
// output rather than a stored sample. omitLayers stands a -1 in for the cells, and version selects
// the layout to write, the current one by default.
std::vector<std::uint8_t> sectionOf(const Game_Map& map, bool omitLayers = false, std::int16_t version = kSaveVersion) {
    return support::writtenSection([&](SaveStream& out) { map.writeSave(out, omitLayers, version); });
}

// The version has to be the one the bytes were written with, because the layout differs between
// versions. The bytes are taken by value, so callers can keep their own copy for a second read or
// a later comparison.
SaveStream mapSaveReader(std::vector<std::uint8_t> bytes, std::int16_t version = kSaveVersion) {
    return support::sectionReader(std::move(bytes), version);
}

// Copying four bytes works at any offset, aligned or not. There is no range check: offset + 4 must
// lie within bytes.
std::int32_t i32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// A 6 x 4 map with a cell on every layer, tile images, 40 attributes, two events, a zoom in
// progress and a value list.
Game_Map sampleMap() {
    Game_Map map = maptest::blankMap(6, 4);
    map.mapId = 3;
    map.displayX = 128;
    map.displayY = -64;
    map.setCell(0, 0, 0, 5);
    map.setCell(1, 5, 3, 200007);
    map.setCell(2, 2, 1, 9);
    map.baseTileImage = "MapChip/base.png";
    for (std::size_t i = 0; i < 31; ++i) map.autotileImages[i] = "MapChip/auto" + std::to_string(i) + ".png";
    map.tileAttributes.assign(40, 0);
    // Multiplying by 0x101 puts the index in both low bytes (entry 39 is 0x2727), so a writer or
    // reader that kept only one byte of an entry would show up in the round trip.
    for (std::size_t i = 0; i < map.tileAttributes.size(); ++i) map.tileAttributes[i] = static_cast<std::int32_t>(i * 0x101);
    map.events.resize(2);
    map.events[0].id = 1;
    map.events[0].x = 4;
    map.events[1].id = 2;
    map.events[1].setGraphic("npc.png");
    map.zoom = MapZoom{10, 11, 12, 13, 150, 100, 30, 12, 14, 15, 120};
    map.mapValueList = {7, -8, 9};
    return map;
}

// Events are compared by id, x and graphic name only; the round trip test covers the rest of what
// is written by comparing the bytes of a second save.
void expectSameSavedFields(const Game_Map& a, const Game_Map& b) {
    EXPECT_EQ(a.mapId, b.mapId);
    EXPECT_EQ(a.displayX, b.displayX);
    EXPECT_EQ(a.displayY, b.displayY);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.data.layers, b.data.layers);
    EXPECT_EQ(a.baseTileImage, b.baseTileImage);
    EXPECT_EQ(a.autotileImages, b.autotileImages);
    EXPECT_EQ(a.tileAttributes.values(), b.tileAttributes.values());
    EXPECT_EQ(a.zoom, b.zoom);
    EXPECT_EQ(a.mapValueList, b.mapValueList);
    // This has to stop the function on a mismatch, since the loop below indexes b.events with the
    // size of a.events.
    ASSERT_EQ(a.events.size(), b.events.size());
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        EXPECT_EQ(a.events[i].id, b.events[i].id);
        EXPECT_EQ(a.events[i].x, b.events[i].x);
        EXPECT_EQ(a.events[i].graphicName, b.events[i].graphicName);
    }
}

// The scope sets the screen and tile values before each test and puts the old ones back after it,
// so no test here depends on what ran earlier.
class MapSave : public testing::Test {
protected:
    maptest::StartupScope startup;
};

}  // namespace

TEST_F(MapSave, RoundTripsEverySavedField) {
    const Game_Map map = sampleMap();
    const auto bytes = sectionOf(map);
    // id, view, size, then the cells column by column, y fastest.
    EXPECT_EQ(i32At(bytes, 12), 6);
    EXPECT_EQ(i32At(bytes, 16), 4);
    EXPECT_EQ(i32At(bytes, 20), 5) << "layer 0, x 0, y 0";
    // Layer 0 takes 24 cells, then five full columns of 4 and three cells down give index 24 + 20
    // + 3 = 47, which is byte 20 + 188 = 208.
    EXPECT_EQ(i32At(bytes, 20 + 4 * (24 + 5 * 4 + 3)), 200007) << "layer 1, x 5, y 3";

    Game_Map read;
    SaveStream in = mapSaveReader(bytes);
    ASSERT_TRUE(read.readSave(in, false));
    // Ending exactly at the last byte shows that reader and writer agree on the length of every
    // part, not just on the values compared below.
    EXPECT_EQ(in.position, static_cast<std::int32_t>(bytes.size()));
    expectSameSavedFields(map, read);
    EXPECT_EQ(sectionOf(read), bytes) << "a snapshot read writes the same bytes again";
}

TEST_F(MapSave, ASaveWithoutLayersStandsInZerosAndStoresMinusOneAgain) {
    const Game_Map map = sampleMap();
    const auto bytes = sectionOf(map, true);
    EXPECT_EQ(i32At(bytes, 20), -1);
    // Three layers of 24 cells at 4 bytes each are 288 bytes; one 4-byte marker replaces them, so
    // the section is 284 bytes shorter.
    EXPECT_EQ(bytes.size(), sectionOf(map).size() - 3 * 24 * 4 + 4);

    Game_Map read;
    SaveStream in = mapSaveReader(bytes);
    ASSERT_TRUE(read.readSave(in, false));
    EXPECT_EQ(read.layersNotHeld, 1);
    ASSERT_EQ(read.data.layers.size(), 3u);
    EXPECT_EQ(read.data.layers[1], std::vector<std::vector<std::int32_t>>(6, std::vector<std::int32_t>(4, 0)));
    EXPECT_EQ(read.mapValueList, map.mapValueList) << "what follows the -1 is read in step";
    EXPECT_EQ(sectionOf(read), bytes) << "the zeros never reach a save as cells";
}

TEST_F(MapSave, ReadsTheLayoutsOfOlderSaves) {
    Game_Map map = sampleMap();
    map.tileAttributes.assign(50, 0);
    // Values start at 1, so a zero after reading can only come from the inserted gap, and they end
    // at 50, so they also survive the layout that stores one byte per attribute.
    for (std::size_t i = 0; i < map.tileAttributes.size(); ++i) map.tileAttributes[i] = static_cast<std::int32_t>(i + 1);
    struct Case {
        std::int16_t version;
        std::size_t autotiles;   // names the save carries
        bool layers, zoom, byteAttributes;
        std::size_t attributes;  // entries after reading
    };
    // Reading up to version 137 turns the 50 saved attributes into 66, with 16 zeros inserted at
    // entries 16 to 31; version 139 keeps the 50 as they are.
    const Case cases[] = {
        {99, 7, false, false, true, 66},
        {110, 7, true, false, false, 66},
        {114, 7, true, true, false, 66},
        {137, 15, true, true, false, 66},
        {139, 31, true, true, false, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Game_Map read;
        // A marker text in every name shows which ones the save left alone: after a 7-name save,
        // entry 6 holds the saved name and entry 7 still holds the marker.
        read.autotileImages.fill("from setup");
        // Starting without layers makes an empty list after the read mean that the save brought
        // none. The section is written with omitLayers off, so their absence comes from the
        // version alone.
        read.data.layers.clear();
        SaveStream in = mapSaveReader(sectionOf(map, false, c.version), c.version);
        ASSERT_TRUE(read.readSave(in, false));
        EXPECT_EQ(in.position, in.size);
        EXPECT_EQ(read.autotileImages[c.autotiles - 1], map.autotileImages[c.autotiles - 1]);
        if (c.autotiles < 31) {
            EXPECT_EQ(read.autotileImages[c.autotiles], "from setup");
        }
        EXPECT_EQ(read.data.layers.empty(), !c.layers);
        EXPECT_EQ(read.zoom == map.zoom, c.zoom);
        ASSERT_EQ(read.tileAttributes.size(), c.attributes);
        if (c.attributes == 66) {
            for (std::size_t i = 16; i < 32; ++i) EXPECT_EQ(read.tileAttributes.values()[i], 0) << i;
            EXPECT_EQ(read.tileAttributes.values()[32], 17) << "entry 16 moved past the inserted gap";
        }
        EXPECT_EQ(read.tileAttributes.values()[15], 16);
        EXPECT_EQ(read.mapValueList, map.mapValueList);
        ASSERT_EQ(read.events.size(), 2u);
        EXPECT_EQ(read.events[1].graphicName, "npc.png");
    }
}

TEST_F(MapSave, ByteAttributesReplaceOnlyTheLowByte) {
    Game_Map map = sampleMap();
    // Version 99 stores 0x1FF as the byte 0xFF, which goes under the 0x12 already in the map and
    // gives 0x12FF. The third entry, 0x5600, is gone afterwards because the list takes the save's
    // count, and a list this short gets no gap.
    map.tileAttributes = std::vector<std::int32_t>{0x1FF, 0x80};
    Game_Map read;
    read.tileAttributes = std::vector<std::int32_t>{0x1200, 0x3400, 0x5600};
    SaveStream in = mapSaveReader(sectionOf(map, false, 99), 99);
    ASSERT_TRUE(read.readSave(in, false));
    EXPECT_EQ(read.tileAttributes.values(), (std::vector<std::int32_t>{0x12FF, 0x3480}));
}

TEST_F(MapSave, EventsPastTheMapGrowTheListAndEventsPastTheSaveKeepTheirState) {
    const Game_Map saved = sampleMap();
    const auto bytes = sectionOf(saved);

    Game_Map fewer;
    fewer.events.resize(1);
    SaveStream in = mapSaveReader(bytes);
    ASSERT_TRUE(fewer.readSave(in, false));
    ASSERT_EQ(fewer.events.size(), 2u);
    EXPECT_EQ(fewer.events[1].graphicName, "npc.png");

    Game_Map more;
    more.events.resize(4);
    // The save holds two events, so the fourth is past its end and must keep this value.
    more.events[3].x = 42;
    in = mapSaveReader(bytes);
    ASSERT_TRUE(more.readSave(in, false));
    ASSERT_EQ(more.events.size(), 4u);
    EXPECT_EQ(more.events[0].x, 4);
    EXPECT_EQ(more.events[3].x, 42);
}

TEST_F(MapSave, ACutSectionSetsOverflowAtEveryByte) {
    const auto bytes = sectionOf(sampleMap());
    // Since a complete read uses up the whole section, leaving off even the last byte must starve
    // some read. Each length gets a fresh map, so nothing from a partial read carries over to the
    // next.
    for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
        Game_Map read;
        SaveStream in = mapSaveReader({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)});
        EXPECT_FALSE(read.readSave(in, false)) << keep;
        EXPECT_EQ(in.overflow, 1) << keep;
    }
}

TEST_F(MapSave, DamagedCountsAndSizesAreRefusedBeforeAllocating) {
    const auto good = sectionOf(sampleMap(), true);
    struct Case { const char* name; std::size_t offset; std::int32_t value; };
    const Case cases[] = {
        {"negative width", 12, -1},
        {"huge width", 12, 0x7FFFFFFF},
        {"huge height without cells", 16, 1 << 20},
        {"many cells but few bytes", 20, 0},   // the -1 becomes a cell: 3 x 6 x 4 cells do not follow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        // Both sides become 1 << 20 here, which makes 2^40 cells; a product kept in 32 bits would
        // come out as 0 and look harmless. The size must be refused even though the -1 says no
        // cells follow.
        if (c.offset == 16) std::memcpy(bytes.data() + 12, &c.value, 4);
        Game_Map read;
        SaveStream in = mapSaveReader(bytes);
        EXPECT_FALSE(read.readSave(in, false));
        EXPECT_EQ(in.overflow, 1);
    }
    // The counts after the names: the attributes, the events and the value list.
    Game_Map map = sampleMap();
    // Events have no fixed length in the section. Without them the offsets below can be counted
    // back from the end.
    map.events.clear();
    const auto plain = sectionOf(map, true);
    // From the end backwards: three list values and their count, eleven zoom values (44 bytes),
    // the event count with nothing after it, then 40 attributes and their count. Changing
    // sampleMap's list, zoom or attribute count moves these offsets.
    const std::size_t valueCountAt = plain.size() - 4 * 3 - 4;
    const std::size_t zoomAt = valueCountAt - 44;
    const std::size_t eventCountAt = zoomAt - 4;
    const std::size_t attributeCountAt = eventCountAt - 4 * 40 - 4;
    for (std::size_t at : {valueCountAt, eventCountAt, attributeCountAt}) {
        // A count of 0x10000000 four-byte entries would need 1 GiB, far more than the section
        // holds.
        for (std::int32_t value : {-1, 0x10000000}) {
            SCOPED_TRACE(at);
            auto bytes = plain;
            std::memcpy(bytes.data() + at, &value, 4);
            Game_Map read;
            SaveStream in = mapSaveReader(bytes);
            EXPECT_FALSE(read.readSave(in, false));
            EXPECT_EQ(in.overflow, 1);
        }
    }
}

// The running map: the file's events and tileset first, then the save over them; a save without
// cells leaves them to the next frame's reload, which takes the file's size with them.
class LiveMapSave : public testing::Test {
protected:
    maptest::StartupScope startup;
    support::TempFolder folder{/*enter=*/true};   // the load's warning goes to the working folder's error log
    // Taken when the fixture is constructed, before SetUp points the game at the sample folder, so
    // TearDown can restore the original path.
    std::string savedDataFolder = gameFolders().dataFolderPath;

    void SetUp() override {
        support::writeSampleGame(folder.path / "Data");
        // The closing slash is needed because file names are appended to this path directly, as
        // with the tileset file below.
        gameFolders().dataFolderPath = (folder.path / "Data").string() + "/";
        resetRunState();
        liveRunState().scene = SceneMap;
        ASSERT_EQ(loadDatabaseFiles(SystemDatabase, gameFolders().dataFolderPath, "BasicData/SysDataBase"), 1);
        liveMap() = Game_Map();
        // The tilesets live in the map itself, so they are loaded after the map is replaced and
        // before setup.
        ASSERT_EQ(loadTilesetFile(liveMap().tilesets, gameFolders().dataFolderPath + std::string(kTilesetFileName)), 1);
        ASSERT_TRUE(liveMap().setup(0));
    }
    void TearDown() override {
        liveMap() = Game_Map();
        SystemDatabase = Game_Database();
        resetRunState();
        gameFolders().dataFolderPath = savedDataFolder;
    }
};

TEST_F(LiveMapSave, AResizedMapFileGivesItsOwnSizeWithItsCells) {
    Game_Map saved = liveMap();
    const std::int32_t fileWidth = saved.width;
    const std::int32_t fileHeight = saved.height;
    const std::int32_t corner = saved.cell(1, fileWidth - 1, fileHeight - 1);
    // The map was wider and taller when the game was saved.
    saved.width += 7;
    // Only the size fields grow; the cells keep the file's size. That works because the section is
    // written without layers.
    saved.height += 3;
    // Changed in the copy alone, so finding 6 in the running map later proves the saved event
    // state was laid over the file's.
    saved.events[0].x = 6;
    const auto bytes = sectionOf(saved, true);

    SaveStream in = mapSaveReader(bytes);
    ASSERT_TRUE(liveMap().readSave(in, true));
    Game_Map& map = liveMap();
    EXPECT_EQ(liveRunState().layersStale, 1);
    EXPECT_EQ(map.width, fileWidth + 7) << "the save's size until the layers are reloaded";
    EXPECT_EQ(map.events[0].x, 6);

    // Stands in for the next frame's reload, which the test triggers by hand.
    ASSERT_TRUE(map.reloadLayers(map.mapId));
    EXPECT_EQ(map.width, fileWidth);
    EXPECT_EQ(map.height, fileHeight);
    EXPECT_EQ(map.data.header.width, fileWidth);
    ASSERT_EQ(map.data.layers[0].size(), static_cast<std::size_t>(fileWidth));
    EXPECT_EQ(map.layersNotHeld, 0);
    // Every query over the map's whole size stays inside the file's cells.
    for (std::int32_t x = 0; x < 2 * map.width; ++x)
        for (std::int32_t y = 0; y < 2 * map.height; ++y) map.isPassable(x, y, 2, 0, 1);
    EXPECT_EQ(map.cell(1, fileWidth - 1, fileHeight - 1), corner);
}

TEST_F(LiveMapSave, MoreSavedEventsThanTheMapHasAreAddedWithAWarning) {
    Game_Map saved = liveMap();
    const std::size_t onMap = saved.events.size();
    saved.events.resize(onMap + 2);
    saved.events.back().x = 12;
    const auto bytes = sectionOf(saved);
    // Cleared so that the warning found below must come from this read.
    liveRunState().lastErrorText.clear();
    SaveStream in = mapSaveReader(bytes);
    ASSERT_TRUE(liveMap().readSave(in, true));
    ASSERT_EQ(liveMap().events.size(), onMap + 2);
    EXPECT_EQ(liveMap().events.back().x, 12);
    EXPECT_NE(liveRunState().lastErrorText.find("fewer events"), std::string::npos) << liveRunState().lastErrorText;
    // This save carries its cells, so no reload is pending, unlike in the test above.
    EXPECT_EQ(liveRunState().layersStale, 0);
}
