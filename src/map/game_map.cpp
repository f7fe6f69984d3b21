#include "map/game_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "variables/common_event_starts.h"
#include "variables/game_variables.h"
#include "variables/variable_effects.h"
#include "gamedata/common_event.h"
#include "gamedata/database_queries.h"
#include "gamedata/database_load.h"
#include "gamedata/game_settings.h"
#include "base/closed_text_marks.h"
#include "base/game_folders.h"
#include "system/run_state.h"
#include "system/startup_state.h"
#include "system/system_state.h"
#include "sound/sound_hooks.h"
#include "sound/sound_manager.h"
#include "map/character_variables.h"

namespace {

constexpr std::int32_t kMapListType = 0;
constexpr std::int32_t kFrameCounterPeriod = 2400000;
constexpr std::int32_t kTagAbsent = -10000;
constexpr std::size_t kMaxStepSignatures = 256;

std::int32_t mapClampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Floored remainder: a result in [0, size) for any value, size > 0.
std::int64_t mapFloorMod(std::int64_t value, std::int64_t size) {
    const std::int64_t r = value % size;
    return r < 0 ? r + size : r;
}

std::int32_t wrapInto(std::int32_t value, std::int32_t size) {
    return static_cast<std::int32_t>(mapFloorMod(value, size));
}

// Left when the column is even, right when odd; a negative odd value (remainder -1) is neither.
// The bit of TileAttr that closes the quarter, or 0 when the cell matches no quarter.
std::uint32_t quarterBit(std::int32_t column, std::int32_t row) {
    const std::int32_t cx = column % 2, ry = row % 2;
    if (cx == 0 && ry == 0) return 0x8;
    if (cx == 1 && ry == 0) return 0x4;
    if (cx == 0 && ry == 1) return 0x2;
    if (cx == 1 && ry == 1) return 0x1;
    return 0;
}

// The attribute index of a cell value, kNoAttributeIndex past every list. Worked out both ways
// and chosen without a branch: a pass over a map's cells would otherwise mispredict at every
// change between base tiles and autotiles.
std::uint16_t planeValue(std::int32_t cellValue) {
    const auto value = static_cast<std::uint32_t>(cellValue);
    const std::uint32_t baseTile = 0u - static_cast<std::uint32_t>(cellValue < kAutotileUnit);
    std::uint32_t index = ((value + kBaseTileAttributeOffset) & baseTile) | ((value / kAutotileUnit - 1) & ~baseTile);
    index |= 0u - (value >> 31);   // a negative value is past every list
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(index, kNoAttributeIndex));
}

// Leading blanks, an optional sign and the digits up to the first other character; a text
// without digits gives 0 and a number past the int range stops at its end.
std::int32_t decimalPrefix(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 32);
    return mapClampToInt32(negative ? -value : value);
}

bool tileMovement() {
    return gameSettings().byte(8) != 0;
}

// Text lines of a panorama given by name: file name, scroll x, scroll y, parallax.
void applyPanoramaText(std::string text) {
    std::erase(text, '\r');
    Game_SystemState& system = liveSystemState();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    auto number = [&](std::size_t i) { return i < lines.size() ? decimalPrefix(lines[i]) : 0; };
    system.panoramaFileName = text.empty() ? std::string() : lines[0];
    forgetTextMark(system.panoramaFileName);
    system.panoramaSetting1 = number(1);
    system.panoramaSetting2 = number(2);
    system.panoramaValue = number(3);
    Game_RunState& run = liveRunState();
    run.panoramaByName = system.panoramaFileName.empty() ? 0 : 1;
    if (run.panoramaByName == 0) system.panoramaImage = -1;
}

// The map's file could not be read (its report has been shown): the game cannot go on.
void stopOnError() {
    Game_RunState& run = liveRunState();
    run.scene = SceneQuit;
    run.stoppedOnError = 1;
}

// Whether the map list gives map id a file name, as setup reads it (without the database's
// report of a record or item it lacks).
bool mapListNamesFile(std::int32_t id) {
    if (id < 0 || id >= SystemDatabase.recordCount(kMapListType) || SystemDatabase.itemCount(kMapListType) < 1) return false;
    if (!isStringKind(SystemDatabase.tables[static_cast<std::size_t>(kMapListType)].itemKinds[0])) return false;
    return !SystemDatabase.getString(kMapListType, id, 0).empty();
}

}  // namespace

std::optional<PreparedMap> prepareMap(std::int32_t id) {
    if (!mapListNamesFile(id)) return std::nullopt;
    PreparedMap prepared;
    prepared.id = id;
    prepared.fileName = SystemDatabase.getString(kMapListType, id, 0);
    if (!loadMapFileQuietly(prepared.data, prepared.fileName, gameFolders().dataFolderPath)) return std::nullopt;
    return prepared;
}

