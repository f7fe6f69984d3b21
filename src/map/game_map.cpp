#include "map/game_map.h"

#include <algorithm>

#include "events/common_event_starts.h"
#include "events/game_variables.h"
#include "events/variable_effects.h"
#include "gamedata/common_event.h"
#include "gamedata/database_load.h"
#include "kit/graphics.h"
#include "shell/game_folders.h"
#include "shell/run_state.h"
#include "shell/startup_state.h"

namespace {

constexpr std::int32_t kMapListType = 0;
constexpr std::int32_t kAutotileStep = 100000;

int loadTileImage(const std::string& name) {
    if (name.empty()) return -1;
    return kitLoadImage(gameFolders().dataFolderPath + name);
}

std::int32_t wrap(std::int32_t value, std::int32_t size) {
    if (size <= 0) return value;
    const std::int32_t r = value % size;
    return r < 0 ? r + size : r;
}

}  // namespace

Game_Map::Game_Map() { tileImages.fill(-1); }

Game_Map& Game_Map::operator=(Game_Map&& other) noexcept {
    if (this == &other) return *this;
    releaseImages();
    mapId = other.mapId;
    tilesets = std::move(other.tilesets);
    tileset = std::move(other.tileset);
    tileAttributes = std::move(other.tileAttributes);
    baseTileAttributes = std::move(other.baseTileAttributes);
    tileTags = std::move(other.tileTags);
    data = std::move(other.data);
    width = other.width;
    height = other.height;
    displayX = other.displayX;
    displayY = other.displayY;
    loopX = other.loopX;
    loopY = other.loopY;
    needsRefresh = other.needsRefresh;
    events = std::move(other.events);
    parallelCommonEvents = std::move(other.parallelCommonEvents);
    shake = other.shake;
    shakeX = other.shakeX;
    shakeY = other.shakeY;
    scroll = other.scroll;
    tileImages = other.tileImages;
    other.tileImages.fill(-1);   // the images now belong to this map
    return *this;
}

Game_Map::~Game_Map() { releaseImages(); }

void Game_Map::releaseImages() {
    for (int& image : tileImages) {
        if (image > 0) kitDeleteImage(image);
        image = -1;
    }
}

bool Game_Map::setup(std::int32_t id) {
    const std::string fileName = SystemDatabase.getString(kMapListType, id, 0);
    MapData loaded;
    if (fileName.empty() || !loadMapFile(loaded, fileName, gameFolders().dataFolderPath)) {
        liveRunState().scene = SceneQuit;
        return false;
    }
    releaseImages();
    mapId = id;
    data = std::move(loaded);
    width = std::max(0, data.header.width);
    height = std::max(0, data.header.height);
    const auto tilesetIndex = static_cast<std::size_t>(data.header.tilesetId);
    tileset = tilesetIndex < tilesets.tilesets.size() ? tilesets.tilesets[tilesetIndex] : TilesetData{};
    tileAttributes = tileset.tileAttributes;
    baseTileAttributes = tileAttributes;
    tileTags.assign(tileset.tileTags.begin(), tileset.tileTags.end());
    for (std::size_t i = 0; i < tileImages.size(); ++i) tileImages[i] = loadTileImage(tileset.imageNames[i]);
    displayX = displayY = 0;
    needsRefresh = 0;
    setupEvents();
    scroll = MapScroll{};
    return true;
}

void Game_Map::setupEvents() {
    events.clear();
    events.reserve(data.events.size());
    for (const MapEventData& record : data.events) events.emplace_back(mapId, record);
    // Parallel common events run on every map: only the first setup after a restart makes them.
    if (!parallelCommonEvents.empty()) return;
    const CommonEventList& list = commonEventList();
    for (std::size_t index = 0; index < list.size(); ++index) {
        const std::uint8_t kind = list[index].trigger & 0x0F;
        if (kind != static_cast<std::uint8_t>(CommonEventTrigger::Parallel) &&
            kind != static_cast<std::uint8_t>(CommonEventTrigger::ParallelAlways))
            continue;
        ParallelCommonEvent entry;
        entry.index = static_cast<std::int32_t>(index);
        updateParallelCommonEvent(entry);
        parallelCommonEvents.push_back(std::move(entry));
    }
}

