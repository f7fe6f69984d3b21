/*
 * Builds a small playable game in memory as a list of paths and file bytes, then writes it out as
 * loose files or packs it into one archive. The helpers turn plain values into map, tileset, image
 * and database structures, and the format writers turn those into bytes. makeSampleGameFiles fixes
 * the order, since the system types must be complete before they are serialised. sampleGameFiles
 * keeps the result per title and start map behind a mutex and hands out copies, which the write
 * functions then use.
 */
#include "support/sample_game.h"

#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "gamedata/map_data.h"
#include "gamedata/tileset.h"
#include "app/startup_choices.h"
#include "support/common_event_writer.h"
#include "support/database_writer.h"
#include "support/game_settings_writer.h"
#include "support/image_writer.h"
#include "support/map_writer.h"
#include "support/sample_game_calls.h"
#include "support/sample_game_characters.h"
#include "support/sample_game_database.h"
#include "support/sample_game_download.h"
#include "support/sample_game_interpreter.h"
#include "support/sample_game_map.h"
#include "support/sample_game_messages.h"
#include "support/sample_game_effects.h"
#include "support/sample_game_events.h"
#include "support/sample_game_pictures.h"
#include "support/sample_game_save.h"
#include "support/sample_game_sky.h"
#include "support/sample_game_sound.h"
#include "support/sample_game_test_play.h"
#include "support/tileset_writer.h"

namespace support {

namespace {

constexpr int kTile = 32;
constexpr int kSheetColumns = 8;
constexpr int kSheetRows = 2;

// Tiles of the sheet, in sheet order.
enum SampleTile : int { kGrass = 0, kFlowers = 1, kWater = 2, kPath = 3, kWall = 4, kRoof = 5 };

struct Rgb {
    std::uint8_t r, g, b;
};

// Each tile is a base colour with a lighter border and a darker diagonal, so tile edges and
// orientation both show in a frame.
Rgb tilePixel(int tile, int x, int y) {
    // A tile that sampleMapTilePixel answers for returns here, so none of the shading below
    // applies to it. The rest wrap over the eight base colours, so tile 10 would take the colour
    // of tile 2.
    if (const auto added = sampleMapTilePixel(tile, x, y)) return {added->r, added->g, added->b};
    static const Rgb base[] = {{60, 150, 60}, {80, 160, 70}, {40, 80, 190}, {170, 140, 90},
                               {120, 120, 130}, {170, 60, 50}, {200, 200, 200}, {30, 30, 30}};
    Rgb c = base[tile % 8];
    if (x == 0 || y == 0) c = {static_cast<std::uint8_t>(c.r + 30), static_cast<std::uint8_t>(c.g + 30),
                               static_cast<std::uint8_t>(c.b + 30)};
    // The diagonal comes after the border, so the corner gets both: grass red at (0, 0) goes from
    // 60 to 90 and then to 45. The yellow dots come last and replace either, for example at x 1, y
    // 5, where 7 + 15 = 22 divides by 11.
    if (x == y) c = {static_cast<std::uint8_t>(c.r / 2), static_cast<std::uint8_t>(c.g / 2), static_cast<std::uint8_t>(c.b / 2)};
    if (tile == kFlowers && (x * 7 + y * 3) % 11 == 0) c = {230, 220, 60};
    return c;
}

std::vector<std::uint8_t> tileSheetPng() {
    PngLayout png;
    png.width = kTile * kSheetColumns;
    png.height = kTile * kSheetRows;
    png.colorType = 6;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            // Tiles are numbered along the rows of the sheet: pixel (40, 33) is in column 1 of row
            // 1, so it belongs to tile 9 and is drawn as that tile's pixel (8, 1).
            const int tile = (y / kTile) * kSheetColumns + x / kTile;
            const Rgb c = tilePixel(tile, x % kTile, y % kTile);
            png.rows.insert(png.rows.end(), {c.r, c.g, c.b, 255});
        }
    }
    return writePng(png);
}

// The first matching rule wins, so the order matters: the path row and column end in wall at the
// map's edge, as at (0, 7). Inside, water fills columns 12 to 18 of rows 10 to 13, and flowers
// stand on open ground where x + y divides by 5, such as (7, 3).
int sampleChip(int x, int y) {
    if (x == 0 || y == 0 || x == kSampleMapWidth - 1 || y == kSampleMapHeight - 1) return kWall;
    if (y >= 10 && x >= 12) return kWater;
    if (y == kSampleStartY || x == kSampleStartX) return kPath;
    if (x >= 3 && x <= 6 && y >= 2 && y <= 4) return kRoof;
    return (x + y) % 5 == 0 ? kFlowers : kGrass;
}