Game_Map::Game_Map() { clear(); }

void Game_Map::clear() {
    mapId = -1;
    displayX = displayY = 0;
    zoom = MapZoom{};
    needsRefresh = 0;
    frameCounter = 0;
    shakeOffsetX = shakeOffsetY = 0;
    shake = {};
    events.clear();
    parallelCommonEvents.clear();
    mapValueList.clear();
}

bool Game_Map::setup(std::int32_t id, PreparedMap* prepared) {
    mapId = id;
    const std::string fileName = SystemDatabase.getString(kMapListType, id, 0);
    MapData loaded;
    // The list may name another file by now (a load reads the databases again).
    if (prepared && prepared->id == id && !fileName.empty() && prepared->fileName == fileName) {
        loaded = std::move(prepared->data);
        prepared->id = -1;
    } else if (fileName.empty() || !loadMapFile(loaded, fileName, gameFolders().dataFolderPath)) {
        stopOnError();
        return false;
    }
    data = std::move(loaded);
    layersNotHeld = 0;
    width = std::max(0, data.header.width);
    height = std::max(0, data.header.height);
    const auto tilesetIndex = static_cast<std::size_t>(data.header.tilesetId);
    tileset = data.header.tilesetId >= 0 && tilesetIndex < tilesets.tilesets.size() ? tilesets.tilesets[tilesetIndex]
                                                                                    : TilesetData{};
    baseTileImage = tileset.imageNames[0];
    for (std::size_t i = 0; i < 31; ++i) autotileImages[i] = tileset.imageNames[i + 1];
    tileTags = tileset.tileTags;
    tileAttributes = tileset.tileAttributes;
    baseTileAttributes = tileAttributes;
    displayX = displayY = 0;
    needsRefresh = 0;
    scroll = MapScroll{};
    applyMapSettings();
    rebuildAttributePlanes();
    setupEvents();
    eventNameMap.clear();
    for (const MapEventData& event : data.events) eventNameMap[event.name] = event.id;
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

// Panorama and loop flags from the map's record of the system database's map list.
void Game_Map::applyMapSettings() {
    const std::int32_t items = SystemDatabase.itemCount(kMapListType);
    if (items >= 5) {
        const std::int32_t n = SystemDatabase.getNumber(kMapListType, mapId, 4);
        if (n >= -1) liveSystemState().panoramaImage = n;
        if (n == -3 && items >= 8) applyPanoramaText(SystemDatabase.getString(kMapListType, mapId, 7));
    }
    // A map list without the item (an older database) has maps that do not loop; reading it
    // would report a missing item on every transfer.
    const std::int32_t loops = items >= 4 ? SystemDatabase.getNumber(kMapListType, mapId, 3) : 0;
    loopX = (loops == 1 || loops == 3) ? 1 : 0;
    loopY = (loops == 2 || loops == 3) ? 1 : 0;
}

bool Game_Map::reloadLayers(std::int32_t id) {
    mapId = id;
    MapData loaded;
    const std::string fileName = SystemDatabase.getString(kMapListType, id, 0);
    if (fileName.empty() || !loadMapFile(loaded, fileName, gameFolders().dataFolderPath)) {
        stopOnError();
        return false;
    }
    // The save's size goes with the cells it did not carry: an edited map of another size
    // would otherwise be read past its columns.
    data.header.width = loaded.header.width;
    data.header.height = loaded.header.height;
    width = std::max(0, loaded.header.width);
    height = std::max(0, loaded.header.height);
    data.layers = std::move(loaded.layers);
    layersNotHeld = 0;
    rebuildAttributePlanes();
    return true;
}

void Game_Map::rebuildAttributePlanes() {
    cellsWidth_ = width;
    cellsHeight_ = height;
    rebuildStepSignatures();
}

void Game_Map::update() {
    liveRunState().stepCount = 0;
    if (needsRefresh) refresh();
    const StartupState& s = startupState();
    const int scale = std::max(1, s.screenScale);
    scrollAxis(displayX, scroll.directionX, 6, scroll.remainingX, scroll.speedX, loopX != 0, width,
               s.screenWidth / scale);
    scrollAxis(displayY, scroll.directionY, 2, scroll.remainingY, scroll.speedY, loopY != 0, height,
               s.screenHeight / scale);
    updateShake();
    if (zoom.remaining > 0) {
        zoom.remaining -= 1;
        if (zoom.remaining <= 0) zoom.startPercent = zoom.targetPercent;
        const std::int64_t left = zoom.remaining, length = std::max(zoom.duration, 1);
        auto between = [&](std::int32_t target, std::int32_t start) {
            return mapClampToInt32(target - (std::int64_t{target} - start) * left / length);
        };
        zoom.centreX = between(zoom.targetCentreX, zoom.startCentreX);
        zoom.centreY = between(zoom.targetCentreY, zoom.startCentreY);
        zoom.percent = between(zoom.targetPercent, zoom.startPercent);
    } else {
        zoom.centreX = zoom.targetCentreX;
        zoom.centreY = zoom.targetCentreY;
        zoom.percent = zoom.targetPercent;
    }
    // By index: an event's interpreter may change the list (a load replaces the map), and
    // then the frame stops here.
    for (std::size_t i = 0; i < events.size(); ++i) {
        events[i].update();
        if (liveRunState().loadedThisFrame) return;
    }
    frameCounter = (frameCounter + 1) % kFrameCounterPeriod;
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
        axis.position = mapClampToInt32(next);
        const std::int64_t swing = std::int64_t{axis.power} * 128;
        if (axis.position > swing) axis.direction = -1;
        if (axis.position < -swing) axis.direction = 1;
        if (axis.framesLeft >= 1 && axis.framesLeft <= 99999) --axis.framesLeft;
    }
    const std::int64_t tile = startupState().tileSize;
    shakeOffsetX = mapClampToInt32(tile * shake[0].position / 2048);
    shakeOffsetY = mapClampToInt32(tile * shake[1].position / 2048);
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

std::vector<std::pair<int, int>> runningParallelCommonEvents() {
    std::vector<std::pair<int, int>> running;
    for (const ParallelCommonEvent& entry : liveMap().parallelCommonEvents)
        if (!entry.interpreters.empty() && !entry.interpreters.front().idle())
            running.emplace_back(entry.index, entry.interpreters.front().pc);
    return running;
}

void Game_Map::scrollAxis(std::int32_t& display, std::int32_t direction, std::int32_t forward,
                          std::int32_t& remaining, std::int32_t speed, bool loops, std::int32_t tiles,
                          std::int32_t viewPixels) {
    if (remaining <= 0) return;
    const std::int64_t tileSize = startupState().tileSize;
    const std::int64_t step = std::min(speed, remaining);
    if (direction == forward) {
        std::int64_t moved = std::int64_t{display} + step;
        if (!loops) moved = std::clamp<std::int64_t>(moved, 0, std::max<std::int64_t>(0, (tiles * tileSize - viewPixels) * 4));
        display = mapClampToInt32(moved);
    } else if (direction == 10 - forward) {
        const std::int64_t span = tiles * tileSize * 4;
        // A looping map wraps into [0, span) whatever the step (a speed-8 scroll may be longer
        // than the map); a map without cells has nothing to wrap into.
        if (loops && span > 0) display = static_cast<std::int32_t>(mapFloorMod(std::int64_t{display} - step, span));
        else display = mapClampToInt32(std::max<std::int64_t>(0, std::int64_t{display} - step));
    }
    remaining = mapClampToInt32(std::max<std::int64_t>(0, std::int64_t{remaining} - speed));
}

void Game_Map::startScroll(std::int32_t dx, std::int32_t dy, std::int32_t speed) {
    scroll.directionX = dx > 0 ? 6 : 4;
    scroll.directionY = dy > 0 ? 2 : 8;
    const std::int64_t rx = std::llabs(std::int64_t{dx}), ry = std::llabs(std::int64_t{dy});
    scroll.remainingX = mapClampToInt32(rx);
    scroll.remainingY = mapClampToInt32(ry);
    const double dist = std::sqrt(static_cast<double>(rx) * rx + static_cast<double>(ry) * ry);
    const double tileSize = std::max(1, startupState().tileSize);
    auto axisSpeed = [&](std::int64_t r) {
        // A scroll of no distance has nothing to divide by: it is over at once.
        if (dist == 0.0) return 1;
        double base;
        if (speed < 8) base = std::trunc(std::pow(2.0, speed + 1));
        else if (speed > 8) base = std::trunc(std::pow(2.0, speed));
        else base = std::min(std::trunc(2000000000.0 / (2 * tileSize)), static_cast<double>(r)) * tileSize * 2;
        const double quotient = std::trunc(base * static_cast<double>(r) / dist);
        return static_cast<std::int32_t>(std::clamp(quotient, 1.0, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
    };
    scroll.speedX = axisSpeed(rx);
    scroll.speedY = axisSpeed(ry);
}

void Game_Map::autoplaySound() { autoplayMapSound(mapId); }

std::int32_t Game_Map::cell(int layer, std::int32_t x, std::int32_t y) const {
    if (width <= 0 || height <= 0 || layer < 0 || layer >= static_cast<int>(data.layers.size())) return kEmptyChip;
    // Cells inside the map (every read of a map that does not loop) need no division.
    if (static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(width)) x = wrapInto(x, width);
    if (static_cast<std::uint32_t>(y) >= static_cast<std::uint32_t>(height)) y = wrapInto(y, height);
    const auto& layerCells = data.layers[static_cast<std::size_t>(layer)];
    if (static_cast<std::size_t>(x) >= layerCells.size()) return kEmptyChip;
    const auto& column = layerCells[static_cast<std::size_t>(x)];
    return static_cast<std::size_t>(y) < column.size() ? column[static_cast<std::size_t>(y)] : kEmptyChip;
}

void Game_Map::setCell(int layer, std::int32_t x, std::int32_t y, std::int32_t value) {
    if (layer < 0 || layer >= kMapLayerCount || x < 0 || y < 0 || x >= width || y >= height) return;
    if (data.layers.size() < kMapLayerCount) data.layers.resize(kMapLayerCount);
    auto& column = data.layers[static_cast<std::size_t>(layer)];
    if (column.size() <= static_cast<std::size_t>(x)) column.resize(static_cast<std::size_t>(width));
    auto& cells = column[static_cast<std::size_t>(x)];
    if (cells.size() <= static_cast<std::size_t>(y)) cells.resize(static_cast<std::size_t>(height), kEmptyChip);
    std::int32_t& stored = cells[static_cast<std::size_t>(y)];
    const std::uint16_t oldIndex = planeValue(stored);
    stored = value;
    // A new shape of the same autotile keeps the tile's attribute indexes and so its signature.
    if (oldIndex != planeValue(value)) updateStepSignature(x, y);
}

void Game_Map::fillCells(int layer, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                         std::int32_t value) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width);
    bottom = std::min(bottom, height);
    if (layer < 0 || layer >= kMapLayerCount || left >= right || top >= bottom) return;
    if (data.layers.size() < kMapLayerCount) data.layers.resize(kMapLayerCount);
    auto& columns = data.layers[static_cast<std::size_t>(layer)];
    if (columns.size() < static_cast<std::size_t>(right)) columns.resize(static_cast<std::size_t>(width));
    // Only this layer changes, and to one index, so a tile's new signature follows from its old
    // one: each is looked up once. The old index is read from the cell before it is written.
    const std::uint16_t newIndex = planeValue(value);
    const bool planed = hasStepPlane();
    std::array<std::int16_t, kMaxStepSignatures> newSignatures;
    newSignatures.fill(-1);
    for (std::int32_t x = left; x < right; ++x) {
        auto& cells = columns[static_cast<std::size_t>(x)];
        if (cells.size() < static_cast<std::size_t>(bottom)) cells.resize(static_cast<std::size_t>(height), kEmptyChip);
        for (std::int32_t y = top; y < bottom; ++y) {
            std::int32_t& stored = cells[static_cast<std::size_t>(y)];
            const std::uint16_t oldIndex = planeValue(stored);
            stored = value;
            if (oldIndex == newIndex || !planed || !hasStepPlane()) continue;
            std::uint8_t& signature = stepSignaturePlane_[static_cast<std::size_t>(x) * static_cast<std::size_t>(height) +
                                                          static_cast<std::size_t>(y)];
            std::int16_t& next = newSignatures[signature];
            if (next < 0) {
                const std::int32_t found = stepSignatureOf(tileKey(x, y));
                if (found < 0) {
                    dropStepPlane();
                    continue;
                }
                next = static_cast<std::int16_t>(found);
            }
            signature = static_cast<std::uint8_t>(next);
        }
    }
}

// The tile a half-tile position lands on, wrapped into the map; false for a map without cells,
// or whose size was set without its cells (no setup).
bool Game_Map::tileOf(std::int32_t halfX, std::int32_t halfY, std::int32_t& tileX, std::int32_t& tileY) const {
    if (width <= 0 || height <= 0 || width != cellsWidth_ || height != cellsHeight_) return false;
    // Positions inside the map (every query on a map that does not loop) need no division.
    const std::int32_t spanX = 2 * width, spanY = 2 * height;
    const std::int32_t hx = static_cast<std::uint32_t>(halfX) < static_cast<std::uint32_t>(spanX) ? halfX : wrapInto(halfX, spanX);
    const std::int32_t hy = static_cast<std::uint32_t>(halfY) < static_cast<std::uint32_t>(spanY) ? halfY : wrapInto(halfY, spanY);
    tileX = hx >> 1;
    tileY = hy >> 1;
    return true;
}

// The attribute index of a tile inside the map; a cell the layers do not hold (a column cut
// short) is empty, as cell() reads it.
std::uint16_t Game_Map::layerIndex(int layer, std::int32_t tileX, std::int32_t tileY) const {
    std::int32_t value = kEmptyChip;
    if (static_cast<std::size_t>(layer) < data.layers.size()) {
        const auto& columns = data.layers[static_cast<std::size_t>(layer)];
        if (static_cast<std::size_t>(tileX) < columns.size()) {
            const auto& column = columns[static_cast<std::size_t>(tileX)];
            if (static_cast<std::size_t>(tileY) < column.size()) value = column[static_cast<std::size_t>(tileY)];
        }
    }
    return planeValue(value);
}

namespace {

// A tile's three attribute indexes in one number, layer 0 in the low bits.
std::uint64_t layerKey(std::uint16_t layer0, std::uint16_t layer1, std::uint16_t layer2) {
    return std::uint64_t{layer0} | std::uint64_t{layer1} << 16 | std::uint64_t{layer2} << 32;
}

}  // namespace

std::uint64_t Game_Map::tileKey(std::int32_t tileX, std::int32_t tileY) const {
    return layerKey(layerIndex(0, tileX, tileY), layerIndex(1, tileX, tileY), layerIndex(2, tileX, tileY));
}

std::uint32_t Game_Map::attributesOf(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= tileAttributes.size()) return 0;
    return static_cast<std::uint32_t>(tileAttributes[static_cast<std::size_t>(index)]);
}

