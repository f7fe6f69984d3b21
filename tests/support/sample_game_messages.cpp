/*
 * Draws the message window images and icons pixel by pixel, and builds the database types, map
 * events and common event that go with them. The image functions turn a pixel position into a
 * packed colour, and pngOf makes a PNG of them. The two talk events hand over to each other
 * through the talk variable, while the step counter keeps the number the greeting prints. Image
 * paths stand both in the file list and in the window image type, so they must change together.
 */
#include "support/sample_game_messages.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "support/command_list_builder.h"
#include "support/event_command_writer.h"
#include "support/image_writer.h"

namespace support {

namespace {

constexpr std::int32_t kShowMessageCode = 101, kShowChoicesCode = 102, kMessageVariableCode = 121;
constexpr std::int32_t kCaseCode = 402, kBranchEndCode = 499;
constexpr int kWindowImageType = 10, kColorType = 12;

// Colours are packed as 0xRRGGBBAA and colour type 6 is PNG's RGBA, so the shifts store 0x141E46C8
// as the bytes 14 1E 46 C8.
std::vector<std::uint8_t> pngOf(int width, int height, const std::function<std::uint32_t(int, int)>& rgba) {
    PngLayout png;
    png.width = width;
    png.height = height;
    png.colorType = 6;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = rgba(x, y);
            png.rows.insert(png.rows.end(), {static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                                             static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
        }
    return writePng(png);
}

// 48 x 48, 16-pixel cells: a light rim and a dark blue translucent body.
std::uint32_t skinPixel(int x, int y) {
    // Distance to the nearest border: 0 and 1 give the light rim, 2 and 3 a darker line, 4 and
    // more the body.
    const int edge = std::min({x, y, 47 - x, 47 - y});
    return edge < 2 ? 0xE6E6F0FFu : edge < 4 ? 0x5A648CFFu : 0x141E46C8u;
}

// 16 x 32: two cells of a down-pointing triangle, the second one lower.
std::uint32_t waitCursorPixel(int x, int y) {
    // The triangle covers rows 3 to 10 of the first cell and 5 to 12 of the second. Doubling x
    // keeps the centre between pixels 7 and 8 in integers: row 0 allows |2x - 15| <= 15, all 16
    // pixels, and row 7 allows <= 1, the middle two.
    const int cell = y / 16, row = y % 16 - 3 - cell * 2;
    return row >= 0 && row < 8 && std::abs(2 * x - 15) <= 2 * (8 - row) - 1 ? 0xFFFFFFFFu : 0;
}

// 24 x 48: two animation cells, each a 3 x 3 grid of 8-pixel cells making a frame; the second
// cell is brighter.
std::uint32_t choiceCursorPixel(int x, int y) {
    const int local = y % 24;
    const bool rim = x < 2 || x > 21 || local < 2 || local > 21;
    if (!rim) return 0x00000000u;
    return y < 24 ? 0xFFD232FFu : 0xFFF596FFu;
}

// 24 x 24 icons: a heart, a star and a coin.
std::uint32_t iconPixel(int icon, int x, int y) {
    const double dx = x - 11.5, dy = y - 11.5;
    switch (icon) {
        case 1: {
            // y grows downwards in the image, so dy is negated to stand the heart upright; v <= 0
            // is the inside of the curve.
            const double hx = std::abs(dx) / 10, hy = -dy / 10 + 0.2;
            const double v = std::pow(hx * hx + hy * hy - 0.5, 3) - hx * hx * hy * hy * hy;
            return v <= 0 ? 0xE63C50FFu : 0;
        }
        case 2: {
            // The outline's radius swings between 1 and 11 five times a turn. The phase points one
            // tip up: there a = -pi/2, so 5a + pi/2 = -2pi and the cosine is 1.
            const double r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
            return r <= 6 + 5 * std::cos(5 * a + M_PI / 2) ? 0xFAD23CFFu : 0;
        }
        default: {
            const double r = std::sqrt(dx * dx + dy * dy);
            return r <= 10 ? (r > 8 ? 0xB48C1EFFu : 0xF0BE3CFFu) : 0;
        }
    }
}

SampleType windowImageType() {
    SampleType type = sampleType("Window images", {2000, 1000}, 3);
    const std::pair<const char*, int> images[] = {
        {"SystemFile/message_cursor.png", 2}, {"SystemFile/window_skin.png", 0}, {"SystemFile/choice_cursor.png", 2}};
    // The bound must match both the array and the record count given to sampleType.
    for (std::size_t r = 0; r < 3; ++r) {
        type.table.records[r].strings = {images[r].first};
        type.table.records[r].numbers = {images[r].second};
    }
    return type;
}

SampleType colorType() {
    // Colour 0 is the plain text, 13 the ruby.
    const std::vector<std::vector<std::int32_t>> colors = {
        {255, 255, 255}, {255, 120, 120}, {255, 210, 80}, {120, 220, 255}, {140, 255, 140}, {200, 160, 255},
        {255, 255, 160}, {160, 160, 160}, {255, 160, 60}, {100, 140, 255}, {255, 100, 200}, {60, 200, 160},
        {220, 220, 220}, {255, 230, 200}};
    // The record index is the colour number, so a colour inserted before the end would shift the
    // ones the messages name.
    SampleType type = sampleType("Colours", {1000, 1001, 1002}, static_cast<std::int32_t>(colors.size()));
    for (std::size_t r = 0; r < colors.size(); ++r) type.table.records[r].numbers = colors[r];
    return type;
}

// Assigns value + 0; the flags 0x4 and 0x8 mark both operands as literals, not variable
// references.
EventCommand setVariable(std::int32_t variable, std::int32_t value, std::uint8_t indent) {
    return makeCommand(kMessageVariableCode, {variable, value, 0, 0x4 | 0x8}, {}, indent);
}

}  // namespace

void addSampleMessageFiles(std::vector<ArchiveInputFile>& files) {
    files.push_back({"SystemFile/window_skin.png", pngOf(48, 48, skinPixel)});
    files.push_back({"SystemFile/message_cursor.png", pngOf(16, 32, waitCursorPixel)});
    files.push_back({"SystemFile/choice_cursor.png", pngOf(24, 48, choiceCursorPixel)});
    for (int icon = 1; icon <= 3; ++icon)
        files.push_back({"BasicData/icon00" + std::to_string(icon) + ".png",
                         pngOf(24, 24, [icon](int x, int y) { return iconPixel(icon, x, y); })});
}

// Type 12 is the highest index written, so a shorter list is left wholly unchanged, even if it
// reaches type 10.
void addSampleMessageTypes(std::vector<SampleType>& systemTypes) {
    if (systemTypes.size() <= kColorType) return;
    systemTypes[kWindowImageType] = windowImageType();
    systemTypes[kColorType] = colorType();
}

std::vector<EventCommand> sampleVillagerGreetingCommands() {
    return {makeCommand(kShowMessageCode, {},
                        {"\\c[2]Hello\\c[0], traveller! Welcome to \\f+[8]Zoka\\f+[-8].\n"
                         "You have walked \\v[91] steps. \\i[1]\n"
                         "\\r[旅人,たびびと]よ、気をつけて。"}),
            makeCommand(kEndOfListCode)};
}

// Case 2 is the first choice and case 3 the second, with their bodies one indent deeper. The last
// message follows the branch end, so both answers reach it with the variable already set.
std::vector<EventCommand> sampleSignChoiceCommands() {
    // Cancel value 1: the choice cannot be cancelled.
    return {makeCommand(kShowMessageCode, {}, {"The sign points two ways."}),
            makeCommand(kShowChoicesCode, {2 | 1 << 4}, {"North", "South"}),
            makeCommand(kCaseCode, {2}),
            setVariable(kSampleSignAnswerVariable, 1, 1),
            makeCommand(kCaseCode, {3}),
            setVariable(kSampleSignAnswerVariable, 2, 1),
            makeCommand(kBranchEndCode),
            // Shown in colour 1 after "North", in colour 2 after "South": the answer shows.
            makeCommand(kShowMessageCode, {}, {"\\c[\\v[92]]The road is yours!"}),
            makeCommand(kEndOfListCode)};
}

namespace {

// An action-key page that shows while the talk variable equals stage, and moves it on at its end.
MapEventData talkEvent(int id, const char* name, int x, int y, int stage, std::vector<EventCommand> commands) {
    // Stage 0 shows the villager and stage 1 the sign; answering the sign moves the variable to 2,
    // where neither page's condition holds.
    MapEventData event;
    event.id = id;
    event.name = name;
    event.x = x;
    event.y = y;
    event.pages.assign(1, EventPageData{});
    EventPageData& page = event.pages[0];
    page.graphicName.clear();
    page.trigger = static_cast<std::uint8_t>(EventTrigger::ActionKey);
    page.conditionOps = {0x21, 0x20, 0x20, 0x20};   // used, "="
    page.leftOperands[0] = kSampleTalkVariable;
    page.rightOperands[0] = stage;
    // Goes in just before the end-of-list command, so the list passed in must not be empty and
    // must end with that command.
    commands.insert(commands.end() - 1, setVariable(kSampleTalkVariable, stage + 1, 0));
    page.commands = std::move(commands);
    page.commandCount = static_cast<std::int32_t>(page.commands.size());
    return event;
}

}  // namespace

MapEventData sampleVillagerEvent(int id) {
    return talkEvent(id, "Villager", 10, 7, 0, sampleVillagerGreetingCommands());
}

MapEventData sampleSignEvent(int id) { return talkEvent(id, "Sign", 10, 6, 1, sampleSignChoiceCommands()); }

// New ids continue from the event count, so they stay unique only if the ids already on the map
// are all below that count.
void addSampleTalkEvents(MapData& map) {
    const auto id = static_cast<int>(map.events.size());
    map.events.push_back(sampleVillagerEvent(id));
    map.events.push_back(sampleSignEvent(id + 1));
    map.header.eventCount = static_cast<std::int32_t>(map.events.size());
}

CommonEventData sampleStepCounterEvent(int index) {
    using Code = EventCommandCode;
    constexpr std::int32_t kPlayerTileX = 9180000, kPlayerTileY = 9180001;   // party member 0, fields 0 and 1
    constexpr std::int32_t kNotEqual = 5, kLiteralRight = 0x10;
    constexpr std::int32_t kLiteralFirst = 0x4, kLiteralSecond = 0x8;
    // Parallel (also while other events run), on the condition literal 0 = 0, which always holds.
    constexpr std::uint8_t kParallelAlwaysWhenEqual = 0x03 | 2 << 4;
    CommandListBuilder list;
    // Packs the position as x * 1000 + y in two commands: tile (10, 7) gives 10 * 1000, then += 7
    // + 0, so 10007. It stays unique while y is below 1000.
    list.add(Code::VariableOperation, {kSamplePlayerTileVariable, kPlayerTileX, 1000, variableFlags(0, 2, kLiteralSecond)});
    list.add(Code::VariableOperation, {kSamplePlayerTileVariable, kPlayerTileY, 0, variableFlags(1, 0, kLiteralSecond)});
    // No literal flag here, so both sides are read as variables; case 1 below is the branch taken
    // when they differ.
    list.add(Code::NumberCondition, {1, kSamplePlayerTileVariable, kSampleLastTileVariable, kNotEqual});
    list.add(Code::CaseLabel, {1});
    // Tile (0, 0) is the map's wall: a last position of 0 means the counter has not looked yet,
    // so the start position is not counted as a step.
    list.indent(1).add(Code::NumberCondition, {1, kSampleLastTileVariable, 0, kNotEqual | kLiteralRight});
    list.add(Code::CaseLabel, {1});
    list.indent(2).add(Code::VariableOperation,
                       {kSampleStepsVariable, 1, 0, variableFlags(1, 0, kLiteralFirst | kLiteralSecond)});
    list.indent(1).add(Code::BranchEnd);
    // Still inside the outer case but after the inner branch, so the position is stored even when
    // no step was counted. On the first run last goes from 0 to 10007 with no step; moving to (11,
    // 7) then gives 11007 and adds 1. Stored before the inner check, last would no longer be 0 and
    // the start would count.
    list.add(Code::VariableOperation, {kSampleLastTileVariable, kSamplePlayerTileVariable, 0, variableFlags(0, 0, kLiteralSecond)});
    list.indent(0).add(Code::BranchEnd);
    CommonEventData event;
    event.id = index;
    event.name = "Step counter";
    event.trigger = kParallelAlwaysWhenEqual;
    event.conditionVariable = 0;
    event.conditionValue = 0;
    event.commands = list.build();
    return event;
}

}  // namespace support
