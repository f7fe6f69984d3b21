#include "support/sample_game_sky.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "events/event_command_code.h"
#include "support/command_list_builder.h"
#include "support/image_writer.h"
#include "support/sample_game_events.h"
#include "support/sample_game_map.h"

namespace support {

namespace {

using Code = EventCommandCode;

constexpr int kSkyTile = 32;
constexpr double kPi = 3.14159265358979;
constexpr std::int32_t kAutotileUnit = 100000;
constexpr std::int32_t kInside = 4444;   // the shape digits of an autotile cell with no edge

// Autotile slots of the tileset (slot s draws cells (s + 1) x 100000 + shape).
constexpr int kSkySlot = 3, kCliffSlot = 4, kSandSlot = 5;
constexpr std::int32_t kSkyAllEdges = 0xF;
constexpr std::int32_t kSkyTreeTop = 8, kSkyTrunk = 9;

// System database type 13: panorama and fog images.
constexpr std::size_t kImageType = 13;
constexpr std::int32_t kSkyRecord = 0, kMistRecord = 1;
constexpr int kMistParallax = 1;
constexpr int kMistSpeedX = -2;   // 1/8 pixel a frame, westward
constexpr std::int32_t kMistOpacity = 170;

// Variables and values of the event lines.
constexpr std::int32_t kSystemVariable = 9000000;
constexpr std::int32_t kFogImage = kSystemVariable + 61, kFogBlend = kSystemVariable + 64,
                       kFogOpacity = kSystemVariable + 65;
constexpr std::int32_t kSkySelfVariable0 = 1100000;
constexpr std::int32_t kButtonColourVariable = 2000072;
constexpr std::int32_t kBothLiteral = 0x4 | 0x8, kSecondLiteral = 0x8;
constexpr std::int32_t kNotEqualVariable = 5;
constexpr std::int32_t kPlayer = -2;

// Extended variable operation: source kinds (flag bits 12-15) and the queries used.
constexpr std::int32_t kFromCharacter = 1 << 12, kFromPicture = 4 << 12;
constexpr std::int32_t kTerrainTagQuery = 9, kMouseOverProperty = 8;

// Picture command flags and values.
constexpr std::int32_t kSkyShow = 0, kSkyMove = 1;
constexpr std::int32_t kSkyKeepBlend = 15 << 8, kSkyKeepZoom = 4 << 20;
constexpr std::int32_t kColourFromVariables = 0x2000000;
constexpr std::int32_t kSkyKeep = -1000000, kSkyNeutral = 0x646464;
constexpr std::int32_t kButtonFadeFrames = 6;

constexpr std::uint8_t kSkyDirectionFix = 0x4, kSkyNoShadow = 255;

std::uint32_t skyArgb(int a, int r, int g, int b) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

std::vector<std::uint8_t> skyPngOf(int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
    PngLayout png;
    png.width = width, png.height = height, png.colorType = 6;
    png.rows.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixel(x, y);
            png.rows.insert(png.rows.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                             static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
        }
    return writePng(png);
}

// Distance along a row that wraps around after `width` pixels.
double wrappedDistance(double a, double b, double width) {
    const double d = std::fmod(std::abs(a - b), width);
    return std::min(d, width - d);
}

int mix(int from, int to, double t) { return static_cast<int>(from + (to - from) * t); }

// ---- Tiles: an autotile sheet is one frame of five shape rows; every shape is the same tile
// here, so a cell draws alike whatever its shape digits.

std::vector<std::uint8_t> autotileSheet(const std::function<std::uint32_t(int, int)>& tilePixel) {
    return skyPngOf(kSkyTile, 5 * kSkyTile, [&](int x, int y) { return tilePixel(x, y % kSkyTile); });
}

// Depth of the cliff's open part at column x of a tile: a jagged rim 8 to 14 pixels down.
int cliffRim(int x) { return 8 + (x * 13) % 7; }

std::uint32_t cliffPixel(int x, int y) {
    const int below = y - cliffRim(x);
    if (below < 0) return 0;
    if (below < 3) return skyArgb(255, 70, 140, 60);                 // grass on the lip
    if ((y + x / 8) % 6 == 0) return skyArgb(255, 95, 80, 65);       // strata
    return skyArgb(255, 130 + (x * 3) % 10, 110, 85);
}

std::uint32_t sandPixel(int x, int y) {
    return (x * 7 + y * 11) % 13 == 0 ? skyArgb(255, 180, 160, 100) : skyArgb(255, 212, 192, 132);
}

// ---- The mist: a map-sized image, clear but for wisps over the forest east of the pond.

struct Wisp {
    double x, y, rx, ry;   // tiles
};
constexpr Wisp kWisps[] = {{35.5, 17.0, 4.0, 1.6}, {33.5, 20.5, 3.0, 1.4}, {37.0, 22.5, 3.5, 1.8},
                           {35.0, 25.5, 4.0, 1.5}, {38.5, 19.0, 2.5, 1.2}};

std::uint32_t mistPixel(int x, int y) {
    const double width = kSampleFullMapWidth * kSkyTile;
    double density = 0;
    for (const Wisp& w : kWisps) {
        const double dx = wrappedDistance(x, w.x * kSkyTile, width) / (w.rx * kSkyTile), dy = (y - w.y * kSkyTile) / (w.ry * kSkyTile);
        density += std::max(0.0, 1 - (dx * dx + dy * dy));
    }
    const int alpha = static_cast<int>(std::min(1.0, density) * 200);
    return alpha == 0 ? 0 : skyArgb(alpha, 225, 232, 240);
}

// ---- The button: a rounded plate with a light rim and a play mark, never pure white even
// when drawn bright.

std::uint32_t buttonPixel(int x, int y) {
    constexpr int w = kSampleButtonWidth, h = kSampleButtonHeight, r = 8;
    const int dx = std::max({0, r - x, x - (w - 1 - r)}), dy = std::max({0, r - y, y - (h - 1 - r)});
    if (dx * dx + dy * dy > r * r) return 0;
    const int edge = std::min({x, y, w - 1 - x, h - 1 - y});
    if (edge < 2) return skyArgb(255, 150, 165, 205);
    const int cx = w / 2 - 6, cy = h / 2;
    if (x >= cx && x - cx < 14 && std::abs(y - cy) * 2 <= 14 - (x - cx)) return skyArgb(255, 235, 200, 90);
    return skyArgb(255, 50 + y, 70 + y, 140);
}

// ---- Events.

void setSkyCell(MapData& map, int layer, int x, int y, std::int32_t value) {
    map.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = value;
}

std::int32_t autotileCell(int slot) { return (slot + 1) * kAutotileUnit + kInside; }

EventPageData pageOf(EventTrigger trigger, std::vector<EventCommand> commands) {
    EventPageData page;
    page.graphicName.clear();
    page.trigger = static_cast<std::uint8_t>(trigger);
    page.commands = std::move(commands);
    page.commandCount = static_cast<std::int32_t>(page.commands.size());
    return page;
}

// The page shows once the event's self variable 0 is 1.
EventPageData afterFirstRun(EventPageData page) {
    page.conditionOps = {0x21, 0x20, 0x20, 0x20};   // used, "="
    page.leftOperands[0] = kSkySelfVariable0;
    page.rightOperands[0] = 1;
    return page;
}

// Once: the mist (record 1 of the image list), alpha-blended, drifts over the forest.
MapEventData mistEvent(std::int32_t id) {
    CommandListBuilder once;
    once.add(Code::VariableOperation, {kFogBlend, 0, 0, kBothLiteral});
    once.add(Code::VariableOperation, {kFogOpacity, kMistOpacity, 0, kBothLiteral});
    once.add(Code::VariableOperation, {kFogImage, kMistRecord, 0, kBothLiteral});
    once.add(Code::VariableOperation, {kSkySelfVariable0, 1, 0, kBothLiteral});
    return mapEvent(id, "Mist", 3, kSampleSkyRow,
                   {pageOf(EventTrigger::Parallel, once.build()), afterFirstRun(pageOf(EventTrigger::ActionKey, CommandListBuilder().build()))});
}

// The button is shown once; then every frame its event asks the picture whether the mouse is
// over it, and when that changed, fades the button to the bright colour or back.
MapEventData buttonEvent(std::int32_t id) {
    CommandListBuilder show;
    show.add(Code::Picture, {kSkyShow, kSampleButtonPicture, 0, 1, 1, 1, 255, kSampleButtonX, kSampleButtonY, 100, 0, 0,
                             kSkyNeutral, 0},
             {"Picture/button.png"});
    show.add(Code::VariableOperation, {kSkySelfVariable0, 1, 0, kBothLiteral});

    CommandListBuilder hover;
    hover.add(Code::VariableOperationPlus, {kSampleButtonHoverVariable, kFromPicture, kSampleButtonPicture, kMouseOverProperty});
    hover.add(Code::NumberCondition, {1, kSampleButtonHoverVariable, kSampleButtonShownHoverVariable, kNotEqualVariable});
    hover.add(Code::CaseLabel, {1});
    hover.indent(1);
    hover.add(Code::VariableOperation, {kSampleButtonShownHoverVariable, kSampleButtonHoverVariable, 0, kSecondLiteral});
    // Colour percentage: 100, or the bright one while the mouse is over the button.
    hover.add(Code::VariableOperation, {kButtonColourVariable, kSampleButtonHoverVariable, kSampleButtonBright - 100,
                                        kSecondLiteral | variableFlags(0, 2)});
    hover.add(Code::VariableOperation, {kButtonColourVariable, 100, 0, kBothLiteral | variableFlags(1, 0)});
    hover.add(Code::Picture, {kSkyMove | kSkyKeepBlend | kSkyKeepZoom, kSampleButtonPicture, kButtonFadeFrames, 0, 0, kSkyKeep, kSkyKeep,
                              kSampleButtonX, kSampleButtonY, 100, kSkyKeep, 0, kColourFromVariables, 0, 0,
                              kButtonColourVariable, kButtonColourVariable, kButtonColourVariable});
    hover.indent(0).add(Code::BranchEnd);
    hover.add(Code::Wait, {1});
    return mapEvent(id, "Button", 4, kSampleSkyRow,
                   {pageOf(EventTrigger::Parallel, show.build()), afterFirstRun(pageOf(EventTrigger::Parallel, hover.build()))});
}

// The sign reads the terrain tag of the ground under the player and shows it.
MapEventData pondSignEvent(std::int32_t id) {
    CommandListBuilder list;
    list.add(Code::VariableOperationPlus, {kSamplePondTagVariable, kFromCharacter, kPlayer, kTerrainTagQuery});
    list.add(Code::ShowMessage, {}, {"Shore sign: the ground you stand on is of kind \\v[73]."});
    EventPageData page = pageOf(EventTrigger::ActionKey, list.build());
    page.graphicName = "CharaChip/sign.png";
    page.route.pageFlags = kSkyDirectionFix;
    page.hitRange = {kSkyNoShadow, 0, 0};
    return mapEvent(id, "Pond sign", kSamplePondSignX, kSamplePondSignY, {page});
}

void addCliffEdge(MapData& map) {
    for (int x = 0; x < kSampleFullMapWidth; ++x) {
        setSkyCell(map, 0, x, kSampleSkyRow, autotileCell(kSkySlot));
        setSkyCell(map, 0, x, kSampleCliffRow, autotileCell(kCliffSlot));
    }
}

// Trees in staggered rows east of the pond, their tops on the upper layer.
void addForest(MapData& map) {
    for (int row = 0; row < 4; ++row)
        for (int x = 33 + (row + 1) % 2; x <= 38; x += 2) {
            const int y = 16 + 3 * row;
            setSkyCell(map, 2, x, y, kSkyTreeTop);
            setSkyCell(map, 1, x, y + 1, kSkyTrunk);
        }
}

void addShore(MapData& map) {
    for (int y = 18; y <= 24; ++y) setSkyCell(map, 0, 32, y, autotileCell(kSandSlot));
}

}  // namespace

std::uint32_t sampleSkyPixel(int x, int y) {
    const double t = static_cast<double>(y) / (kSampleSkyHeight - 1);
    // A faint ripple along each row (three waves across the image) makes every column differ.
    const int ripple = static_cast<int>(std::lround(6 * std::sin(x * 2 * kPi * 3 / kSampleSkyWidth)));
    int r = mix(40, 150, t) + ripple, g = mix(90, 190, t) + ripple, b = mix(175, 235, t);
    struct Cloud {
        double x, y, rx, ry;
    };
    constexpr Cloud kClouds[] = {{60, 18, 70, 12}, {250, 10, 50, 9}, {430, 28, 90, 14}, {600, 36, 40, 8}};
    for (const Cloud& c : kClouds) {
        const double dx = wrappedDistance(x, c.x, kSampleSkyWidth) / c.rx, dy = (y - c.y) / c.ry;
        const double d = dx * dx + dy * dy;
        if (d >= 1) continue;
        const double cover = 0.85 * (1 - d);
        r = mix(r, 200, cover), g = mix(g, 205, cover), b = mix(b, 215, cover);
    }
    return skyArgb(255, std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

void addSampleSkyFiles(std::vector<ArchiveInputFile>& files) {
    files.push_back({"Panorama/sky.png", skyPngOf(kSampleSkyWidth, kSampleSkyHeight, sampleSkyPixel)});
    files.push_back({"Fog/mist.png", skyPngOf(kSampleFullMapWidth * kSkyTile, kSampleFullMapHeight * kSkyTile, mistPixel)});
    files.push_back({"Picture/button.png", skyPngOf(kSampleButtonWidth, kSampleButtonHeight, buttonPixel)});
    files.push_back({"MapChip/sky.png", autotileSheet([](int, int) { return 0u; })});
    files.push_back({"MapChip/cliff.png", autotileSheet(cliffPixel)});
    files.push_back({"MapChip/sand.png", autotileSheet(sandPixel)});
}

void addSampleSkyTypes(std::vector<SampleType>& systemTypes) {
    SampleType images = sampleType("Panorama and fog", {2000, 1000, 1001, 1002}, 2);
    images.table.records[kSkyRecord].strings = {"Panorama/sky.png"};
    images.table.records[kSkyRecord].numbers = {0, 0, kSampleSkyParallax};
    images.table.records[kMistRecord].strings = {"Fog/mist.png"};
    images.table.records[kMistRecord].numbers = {kMistSpeedX, 0, kMistParallax};
    systemTypes.at(kImageType) = images;

    // The map list keeps its items 0-2 (file, BGM, BGS) and gains 3 the loop (none), 4 the
    // panorama (the sky on the sample map, none elsewhere), 5-7 the texts by name (unused).
    SampleType& maps = systemTypes.at(0);
    maps.table.itemKinds = {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003};
    const std::size_t items = maps.table.itemKinds.size();
    maps.def.itemNames = {"File", "BGM", "BGS", "Loop", "Panorama", "BGM name", "BGS name", "Panorama text"};
    maps.def.itemNotes.assign(items, "");
    maps.def.itemOptionTexts.assign(items, {});
    maps.def.itemOptionNumbers.assign(items, {});
    maps.def.itemInitialValues.assign(items, 0);
    for (std::size_t r = 0; r < maps.table.records.size(); ++r) {
        DbRecord& record = maps.table.records[r];
        record.numbers.resize(2, -1);
        record.numbers.push_back(0);
        record.numbers.push_back(r == 0 ? kSkyRecord : -1);
        record.strings.resize(4);
    }
}

void addSampleSkyTileset(TilesetData& tileset) {
    tileset.imageNames[kSkySlot] = "MapChip/sky.png";
    tileset.imageNames[kCliffSlot] = "MapChip/cliff.png";
    tileset.imageNames[kSandSlot] = "MapChip/sand.png";
    tileset.tileAttributes[kSkySlot] = kSkyAllEdges;
    tileset.tileAttributes[kCliffSlot] = kSkyAllEdges;
    tileset.tileTags[kSandSlot] = kSampleShoreTag;
}

void addSampleSky(MapData& map) {
    addCliffEdge(map);
    addForest(map);
    addShore(map);
    auto next = [&]() { return static_cast<std::int32_t>(map.events.size()); };
    map.events.push_back(mistEvent(next()));
    map.events.push_back(buttonEvent(next()));
    map.events.push_back(pondSignEvent(next()));
    map.header.eventCount = next();
}

}  // namespace support