std::int32_t Game_Map::tileIndexAt(std::int32_t x, std::int32_t y, int layer) const {
    std::int32_t tileX = 0, tileY = 0;
    if (layer < 0 || layer >= kMapLayerCount || !tileOf(x, y, tileX, tileY)) return -1;
    return layerIndex(layer, tileX, tileY);
}

// The first layer from `layer` down whose index is not 0; index 0 on layer 0 when all are empty.
void Game_Map::decidingTile(std::int32_t tileX, std::int32_t tileY, int layer, std::int32_t& index,
                            int& foundLayer) const {
    for (int l = layer; l >= 0; --l) {
        index = layerIndex(l, tileX, tileY);
        foundLayer = l;
        if (index != 0) return;
    }
}

namespace {

// Whether a tile with attributes a closes one column of a step (the column's half-tile cell
// (column, row), the character at (x, y), the first or second of its two columns).
bool columnCloses(std::uint32_t a, std::int32_t column, std::int32_t row, std::int32_t x, std::int32_t y,
                  std::int32_t direction, std::int32_t stepSize, bool first) {
    const bool xOdd = x % 2 != 0, yOdd = y % 2 != 0;
    if (a & QuarterBlock) return stepSize == 2 ? (a & kAllEdges) != 0 : (a & quarterBit(column, row)) != 0;
    if (direction == 6 && first && (a & EdgeRight) && xOdd) return true;
    if (direction == 4 && !first && (a & EdgeLeft) && xOdd) return true;
    if (stepSize == 1) {
        const std::uint32_t side = direction == 2   ? std::uint32_t{EdgeBottom}
                                   : direction == 4 ? EdgeLeft
                                   : direction == 6 ? EdgeRight
                                   : direction == 8 ? EdgeTop
                                                    : 0u;
        if (a & side) {
            if ((direction == 6 || direction == 4) && first && !xOdd) return true;
            if (direction == 2 && !yOdd) return true;
            if (direction == 8 && yOdd) return true;
        }
    } else if (stepSize == 2) {
        if ((direction == 2 && (a & EdgeBottom)) || (direction == 8 && (a & EdgeTop)) ||
            (direction == 4 && (a & EdgeLeft)) || (direction == 6 && (a & EdgeRight)))
            return true;
    }
    return (a & kAllEdges) == kAllEdges;
}

// Only the ten low attribute bits take part in a step. For every value of them, one bit per
// (first column, x odd, y odd, direction 2/4/6/8, whole-tile step): whether the column closes.
// The answer for non-negative coordinates depends on nothing else, so a step costs two table
// reads instead of a chain of unpredictable branches.
constexpr std::uint32_t kStepAttributeBits = 0x3FF;

int verdictKey(bool first, bool xOdd, bool yOdd, std::int32_t direction, std::int32_t stepSize) {
    return (first ? 32 : 0) | (xOdd ? 16 : 0) | (yOdd ? 8 : 0) | ((direction / 2 - 1) << 1) | (stepSize == 2 ? 1 : 0);
}

// The 64 verdicts of one value of the attribute bits.
std::uint64_t verdictsOf(std::uint32_t a) {
    std::uint64_t verdicts = 0;
    for (int first = 0; first < 2; ++first)
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y)
                for (std::int32_t direction : {2, 4, 6, 8})
                    for (std::int32_t stepSize : {1, 2}) {
                        const std::int32_t column = first ? x : x + 1;
                        if (columnCloses(a, column, y + 1, x, y, direction, stepSize, first != 0))
                            verdicts |= std::uint64_t{1} << verdictKey(first != 0, x != 0, y != 0, direction, stepSize);
                    }
    return verdicts;
}

