/*
 * Builds the sample game's extra map events and the sprite sheets, second map and map-list row
 * they refer to. addSampleMapEvents gathers pages from page and objectPage into events through
 * mapEvent, while addSampleEventFiles draws the matching sheets pixel by pixel. The chest and the
 * plate change state through self variable 0: the first page's list sets it to 1, which is the
 * second page's condition. addSampleMapEvents also writes the pen's fence, so extendSampleMap,
 * which clears the upper layers, has to run before it.
 */
#include "support/sample_game_events.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "support/event_command_writer.h"
#include "support/image_writer.h"
#include "support/map_writer.h"
#include "support/sample_game_effects.h"

namespace support {

namespace {

constexpr std::int32_t kEndOfListCode = 0, kEventVariableCode = 121, kTransferCode = 130, kMoveRouteCode = 201;
constexpr std::int32_t kSetMapCellsCode = 242, kPartyCode = 270;
constexpr std::int32_t kThisSelfVariable0 = 1100000;   // the running event's self variable 0
constexpr std::int32_t kPlayerReference = -2;
constexpr std::uint8_t kNoShadow = 255;

// Base tiles of the sample's sheet, and the chip number the map-cell command gives the path.
constexpr std::int32_t kPathTile = 3, kWallTile = 4, kFenceTile = 6;
// Comes to 3 + 8 = 11. The map-cell command takes this number, while setCell writes the plain tile
// number 3, so the two must not be swapped.
constexpr std::int32_t kPathChip = kPathTile + 8;

// Page flag bits and route settings as event pages store them.
constexpr std::uint8_t kWalkAnimation = 0x3, kDirectionFix = 0x4, kThrough = 0x8;
constexpr std::uint8_t kFixedMove = 0, kOwnRoute = 1, kRandomMove = 2, kTowardPlayer = 3;
constexpr std::uint8_t kRepeatRoute = 0x1, kWaitForRoute = 0x4;
// Route step codes.
constexpr std::uint8_t kStepDown = 0, kStepLeft = 1, kStepRight = 2, kStepUp = 3, kTurnRight = 22, kJump = 21;

// These paths serve both as page graphics and as the names of the files added to the archive, so
// the two uses stay in step.
constexpr const char* kChestSheet = "CharaChip/chest.png";
constexpr const char* kPlateSheet = "CharaChip/plate.png";
constexpr const char* kSignSheet = "CharaChip/sign.png";
constexpr const char* kCaveSheet = "CharaChip/cave.png";
constexpr const char* kWandererSheet = "CharaChip/wanderer.png";
constexpr const char* kApproacherSheet = "CharaChip/approacher.png";
constexpr const char* kGuardSheet = "CharaChip/guard.png";
constexpr const char* kCaveMapFile = "MapData/Map001.mps";

// ---- Character sheets: 6 x 4 cells of 32 x 48, laid out as the player's sheet is (rows down,
// left, right, up; the diagonals in the right half). None of their pixels is pure white, so they
// never count as message text in the end-to-end frames.

struct EventRgba {
    std::uint8_t r, g, b, a;
};
constexpr EventRgba kClear{0, 0, 0, 0};
constexpr int kCellW = 32, kCellH = 48, kEventColumns = 6, kEventRows = 4;

using CellPixel = std::function<EventRgba(int column, int row, int x, int y)>;

std::vector<std::uint8_t> sheetPng(const CellPixel& pixel) {
    PngLayout png;
    png.width = kEventColumns * kCellW;
    png.height = kEventRows * kCellH;
    png.colorType = 6;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            // Splits the sheet position into a cell and a place inside it: pixel (100, 50) is
            // column 3, row 1, and (4, 2) within that cell.
            const EventRgba c = pixel(x / kCellW, y / kCellH, x % kCellW, y % kCellH);
            png.rows.insert(png.rows.end(), {c.r, c.g, c.b, c.a});
        }
    return writePng(png);
}

struct Robe {
    EventRgba hood, robe;
};

// A robed figure: a hood over the side of the head away from the way it faces, a robe widening
// to its hem, and feet that swap places with the pattern.
EventRgba figurePixel(const Robe& look, int column, int row, int x, int y) {
    static constexpr int kStraightDx[kEventRows] = {0, -1, 1, 0}, kStraightDy[kEventRows] = {1, 0, 0, -1};
    static constexpr int kDiagonalDx[kEventRows] = {-1, 1, -1, 1}, kDiagonalDy[kEventRows] = {1, 1, -1, -1};
    const bool diagonal = column >= kEventColumns / 2;
    const int dx = diagonal ? kDiagonalDx[row] : kStraightDx[row];
    const int dy = diagonal ? kDiagonalDy[row] : kStraightDy[row];
    const int pattern = column % (kEventColumns / 2);
    const int hx = x - 16, hy = y - 15;
    // The head is a disc of radius 9 about (16, 15). The dot product with the facing vector is
    // negative behind the centre, and below -2 it gives the hood: facing down, that is y < 13.
    // Tested first, so the head covers the robe where they meet at (16, 24).
    if (hx * hx + hy * hy <= 81) return hx * dx + hy * dy < -2 ? look.hood : EventRgba{235, 195, 150, 255};
    if (y >= 24 && y < 44 && std::abs(hx) <= 4 + (y - 24) / 3) return look.robe;
    // Patterns 0, 1 and 2 give steps -1, 0 and 1, which centre the feet on x = 11 and 21, 12 and
    // 20, or 13 and 19.
    const int step = pattern == 1 ? 0 : pattern == 0 ? -1 : 1;
    if (y >= 44 && y < 47 && (std::abs(x - (12 + step)) <= 1 || std::abs(x - (20 - step)) <= 1)) return {50, 40, 35, 255};
    return kClear;
}

// Row 0 closed, the other rows open with the lid raised behind and gold inside.
EventRgba chestPixel(int, int row, int x, int y) {
    const bool open = row != 0;
    if (x < 5 || x > 26) return kClear;
    if (open && y >= 12 && y < 21) return {110, 70, 30, 255};
    // Row 26 also passes the body test below, but gold returns first, so an open chest's body
    // starts at y = 27 and a closed one's at y = 26.
    if (open && y >= 21 && y < 27) return (x + y) % 3 == 0 ? EventRgba{250, 225, 120, 255} : EventRgba{225, 175, 50, 255};
    if (!open && y >= 20 && y < 26) return {165, 110, 55, 255};
    if (y >= 26 && y < 46) {
        if (!open && x >= 14 && x <= 17 && y < 32) return {230, 190, 60, 255};
        if (y < 29 || y >= 43 || x < 7 || x > 24) return {100, 60, 25, 255};
        return {145, 95, 45, 255};
    }
    return kClear;
}

// A stone slab; the rows after the first show it pressed down, darker and lower.
EventRgba platePixel(int, int row, int x, int y) {
    const bool pressed = row != 0;
    const int top = pressed ? 36 : 32;
    if (x < 3 || x > 28 || y < top || y > 45) return kClear;
    const bool rim = x < 5 || x > 26 || y < top + 2 || y > 43;
    if (pressed) return rim ? EventRgba{75, 75, 90, 255} : EventRgba{100, 100, 115, 255};
    return rim ? EventRgba{110, 110, 125, 255} : EventRgba{155, 155, 170, 255};
}

EventRgba signPixel(int, int, int x, int y) {
    if (x >= 4 && x <= 27 && y >= 10 && y <= 26) {
        if ((y == 15 || y == 20) && x >= 8 && x <= 23) return {90, 60, 30, 255};
        return {180, 135, 75, 255};
    }
    if (x >= 14 && x <= 17 && y > 26 && y <= 46) return {120, 80, 40, 255};
    return kClear;
}

// A rock mound with a dark opening at its foot.
EventRgba cavePixel(int, int, int x, int y) {
    // The centre lies between columns 15 and 16 at the cell's bottom edge, so just the upper half
    // of each ellipse shows. The opening is tested before the mound because it lies wholly inside
    // it and would otherwise be painted over.
    const double cx = x - 15.5, cy = y - 47.5;
    const auto inside = [&](double rx, double ry) { return (cx * cx) / (rx * rx) + (cy * cy) / (ry * ry) <= 1; };
    if (inside(9, 24)) return {20, 15, 25, 255};
    if (inside(16, 40)) return (x * 7 + y * 5) % 9 == 0 ? EventRgba{80, 75, 85, 255} : EventRgba{110, 105, 115, 255};
    return kClear;
}

// ---- Pages and events.

EventPageData page(const std::string& graphic, EventTrigger trigger, std::vector<EventCommand> commands = {}) {
    EventPageData p;
    p.graphicName = graphic;
    p.trigger = static_cast<std::uint8_t>(trigger);
    p.route.moveType = kFixedMove;
    p.route.moveFrequency = 1;
    p.route.routeFlags = 0;
    p.route.pageFlags = kWalkAnimation;
    // Callers pass their list without an end line, since it is appended here; an empty list
    // therefore gives a commandCount of 1. The count is read from p.commands because commands has
    // been moved from by then.
    commands.push_back(makeCommand(kEndOfListCode));
    p.commands = std::move(commands);
    p.commandCount = static_cast<std::int32_t>(p.commands.size());
    return p;
}

// A still object: no shadow, no animation, never turned toward the player.
EventPageData objectPage(const std::string& graphic, EventTrigger trigger, std::vector<EventCommand> commands = {}) {
    EventPageData p = page(graphic, trigger, std::move(commands));
    // Assigned, not ORed, to drop the walk animation that page set. Further flags have to be ORed
    // in afterwards, as the plate does.
    p.route.pageFlags = kDirectionFix;
    p.hitRange = {kNoShadow, 0, 0};
    return p;
}

// The page shows while the event's self variable 0 is 1; row 1 of its sheet (direction left).
EventPageData afterSelfVariableSet(EventPageData p) {
    p.conditionOps = {0x21, 0x20, 0x20, 0x20};   // used, "="
    p.leftOperands[0] = kThisSelfVariable0;
    p.rightOperands[0] = 1;
    p.direction = 4;
    return p;
}

EventCommand setThisSelfVariable0(std::int32_t value) {
    return makeCommand(kEventVariableCode, {kThisSelfVariable0, value, 0, 0x4 | 0x8});
}

// The player to (x, y) of a map, fading out and in.
EventCommand transferWithFade(std::int32_t map, std::int32_t x, std::int32_t y) {
    constexpr std::int32_t kPlayerToMap = -1, kFade = 2 << 4;
    // The command wants x and y before the map number, unlike the order of this function's
    // parameters.
    return makeCommand(kTransferCode, {kPlayerToMap, x, y, map, kFade});
}

MoveCommand step(std::uint8_t code, std::vector<std::int32_t> arguments = {}) {
    MoveCommand c;
    c.code = code;
    c.arguments = std::move(arguments);
    return c;
}

// Clockwise round the house, from the lower-left corner of the loop, in half-tile steps.
MoveRoute guardRoute() {
    MoveRoute route;
    route.moveType = kOwnRoute;
    route.animSpeed = 3;
    route.moveSpeed = 3;
    route.moveFrequency = 0;
    route.pageFlags = kWalkAnimation;
    route.routeFlags = kRepeatRoute;
    // Two half-tile steps make a tile: 2 * (28 - 21) = 14 across and 2 * (9 - 2) = 14 down, or 56
    // steps a round. Up, right, down and left by these counts lead back to the start, so the
    // repeated route does not drift. It circles the house only if the event is placed at the
    // lower-left corner.
    const int across = 2 * (kSampleGuardRight - kSampleGuardLeft), down = 2 * (kSampleGuardBottom - kSampleGuardTop);
    for (const auto& [code, count] : {std::pair{kStepUp, down}, {kStepRight, across}, {kStepDown, down}, {kStepLeft, across}})
        for (int i = 0; i < count; ++i) route.commands.push_back(step(code));
    return route;
}

EventPageData moverPage(const std::string& graphic, std::uint8_t moveType) {
    EventPageData p = page(graphic, EventTrigger::ActionKey);
    p.route.moveType = moveType;
    return p;
}

// The sign turns the player about and makes it jump back a tile; the sign's list waits for it.
std::vector<EventCommand> signCommands() {
    EventCommand line = makeCommand(kMoveRouteCode, {kPlayerReference});
    MoveRoute route;
    // The wait flag belongs to the route, not to the command's arguments; without it the list
    // would go on while the player still moves.
    route.routeFlags = kWaitForRoute;
    route.commands = {step(kTurnRight), step(kTurnRight), step(kJump, {0, 2})};
    line.moveRoute.push_back(std::move(route));
    return {line};
}

// Cells are indexed by layer, then x, then y, with no bounds check, so resizeLayers must already
// have made room for the cell.
void setCell(MapData& map, int layer, int x, int y, std::int32_t value) {
    map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = value;
}

// A fence on the upper layer round the pen east of the trees; the map's east wall closes it.
void addPenFence(MapData& map) {
    // The interior, x 30 to 38 and y 7 to 10, has to hold the Wanderer at (32, 8) and the
    // Approacher at (36, 9); moving the fence means moving them too.
    constexpr int left = 29, right = 38, top = 6, bottom = 11;
    for (int x = left; x <= right; ++x) {
        setCell(map, 1, x, top, kFenceTile);
        setCell(map, 1, x, bottom, kFenceTile);
    }
    for (int y = top; y <= bottom; ++y) setCell(map, 1, left, y, kFenceTile);
}

std::vector<std::uint8_t> caveMapFile() {
    MapData map;
    map.header.name = "Cave";
    map.header.tilesetId = 0;
    map.header.width = kSampleCaveMapWidth;
    map.header.height = kSampleCaveMapHeight;
    map.resizeLayers();
    for (int x = 0; x < kSampleCaveMapWidth; ++x)
        for (int y = 0; y < kSampleCaveMapHeight; ++y) {
            const bool border = x == 0 || x == kSampleCaveMapWidth - 1 || y <= 1 || y == kSampleCaveMapHeight - 1;
            const bool pillar = (x == 5 || x == 14) && (y == 6 || y == 10);
            setCell(map, 0, x, y, border || pillar ? kWallTile : kPathTile);
        }
    // The player arrives at (10, 11), one tile above this exit, and leaves to the tile above the
    // cave mouth. Landing beside the touch events keeps one transfer from setting off the other.
    map.events.push_back(mapEvent(0, "Way out", kSampleCaveExitX, kSampleCaveExitY,
                                  {objectPage(kCaveSheet, EventTrigger::PlayerTouch,
                                              {transferWithFade(0, kSampleCaveX, kSampleCaveY - 1)})}));
    map.header.eventCount = static_cast<std::int32_t>(map.events.size());
    return writeMapFile(map);
}

}  // namespace