std::vector<std::uint8_t> sampleMapFile() {
    MapData map;
    map.header.name = "Sample map";
    map.header.tilesetId = 0;
    map.header.width = kSampleMapWidth;
    map.header.height = kSampleMapHeight;
    map.resizeLayers();
    map.events.push_back(sampleShakingEvent(0));
    map.header.eventCount = static_cast<std::int32_t>(map.events.size());
    for (int x = 0; x < kSampleMapWidth; ++x)
        for (int y = 0; y < kSampleMapHeight; ++y) map.layers[0][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = sampleChip(x, y);
    // The base layer is complete before the helpers add to the map. The innkeeper and the download
    // board take their event id from the number of events so far, so reordering these calls can
    // renumber them.
    extendSampleMap(map);
    addSampleShed(map);
    addSaveEvents(map);
    addInnkeeperEvent(map);
    addSampleMapEvents(map);
    addSampleTalkEvents(map);
    addDownloadBoard(map);
    addSampleSky(map);
    return writeMapFile(map);
}

std::vector<std::uint8_t> sampleTilesetFile() {
    TilesetData tileset;
    tileset.name = "Sample tiles";
    tileset.imageNames[0] = "MapChip/tiles.png";
    const std::size_t entries = 32 + kSheetColumns * kSheetRows;
    tileset.tileTags.assign(entries, 0);
    tileset.tileAttributes.assign(entries, 0);
    addSampleMapTileset(tileset);
    addSampleSkyTileset(tileset);
    return writeTilesetFile({tileset}, TilesetFileOptions{});
}

SampleType stringType(const std::string& name, const std::vector<std::string>& values) {
    SampleType type = sampleType(name, {2000}, static_cast<std::int32_t>(values.size()));
    for (std::size_t r = 0; r < values.size(); ++r) type.table.records[r].strings = {values[r]};
    return type;
}

// Each inner list is one record. The first one sets the number of items, so there must be at least
// one, and the others should match its length; {{0, 9, 7}} gives one record with items of kinds
// 1000, 1001 and 1002.
SampleType numberType(const std::string& name, const std::vector<std::vector<std::int32_t>>& values) {
    std::vector<std::int32_t> kinds;
    for (std::size_t i = 0; i < values.front().size(); ++i) kinds.push_back(1000 + static_cast<std::int32_t>(i));
    SampleType type = sampleType(name, kinds, static_cast<std::int32_t>(values.size()));
    for (std::size_t r = 0; r < values.size(); ++r) type.table.records[r].numbers = values[r];
    return type;
}

void addDatabase(std::vector<ArchiveInputFile>& files, const std::string& baseName, const std::vector<SampleType>& types) {
    std::vector<DbTable> tables;
    std::vector<DbTypeDef> defs;
    for (const SampleType& type : types) {
        tables.push_back(type.table);
        defs.push_back(type.def);
    }
    files.push_back({baseName + ".dat", writeDatabaseDat(tables)});
    files.push_back({baseName + ".project", writeDatabaseProject(defs)});
}

// The system database: type 0 lists the maps (item 0 the file), types 1-3 the sounds, type 7
// holds the start position (map, x, y), type 11 the transition graphics and type 14 the normal
// variables.
std::vector<SampleType> systemTypes(int startMap) {
    // A type's number is its position here, so the fillers keep later types in place; after the
    // second loop the list holds types 0 to 13.
    std::vector<SampleType> types;
    types.push_back(stringType("Maps", {"MapData/Map000.mps"}));
    types.push_back(stringType("BGM", {""}));
    types.push_back(stringType("BGS", {""}));
    types.push_back(stringType("SE", {""}));
    for (int t = 4; t < 7; ++t) types.push_back(stringType("Type" + std::to_string(t), {""}));
    types.push_back(numberType("Start", {{startMap, kSampleStartX, kSampleStartY}}));
    for (int t = 8; t < 14; ++t) types.push_back(stringType("Type" + std::to_string(t), {""}));
    // Replaces a filler instead of appending, so the numbering does not shift; it must follow the
    // loop that creates entry 9.
    types[9] = sampleShadowType();
    addSampleMessageTypes(types);
    addSampleTestPlayTypes(types);
    // Type 15 sizes the first spare set: the store sizes its sets only when it exists.
    types.push_back(numberType("Spare variables", {{0}}));
    return types;
}

std::vector<std::uint8_t> sampleGameDat(const std::string& title) {
    GameSettingsFile settings = defaultGameSettingsFile();
    settings.texts[0] = title;
    settings.bytes[3] = 1;   // the sound event plays MIDI music, so the MIDI player is needed
    applySampleCharacterSettings(settings);
    return writeGameSettings(settings);
}

std::vector<ArchiveInputFile> makeSampleGameFiles(const std::string& title, int startMap) {
    std::vector<ArchiveInputFile> files;
    files.push_back({"BasicData/Game.dat", sampleGameDat(title)});
    std::vector<SampleType> system = systemTypes(startMap);
    // These three helpers take the system types by name before addDatabase turns the list into
    // bytes; a change made after that would not reach the files.
    addSampleSound(files, system);
    addSampleEventFiles(files, system);
    addSampleSkyTypes(system);
    addDatabase(files, "BasicData/SysDataBase", system);
    addDatabase(files, "BasicData/DataBase", {numberType("Party", {{1, 2, 3}, {4, 5, 6}})});
    std::vector<SampleType> changeable{numberType("Counters", {{0, 0}})};
    addGuestBookType(changeable);
    addDatabase(files, "BasicData/CDataBase", changeable);
    const SampleCallChain pan = sampleTwoLevelCall(withSampleParty(sampleScrollCommonEvent(3)), 10, 11);
    // Each event's place in this list equals the index it was made with, which the call targets
    // rely on: event 3 calls 10, which calls 11, and event 7 calls 8.
    files.push_back({"BasicData/CommonEvent.dat",
                     writeCommonEventFile({calledOnly(sampleCommonEvent(0, 3)), calledOnly(sampleCommonEvent(1, 2)),
                                           samplePictureCommonEvent(2), pan.caller,
                                           sampleDebugTextCommonEvent(4), sampleLoopCounterEvent(5),
                                           sampleSoundCommonEvent(6), sampleCallingEvent(7, 8),
                                           sampleAddingEvent(8), sampleStepCounterEvent(9), pan.middle, pan.inner})});
    files.push_back({"BasicData/TileSetData.dat", sampleTilesetFile()});
    files.push_back({"MapData/Map000.mps", sampleMapFile()});
    files.push_back({"MapChip/tiles.png", tileSheetPng()});
    addSamplePictureFiles(files);
    addSampleEffectFiles(files);
    addSampleMapFiles(files);
    addSampleMessageFiles(files);
    addSampleCharacterFiles(files);
    addSampleSkyFiles(files);
    return files;
}

}  // namespace