// Every value's verdicts, for the steps that take the long way. Made on the first such step: a
// map's set-up works out only the few values its tiles have (closingColumns).
const std::array<std::uint64_t, kStepAttributeBits + 1>& columnVerdicts() {
    static const auto table = [] {
        std::array<std::uint64_t, kStepAttributeBits + 1> verdicts{};
        for (std::uint32_t a = 0; a <= kStepAttributeBits; ++a) verdicts[a] = verdictsOf(a);
        return verdicts;
    }();
    return table;
}

constexpr std::int64_t kPastTheList = std::numeric_limits<std::int64_t>::min();

}  // namespace

std::int64_t Game_Map::attributeOrPast(std::uint16_t index) const {
    return index < tileAttributes.size() ? tileAttributes[index] : kPastTheList;
}

// The keys whose column closes over a tile with these layers: passColumn's walk down through
// PassLower tiles, done for all 64 keys at once.
std::uint64_t Game_Map::closingColumns(const std::array<std::uint16_t, 3>& indexes) const {
    std::uint64_t closed = 0, undecided = ~std::uint64_t{0};
    int layer = kMapLayerCount - 1;
    for (;;) {
        int found = layer;
        while (found > 0 && indexes[static_cast<std::size_t>(found)] == 0) --found;
        const std::int64_t a = attributeOrPast(indexes[static_cast<std::size_t>(found)]);
        if (a == kPastTheList) return closed | undecided;
        const std::uint64_t closes = verdictsOf(static_cast<std::uint32_t>(a) & kStepAttributeBits);
        closed |= undecided & closes;
        undecided &= ~closes;
        if (!(static_cast<std::uint32_t>(a) & PassLower) || found == 0) return closed;
        layer = found - 1;
    }
}

