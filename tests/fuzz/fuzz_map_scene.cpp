// Map cells and tileset attributes come from files that may be damaged: any cell value, any
// map size (0 included), attribute and tag lists shorter than the tiles, looping maps and a
// view anywhere must leave every query and the drawing of a frame inside their arrays.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/map_scene.h"
#include "base/game_folders.h"
#include "gamedata/byte_cursor.h"
#include "kit/kit_core.h"
#include "kit/surface_pool.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "picture/picture_list.h"
#include "support/image_writer.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/transitions.h"
#include "text/cell_image_cache.h"
#include "system/system_state.h"
#include "variables/game_variables.h"

namespace {

void writeSheet(const std::filesystem::path& path, int width, int height) {
    support::PngLayout png;
    png.width = width;
    png.height = height;
    png.colorType = 6;
    png.rows.assign(static_cast<std::size_t>(width) * height * 4, 0x80);
    const auto bytes = support::writePng(png);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// A headless 96 x 64 screen with 16-pixel tiles and a data folder holding the sheets, once.
void setUp() {
    static const bool done = [] {
        setenv("ZOKA_KIT_BACKEND", "headless", 1);
        const auto folder = std::filesystem::temp_directory_path() / ("fuzz_map_scene_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        writeSheet(folder / "base.png", 128, 64);
        writeSheet(folder / "water.png", 48, 80);
        writeSheet(folder / "thin.png", 8, 16);
        gameFolders().dataFolderPath = folder.string() + "/";
        StartupState& s = startupState();
        s.screenWidth = 96;
        s.screenHeight = 64;
        s.tileSize = 16;
        s.gameDataVersion = 231;
        kitSetScreenMode(96, 64, 32, 60);
        kitInitialize();
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setUp();
    // Every input meets the records, the images and the scene a new game starts with: a frame
    // moves the player, and a scene, a sheet or a block kept from input to input keeps what it
    // reported, loaded and drew, so that an input's outcome would depend on those before it.
    replaceLiveRunState();   // scene 0: reports are dropped instead of waiting for a key
    livePlayer() = Game_Player();
    liveSystemState() = Game_SystemState();
    resetLiveVariables();
    livePictureList().clear(true);
    releaseCellImages();
    kitDropRecycledSurfaces();
    ByteCursor in({data, size});
    Game_Map map;
    map.mapId = 1;
    const int width = in.u8() % 12, height = in.u8() % 12;
    const std::uint8_t flags = in.u8();
    map.loopX = flags & 1;
    map.loopY = (flags >> 1) & 1;
    map.data.header.width = width;
    map.data.header.height = height;
    map.data.resizeLayers();
    map.width = width;
    map.height = height;
    if (flags & 4) map.baseTileImage = "base.png";
    if (flags & 8) map.autotileImages[0] = "water.png";
    if (flags & 16) map.autotileImages[1] = "thin.png";
    map.tileAttributes.resize(in.u8());
    for (auto& a : map.tileAttributes) a = static_cast<std::int32_t>(in.u16le());
    map.tileTags.resize(in.u8());
    for (auto& t : map.tileTags) t = in.u8();
    map.rebuildAttributePlanes();
    for (int layer = 0; layer < kMapLayerCount; ++layer)
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) map.setCell(layer, x, y, static_cast<std::int32_t>(in.u32le()));
    map.displayX = static_cast<std::int32_t>(in.u32le());
    map.displayY = static_cast<std::int32_t>(in.u32le());
    map.shakeOffsetX = static_cast<std::int8_t>(in.u8());
    map.zoom.targetPercent = in.u8() * 2;
    map.startScroll(static_cast<std::int32_t>(in.u32le()), static_cast<std::int32_t>(in.u32le()), in.u8() % 16);
    liveMap() = std::move(map);

    const Game_Map& live = liveMap();
    for (std::int32_t x = -3; x < 2 * width + 3; ++x)
        for (std::int32_t y = -3; y < 2 * height + 3; ++y) {
            for (std::int32_t d : {2, 4, 6, 8}) live.isPassable(x, y, d, 0, 1 + (x & 1));
            live.isCellPassable(x, y);
            live.isCounter(x, y);
            live.terrainTag(x, y);
            live.tileIndexAt(x, y, y & 3);
        }

    MapScene scene;
    scene.pacer.drawThisFrame = 1;
    scene.updateFrame();
    for (std::int32_t kind = 0; kind < 7; ++kind) scene.tilemap.queryChip(kind, 3, 1, 1, kind % 4, kind & 1);
    return 0;
}