MapEventData mapEvent(std::int32_t id, const std::string& name, int x, int y, std::vector<EventPageData> pages) {
    MapEventData e;
    e.id = id;
    e.name = name;
    e.x = x;
    e.y = y;
    // Must come before the move below, after which pages no longer holds the pages to count.
    e.pageCount = static_cast<std::int32_t>(pages.size());
    e.pages = std::move(pages);
    return e;
}

MapEventData parallelMapEvent(std::int32_t id, const std::string& name, int x, int y, std::vector<EventCommand> commands) {
    EventPageData page;
    page.trigger = static_cast<std::uint8_t>(EventTrigger::Parallel);
    page.conditionOps = {0, 0, 0, 0};
    // Counted before the list is moved. No end line is added here, unlike in page, so the caller
    // has to pass a complete list.
    page.commandCount = static_cast<std::int32_t>(commands.size());
    page.commands = std::move(commands);
    return mapEvent(id, name, x, y, {std::move(page)});
}

std::vector<EventCommand> sampleChestCommands() {
    std::vector<EventCommand> lines{setThisSelfVariable0(1)};
    for (EventCommand& line : sampleChestEffectCommands()) lines.push_back(std::move(line));
    return lines;
}

std::vector<EventCommand> samplePlateCommands() {
    constexpr std::int32_t kLowerLayer = 1;
    // The variable is set before the zoom lines, so the pressed page's condition does not wait for
    // them: their waits are 30 + 40 and then 30, or 100 frames in all.
    std::vector<EventCommand> lines{
        makeCommand(kSetMapCellsCode, {kLowerLayer, kSampleGapX, kSampleGapY, 1, 1, kPathChip}),
        setThisSelfVariable0(1),
    };
    for (EventCommand& line : sampleMapZoomCommands(kSamplePlateZoomFrames, kSamplePlateZoomHold))
        lines.push_back(std::move(line));
    return lines;
}