void Game_Map::refreshStepVerdicts() {
    for (std::size_t i = 0; i < stepSignatures_.size(); ++i) {
        StepSignature& signature = stepSignatures_[i];
        signature.closes = closingColumns(signature.indexes);
        stepCloses_[i] = signature.closes;
    }
    verdictVersion_ = tileAttributes.version();
}

namespace {

// The signature index: open addressing over four times the largest number of signatures, so a
// lookup costs one probe or two. A slot holds 0 when free, else the layer key, a used bit and
// the signature in the top byte.
constexpr std::size_t kSignatureSlots = 4 * kMaxStepSignatures;
constexpr std::uint64_t kUsedSlot = std::uint64_t{1} << 48;
constexpr std::uint64_t kSlotKeyBits = (kUsedSlot << 1) - 1;
constexpr int kSlotSignatureShift = 56;

std::size_t signatureSlot(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 54) % kSignatureSlots;
}

}  // namespace

// The signature of a tile's layers (their layerKey), added when new; -1 past kMaxStepSignatures.
std::int32_t Game_Map::stepSignatureOf(std::uint64_t layers) {
    const std::uint64_t key = layers | kUsedSlot;
    if (stepSignatureSlots_.size() != kSignatureSlots) stepSignatureSlots_.assign(kSignatureSlots, 0);
    std::size_t slot = signatureSlot(key);
    for (; stepSignatureSlots_[slot] != 0; slot = (slot + 1) % kSignatureSlots)
        if ((stepSignatureSlots_[slot] & kSlotKeyBits) == key)
            return static_cast<std::int32_t>(stepSignatureSlots_[slot] >> kSlotSignatureShift);
    if (stepSignatures_.size() >= kMaxStepSignatures) return -1;
    StepSignature& added = stepSignatures_.emplace_back();
    added.indexes = {static_cast<std::uint16_t>(layers), static_cast<std::uint16_t>(layers >> 16),
                     static_cast<std::uint16_t>(layers >> 32)};
    added.closes = closingColumns(added.indexes);
    stepCloses_.push_back(added.closes);
    const std::uint64_t signature = stepSignatures_.size() - 1;
    stepSignatureSlots_[slot] = key | signature << kSlotSignatureShift;
    return static_cast<std::int32_t>(signature);
}

