/*
 * Fills a MapData from a map file on disk or from bytes already in memory. The public loaders all
 * end in readMapBytes, which opens the program-wide data-file stream, empties the map, reads the
 * body in stored order and verifies the file last. The readers take turns on that one stream, so
 * each has to consume exactly its own fields for the next to start in the right place. Stored
 * counts are checked against the bytes left before memory is set aside for them. Failure travels
 * up as false; for a damaged body readMapBytes then releases the stream and empties the map again.
 */
#include "gamedata/map_data.h"

#include <algorithm>
#include <span>

#include "base/file_utilities.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "gamedata/data_file_stream.h"
#include "gamedata/record_reading.h"
#include "kit/files.h"
#include "kit/kit_core.h"

namespace {

constexpr std::uint8_t kVersion65 = 0x65;
constexpr std::uint8_t kVersion66 = 0x66;
constexpr std::int32_t kNoChipsStored = -1;
// The fewest bytes a stored event takes without pages, and a page with no commands.
constexpr std::size_t kMinEventBytes = 1 + 4 + 4 + 4 + 12 + 4 + 1;
// The terms follow the page's stored order. The 10 is a route without steps: six setting bytes and
// its int32 step count. A page therefore takes at least 69 bytes, an event without pages 30.
constexpr std::size_t kMinPageBytes = 1 + 4 + 4 + 4 + 1 + 4 + 16 + 16 + 10 + 4 + 4 + 1;

// Reads an int32 count and n bytes over the start of block; the block only grows.
bool readGrowingBlock(DataFileStream& in, std::vector<std::uint8_t>& block) {
    const std::int32_t count = readCount(in, 1);
    if (!in.ok()) return false;
    const auto bytes = in.readBytes(static_cast<std::size_t>(count));
    // A stored block shorter than the default keeps the default's tail: a hitRange of 3 zero bytes
    // stays 3 long when only 1 byte is stored, and becomes 5 long when 5 are.
    if (block.size() < bytes.size()) block.resize(bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return in.ok();
}

void showOpenFailure(std::string_view fileName, std::string_view path) {
    // path is copied into a string because %s needs a terminating NUL, which a string_view does
    // not promise.
    const std::string text =
        fileName.empty() ? std::string(translateText("マップファイル名が設定されていないマップに移動しようとしました。"))
                         : formatText(translateText("マップファイル %s がありません"), std::string(path).c_str());
    kitShowMessageBox(translateText("読み込みエラー"), text, KitMessageBox::OkCancel);
}

void showDamagedMap(std::string_view fileName) {
    const std::string text =
        formatText(translateText("エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
                   std::string(fileName).c_str());
    kitShowMessageBox(translateText("マップ移動エラー"), text, KitMessageBox::Ok);
}

// The header goes back to its 20 x 15 defaults while layers ends up with no entries, unlike in a
// newly built MapData. After a failed load the header's size must not be used to index layers.
void emptyMap(MapData& map) {
    map.reserved.fill(0);
    map.header = MapHeader();
    map.layers.clear();
    map.events.clear();
}

// Has to pass before readChipBlock casts the sides to unsigned, where a negative one would turn
// huge. A side of 0 is accepted and gives layers without cells.
bool mapSidesAreSane(const MapHeader& header) {
    return header.width >= 0 && header.height >= 0 && header.width <= kMaxMapSide && header.height <= kMaxMapSide;
}

// An int32 -1 says no chips are stored; any other value is the first of 3 x width x height.
// The layers are allocated only once the size is known to be sound: bounded by the chips the
// file holds, or by kMaxMapCells when it stores none.
bool readChipBlock(DataFileStream& in, MapData& map) {
    const std::size_t blockStart = in.position();
    const bool chipsStored = in.readI32() != kNoChipsStored;
    if (!in.ok()) return false;
    const auto cells = static_cast<std::uint64_t>(map.header.width) * static_cast<std::uint64_t>(map.header.height);
    if (!chipsStored) {
        // 2048 x 2048 is exactly the 4194304 cells allowed; one more column is refused.
        if (cells > static_cast<std::uint64_t>(kMaxMapCells)) return false;
        map.resizeLayers();
        return true;
    }
    // The int32 just read was the first chip, so the block is taken again from its start: a 20 x
    // 15 map needs 3 x 300 = 900 chips, 3600 bytes.
    in.cursor.seek(blockStart);
    if (!in.cursor.canHold(kMapLayerCount * cells, 4)) {
        in.cursor.fail();
        return false;
    }
    // The block is known to fit: it is taken whole and each column made at its size from its
    // bytes, instead of filled with empty cells and then read chip by chip.
    const auto columns = static_cast<std::size_t>(map.header.width);
    const auto rows = static_cast<std::size_t>(map.header.height);
    const std::span<const std::uint8_t> chips = in.readBytes(static_cast<std::size_t>(kMapLayerCount * cells * 4));
    if (!in.ok()) return false;
    map.layers.assign(kMapLayerCount, std::vector<std::vector<std::int32_t>>(columns));
    const std::uint8_t* at = chips.data();
    for (auto& layer : map.layers)
        for (auto& column : layer) {
            column.resize(rows);
            for (std::int32_t& chip : column) {
                // Joins the bytes lowest first, whatever the byte order of the machine: A0 86 01
                // 00 gives 0x000186A0, which is 100000 or kEmptyChip. The shifts are done unsigned
                // so that a high top byte does not shift into a sign bit.
                chip = static_cast<std::int32_t>(std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                                                 std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24);
                at += 4;
            }
        }
    return true;
}

// Expects a newly built event, whose pages already hold one default page. A stored count of 0
// leaves that page in place, so pages.size() is then 1 while pageCount is 0.
bool readEvent(DataFileStream& in, MapEventData& event) {
    in.readU8();  // tag
    if (!event.read(in)) return false;
    if (event.pageCount < 0 || !in.cursor.canHold(static_cast<std::uint64_t>(event.pageCount), kMinPageBytes)) {
        in.cursor.fail();
        return false;
    }
    // The first page is read into the default page, each further one into a new one.
    for (std::int32_t i = 0; i < event.pageCount; ++i) {
        if (i > 0) event.pages.emplace_back();
        if (!event.pages.back().read(in)) return false;
    }
    in.readU8();  // end byte
    return in.ok();
}

// Starts just behind the file header. Both versions are read alike, and the map header must come
// before the chips and events because it holds their sizes.
bool readMapBody(DataFileStream& in, MapData& map) {
    in.readI32();  // not used
    const std::uint8_t version = in.readU8();
    if (!in.ok() || (version != kVersion65 && version != kVersion66)) return false;
    if (!map.header.read(in) || !mapSidesAreSane(map.header)) return false;
    if (!readChipBlock(in, map)) return false;
    const std::int32_t eventCount = map.header.eventCount;
    // The count came with the map header but is weighed only here, once the chips are consumed and
    // the bytes left are those the events can draw on: 10 events need at least 300.
    if (eventCount < 0 || !in.cursor.canHold(static_cast<std::uint64_t>(eventCount), kMinEventBytes)) return false;
    map.events.reserve(static_cast<std::size_t>(eventCount));
    for (std::int32_t i = 0; i < eventCount; ++i)
        if (!readEvent(in, map.events.emplace_back())) return false;
    // Equal ids keep their stored order.
    std::stable_sort(map.events.begin(), map.events.end(),
                     [](const MapEventData& a, const MapEventData& b) { return a.id < b.id; });
    in.readU8();  // end byte
    return in.ok();
}

}  // namespace

MapHeader::MapHeader() : name(translateText("なし")) {}

bool MapHeader::read(DataFileStream& in) {
    name = readLimitedString(in, kMaxMapNameBytes);
    tilesetId = in.readI32();
    width = in.readI32();
    height = in.readI32();
    eventCount = in.readI32();
    return in.ok();
}

MoveRoute EventPageData::defaultRoute() {
    MoveRoute route;
    route.moveType = 0;
    route.animSpeed = 3;
    route.moveSpeed = 3;
    route.moveFrequency = 3;
    // Bits 0 and 1: stepping and walking animation on.
    route.pageFlags = 3;
    // Bit 1: a step whose move failed is skipped.
    route.routeFlags = 2;
    return route;
}

bool EventPageData::readGraphic(DataFileStream& in) {
    tileGraphic = in.readI32();
    graphicName = readLimitedString(in, kMaxMapNameBytes);
    return in.ok();
}

bool EventPageData::read(DataFileStream& in) {
    in.readU8();  // tag
    readGraphic(in);
    // The order in the braces is the stored order, one byte each.
    for (std::uint8_t* field : {&direction, &pattern, &opacity, &blendType, &trigger}) *field = in.readU8();
    for (std::uint8_t& op : conditionOps) op = in.readU8();
    for (std::int32_t& operand : leftOperands) operand = in.readI32();
    for (std::int32_t& operand : rightOperands) operand = in.readI32();
    // The result is dropped on purpose. A route with too many steps gives false but leaves the
    // stream at the right place, so the page can still be used; real damage shows in the in.ok()
    // check below.
    route.read(in);
    commandCount = readCount(in, kMinEventCommandBytes);
    if (!in.ok() || !readCommandList(in, commandCount, commands)) return false;
    // commandCount stays 0 here, so it can differ from commands.size().
    if (commands.empty()) commands.emplace_back().arguments[0] = kEndOfListCode;
    if (!readGrowingBlock(in, hitRange)) return false;
    in.readU8();  // end byte
    return in.ok();
}

// Leaves the tag byte, the pages and the end byte to readEvent, which also checks pageCount before
// using it.
bool MapEventData::read(DataFileStream& in) {
    in.readI32();  // skipped
    id = in.readI32();
    name = readLimitedString(in, kMaxMapNameBytes);
    x = in.readI32();
    y = in.readI32();
    pageCount = in.readI32();
    return in.ok() && readGrowingBlock(in, extraBytes);
}

MapData::MapData() {
    // The header is initialised before this body runs, so each layer gets 20 columns of 15 empty
    // cells.
    resizeLayers();
}

// Searches from the front, so of several events with one id the first stored is found: the sort in
// readMapBody keeps their order.
std::int32_t MapData::findEventIndex(std::int32_t id) const {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].id == id) return static_cast<std::int32_t>(i);
    return -1;
}

