#include "support/sample_game_effects.h"

#include <array>

#include "support/event_command_writer.h"
#include "support/image_writer.h"
#include "support/sample_game.h"
#include "support/sample_game_map.h"
#include "support/sample_game_pictures.h"

namespace support {

namespace {

constexpr std::int32_t kPictureCode = 150, kWaitCode = 180, kEffectCode = 290, kVariableCode = 121;
constexpr std::int32_t kNeutral = 0x646464, kKeep = -1000000;
constexpr std::int32_t kShow = 0, kMove = 1;
constexpr std::int32_t kStringKind = 2 << 4;
constexpr std::int32_t kKeepBlend = 15 << 8;
constexpr std::int32_t kFourCorners = 0x4000000;
constexpr std::int32_t kCloudPicture = -100000;
constexpr std::int32_t kEffectsDoneVariable = 2000082;

std::vector<std::uint8_t> pngOf(int w, int h, std::uint32_t (*pixel)(int, int)) {
    PngLayout png;
    png.width = w, png.height = h, png.colorType = 6;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = pixel(x, y);
            png.rows.insert(png.rows.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                             static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
        }
    return writePng(png);
}

EventCommand picture(std::int32_t flags, std::vector<std::int32_t> rest, const std::string& name = "") {
    std::vector<std::int32_t> args{flags};
    args.insert(args.end(), rest.begin(), rest.end());
    return makeCommand(kPictureCode, args, {name});
}

// An effect line: target kind and effect number, frames, first, last, three values.
EventCommand effect(std::int32_t kind, std::int32_t number, std::int32_t frames, std::int32_t first, std::int32_t last,
                    std::int32_t v5 = 0, std::int32_t v6 = 0, std::int32_t v7 = 0, const std::string& name = "") {
    return makeCommand(kEffectCode, {kind | (number << 4), frames, first, last, v5, v6, v7}, {name});
}

EventCommand wait(std::int32_t frames) { return makeCommand(kWaitCode, {frames}); }

// An extended move of one picture to four corners: x1, y1 .. x4, y4 (top-left, top-right,
// bottom-left, bottom-right).
EventCommand cornerMove(std::int32_t number, std::int32_t frames, std::array<std::int32_t, 8> c, std::int32_t delay) {
    return picture(kMove | kFourCorners | kKeepBlend,
                   {number, frames, 0, 0, kKeep, kKeep, c[0], c[1], 100, kKeep, 0, 0x1000000, delay, 0, 0, 0, 0, 100,
                    c[2], c[3], c[4], c[5], c[6], c[7]});
}

}  // namespace

void addSampleEffectFiles(std::vector<ArchiveInputFile>& files) {
    files.push_back({"Picture/dark.png", pngOf(160, 120, [](int, int) { return 0xF0101020u; })});
    files.push_back({"Picture/spot.png", pngOf(64, 64, [](int x, int y) {
                         const int dx = x - 32, dy = y - 32;
                         return dx * dx + dy * dy < 28 * 28 ? 0xFFFFFFFFu : 0xFF000000u;
                     })});
}

std::vector<EventCommand> sampleEffectCommands() {
    std::vector<EventCommand> c;
    // The step count at the top left, faded in over 10 frames.
    c.push_back(picture(kShow | kStringKind, {kSampleStepsPicture, 10, 1, 1, 1, 255, 8, 8, 100, 0, 0, kNeutral, 0},
                        "Steps \\v[91]"));
    // The logo fans out: a delayed four-corner move, its top spread wide, its bottom pinched.
    c.push_back(cornerMove(kSampleLogoPicture, kSampleFanFrames, {180, 20, 460, 20, 280, 160, 360, 160}, kSampleFanStart));
    // The sign's cut-out, copied to three numbers and fanned by extended moves.
    c.push_back(picture(kShow, {kSampleCutOutPicture, 0, 1, 1, 1, 255, 40, 300, 100, 0, 0, kNeutral, 0},
                        "<CUT/X32-64/Y0-32>MapChip/tiles.png"));
    c.push_back(effect(0, 15, 0, kSampleFannedPictures[0], kSampleFannedPictures[2], kSampleCutOutPicture));
    for (int i = 0; i < 3; ++i) {
        const std::int32_t x = 90 + i * 50;
        c.push_back(cornerMove(kSampleFannedPictures[i], 20, {x, 300 - i * 6, x + 40, 300, x - 4, 340, x + 36, 346 + i * 6}, 0));
    }
    // The dark veil over the cave corner (bottom right), drawn through the screen mask.
    c.push_back(picture(kShow, {kSampleDarkPicture, 0, 1, 1, 1, 255, 480, 300, 100, 0, 0, kNeutral, 0}, "Picture/dark.png"));
    c.push_back(effect(3, 3, 0, 0, 0));                                    // the mask layer, empty
    c.push_back(effect(3, 1, 0, kSampleDarkPicture, kSampleDarkPicture));  // the veil goes through it
    c.push_back(wait(kSampleSpotFrame));
    // A disc of the mask blocks the veil around the player: the corner is lit there.
    c.push_back(effect(3, 6, 0, 0, 0, 560, 360, 1, "Picture/spot.png"));
    c.push_back(makeCommand(kVariableCode, {kEffectsDoneVariable, 1, 0, 0x4 | 0x8}));
    c.push_back(makeCommand(kEndOfListCode));
    return c;
}

std::vector<EventCommand> sampleChestEffectCommands() {
    // The chest's picture (the logo) flashes and shakes, the chest itself flashes (character
    // effect 2 on the running event), the cloud turns its hue.
    constexpr std::int32_t kThisEvent = -1;
    return {effect(0, 0, 30, kSampleLogoPicture, kSampleLogoPicture, 200, 200, 200),
            effect(0, 3, 4, kSampleLogoPicture, kSampleLogoPicture, 6, 0, 3),
            effect(1, 2, 20, kThisEvent, kThisEvent, 100, 100, 0),
            effect(0, 21, 0, kCloudPicture, kCloudPicture, 180, 0, 0)};
}

std::vector<EventCommand> sampleMapZoomCommands(std::int32_t frames, std::int32_t hold) {
    // About the screen centre: in to 150 %, held, and back to 100 %.
    return {effect(2, 0, frames, 0, 0, 320, 240, 150), wait(frames + hold), effect(2, 0, frames, 0, 0, 320, 240, 100),
            wait(frames)};
}

MapEventData sampleEffectsEvent(int id) {
    MapEventData event;
    event.id = id;
    event.name = "Effects";
    event.x = 1, event.y = 1;
    event.pages.assign(1, EventPageData{});
    EventPageData& page = event.pages[0];
    page.graphicName.clear();
    page.trigger = static_cast<std::uint8_t>(EventTrigger::Auto);
    // Once, after the pan across the map and the picture event have run.
    page.conditionOps = {0x21, 0x21, 0x21, 0x20};   // used, "="
    page.leftOperands[0] = kEffectsDoneVariable;
    page.rightOperands[0] = 0;
    page.leftOperands[1] = kSampleScrollDoneVariable;
    page.rightOperands[1] = 1;
    page.leftOperands[2] = kSamplePicturesShownVariable;
    page.rightOperands[2] = 1;
    page.commands = sampleEffectCommands();
    page.commandCount = static_cast<std::int32_t>(page.commands.size());
    return event;
}

}  // namespace support