// Too many signatures: every step takes the long way.
void Game_Map::dropStepPlane() {
    stepSignaturePlane_.clear();
    stepPlaneWidth_ = stepPlaneHeight_ = 0;
    stepSpanX_ = stepSpanY_ = 0;
}

bool Game_Map::hasStepPlane() const {
    return !stepSignaturePlane_.empty() && width == stepPlaneWidth_ && height == stepPlaneHeight_;
}

namespace {

constexpr std::size_t kIndexBatch = 256;

}  // namespace

// One pass over the cells, column by column as the layers hold them. A tile whose layers have
// been seen finds its signature at the first slot of the index, looked at here without a call.
void Game_Map::rebuildStepSignatures() {
    stepSignatures_.clear();
    stepCloses_.clear();
    stepSignatureSlots_.assign(kSignatureSlots, 0);
    verdictVersion_ = tileAttributes.version();
    dropStepPlane();
    if (width <= 0 || height <= 0) return;
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    stepSignaturePlane_.resize(w * h);
    std::array<const std::vector<std::int32_t>*, kMapLayerCount> columns{};
    const std::uint64_t* const slots = stepSignatureSlots_.data();
    for (std::size_t x = 0; x < w; ++x) {
        // Whole columns are read without a check per cell; a column cut short takes the checked way.
        bool whole = true;
        for (std::size_t layer = 0; layer < columns.size(); ++layer) {
            columns[layer] = layer < data.layers.size() && x < data.layers[layer].size() ? &data.layers[layer][x] : nullptr;
            whole = whole && columns[layer] && columns[layer]->size() >= h;
        }
        std::uint8_t* out = stepSignaturePlane_.data() + x * h;
        // A batch of cells' indexes is worked out first, in a loop the compiler turns into vector
        // code, then their signatures looked up one by one.
        std::array<std::array<std::uint16_t, kIndexBatch>, kMapLayerCount> indexes;
        for (std::size_t top = 0; top < h; top += kIndexBatch) {
            const std::size_t count = std::min(kIndexBatch, h - top);
            for (std::size_t layer = 0; layer < indexes.size(); ++layer)
                if (whole) {
                    const std::int32_t* const cells = columns[layer]->data() + top;
                    std::uint16_t* const into = indexes[layer].data();
                    for (std::size_t i = 0; i < count; ++i) into[i] = planeValue(cells[i]);
                } else {
                    for (std::size_t i = 0; i < count; ++i)
                        indexes[layer][i] = layerIndex(static_cast<int>(layer), static_cast<std::int32_t>(x),
                                                       static_cast<std::int32_t>(top + i));
                }
            for (std::size_t i = 0; i < count; ++i, ++out) {
                const std::uint64_t layers = layerKey(indexes[0][i], indexes[1][i], indexes[2][i]);
                const std::uint64_t key = layers | kUsedSlot;
                const std::uint64_t slot = slots[signatureSlot(key)];
                std::int32_t signature = static_cast<std::int32_t>(slot >> kSlotSignatureShift);
                if ((slot & kSlotKeyBits) != key) {
                    signature = stepSignatureOf(layers);
                    if (signature < 0) {
                        dropStepPlane();
                        return;
                    }
                }
                *out = static_cast<std::uint8_t>(signature);
            }
        }
    }
    stepPlaneWidth_ = width;
    stepPlaneHeight_ = height;
    stepSpanX_ = 2 * static_cast<std::uint32_t>(width) - 1;
    stepSpanY_ = 2 * static_cast<std::uint32_t>(height) - 1;
}