Game_Event* Game_Map::findEvent(std::int32_t eventId) {
    const std::int32_t index = data.findEventIndex(eventId);
    if (index < 0 || static_cast<std::size_t>(index) >= events.size()) return nullptr;
    return &events[static_cast<std::size_t>(index)];
}

void Game_Map::update() {
    Game_RunState& run = liveRunState();
    run.stepCount = 0;
    if (needsRefresh) refresh();
    updateShake();
    const std::int64_t tile = startupState().tileSize;
    shakeX = static_cast<std::int32_t>(tile * shake[0].position / 2048);
    shakeY = static_cast<std::int32_t>(tile * shake[1].position / 2048);
    // By index: an event's interpreter may not add events, but it must not leave us on a
    // reference into a list that changed.
    for (std::size_t i = 0; i < events.size(); ++i) {
        events[i].update();
        if (run.loadedThisFrame) return;
    }
}

void Game_Map::refresh() {
    if (mapId >= 0) {
        if (Game_Variables* store = interpreterServices().store) store->mapOverride = mapId;
        for (Game_Event& event : events) event.refresh();
        for (ParallelCommonEvent& entry : parallelCommonEvents) updateParallelCommonEvent(entry);
    }
    needsRefresh = 0;
}

// Strength and speed are powers of two up to 2^15, so a step is worked out in 64 bits and the
// position kept inside the int32 range.
void Game_Map::updateShake() {
    const std::int64_t frameStep = std::max(1, startupState().frameStep);
    for (ShakeAxis& axis : shake) {
        if (axis.framesLeft <= 0 && axis.position == 0) continue;
        const std::int64_t delta = (std::int64_t{axis.speed} * axis.power * axis.direction * 64 / frameStep) / 10;
        const std::int64_t q = axis.position;
        std::int64_t next = q + delta;
        if (axis.framesLeft <= 1 && q * next <= 0) next = 0;
        axis.position = static_cast<std::int32_t>(std::clamp<std::int64_t>(next, INT32_MIN, INT32_MAX));
        const std::int64_t swing = std::int64_t{axis.power} * 128;
        if (axis.position > swing) axis.direction = -1;
        if (axis.position < -swing) axis.direction = 1;
        if (axis.framesLeft >= 1 && axis.framesLeft <= 99999) --axis.framesLeft;
    }
}

void updateParallelCommonEvent(ParallelCommonEvent& entry) {
    const CommonEventList& list = commonEventList();
    bool shouldRun = false;
    if (entry.index >= 0 && static_cast<std::size_t>(entry.index) < list.size()) {
        const CommonEventData& event = list[static_cast<std::size_t>(entry.index)];
        const std::uint8_t kind = event.trigger & 0x0F;
        if (kind == static_cast<std::uint8_t>(CommonEventTrigger::ParallelAlways)) {
            shouldRun = true;
        } else if (kind == static_cast<std::uint8_t>(CommonEventTrigger::Parallel)) {
            shouldRun = commonEventConditionHolds(event, entry.index);
        }
    }
    if (!shouldRun) {
        entry.interpreters.clear();
        return;
    }
    if (!entry.interpreters.empty()) return;
    EventInterpreter& in = entry.interpreters.emplace_back();
    in.clear();
    in.isParallel = 1;
}

void Game_Map::centreOn(std::int32_t halfTileX, std::int32_t halfTileY) {
    const StartupState& s = startupState();
    // Quarter pixels: a half tile is tileSize / 2 pixels, four quarters each.
    const std::int32_t halfTile = s.tileSize * 2;
    auto axis = [&](std::int32_t cell, std::int32_t tiles, std::int32_t screenPixels, bool loops) {
        std::int32_t view = cell * halfTile + halfTile / 2 - screenPixels * 2;
        if (loops) return view;
        const std::int32_t limit = std::max(0, tiles * s.tileSize * 4 - screenPixels * 4);
        return std::clamp(view, 0, limit);
    };
    displayX = axis(halfTileX, width, s.screenWidth / s.screenScale, loopX != 0);
    displayY = axis(halfTileY, height, s.screenHeight / s.screenScale, loopY != 0);
}