void MapData::resizeLayers() {
    const auto columns = static_cast<std::size_t>(std::max(header.width, 0));
    const auto rows = static_cast<std::size_t>(std::max(header.height, 0));
    // assign replaces the layers as a whole; chips held before are lost, not cropped or carried
    // over.
    layers.assign(kMapLayerCount, std::vector<std::vector<std::int32_t>>(columns, std::vector<std::int32_t>(rows, kEmptyChip)));
}

namespace {

bool readMapBytes(MapData& mapData, std::vector<std::uint8_t> file, std::string_view fileName, std::string_view path,
                  bool showFailures) {
    DataFileStream& in = dataFileStream();
    DataFileHeader header;
    const bool opened = openDataFileBytes(in, std::move(file), DataFileKind::Map, header);
    // Done whether or not the file opened, so nothing of the previous map survives into the new
    // one or into a failure.
    emptyMap(mapData);
    if (!opened || !readMapBody(in, mapData)) {
        in.release();
        emptyMap(mapData);
        if (showFailures) showDamagedMap(fileName);
        return false;
    }
    // Needs the stream still open, so release comes after it. Any result but Done gives false with
    // the map left as read, and without a box from here.
    const bool verified = verifyDataFile(in, DataFileKind::Map, header, path) == DescrambleResult::Done;
    in.release();
    return verified;
}

bool readMapFile(MapData& mapData, std::string_view fileName, std::string_view dataFolderPath, bool showFailures) {
    // No separator is added between the two, so the folder path has to end with its own.
    const std::string path = std::string(dataFolderPath) + std::string(fileName);
    // Map names come from game data: a name that would leave the game folder is not opened.
    auto file = isSafeFilePath(fileName, 1) && !fileName.empty() ? kitReadWholeFile(path) : std::nullopt;
    // An empty name, a refused name and a file that cannot be read all arrive here alike, before
    // mapData has been touched.
    if (!file) {
        if (showFailures) showOpenFailure(fileName, path);
        return false;
    }
    return readMapBytes(mapData, std::move(*file), fileName, path, showFailures);
}

}  // namespace

// file is taken by value and moved onward; a caller that still needs the bytes passes a copy.
bool loadMapBytes(MapData& mapData, std::vector<std::uint8_t> file, std::string_view fileName, std::string_view path) {
    return readMapBytes(mapData, std::move(file), fileName, path, true);
}

bool loadMapFile(MapData& mapData, std::string_view fileName, std::string_view dataFolderPath) {
    return readMapFile(mapData, fileName, dataFolderPath, true);
}

bool loadMapFileQuietly(MapData& mapData, std::string_view fileName, std::string_view dataFolderPath) {
    return readMapFile(mapData, fileName, dataFolderPath, false);
}