void Game_Map::updateStepSignature(std::int32_t tileX, std::int32_t tileY) {
    if (!hasStepPlane()) return;
    const std::int32_t signature = stepSignatureOf(tileKey(tileX, tileY));
    if (signature < 0) dropStepPlane();
    else
        stepSignaturePlane_[static_cast<std::size_t>(tileX) * static_cast<std::size_t>(height) +
                            static_cast<std::size_t>(tileY)] = static_cast<std::uint8_t>(signature);
}


bool Game_Map::passColumn(std::int32_t column, std::int32_t row, std::int32_t x, std::int32_t y,
                          std::int32_t direction, std::int32_t stepSize, bool first) const {
    std::int32_t tileX = 0, tileY = 0;
    if (!tileOf(column, row, tileX, tileY)) return false;
    // Negative coordinates (looping maps) and unusual directions or steps take the long way.
    const bool tabled = x >= 0 && y >= 0 && (stepSize == 1 || stepSize == 2) &&
                        (direction == 2 || direction == 4 || direction == 6 || direction == 8);
    const int key = tabled ? verdictKey(first, x % 2 != 0, y % 2 != 0, direction, stepSize) : 0;
    const auto& verdicts = columnVerdicts();
    int layer = kMapLayerCount - 1;
    for (;;) {
        std::int32_t index = 0;
        int found = 0;
        decidingTile(tileX, tileY, layer, index, found);
        if (static_cast<std::size_t>(index) >= tileAttributes.size()) return false;
        const auto a = static_cast<std::uint32_t>(tileAttributes[static_cast<std::size_t>(index)]);
        const bool closes = tabled ? ((verdicts[a & kStepAttributeBits] >> key) & 1) != 0
                                   : columnCloses(a, column, row, x, y, direction, stepSize, first);
        if (closes) return false;
        if (!(a & PassLower) || found == 0) return true;
        layer = found - 1;
    }
}

