/*
 * Serialises map data into the bytes of a map file and builds maps to feed it. writeMapFile lays
 * down the header, the chips and then the events, which pass through writeEvent and writePage into
 * one shared body; the finished body goes to writeDataFile with the scrambling choice and seeds.
 * Counts come from the sizes of the vectors, so the eventCount, pageCount and commandCount fields,
 * which sampleMap also sets, have no effect on the bytes.
 */
#include "support/map_writer.h"

#include <algorithm>

#include "support/event_command_writer.h"

namespace support {

namespace {

// The order of the writes is the format. Conditions and operands go out without a count, while the
// commands and the hit range bytes are each preceded by theirs.
void writePage(DataBodyWriter& out, const EventPageData& page, bool utf8) {
    out.u8(0x79).i32(page.tileGraphic).string(storedText(page.graphicName, utf8));
    out.u8(page.direction).u8(page.pattern).u8(page.opacity).u8(page.blendType).u8(page.trigger);
    for (std::uint8_t op : page.conditionOps) out.u8(op);
    for (std::int32_t operand : page.leftOperands) out.i32(operand);
    for (std::int32_t operand : page.rightOperands) out.i32(operand);
    writeMoveRoute(out, page.route);
    out.i32(static_cast<std::int32_t>(page.commands.size()));
    for (const EventCommand& command : page.commands) writeEventCommand(out, command, utf8);
    out.i32(static_cast<std::int32_t>(page.hitRange.size()));
    for (std::uint8_t b : page.hitRange) out.u8(b);
    out.u8(0x7A);
}

void writeEvent(DataBodyWriter& out, const MapEventData& event, bool utf8) {
    out.u8(0x6F).i32(0x3039).i32(event.id).string(storedText(event.name, utf8));
    // The page count goes out ahead of the extra bytes but the pages follow them, so a reader has
    // to keep the count until it is past those bytes.
    out.i32(event.x).i32(event.y).i32(static_cast<std::int32_t>(event.pages.size()));
    out.i32(static_cast<std::int32_t>(event.extraBytes.size()));
    for (std::uint8_t b : event.extraBytes) out.u8(b);
    for (const EventPageData& page : event.pages) writePage(out, page, utf8);
    out.u8(0x70);
}

}  // namespace

std::vector<std::uint8_t> writeMapFile(const MapData& map, const MapFileOptions& options) {
    DataBodyWriter body;
    body.i32(0).u8(options.version).string(storedText(map.header.name, options.utf8));
    body.i32(map.header.tilesetId).i32(map.header.width).i32(map.header.height);
    body.i32(static_cast<std::int32_t>(map.events.size()));
    if (!options.storeChips) {
        // The -1 stands where the first chip would be, and the events follow directly after it.
        body.i32(-1);
    } else {
        for (const auto& layer : map.layers)
            for (const auto& column : layer)
                for (std::int32_t chip : column) body.i32(chip);
    }
    for (const MapEventData& event : map.events) writeEvent(body, event, options.utf8);
    body.u8(0x66);
    return writeDataFile({DataFileKind::Map, options.scrambled, options.seeds, options.utf8}, body.data());
}

MapData sampleMap(int width, int height, int eventCount, int commandsPerPage) {
    // The last command is replaced through back() below, which needs a list that is not empty.
    // With 4, commands 0 to 2 stay and the fourth becomes the end; with 0 the page holds just the
    // end.
    commandsPerPage = std::max(commandsPerPage, 1);
    MapData map;
    map.header.name = "サンプル";
    map.header.tilesetId = 2;
    map.header.width = width;
    map.header.height = height;
    map.resizeLayers();
    // Layer 1 at x 2, y 3 holds 1002003. Places stay distinct while x and y are below 1000.
    for (int layer = 0; layer < 3; ++layer)
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] =
                    layer * 1000000 + x * 1000 + y;
    for (int i = 0; i < eventCount; ++i) {
        MapEventData event;
        event.id = i;
        event.name = "EV" + std::to_string(i);
        // Events fill the map row by row: with width 5, event 7 lands at x 2, y 1. The fallback to
        // 1 avoids a division by zero on an empty map.
        event.x = i % (width > 0 ? width : 1);
        event.y = i / (width > 0 ? width : 1);
        event.pageCount = 2;
        event.extraBytes = {1, 2, static_cast<std::uint8_t>(i)};
        event.pages.resize(2);
        for (EventPageData& page : event.pages) {
            page.graphicName = "CharaChip/hero.png";
            // Every field apart from its neighbours, so a reader that swaps two shows it.
            page.direction = 8;
            page.pattern = 0;
            page.opacity = 200;
            page.blendType = 1;
            page.trigger = 2;
            page.conditionOps = {0x21, 0x31, 0x61, 0x20};
            page.leftOperands = {1000000 + i, 2, 3, 4};
            page.rightOperands = {5, 6, 7, -8};
            page.hitRange = {9, 1, 2, 3};
            page.commands.clear();
            for (int c = 0; c < commandsPerPage; ++c)
                page.commands.push_back(makeCommand(101, {c, 2, 3}, {"メッセージ " + std::to_string(c)}));
            page.commands.back() = makeCommand(kEndOfListCode);
            page.commandCount = commandsPerPage;
        }
        // The second page departs from the first after the shared loop, which would otherwise set
        // its graphic name again.
        event.pages[1].route = makeRoute(3);
        event.pages[1].tileGraphic = 123;
        event.pages[1].graphicName.clear();
        map.events.push_back(std::move(event));
    }
    map.header.eventCount = eventCount;
    return map;
}

}  // namespace support
