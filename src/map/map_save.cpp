// The map's section of a save file: the map id and view, the size and the three cell layers (or
// -1 when the game keeps them out of saves), the tile images, the attribute list, one character
// block per event, the zoom and the map value list. Fields are read only from the save version
// that first wrote them; every count is checked against the bytes left before anything is
// allocated for it.

#include <algorithm>

#include "base/error_report.h"
#include "base/save_stream.h"
#include "catalogue/translate.h"
#include "map/game_character.h"
#include "map/game_map.h"
#include "system/run_state.h"

namespace {

constexpr std::int16_t kByteAttributesBefore = 100;
constexpr std::int16_t kLayersVersion = 105;
constexpr std::int16_t kZoomVersion = 114;
constexpr std::int16_t kFifteenAutotilesVersion = 115;   // also: attributes kept over the tileset's
constexpr std::int16_t kAllAutotilesVersion = 138;       // also: no autotile gap in the attributes
constexpr std::int32_t kNoLayers = -1;
constexpr std::size_t kAutotileGapAt = 16;
constexpr std::size_t kAutotileGapSize = 16;

std::size_t savedAutotileCount(std::int16_t version) {
    if (version < kFifteenAutotilesVersion) return 7;
    if (version < kAllAutotilesVersion) return 15;
    return 31;
}

// A count that cannot be right (negative, or more items than bytes left) is damage.
bool readMapCount(SaveStream& in, std::int32_t& count, std::int64_t itemBytes) {
    if (!in.readI32(count)) return false;
    if (count >= 0 && count * itemBytes <= in.remaining()) return true;
    in.overflow = 1;
    return false;
}

bool damaged(SaveStream& in) {
    in.overflow = 1;
    return false;
}

void writeLayers(SaveStream& out, const MapData& data, std::int32_t width, std::int32_t height) {
    const auto h = static_cast<std::size_t>(height);
    for (int layer = 0; layer < kMapLayerCount; ++layer) {
        const auto* columns = static_cast<std::size_t>(layer) < data.layers.size() ? &data.layers[layer] : nullptr;
        for (std::int32_t x = 0; x < width; ++x) {
            const auto* column = columns && static_cast<std::size_t>(x) < columns->size() ? &(*columns)[x] : nullptr;
            if (column && column->size() >= h) {
                out.writeI32s(column->data(), h);
                continue;
            }
            // A column shorter than the map (cells never set) is stored as empty cells.
            for (std::size_t y = 0; y < h; ++y) out.writeI32(column && y < column->size() ? (*column)[y] : kEmptyChip);
        }
    }
}

// The size bounds the map file reader uses: a damaged size must not make us allocate without
// bound, even when no cells follow it.
bool plausibleSize(std::int32_t width, std::int32_t height) {
    return width >= 0 && height >= 0 && width <= kMaxMapSide && height <= kMaxMapSide &&
           std::int64_t{width} * height <= kMaxMapCells;
}

void warnAboutMissingEvents() {
    reportError(translateText("【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
                translateText("安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
                translateText("このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
}

}  // namespace

void Game_Map::writeSave(SaveStream& out, bool omitLayers, std::int16_t version) const {
    out.writeI32(mapId);
    out.writeI32(displayX);
    out.writeI32(displayY);
    if (version >= kLayersVersion) {
        out.writeI32(width);
        out.writeI32(height);
        if (omitLayers || layersNotHeld)
            out.writeI32(kNoLayers);
        else
            writeLayers(out, data, width, height);
    }
    out.writeString32(baseTileImage);
    const std::size_t autotiles = savedAutotileCount(version);
    for (std::size_t i = 0; i < autotiles; ++i) out.writeString32(autotileImages[i]);
    out.writeI32(static_cast<std::int32_t>(tileAttributes.size()));
    if (version < kByteAttributesBefore) {
        for (std::int32_t value : tileAttributes) out.writeU8(static_cast<std::uint8_t>(value));
    } else {
        out.writeI32s(tileAttributes.data(), tileAttributes.size());
    }
    out.writeI32(static_cast<std::int32_t>(events.size()));
    for (const Game_Event& event : events) event.writeSave(out, version);
    if (version >= kZoomVersion)
        for (std::int32_t v : {zoom.targetCentreX, zoom.startCentreX, zoom.targetCentreY, zoom.startCentreY,
                               zoom.targetPercent, zoom.startPercent, zoom.duration, zoom.remaining, zoom.centreX,
                               zoom.centreY, zoom.percent})
            out.writeI32(v);
    out.writeI32(static_cast<std::int32_t>(mapValueList.size()));
    out.writeI32s(mapValueList.data(), mapValueList.size());
}

bool Game_Map::readSave(SaveStream& in, bool live, PreparedMap* prepared) {
    if (live) clear();
    if (!in.readI32(mapId)) return false;
    // The map file gives the events, tileset and settings that the save builds on; a map that
    // cannot be read ends the game (setup says so) but the save is still read through. A save
    // made before any map was entered (id -1) has no map file to set up. An applied load has
    // refused a save whose map cannot be set up before it came here (prepareMap).
    if (live && mapId >= 0) setup(mapId, prepared);
    if (!in.readI32(displayX) || !in.readI32(displayY)) return false;
    if (in.version >= kLayersVersion && !readLayers(in, live)) return false;

    if (!in.readString32(baseTileImage)) return false;
    const std::size_t autotiles = savedAutotileCount(in.version);
    for (std::size_t i = 0; i < autotiles; ++i)
        if (!in.readString32(autotileImages[i])) return false;

    const bool byteAttributes = in.version < kByteAttributesBefore;
    std::int32_t count = 0;
    if (!readMapCount(in, count, byteAttributes ? 1 : 4)) return false;
    std::vector<std::int32_t> attributes = tileAttributes.values();
    attributes.resize(static_cast<std::size_t>(count), 0);
    if (byteAttributes) {
        for (std::int32_t& entry : attributes) {
            std::uint8_t low = 0;
            if (!in.readU8(low)) return false;
            entry = static_cast<std::int32_t>((static_cast<std::uint32_t>(entry) & ~0xFFu) | low);
        }
    } else if (!in.readI32s(attributes.data(), attributes.size())) {
        return false;
    }
    // Older saves had 16 autotile slots before the base tiles.
    if (attributes.size() > kAutotileGapAt && in.version < kAllAutotilesVersion)
        attributes.insert(attributes.begin() + kAutotileGapAt, kAutotileGapSize, 0);
    tileAttributes = std::move(attributes);

    if (!readEvents(in, live)) return false;

    if (in.version >= kZoomVersion)
        for (std::int32_t* v : {&zoom.targetCentreX, &zoom.startCentreX, &zoom.targetCentreY, &zoom.startCentreY,
                                &zoom.targetPercent, &zoom.startPercent, &zoom.duration, &zoom.remaining,
                                &zoom.centreX, &zoom.centreY, &zoom.percent})
            if (!in.readI32(*v)) return false;
    if (!readMapCount(in, count, 4)) return false;
    mapValueList.resize(static_cast<std::size_t>(count));
    if (!in.readI32s(mapValueList.data(), mapValueList.size())) return false;

    // Saves before the attributes were kept take them from the map's tileset. Only the running
    // map knows its tileset; a snapshot keeps what it read, so writing it again loses nothing.
    const auto tilesetIndex = static_cast<std::size_t>(data.header.tilesetId);
    if (live && in.version < kFifteenAutotilesVersion && data.header.tilesetId >= 0 &&
        tilesetIndex < tilesets.tilesets.size()) {
        tileset = tilesets.tilesets[tilesetIndex];
        tileAttributes = tileset.tileAttributes;
    }
    if (live) rebuildAttributePlanes();
    return true;
}

bool Game_Map::readLayers(SaveStream& in, bool live) {
    std::int32_t w = 0, h = 0, first = 0;
    if (!in.readI32(w) || !in.readI32(h)) return false;
    if (!plausibleSize(w, h)) return damaged(in);
    data.header.width = width = w;
    data.header.height = height = h;
    const std::int32_t start = in.position;
    if (!in.readI32(first)) return false;
    if (first == kNoLayers) {
        data.layers.assign(kMapLayerCount, std::vector<std::vector<std::int32_t>>(
                                               static_cast<std::size_t>(w), std::vector<std::int32_t>(static_cast<std::size_t>(h), 0)));
        layersNotHeld = 1;
        if (live) liveRunState().layersStale = 1;
        return true;
    }
    in.position = start;
    if (std::int64_t{kMapLayerCount} * w * h * 4 > in.remaining()) return damaged(in);
    data.layers.assign(kMapLayerCount, std::vector<std::vector<std::int32_t>>(static_cast<std::size_t>(w)));
    for (auto& layer : data.layers)
        for (auto& column : layer) {
            column.resize(static_cast<std::size_t>(h));
            if (!in.readI32s(column.data(), column.size())) return false;
        }
    layersNotHeld = 0;
    if (live) liveRunState().layersStale = 0;
    return true;
}

// Events past the map's own get default characters (and, for the running game, a warning);
// events past the save's count keep the state setup gave them.
bool Game_Map::readEvents(SaveStream& in, bool live) {
    std::int32_t count = 0;
    if (!readMapCount(in, count, kSmallestCharacterSaveBlock)) return false;
    if (static_cast<std::size_t>(count) > events.size()) {
        events.resize(static_cast<std::size_t>(count));
        if (live) warnAboutMissingEvents();
    }
    for (std::int32_t i = 0; i < count; ++i)
        if (!events[static_cast<std::size_t>(i)].readSave(in)) return false;
    return true;
}