void addSampleMapEvents(MapData& map) {
    // Ids follow on from the events already in the map. Each id is worked out before its event is
    // appended, so it equals the event's index.
    auto next = [&]() { return static_cast<std::int32_t>(map.events.size()); };
    const EventPageData closedChest = objectPage(kChestSheet, EventTrigger::ActionKey, sampleChestCommands());
    map.events.push_back(mapEvent(next(), "Chest", kSampleChestX, kSampleChestY,
                                  {closedChest, afterSelfVariableSet(objectPage(kChestSheet, EventTrigger::ActionKey))}));
    EventPageData plate = objectPage(kPlateSheet, EventTrigger::PlayerTouch, samplePlateCommands());
    // ORed in so that objectPage's kDirectionFix survives. The plate lies on the path row, so both
    // of its pages need kThrough for the player to walk over it.
    plate.route.pageFlags |= kThrough;
    // This page's list holds just the end line, so touching a pressed plate does not zoom the map
    // again.
    EventPageData pressed = afterSelfVariableSet(objectPage(kPlateSheet, EventTrigger::PlayerTouch));
    pressed.route.pageFlags |= kThrough;
    map.events.push_back(mapEvent(next(), "Plate", kSamplePlateX, kSamplePlateY, {plate, pressed}));
    map.events.push_back(mapEvent(next(), "Sign", kSampleSignX, kSampleSignY,
                                  {objectPage(kSignSheet, EventTrigger::ActionKey, signCommands())}));
    map.events.push_back(mapEvent(next(), "Cave mouth", kSampleCaveX, kSampleCaveY,
                                  {objectPage(kCaveSheet, EventTrigger::PlayerTouch,
                                              {transferWithFade(kSampleCaveMap, kSampleCaveArrivalX, kSampleCaveArrivalY)})}));
    EventPageData guard = page(kGuardSheet, EventTrigger::ActionKey);
    // Replaces the whole route that page filled in, flags and frequency included. Direction 8
    // below matches the route's first steps, which go up.
    guard.route = guardRoute();
    guard.direction = 8;
    map.events.push_back(mapEvent(next(), "Guard", kSampleGuardLeft, kSampleGuardBottom, {guard}));
    map.events.push_back(mapEvent(next(), "Wanderer", 32, 8, {moverPage(kWandererSheet, kRandomMove)}));
    map.events.push_back(mapEvent(next(), "Approacher", 36, 9, {moverPage(kApproacherSheet, kTowardPlayer)}));
    map.header.eventCount = next();
    addPenFence(map);
}