// The files depend on nothing but the title and the start map, and making them (the images,
// sounds and movie encoded) costs far more than writing them: most test programs write the
// sample game for test after test, so each program makes each variant once.
std::vector<ArchiveInputFile> sampleGameFiles(const std::string& title, int startMap) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, std::vector<ArchiveInputFile>> made;
    // The lock is held while the files are made, so two threads asking for the same variant do not
    // both build it, and until the returned copy is complete. If making them throws, nothing is
    // stored and the next call tries again.
    const std::lock_guard lock(mutex);
    const auto key = std::make_pair(title, startMap);
    auto at = made.find(key);
    if (at == made.end()) at = made.emplace(key, makeSampleGameFiles(title, startMap)).first;
    return at->second;
}

void writeGameFiles(const std::filesystem::path& dataFolder, const std::vector<ArchiveInputFile>& files) {
    for (const ArchiveInputFile& file : files) {
        const std::filesystem::path path = dataFolder / file.path;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
        // Checked once after the write, since a failed open also leaves the stream in a failed
        // state. Files written earlier in the loop stay on disk when this throws.
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
}

// Takes the list by value, so setting the lz flag on each file leaves the caller's list alone.
void writeGameArchive(const std::filesystem::path& archivePath, std::vector<ArchiveInputFile> files) {
    ArchiveContents contents;
    contents.files = std::move(files);
    for (ArchiveInputFile& file : contents.files) file.lz = true;
    contents.keyString = archiveKeyString(10);
    contents.keyGeneration = 0;
    writeArchiveFile(archivePath, contents);
}

void writeSampleGame(const std::filesystem::path& dataFolder, const std::string& title, int startMap) {
    writeGameFiles(dataFolder, sampleGameFiles(title, startMap));
}

void writeSampleGameArchive(const std::filesystem::path& archivePath, const std::string& title) {
    writeGameArchive(archivePath, sampleGameFiles(title));
}

}  // namespace support