bool Game_Map::isPassable(std::int32_t x, std::int32_t y, std::int32_t direction, std::int32_t /*ignored*/,
                          std::int32_t stepSize) const {
    // The common step: both columns and the row inside the map the plane was built for (x up
    // to 2 x width - 2, y up to 2 x height - 2; no wrapping, whether the map loops or not), a
    // direction of 2, 4, 6 or 8 and a step of 1 or 2.
    const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    if (ux < stepSpanX_ && uy < stepSpanY_ && width == stepPlaneWidth_ && height == stepPlaneHeight_ &&
        static_cast<std::uint32_t>(stepSize - 1) < 2 && static_cast<std::uint32_t>(direction - 2) < 7 &&
        (direction & 1) == 0) {
        const std::size_t row = (uy + 1) >> 1, planeHeight = static_cast<std::size_t>(stepPlaneHeight_);
        const std::uint8_t first = stepSignaturePlane_[(ux >> 1) * planeHeight + row];
        const std::uint8_t second = stepSignaturePlane_[((ux + 1) >> 1) * planeHeight + row];
        // verdictKey with "first" on; the second column's key is the same with it off.
        const std::uint32_t key = 32 | (ux & 1) << 4 | (uy & 1) << 3 | static_cast<std::uint32_t>(direction / 2 - 1) << 1 |
                                  static_cast<std::uint32_t>(stepSize - 1);
        if (tileAttributes.version() == verdictVersion_)
            return (((stepCloses_[first] >> key) | (stepCloses_[second] >> (key - 32))) & 1) == 0;
    }
    if (width <= 0 || height <= 0) return false;
    const std::int64_t row = std::int64_t{y} + 1;
    if (!loopX && (x < 0 || x >= 2 * width - 1)) return false;
    if (!loopY && (row < 0 || row >= 2 * height)) return false;
    const auto r = static_cast<std::int32_t>(row);   // y + 1 overflows only on a looping map at INT_MAX
    return passColumn(x, r, x, y, direction, stepSize, true) &&
           passColumn(static_cast<std::int32_t>(std::int64_t{x} + 1), r, x, y, direction, stepSize, false);
}

bool Game_Map::isCellPassable(std::int32_t x, std::int32_t y) const {
    if (width <= 0 || height <= 0) return false;
    if (!loopX && (x < 0 || x >= 2 * width)) return false;
    if (!loopY && (y < 0 || y >= 2 * height)) return false;
    std::int32_t tileX = 0, tileY = 0;
    if (!tileOf(x, y, tileX, tileY)) return false;
    int layer = kMapLayerCount - 1;
    for (;;) {
        std::int32_t index = 0;
        int found = 0;
        decidingTile(tileX, tileY, layer, index, found);
        const std::uint32_t a = attributesOf(index);
        if ((a & kAllEdges) == kAllEdges) return false;
        if ((a & PassLower) || (!(a & QuarterBlock) && (a & Above))) {
            if (found == 0) return true;
            layer = found - 1;
            continue;
        }
        if (a & QuarterBlock) return (a & quarterBit(x, y)) == 0;
        return true;
    }
}

bool Game_Map::isCounter(std::int32_t x, std::int32_t y) const {
    if (mapId == -1) return false;
    if (tileMovement()) {
        for (int layer = 2; layer >= 0; --layer) {
            const std::int32_t index = tileIndexAt(x, y, layer);
            if (index != -1 && (attributesOf(index) & Counter)) return true;
        }
        return false;
    }
    const std::int32_t around[6][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, 1}, {-1, 1}, {1, 1}};
    for (int layer = 2; layer >= 0; --layer) {
        std::int32_t indexes[6];
        bool outside = false;
        for (int i = 0; i < 6; ++i) {
            indexes[i] = tileIndexAt(x + around[i][0], y + around[i][1], layer);
            outside = outside || indexes[i] == -1;
        }
        if (outside) continue;
        for (const std::int32_t index : indexes)
            if (attributesOf(index) & Counter) return true;
    }
    return false;
}

std::uint8_t Game_Map::terrainTag(std::int32_t x, std::int32_t y) const {
    if (mapId == -1) return 0;
    auto tagAt = [&](std::int32_t cx, std::int32_t cy, int layer) -> std::int32_t {
        const std::int32_t index = tileIndexAt(cx, cy, layer);
        const std::int32_t tag =
            index >= 0 && static_cast<std::size_t>(index) < tileTags.size() ? tileTags[static_cast<std::size_t>(index)] : 0;
        return tag == 0 ? kTagAbsent : tag;
    };
    for (int layer = 2; layer >= 0; --layer) {
        const std::int32_t best = std::max(tagAt(x, y + 1, layer), tagAt(x + 1, y + 1, layer));
        if (best != kTagAbsent) return static_cast<std::uint8_t>(best);
    }
    return 0;
}

Game_Map& liveMap() {
    static Game_Map* map = new Game_Map;
    return *map;
}

void installMapVariableEffects() {
    installCharacterVariableEffects();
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