void addSampleEventFiles(std::vector<ArchiveInputFile>& files, std::vector<SampleType>& systemTypes) {
    auto figure = [](Robe look) {
        return sheetPng([look](int c, int r, int x, int y) { return figurePixel(look, c, r, x, y); });
    };
    files.push_back({kWandererSheet, figure({{40, 90, 150, 255}, {60, 140, 200, 255}})});
    files.push_back({kApproacherSheet, figure({{150, 80, 30, 255}, {205, 125, 50, 255}})});
    files.push_back({kGuardSheet, figure({{50, 50, 60, 255}, {95, 95, 110, 255}})});
    files.push_back({kSampleFollowerSheets[0], figure({{120, 40, 80, 255}, {180, 60, 120, 255}})});
    files.push_back({kSampleFollowerSheets[1], figure({{40, 110, 60, 255}, {70, 160, 90, 255}})});
    files.push_back({kChestSheet, sheetPng(chestPixel)});
    files.push_back({kPlateSheet, sheetPng(platePixel)});
    files.push_back({kSignSheet, sheetPng(signPixel)});
    files.push_back({kCaveSheet, sheetPng(cavePixel)});
    files.push_back({kCaveMapFile, caveMapFile()});

    // The map list's row for the cave: the start map's row with the cave's file.
    SampleType& maps = systemTypes.at(0);
    // A copy, not a reference: the resize below may move the records, and the start map's row must
    // keep its own file name. The at calls throw std::out_of_range if the type, the row or its
    // first string is absent.
    DbRecord cave = maps.table.records.at(0);
    cave.strings.at(0) = kCaveMapFile;
    const auto row = static_cast<std::size_t>(kSampleCaveMap);
    // Tables only grow, here to at least 2 entries; a longer one keeps its length and has row 1
    // overwritten. Records and names share one index, so both need the room.
    if (maps.table.records.size() <= row) maps.table.records.resize(row + 1);
    if (maps.def.recordNames.size() <= row) maps.def.recordNames.resize(row + 1);
    maps.table.records[row] = cave;
    maps.def.recordNames[row] = "Cave";
}

CommonEventData withSampleParty(CommonEventData event) {
    constexpr std::int32_t kInsertMember = 1, kGather = 4 | 2 << 4;
    std::vector<EventCommand> lines{makeCommand(kPartyCode, {kInsertMember, 2, 0}, {kSampleFollowerSheets[0]}),
                                    makeCommand(kPartyCode, {kInsertMember, 3, 0}, {kSampleFollowerSheets[1]}),
                                    makeCommand(kPartyCode, {kGather, 0, 0})};
    // The last line is taken to be the end of the list and stays last. Emptiness is checked
    // because end() - 1 would be undefined there; an empty list gets the party lines and no end
    // line.
    const auto end = event.commands.empty() ? event.commands.end() : event.commands.end() - 1;
    event.commands.insert(end, lines.begin(), lines.end());
    return event;
}

}  // namespace support