std::int32_t Game_Map::cell(int layer, std::int32_t x, std::int32_t y) const {
    if (loopX) x = wrap(x, width);
    if (loopY) y = wrap(y, height);
    if (layer < 0 || layer >= static_cast<int>(data.layers.size()) || x < 0 || y < 0 || x >= width || y >= height)
        return kEmptyChip;
    const auto& column = data.layers[static_cast<std::size_t>(layer)];
    if (static_cast<std::size_t>(x) >= column.size() || static_cast<std::size_t>(y) >= column[static_cast<std::size_t>(x)].size())
        return kEmptyChip;
    return column[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

void Game_Map::draw() const {
    const StartupState& s = startupState();
    const int tile = s.tileSize;
    int sheetWidth = 0, sheetHeight = 0;
    kitGetImageSize(tileImages[0], &sheetWidth, &sheetHeight);
    const int tilesPerRow = std::max(1, sheetWidth / tile);
    const std::int32_t originX = displayX / 4 - shakeX, originY = displayY / 4 - shakeY;
    const std::int32_t firstX = originX >= 0 ? originX / tile : -((-originX + tile - 1) / tile);
    const std::int32_t firstY = originY >= 0 ? originY / tile : -((-originY + tile - 1) / tile);
    const std::int32_t columns = s.screenWidth / s.screenScale / tile + 2;
    const std::int32_t rows = s.screenHeight / s.screenScale / tile + 2;
    for (int layer = 0; layer < kMapLayerCount; ++layer) {
        for (std::int32_t ty = firstY; ty < firstY + rows; ++ty) {
            for (std::int32_t tx = firstX; tx < firstX + columns; ++tx) {
                const std::int32_t chip = cell(layer, tx, ty);
                const int px = tx * tile - originX, py = ty * tile - originY;
                if (chip >= 0 && chip < kAutotileStep) {
                    kitDrawImagePart(px, py, (chip % tilesPerRow) * tile, (chip / tilesPerRow) * tile, tile, tile,
                                     tileImages[0], 1);
                } else if (chip > kEmptyChip) {
                    // Autotiles show their first cell until the tilemap composes their shapes.
                    const std::int32_t index = chip / kAutotileStep - 1;
                    if (index >= 1 && index < kTilesetImageCount)
                        kitDrawImagePart(px, py, 0, 0, tile, tile, tileImages[static_cast<std::size_t>(index)], 1);
                }
            }
        }
    }
}

Game_Map& liveMap() {
    // Never destroyed: its images belong to the kit, which ends before static destructors run.
    static Game_Map* map = new Game_Map;
    return *map;
}

void installMapVariableEffects() {
    VariableEffects& effects = variableEffects();
    effects.currentMapId = [] { return liveMap().mapId; };
    effects.mapEvent = [](std::int32_t eventId) -> Game_Character* { return liveMap().findEvent(eventId); };
    // The main interpreter's event ends: it is unlocked and, unless its direction is fixed,
    // faces where it faced before it was turned to the player.
    interpreterServices().unlockMapEvent = [](std::int32_t eventId) {
        Game_Event* event = liveMap().findEvent(eventId);
        if (!event) return false;
        if (event->locked) {
            event->locked = 0;
            if (!event->directionFix && event->prelockDirection != 0)
                event->direction = static_cast<std::int16_t>(event->prelockDirection);
        }
        return true;
    };
    effects.mapDisplay = [] {
        const Game_Map& map = liveMap();
        return MapDisplay{map.displayX, map.displayY, map.width, map.height, map.loopX != 0, map.loopY != 0};
    };
    effects.setMapDisplay = [](std::int32_t displayX, std::int32_t displayY) {
        liveMap().displayX = displayX;
        liveMap().displayY = displayY;
    };
}
